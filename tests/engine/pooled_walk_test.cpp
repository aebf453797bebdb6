// The walk with whole files on worker threads: everything comes back, failures are named in walk
// order, a stop loses nothing, two files meant for one name never collide, and the idle hook runs
// on the calling thread alone. The High level goes folder by folder: every file of a folder to
// one strategy, in walk order.

#include "crypto/Obj_BlowfishEncryption.h"
#include "engine/WorkerPool.h"
#include "tests/engine/objsimp_test_fixture.h"

#include <QRegularExpression>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// The real Linux layer, thread-safe like it, that lets a test see and steer the workers where
// they make their new files.
class ThreadedFiles : public IFiles {
public:
    IFiles& real = *LinuxPlatform().files;
    const std::thread::id caller = std::this_thread::get_id();
    bool OnWorker() const { return std::this_thread::get_id() != caller; }

    // Runs on the thread that asks for a new file for path, before it is made.
    std::function<void(const QString& path)> beforeNewFile;
    // Runs before a path is looked at, which is the first thing a strategy does with a file.
    std::function<void(const QString& path)> beforeEntry;

    std::mutex mutex;
    QSet<std::thread::id> newFileThreads;
    int inNewFile = 0;
    int mostInNewFile = 0;

    std::unique_ptr<IFile> open(const QString& path, OpenMode mode, bool exclusive) override {
        return real.open(path, mode, exclusive);
    }
    bool list(const QString& f, QList<DirEntry>& e) override { return real.list(f, e); }
    bool entry(const QString& p, DirEntry& e) override {
        if (beforeEntry)
            beforeEntry(p);
        return real.entry(p, e);
    }
    bool exists(const QString& p) override { return real.exists(p); }
    bool isFolder(const QString& p) override { return real.isFolder(p); }
    bool isFile(const QString& p) override { return real.isFile(p); }
    bool move(const QString& f, const QString& t) override { return real.move(f, t); }
    std::unique_ptr<INewFile> createUnnamed(const QString& path) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            newFileThreads.insert(std::this_thread::get_id());
            mostInNewFile = qMax(mostInNewFile, ++inNewFile);
        }
        if (beforeNewFile)
            beforeNewFile(path);
        {
            std::lock_guard<std::mutex> lock(mutex);
            --inNewFile;
        }
        return real.createUnnamed(path);
    }
    bool copyFile(const QString& f, const QString& t) override { return real.copyFile(f, t); }
    bool writeFileAtomic(const QString& p, const QByteArray& d) override {
        return real.writeFileAtomic(p, d);
    }
    bool removeFile(const QString& p) override { return real.removeFile(p); }
    bool removeFolder(const QString& p) override { return real.removeFolder(p); }
    bool makeFolder(const QString& p) override { return real.makeFolder(p); }
    bool setHidden(const QString& p, bool h) override { return real.setHidden(p, h); }
    bool isHidden(const QString& p) override { return real.isHidden(p); }
    bool setReadOnly(const QString& p, bool r) override { return real.setReadOnly(p, r); }
    bool isReadOnly(const QString& p) override { return real.isReadOnly(p); }
    bool setPlainAttributes(const QString& p) override { return real.setPlainAttributes(p); }
    bool setNoAccess(const QString& p, bool n) override { return real.setNoAccess(p, n); }
    bool copyMetadata(const QString& f, IFile& t) override { return real.copyMetadata(f, t); }
    bool times(const QString& p, FileTimes& t) override { return real.times(p, t); }
    bool setTimes(const QString& p, const FileTimes& t) override { return real.setTimes(p, t); }
    bool syncFile(const QString& p) override { return real.syncFile(p); }
    bool syncFolder(const QString& p) override { return real.syncFolder(p); }
    bool syncFileSystem(const QString& p) override { return real.syncFileSystem(p); }
    bool isFileInUse(const QString& p) override { return real.isFileInUse(p); }
    bool isOpenElsewhere(const QString& p) override { return real.isOpenElsewhere(p); }
    void confine(const QString& r) override { real.confine(r); }
    void unconfine(const QString& r) override { real.unconfine(r); }
    bool hold(const QString& f) override { return real.hold(f); }
    void release(const QString& f) override { real.release(f); }
    int lastError() const override { return real.lastError(); }
    QString lastErrorText() const override { return real.lastErrorText(); }
};

// Keeps the first arrivals waiting until `count` are there at once (or a while has passed).
class Meeting {
public:
    explicit Meeting(int count) : m_count(count) {}
    // True when the others came.
    bool Arrive(std::chrono::milliseconds patience = 5s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        return m_changed.wait_for(lock, patience, [this] { return m_arrived >= m_count; });
    }

private:
    const int m_count;
    int m_arrived = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Notes the threads it runs on.
class ThreadNotingIdle : public IIdleHook {
public:
    void Idle() override {
        threads.insert(std::this_thread::get_id());
        ++calls;
        if (onIdle)
            onIdle();
    }
    QSet<std::thread::id> threads;
    int calls = 0;
    std::function<void()> onIdle;
};

// Remembers the files in the order the walk shows them, which is the order it hands them out.
class OrderView : public RecordingView {
public:
    QStringList names;
    void SetFileName(const QString& name, qint64 size) override {
        names.append(name);
        RecordingView::SetFileName(name, size);
    }
};

class PooledWalk : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        pooled.SetWalkThreads({workers, 0});
    }

    bool ProtectPooled(QStringList& errors, IProgressView* view = nullptr) {
        return pooled.Protect(Info("pw", EM_Blowfish), errors, view);
    }
    bool UnprotectPooled(QStringList& errors, IProgressView* view = nullptr) {
        TUnlockParams request;
        request.FolderPath = folder;
        request.Password = QStringLiteral("pw");
        request.Mode = UM_Complete;
        return pooled.Unprotect(request, errors, view);
    }

    // Mixed sizes around the cipher's block and chunk, in folders of several depths.
    Tree FillMany(int count) {
        const qint64 sizes[] = {0, 1, 7, 8, 9, 8191, 8192, 8193, 65536, 300000};
        for (int i = 0; i < count; ++i) {
            const QString sub = i % 3 == 0 ? "" : i % 3 == 1 ? "a/" : "a/b/";
            dir.write(QString("F/%1file%2.bin").arg(sub).arg(i),
                      PatternBytes(sizes[i % std::size(sizes)], quint32(i + 1)));
        }
        dir.write(QString::fromUtf8("F/a/naïve résumé.txt"), "accents");
        return Snapshot(folder);
    }

    static bool Encrypted(const QString& path) {
        std::unique_ptr<IFile> file = LinuxPlatform().files->open(path, OpenMode::Read);
        return file && TEncryption::HasLockTrailer(*file);
    }

    const unsigned workers = 3;
    ThreadedFiles threaded;
    Platform real{&threaded, &fake.volumes, &fake.system};
    TObjsImp pooled{real};
};

TEST_F(PooledWalk, ProtectAndUnprotectGiveEveryByteAndNameBackOnTheCallingThreadsHook) {
    const Tree before = FillMany(40);
    ThreadNotingIdle idle;
    pooled.SetIdleHook(&idle);
    // Files are worked on at the same time, and never by the calling thread.
    Meeting meeting(2);
    std::atomic<bool> met{false};
    threaded.beforeNewFile = [&](const QString&) {
        if (!met && threaded.OnWorker())
            met = meeting.Arrive();
    };

    QStringList errors;
    ASSERT_TRUE(ProtectPooled(errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_TRUE(met);
    EXPECT_GE(threaded.mostInNewFile, 2);
    EXPECT_FALSE(threaded.newFileThreads.contains(std::this_thread::get_id()));
    EXPECT_GE(threaded.newFileThreads.size(), 2);

    const Tree data = DataSnapshot();
    int encrypted = 0;
    {
        StoreRootAccess access(p, folder);
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            if (it.value() == "<dir>")
                continue;
            EXPECT_TRUE(it.key().endsWith(".RN")) << it.key().toStdString();
            encrypted += Encrypted(DataPath() + '/' + it.key());
        }
    }
    EXPECT_EQ(encrypted, 41);

    threaded.newFileThreads.clear();
    errors.clear();
    ASSERT_TRUE(UnprotectPooled(errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_FALSE(threaded.newFileThreads.contains(std::this_thread::get_id()));
    EXPECT_EQ(Snapshot(folder), WithProgram(before));

    EXPECT_GT(idle.calls, 0);
    EXPECT_EQ(idle.threads, QSet<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(PooledWalk, FailuresAreNamedInTheOrderTheFilesWereHandedOut) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 000";
    for (int i = 0; i < 12; ++i) {
        const QString path = dir.write(QString("F/f%1").arg(i), PatternBytes(5000, quint32(i)));
        if (i % 2 == 0) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
        }
    }
    // The earlier a failing file reaches a worker, the later it ends: ending order is the
    // reverse of the walk's wherever two are in flight together.
    std::atomic<int> arrived{0};
    threaded.beforeEntry = [&](const QString& path) {
        // By name: the store root above is locked while the walk runs.
        bool number = false;
        const int i = LastPathElement(path).mid(1).toInt(&number);
        if (threaded.OnWorker() && number && i % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * (8 - arrived++)));
    };
    OrderView view;
    QStringList errors;
    ASSERT_TRUE(ProtectPooled(errors, &view));
    ASSERT_FALSE(errors.isEmpty());

    QStringList expected;
    for (const QString& name : std::as_const(view.names))
        if (name.mid(1).toInt() % 2 == 0)
            expected.append(name);
    ASSERT_EQ(expected.size(), 6) << view.names.join(' ').toStdString();
    QString line = Msg_MFun_BelowFilesFail + '\r';
    for (const QString& name : std::as_const(expected))
        line += name + "\r\n";
    EXPECT_EQ(errors[0].toStdString(), line.toStdString());

    // The unreadable files stayed as they were, the others are encrypted.
    StoreRootAccess access(p, folder);
    for (int i = 0; i < 12; ++i) {
        const QString plain = DataPath() + QString("/f%1").arg(i);
        QString coded;
        ASSERT_TRUE(TEncryption::GetEncodedName(plain, coded));
        EXPECT_EQ(QFileInfo::exists(plain), i % 2 == 0) << i;
        EXPECT_EQ(QFileInfo::exists(coded), i % 2 == 1) << i;
        if (i % 2 == 0)
            ::chmod(QFile::encodeName(plain).constData(), 0600);
    }
}

TEST_F(PooledWalk, StopLeavesEveryFileWholeEitherPlainOrEncrypted) {
    struct Case {
        int doneBeforeStop;
    };
    for (const Case c : {Case{0}, Case{2}, Case{5}}) {
        SCOPED_TRACE(c.doneBeforeStop);
        ClearFolder();
        Tree before;
        for (int i = 0; i < 12; ++i)
            dir.write(QString("F/f%1.bin").arg(i), PatternBytes(200000 + i, quint32(i + 7)));
        before = Snapshot(folder);

        // The workers that come once doneBeforeStop files have gone through wait for the stop,
        // so every one of them is in flight when it comes.
        std::mutex mutex;
        std::condition_variable stopped;
        bool stopIssued = false;
        std::atomic<int> started{0};
        QStringList inFlight;
        threaded.beforeNewFile = [&](const QString& path) {
            if (!threaded.OnWorker() || started++ < c.doneBeforeStop)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            inFlight.append(path);
            stopped.wait_for(lock, 10s, [&] { return stopIssued; });
        };
        ThreadNotingIdle idle;
        idle.onIdle = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            if (!stopIssued && inFlight.size() == int(workers)) {
                pooled.StopWork();
                stopIssued = true;
                stopped.notify_all();
            }
        };
        pooled.SetIdleHook(&idle);

        QStringList errors;
        ASSERT_TRUE(ProtectPooled(errors));
        pooled.SetIdleHook(nullptr);
        threaded.beforeNewFile = nullptr;
        ASSERT_TRUE(stopIssued);
        EXPECT_TRUE(pooled.Progress().Stopped());

        // Nothing lost and nothing extra: twelve files, each plain under its own name with its
        // bytes, or encrypted under its coded name.
        {
            StoreRootAccess access(p, folder);
            QList<DirEntry> entries;
            ASSERT_TRUE(LinuxPlatform().files->list(DataPath(), entries));
            EXPECT_EQ(entries.size(), 12);
            int encrypted = 0;
            for (const DirEntry& e : std::as_const(entries)) {
                const QString path = DataPath() + '/' + e.name;
                if (e.name.endsWith(".RN")) {
                    EXPECT_TRUE(Encrypted(path)) << e.name.toStdString();
                    ++encrypted;
                } else {
                    EXPECT_EQ(ReadAll(path), before.value(e.name)) << e.name.toStdString();
                }
            }
            EXPECT_GE(encrypted, c.doneBeforeStop);
            // What was in flight when the stop came was rolled back.
            for (const QString& target : std::as_const(inFlight)) {
                QString plain;
                TEncryption::GetDecodedName(target, plain);
                EXPECT_FALSE(QFileInfo::exists(target)) << target.toStdString();
                EXPECT_TRUE(QFileInfo::exists(plain)) << plain.toStdString();
            }
        }

        errors.clear();
        ASSERT_TRUE(UnprotectPooled(errors));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
    }
}

// Two files that decode to one name are decrypted one after the other, as a single thread
// would: one takes the name, the other goes beside it, and neither fails.
TEST_F(PooledWalk, FilesMeantForOneNameTakeTurns) {
    const QString plain = dir.mkdir("plain");
    TObjsImp serial(real);
    dir.write("plain/a.txt", PatternBytes(300000, 1));
    ASSERT_TRUE(serial.EncryptFolder(plain, EM_Blowfish, "pw", nullptr).isEmpty());
    ASSERT_TRUE(QFile::rename(plain + "/612E747874.RN", plain + "/612E747874.RN.BF"));
    dir.write("plain/a.txt", PatternBytes(300001, 2));
    for (int i = 0; i < 4; ++i)
        dir.write(QString("plain/other%1").arg(i), PatternBytes(100000, quint32(10 + i)));
    // The renamed one stays as it is: its name already says it is encrypted.
    ASSERT_EQ(serial.EncryptFolder(plain, EM_Blowfish, "pw", nullptr),
              QStringList{"612E747874.RN.BF"});

    // Were both in flight together, they would meet here and one publication would fail.
    Meeting meeting(2);
    threaded.beforeNewFile = [&](const QString& path) {
        if (path.endsWith("/a.txt"))
            meeting.Arrive(1s);
    };
    EXPECT_TRUE(pooled.DecryptFolder(plain, EM_Blowfish, "pw", nullptr).isEmpty());

    QStringList names = Names(plain);
    ASSERT_EQ(names.size(), 6) << names.join(' ').toStdString();
    ASSERT_TRUE(names.contains("a.txt"));
    names.removeAll("a.txt");
    const QStringList beside = names.filter(QRegularExpression("^a\\.txt_[0-9]+$"));
    ASSERT_EQ(beside.size(), 1) << names.join(' ').toStdString();
    const QSet<QByteArray> contents{ReadAll(plain + "/a.txt"), ReadAll(plain + '/' + beside[0])};
    EXPECT_EQ(contents, (QSet<QByteArray>{PatternBytes(300000, 1), PatternBytes(300001, 2)}));
}

// Where two strategies do race for one name, the publication is exclusive: one takes it, the
// other fails and keeps its encrypted file, and nothing is overwritten.
TEST_F(PooledWalk, TwoStrategiesRacingForOneNameNeverCollide) {
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign);
        const QString where = dir.mkdir(foreign ? "race-foreign" : "race");
        TObjsImp serial(real);
        dir.write(QString("%1/a.txt").arg(LastPathElement(where)), PatternBytes(70000, 1));
        ASSERT_TRUE(serial.EncryptFolder(where, EM_Blowfish, "pw", nullptr).isEmpty());
        ASSERT_TRUE(QFile::rename(where + "/612E747874.RN", where + "/612E747874.RN.BF"));
        dir.write(QString("%1/a.txt").arg(LastPathElement(where)), PatternBytes(70001, 2));
        ASSERT_EQ(serial.EncryptFolder(where, EM_Blowfish, "pw", nullptr),
                  QStringList{"612E747874.RN.BF"});
        if (foreign) // someone else's file has the name: the losers' new names are random
            dir.write(QString("%1/a.txt").arg(LastPathElement(where)), "someone else's");

        Meeting meeting(2);
        threaded.beforeNewFile = [&](const QString&) { meeting.Arrive(2s); };
        TBlowfishEncryption first(real, "pw"), second(real, "pw");
        bool ok[2] = {};
        std::thread other([&] { ok[1] = second.DecryptFile(where + "/612E747874.RN.BF"); });
        ok[0] = first.DecryptFile(where + "/612E747874.RN");
        other.join();
        threaded.beforeNewFile = nullptr;

        // Every content is somewhere: plain, or still encrypted where its strategy failed.
        QList<QByteArray> plainContents;
        for (const QString& name : Names(where))
            if (!name.contains(".RN"))
                plainContents.append(ReadAll(where + '/' + name));
        const QByteArray contents[2] = {PatternBytes(70001, 2), PatternBytes(70000, 1)};
        const QString sources[2] = {where + "/612E747874.RN", where + "/612E747874.RN.BF"};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(plainContents.count(contents[i]), ok[i] ? 1 : 0) << i;
            EXPECT_EQ(QFileInfo::exists(sources[i]), !ok[i]) << i;
        }
        EXPECT_TRUE(ok[0] || ok[1]);
        if (foreign) {
            EXPECT_EQ(plainContents.count("someone else's"), 1);
        }
        EXPECT_EQ(Names(where).filter(".qvtmp-").size(), 0);
    }
}

// Notes which strategy was given which file; gate, when set, runs first.
class NotingStrategy : public TEncryption {
public:
    NotingStrategy(const Platform& platform, std::mutex& mutex,
                   std::vector<std::pair<const TEncryption*, QString>>& log)
        : TEncryption(platform), m_mutex(mutex), m_log(log) {}
    std::function<void(const QString& path)> gate;

    bool EncryptFile(const QString& path, bool) override {
        if (gate)
            gate(path);
        // Long enough that the calling thread gets ahead and files queue up.
        std::this_thread::sleep_for(200us);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.emplace_back(this, path);
        return !path.endsWith("-fails");
    }

private:
    std::mutex& m_mutex;
    std::vector<std::pair<const TEncryption*, QString>>& m_log;
};

class PooledByFolder : public EngineTest {
protected:
    TPooledFiles& MakePool(unsigned count) {
        std::vector<std::unique_ptr<TEncryption>> strategies;
        for (unsigned i = 0; i < count; ++i) {
            auto strategy = std::make_unique<NotingStrategy>(p, mutex, log);
            noting.push_back(strategy.get());
            strategies.push_back(std::move(strategy));
        }
        pool = std::make_unique<TPooledFiles>(std::move(strategies), true, files, true);
        return *pool;
    }
    bool HandOut(const QString& path) {
        return pool->HandOut(path, path, nullptr, [] { return false; });
    }

    std::mutex mutex;
    std::vector<std::pair<const TEncryption*, QString>> log;
    std::vector<NotingStrategy*> noting;
    std::unique_ptr<TPooledFiles> pool;
};

TEST_F(PooledByFolder, AFoldersFilesGoToOneStrategyInWalkOrder) {
    TPooledFiles& files = MakePool(2);
    // As a walk meets them, depth first: a folder's files on both sides of its subfolders'.
    const QStringList folders = {"/t/a",   "/t/a/sub", "/t/a",     "/t/a/sub2", "/t/a",
                                 "/t/b",   "/t/c",     "/t/c/d/e", "/t/c/d",    "/t/c",
                                 "/t/c/f", "/t/c",     "/t/g"};
    QStringList handed;
    for (int i = 0; i < 195; ++i) {
        const QString folder = folders[i / 15];
        handed.append(QString("%1/file%2%3").arg(folder).arg(i).arg(i % 17 == 0 ? "-fails" : ""));
        ASSERT_TRUE(HandOut(handed.last()));
    }
    files.Drain(nullptr);

    std::vector<TPooledFiles::Outcome> outcomes = files.TakeDone();
    ASSERT_EQ(outcomes.size(), size_t(handed.size()));
    for (int i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(outcomes[size_t(i)].path, handed[i]);
        EXPECT_EQ(outcomes[size_t(i)].ok, !handed[i].endsWith("-fails")) << i;
    }
    ASSERT_EQ(log.size(), size_t(handed.size()));
    QMap<QString, QSet<const TEncryption*>> strategiesOfFolder;
    QMap<const TEncryption*, QStringList> filesOfStrategy;
    for (const auto& [strategy, path] : log) {
        strategiesOfFolder[ParentFolder(path)].insert(strategy);
        filesOfStrategy[strategy].append(path);
    }
    for (auto it = strategiesOfFolder.cbegin(); it != strategiesOfFolder.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString();
    // Both took part, each in the order the files were handed out.
    ASSERT_EQ(filesOfStrategy.size(), 2);
    for (const QStringList& done : std::as_const(filesOfStrategy)) {
        QStringList inOrder = done;
        std::sort(inOrder.begin(), inOrder.end(), [&](const QString& x, const QString& y) {
            return handed.indexOf(x) < handed.indexOf(y);
        });
        EXPECT_EQ(done, inOrder);
    }
}

TEST_F(PooledByFolder, ACancelAbandonsTheQueuedFilesUntouched) {
    TPooledFiles& files = MakePool(2);
    std::mutex gateMutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> firstStarted{false};
    noting[0]->gate = noting[1]->gate = [&](const QString& path) {
        if (!path.endsWith("/f0"))
            return;
        firstStarted = true;
        std::unique_lock<std::mutex> lock(gateMutex);
        opened.wait_for(lock, 10s, [&] { return open; });
    };
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(HandOut(QString("/t/one/f%1").arg(i)));
    while (!firstStarted)
        std::this_thread::sleep_for(1ms);
    files.CancelAll();
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    opened.notify_all();
    files.Drain(nullptr);

    const std::vector<TPooledFiles::Outcome> outcomes = files.TakeDone();
    ASSERT_EQ(outcomes.size(), 10u);
    EXPECT_TRUE(outcomes[0].ok); // in hand when the cancel came: it ran to its end
    for (size_t i = 1; i < outcomes.size(); ++i) {
        EXPECT_FALSE(outcomes[i].ok) << i;
        EXPECT_TRUE(outcomes[i].abandoned) << i;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, "/t/one/f0");
}

TEST_F(PooledWalk, TheHighLevelGoesFolderByFolderOnWorkersAndGivesEverythingBack) {
    pooled.SetWalkThreads({workers, 0, 0});
    for (int i = 0; i < 150; ++i) {
        const QString sub = QString("d%1/").arg(i % 5) + (i % 3 == 0 ? "inner/" : "");
        dir.write(QString("F/%1f%2.bin").arg(sub).arg(i),
                  PatternBytes(i % 4 == 0 ? 20000 : 3000 + i, quint32(i + 3)));
    }
    const Tree before = Snapshot(folder);
    std::mutex mutex;
    QSet<std::thread::id> workerThreads;
    threaded.beforeEntry = [&](const QString&) {
        if (!threaded.OnWorker())
            return;
        std::lock_guard<std::mutex> lock(mutex);
        workerThreads.insert(std::this_thread::get_id());
    };
    ThreadNotingIdle idle;
    pooled.SetIdleHook(&idle);

    QStringList errors;
    ASSERT_TRUE(pooled.Protect(Info("pw", EM_Scramble), errors, nullptr));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_GE(workerThreads.size(), 2);
    {
        StoreRootAccess access(p, folder);
        const Tree data = DataSnapshot();
        int files = 0;
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            if (it.value() == "<dir>")
                continue;
            ++files;
            EXPECT_TRUE(it.key().endsWith(".RN")) << it.key().toStdString();
            EXPECT_TRUE(Encrypted(DataPath() + '/' + it.key())) << it.key().toStdString();
        }
        EXPECT_EQ(files, 150);
    }

    errors.clear();
    ASSERT_TRUE(UnprotectPooled(errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
    EXPECT_EQ(idle.threads, QSet<std::thread::id>{std::this_thread::get_id()});
}

} // namespace
} // namespace qv::test
