#include "engine/Obj_ObjsImp.h"

#include "crypto/Obj_BlowfishEncryption.h"
#include "engine/MyCommonFuns.h"
#include "engine/WorkerPool.h"
#include "settings/obj_MyTransLang.h"

#include <QDir>
#include <thread>

namespace qv {

namespace {

// Stands in when the caller has no view, so the walk never needs to ask.
class NullProgressView final : public IProgressView {
public:
    void Start(const void*) override {}
    void Finish(const void*) override {}
    void SetFileName(const QString&, qint64) override {}
    void SetFilePercent(quint8) override {}
    void SetTotalPercent(quint8) override {}
    void SetStopEnabled(bool) override {}
};

// Every entry below folder that a walk never hands to a strategy: links and other
// non-regular entries, and folders that cannot be listed ("/" at their end). Links are not
// followed; the store of a protected folder inside is its own and is not entered.
void CollectUnwalkable(const Platform& p, const QString& folder, QStringList& out) {
    QList<DirEntry> entries;
    if (!p.files->list(folder, entries)) {
        out.append(folder + '/');
        return;
    }
    for (const DirEntry& entry : std::as_const(entries)) {
        const QString path = folder + '/' + entry.name;
        if (entry.kind == EntryKind::Folder) {
            if (!IsStoreRoot(p, path))
                CollectUnwalkable(p, path, out);
        } else if (entry.kind != EntryKind::File) {
            out.append(path);
        }
    }
}

bool CarriesTrailer(IFiles& files, const QString& path);

// Every regular file below folder that still ends with a trailer, and every folder that
// cannot be listed ("/" at its end): what is in it is not known to be plain.
void CollectEncrypted(const Platform& p, const QString& folder, QStringList& out) {
    QList<DirEntry> entries;
    if (!p.files->list(folder, entries)) {
        out.append(folder + '/');
        return;
    }
    for (const DirEntry& entry : std::as_const(entries)) {
        const QString path = folder + '/' + entry.name;
        if (entry.kind == EntryKind::Folder) {
            if (!IsStoreRoot(p, path))
                CollectEncrypted(p, path, out);
        } else if (entry.kind == EntryKind::File && CarriesTrailer(*p.files, path)) {
            out.append(path);
        }
    }
}

// Whether the file ends with a trailer of either level.
bool CarriesTrailer(IFiles& files, const QString& path) {
    std::unique_ptr<IFile> file = files.open(path, OpenMode::Read);
    if (!file)
        return false;
    TFileLockTrailer trailer;
    const bool found = ReadLockTrailer(*file, trailer) && trailer.isTrailer();
    (void)file->close(); // read only: nothing written can be lost at close
    return found;
}

} // namespace

bool HoldsEncryptedFile(const Platform& p, const QString& folder) {
    QList<DirEntry> entries;
    if (!p.files->list(folder, entries))
        return false;
    for (const DirEntry& entry : std::as_const(entries)) {
        const QString path = folder + '/' + entry.name;
        if (entry.kind == EntryKind::File && CarriesTrailer(*p.files, path))
            return true;
        if (entry.kind == EntryKind::Folder && !IsStoreRoot(p, path) && HoldsEncryptedFile(p, path))
            return true;
    }
    return false;
}

TObjsImp::TObjsImp(const Platform& platform) : m_platform(platform), m_progress(*platform.files) {}

TObjsImp::~TObjsImp() {
    m_pool.reset();
    m_progress.OnStop = nullptr;
    m_progress.OnFile = nullptr;
}

void TObjsImp::SetIdleHook(IIdleHook* hook) {
    m_idle = hook;
    m_progress.SetIdleHook(hook);
    if (m_strategy)
        m_strategy->SetIdleHook(hook);
}

TFileProgress& TObjsImp::Progress() {
    return m_progress;
}

void TObjsImp::SelectStrategy(int strength, const QString& password, bool encrypt) {
    m_progress.OnStop = nullptr;
    m_strategy.reset();
    if (strength < 0 || strength > 0xFF)
        throw ENoEncryptionSelected();
    m_strategy = qv::SelectStrategy(quint8(strength), password, m_platform);
    m_strategy->SetIdleHook(m_idle);
    m_strategy->OnRefreshOneProgress = [this](quint8 percent) {
        m_progress.RefreshOneProgress(percent);
    };
    m_progress.OnStop = [this](TFileProgress&) {
        if (m_strategy)
            m_strategy->Cancel();
        if (m_pool)
            m_pool->CancelAll();
    };
    if (encrypt)
        m_progress.OnFile = [this](const QString& path) { EncryptOneFile(path); };
    else
        m_progress.OnFile = [this](const QString& path) { DecryptOneFile(path); };
}

void TObjsImp::EncryptOneFile(const QString& file) {
    if (m_pool)
        return HandOutFile(file, true);
    if (!m_strategy || m_strategy->EncryptFile(file, true))
        return;
    if (const QString text = m_strategy->TakeFailureText(); !text.isEmpty())
        m_failureTexts.insert(file, text);
    // A file the user's stop abandoned is one of those the stopped walk did not reach.
    if (!m_progress.Stopped())
        m_failedFiles.append(file);
}

void TObjsImp::DecryptOneFile(const QString& file) {
    if (m_pool)
        return HandOutFile(file, false);
    if (!m_strategy || m_strategy->DecryptFile(file))
        return;
    if (const QString text = m_strategy->TakeFailureText(); !text.isEmpty())
        m_failureTexts.insert(file, text);
    // A file without a trailer was never encrypted (it was left plain on protection); only one
    // that still carries a trailer is worth naming.
    if (!m_progress.Stopped() && CarriesTrailer(*m_platform.files, file))
        m_failedFiles.append(file);
}

void TObjsImp::StopWork() {
    // A decrypt walk runs to its end: what it did not reach would stay encrypted.
    if (m_walking && !m_encrypting)
        return;
    m_progress.Stop();
}

QStringList TObjsImp::EncryptFolder(const QString& folder, int strength, const QString& password,
                                    IProgressView* view) {
    return RunWalk(folder, strength, password, true, view);
}

QStringList TObjsImp::DecryptFolder(const QString& folder, int strength, const QString& password,
                                    IProgressView* view) {
    return RunWalk(folder, strength, password, false, view);
}

QStringList TObjsImp::RunWalk(const QString& folder, int strength, const QString& password,
                              bool encrypt, IProgressView* view) {
    SelectStrategy(strength, password, encrypt);
    m_strategy->SetRootFolder(folder);
    m_poolUnresolved.clear();
    m_failedFiles.clear();
    m_failureTexts.clear();
    // A protected folder inside keeps its own store under its own password.
    m_progress.SetSkipFolder([this](const QString& path) { return IsStoreRoot(m_platform, path); });
    NullProgressView none;
    m_walking = true;
    m_encrypting = encrypt;
    m_progress.OnCounted = [&](quint32 files, qint64 bytes) {
        StartPool(strength, password, folder, encrypt, files, bytes);
    };
    m_progress.OnWorked = [this] {
        if (!m_pool)
            return;
        m_pool->Drain([this] { WhilePoolWaits(); });
        TakePooledOutcomes();
    };
    // However the walk ends, the pool is gone with it and the next walk starts without one.
    struct EndPool {
        TObjsImp& self;
        ~EndPool() {
            self.m_progress.OnCounted = nullptr;
            self.m_progress.OnWorked = nullptr;
            self.m_progress.SetHandOff(false);
            self.m_pool.reset();
        }
    } endPool{*this};
    m_progress.RunOne(view ? view : &none, folder, encrypt);
    m_walking = false;

    QStringList late;
    if (m_pool) {
        // Each worker's held-back work, done before the walk's result is known; what the
        // strategies could not keep is named with the rest.
        for (const std::unique_ptr<TEncryption>& strategy : m_pool->Strategies()) {
            strategy->FinishPending();
            late.append(strategy->TakeLateFailures());
            m_poolUnresolved.append(strategy->Unresolved());
        }
    }
    QStringList failed = m_failedFiles;
    m_failedFiles.clear();
    failed.append(late);
    if (encrypt && !m_progress.Stopped())
        CollectUnwalkable(m_platform, folder, failed);
    // A decrypt walk stopped past StopWork (through the walker itself), or one that could not
    // list a folder: name everything it left encrypted, reached or not.
    m_walkIncomplete = !m_progress.Unlisted().isEmpty();
    if (!encrypt && (m_progress.Stopped() || m_walkIncomplete)) {
        failed.clear();
        CollectEncrypted(m_platform, folder, failed);
    }
    failed.removeDuplicates();
    auto nameOf = [&](const QString& path) {
        return path.startsWith(folder + '/') ? path.mid(folder.size() + 1) : path;
    };
    QStringList names;
    names.reserve(failed.size());
    for (const QString& path : std::as_const(failed))
        names.append(nameOf(path));
    // A text goes out with its file's name among the operation's error lines; one whose file
    // is not named (a stop abandoned it) would never be seen there.
    QHash<QString, QString> texts;
    for (auto it = m_failureTexts.cbegin(); it != m_failureTexts.cend(); ++it) {
        const QString name = nameOf(it.key());
        if (names.contains(name))
            texts.insert(name, it.value());
        else
            InfoBox(it.value());
    }
    m_failureTexts = std::move(texts);
    return names;
}

QStringList TObjsImp::Unresolved() const {
    QStringList folders = m_poolUnresolved;
    if (m_strategy)
        folders.append(m_strategy->Unresolved());
    folders.removeDuplicates();
    folders.sort();
    return folders;
}

void TObjsImp::StartPool(int strength, const QString& password, const QString& folder, bool encrypt,
                         quint32 files, qint64 bytes) {
    m_pool.reset();
    m_poolPercent = -1;
    // Small trees stay on this thread: starting threads and waiting for them would cost more
    // than it saves. The High level scrambles a folder's files under one journal, so a folder
    // goes to one worker as a whole.
    unsigned cores = m_walkThreads.workers;
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    cores = qMax(1u, cores);
    const bool byFolder = strength == EM_Scramble;
    // The High level waits on the disk more than it computes: more strategies than cores keep
    // the cores busy, and few enough that their batches, each holding up to 128 files open,
    // stay far from the 1024 descriptors a process gets by default.
    unsigned wanted = cores;
    if (byFolder && m_walkThreads.workers == 0)
        wanted = qBound(2u, 2 * cores, TWalkThreads::kScrambleStrategies);
    const unsigned workers = qMin<unsigned>(wanted, files);
    const bool worthIt = byFolder ? files >= m_walkThreads.minScrambleFiles
                                  : strength == EM_Blowfish && bytes >= m_walkThreads.minBytes;
    if (workers < 2 || !worthIt) {
        // A lone large file still gets the cores for its decryption.
        if (auto* blowfish = dynamic_cast<TBlowfishEncryption*>(m_strategy.get()))
            blowfish->SetDecryptThreads(cores);
        return;
    }
    std::vector<std::unique_ptr<TEncryption>> strategies;
    for (unsigned i = 0; i < workers; ++i) {
        strategies.push_back(qv::SelectStrategy(quint8(strength), password, m_platform));
        strategies.back()->SetRootFolder(folder);
    }
    m_pool =
        std::make_unique<TPooledFiles>(std::move(strategies), encrypt, *m_platform.files, byFolder);
    m_progress.SetHandOff(true);
}

void TObjsImp::HandOutFile(const QString& file, bool encrypt) {
    // The name the file will take: two files meant for one name go one after the other.
    QString key = file;
    QString named;
    if (!m_pool->ByFolder() && (encrypt ? TEncryption::GetEncodedName(file, named)
                                        : TEncryption::GetDecodedName(file, named)))
        key = named;
    m_poolPercent = -1;
    m_pool->HandOut(
        file, key, [this] { WhilePoolWaits(); }, [this] { return m_progress.Stopped(); });
    TakePooledOutcomes();
}

void TObjsImp::WhilePoolWaits() {
    TakePooledOutcomes();
    if (!m_progress.Stopped()) {
        const int percent = m_pool->LatestPercent();
        if (percent >= 0 && percent != m_poolPercent) {
            m_poolPercent = percent;
            m_progress.RefreshOneProgress(quint8(percent));
        }
    }
    // Only here, on the calling thread: the windows repaint and a stop is heard.
    if (m_idle)
        m_idle->Idle();
}

void TObjsImp::TakePooledOutcomes() {
    // As EncryptOneFile and DecryptOneFile do for the file in hand, in walk order.
    for (TPooledFiles::Outcome& done : m_pool->TakeDone()) {
        if (done.ok)
            continue;
        if (!done.text.isEmpty())
            m_failureTexts.insert(done.path, done.text);
        if (!done.abandoned && (m_encrypting || done.carriesTrailer))
            m_failedFiles.append(done.path);
    }
}

QString TObjsImp::NormalizedFolder(const QString& path) {
    if (path.isEmpty())
        return QString();
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // Links above the folder are resolved once, here: below it none is ever followed.
    const QString canonical = ResolvedPath(clean);
    return canonical.isEmpty() ? clean : canonical;
}

QStringList TObjsImp::FailureLine(const QStringList& names) {
    QString line = Msg_MFun_BelowFilesFail + '\r';
    QStringList lines;
    for (const QString& name : names) {
        line += name + QStringLiteral("\r\n");
        if (const QString text = m_failureTexts.take(name); !text.isEmpty())
            lines.append(text);
    }
    lines.prepend(line);
    return lines;
}

} // namespace qv
