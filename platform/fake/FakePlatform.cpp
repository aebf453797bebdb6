/*
 * Wraps the real Linux files, volumes, system paths and folder locks so tests can inject failures
 * and overrides. FakeFiles gates each change through takeChange, which is the changesLeft kill
 * point, and each write through takeBudget, which models a full disk. Errors are reported through
 * thread-local flags: inject sets a code that lastError returns, and passThrough clears it so the
 * wrapped layer's own error shows again. Opened files are wrapped in FakeFileT so their writes,
 * truncations, syncs and publications pass the same gates. The other fakes return a set override
 * when there is one and otherwise ask the real layer.
 */
#include "platform/fake/FakePlatform.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace qv {

namespace {

// These are per thread, so an error injected on a worker thread does not change what lastError
// reports on another. True means t_injectedCode, not the wrapped layer's error, is this thread's
// last error.
thread_local bool t_injected = false;
thread_local int t_injectedCode = 0;

// The path is cleaned first so a trailing slash does not matter: "a/b/" cleans to "a/b", whose
// parent is "a".
QString ParentOf(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).path();
}

// One wrapper serves both file kinds: Base is IFile or INewFile, and m_inner is the real file,
// whose calls are forwarded once the owner's gates pass.
template <class Base> class FakeFileT : public Base {
public:
    FakeFileT(std::unique_ptr<Base> inner, FakeFiles& owner, const QString& path)
        : m_inner(std::move(inner)), m_owner(owner), m_path(path) {}

    // Reads never count as changes; a failing read only hands the error back to the inner file.
    qint64 read(char* buffer, qint64 count) override {
        const qint64 n = m_inner->read(buffer, count);
        if (n < 0)
            m_owner.passThrough();
        return n;
    }

    // Order matters here: the torn half is written before takeChange refuses, the change is
    // counted before any budget is charged, and bytes the inner file did not store are refunded.
    // Example: with writeBudget 10 and count 16, 10 bytes are granted; if all 10 are stored the
    // call returns 10 with ENOSPC injected, and the next write is granted 0 and returns -1.
    qint64 write(const char* buffer, qint64 count) override {
        // An empty or negative write is forwarded without counting a change or touching the
        // budget.
        if (count <= 0)
            return m_inner->write(buffer, count);
        // Only the first change that finds changesLeft at zero can tear, because the flag is
        // cleared here and in takeChange. For 9 bytes, 4 reach the file.
        if (m_owner.changesLeft == 0 && m_owner.tornWrite) {
            // Killed in the middle of this write: the first half reaches the file.
            m_owner.tornWrite = false;
            m_inner->write(buffer, count / 2);
        }
        if (!m_owner.takeChange())
            return -1;
        const qint64 allowed = m_owner.takeBudget(count);
        if (allowed == 0) {
            m_owner.inject(ENOSPC);
            return -1;
        }
        const qint64 n = m_inner->write(buffer, allowed);
        // The inner failure is the real error, so the whole grant goes back to the budget.
        if (n < 0) {
            m_owner.refund(allowed);
            m_owner.passThrough();
            return -1;
        }
        // A short inner write keeps the inner error and refunds only what was not stored; ENOSPC
        // is injected only when the budget itself cut the write.
        if (n < allowed) {
            m_owner.refund(allowed - n);
            m_owner.passThrough();
        } else if (allowed < count) {
            m_owner.inject(ENOSPC); // the disk filled up part way
        }
        return n;
    }

    // Seeks, positions and sizes are not changes; truncation is, and it is refused once
    // changesLeft has run out.
    bool seek(qint64 position) override { return pass(m_inner->seek(position)); }
    qint64 position() const override { return m_inner->position(); }
    qint64 size() const override { return m_inner->size(); }
    bool truncate(qint64 size) override {
        return m_owner.takeChange() && pass(m_inner->truncate(size));
    }

    // failSync is asked with the path the file was opened or created under, before the inner sync
    // is tried.
    bool sync() override {
        if (m_owner.failSync && m_owner.failSync(m_path))
            return m_owner.inject(EIO);
        return pass(m_inner->sync());
    }

    bool close() override { return pass(m_inner->close()); }

    Base& inner() { return *m_inner; }

protected:
    // Same as the file-level Pass below, kept as a member so subclasses reach it through m_owner.
    bool pass(bool ok) {
        if (!ok)
            m_owner.passThrough();
        return ok;
    }

    std::unique_ptr<Base> m_inner;
    FakeFiles& m_owner;
    QString m_path;
};

using FakeFile = FakeFileT<IFile>;

// Publishing a new file under a name is one change, whether or not it may replace an existing
// file.
class FakeNewFile : public FakeFileT<INewFile> {
public:
    using FakeFileT::FakeFileT;

    bool publish(const QString& path) override {
        return m_owner.takeChange() && pass(m_inner->publish(path));
    }
    bool publishReplacing(const QString& path) override {
        return m_owner.takeChange() && pass(m_inner->publishReplacing(path));
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

FakeFiles::FakeFiles(IFiles& real) : m_real(real) {}

// A linear scan that cleans both sides, so "a//b/" in inUse matches a query for "a/b".
bool FakeFiles::isInUse(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    for (const QString& p : inUse)
        if (QDir::cleanPath(p) == clean)
            return true;
    return false;
}

// Runs under m_countMutex so walks on several threads share one budget. Example: with a budget of
// 5, a count of 8 grants 5 and leaves 0. A negative budget grants count in full and never
// decreases.
qint64 FakeFiles::takeBudget(qint64 count) {
    std::lock_guard<std::mutex> lock(m_countMutex);
    if (writeBudget < 0)
        return count;
    const qint64 granted = qMin(count, writeBudget);
    writeBudget -= granted;
    return granted;
}

// Gives back bytes that were granted but not stored; with an unlimited budget there is nothing to
// give back.
void FakeFiles::refund(qint64 count) {
    std::lock_guard<std::mutex> lock(m_countMutex);
    if (writeBudget >= 0)
        writeBudget += count;
}

// Zero is the kill point: every later change fails with EIO until a test resets changesLeft. A
// negative value counts changes without limit, and changes counts only the accepted ones.
bool FakeFiles::takeChange() {
    std::lock_guard<std::mutex> lock(m_countMutex);
    if (changesLeft == 0) {
        tornWrite = false; // the kill came at another change than a write
        return inject(EIO);
    }
    if (changesLeft > 0)
        --changesLeft;
    ++changes;
    return true;
}

// Always returns false so callers can write return inject(code). The code holds for this thread
// until passThrough.
bool FakeFiles::inject(int code) {
    t_injected = true;
    t_injectedCode = code;
    return false;
}

void FakeFiles::passThrough() {
    t_injected = false;
}

namespace {
// The wrapped layer's result; a failure makes its error the last one again.
bool Pass(FakeFiles& fake, bool ok) {
    if (!ok)
        fake.passThrough();
    return ok;
}
} // namespace

// Refusals come in order. A path in use fails with EBUSY before any change is counted, then a
// creating open takes its change, then the real open runs. Only CreateNew and CreateAlways count
// as changes; a ReadWrite open counts nothing until it writes.
std::unique_ptr<IFile> FakeFiles::open(const QString& path, OpenMode mode, bool exclusive) {
    const bool writes = mode == OpenMode::ReadWrite || mode == OpenMode::CreateAlways;
    if ((writes || exclusive) && isInUse(path)) {
        inject(EBUSY);
        return nullptr;
    }
    const bool creates = mode == OpenMode::CreateNew || mode == OpenMode::CreateAlways;
    if (creates && !takeChange())
        return nullptr;
    std::unique_ptr<IFile> inner = m_real.open(path, mode, exclusive);
    if (!inner) {
        passThrough();
        return nullptr;
    }
    return std::make_unique<FakeFile>(std::move(inner), *this, path);
}

bool FakeFiles::list(const QString& folder, QList<DirEntry>& entries) {
    return Pass(*this, m_real.list(folder, entries));
}

bool FakeFiles::entry(const QString& path, DirEntry& out) {
    return Pass(*this, m_real.entry(path, out));
}

bool FakeFiles::exists(const QString& path) {
    return Pass(*this, m_real.exists(path));
}
bool FakeFiles::isFolder(const QString& path) {
    return Pass(*this, m_real.isFolder(path));
}
bool FakeFiles::isFile(const QString& path) {
    return Pass(*this, m_real.isFile(path));
}

// The failMove hook is checked before takeChange, so an injected EACCES neither counts a change
// nor uses up changesLeft.
bool FakeFiles::move(const QString& from, const QString& to) {
    if (failMove && failMove(from, to))
        return inject(EACCES);
    if (!takeChange())
        return false;
    return Pass(*this, m_real.move(from, to));
}

// Making the unnamed file is not counted as a change; its writes and its publication are.
std::unique_ptr<INewFile> FakeFiles::createUnnamed(const QString& path) {
    std::unique_ptr<INewFile> inner = m_real.createUnnamed(path);
    if (!inner) {
        passThrough();
        return nullptr;
    }
    return std::make_unique<FakeNewFile>(std::move(inner), *this, path);
}

// Both hooks are checked before anything is written, so an injected failure leaves the target as
// it was. The budget is charged by the source's size only after the real copy succeeds. With an
// unlimited budget, size stays 0 and no entry is read. Example: a 12-byte source with writeBudget
// 10 fails with ENOSPC and no change is counted.
bool FakeFiles::copyFile(const QString& from, const QString& to) {
    if (failSync && (failSync(to) || failSync(ParentOf(to))))
        return inject(EIO);
    qint64 size = 0;
    if (writeBudget >= 0) {
        DirEntry source;
        if (!m_real.entry(from, source)) {
            passThrough();
            return false;
        }
        size = source.size;
        if (size > writeBudget)
            return inject(ENOSPC);
    }
    if (!takeChange())
        return false;
    if (!m_real.copyFile(from, to)) {
        passThrough();
        return false;
    }
    takeBudget(size);
    return true;
}

// Follows the same order as copyFile, with data's size as the room needed and then charged.
bool FakeFiles::writeFileAtomic(const QString& path, const QByteArray& data) {
    if (failSync && (failSync(path) || failSync(ParentOf(path))))
        return inject(EIO);
    if (writeBudget >= 0 && data.size() > writeBudget)
        return inject(ENOSPC);
    if (!takeChange())
        return false;
    if (!m_real.writeFileAtomic(path, data)) {
        passThrough();
        return false;
    }
    takeBudget(data.size());
    return true;
}

// failRemove is checked before the change is counted, as in move.
bool FakeFiles::removeFile(const QString& path) {
    if (failRemove && failRemove(path))
        return inject(EACCES);
    if (!takeChange())
        return false;
    return Pass(*this, m_real.removeFile(path));
}

bool FakeFiles::removeFolder(const QString& path) {
    if (failRemove && failRemove(path))
        return inject(EACCES);
    if (!takeChange())
        return false;
    return Pass(*this, m_real.removeFolder(path));
}

bool FakeFiles::makeFolder(const QString& path) {
    if (!takeChange())
        return false;
    return Pass(*this, m_real.makeFolder(path));
}

bool FakeFiles::setHidden(const QString& path, bool hidden) {
    if (!takeChange())
        return false;
    return Pass(*this, m_real.setHidden(path, hidden));
}

bool FakeFiles::isHidden(const QString& path) {
    return Pass(*this, m_real.isHidden(path));
}

bool FakeFiles::setReadOnly(const QString& path, bool readOnly) {
    if (!takeChange())
        return false;
    return Pass(*this, m_real.setReadOnly(path, readOnly));
}

bool FakeFiles::isReadOnly(const QString& path) {
    return Pass(*this, m_real.isReadOnly(path));
}

bool FakeFiles::setPlainAttributes(const QString& path) {
    if (!takeChange())
        return false;
    return Pass(*this, m_real.setPlainAttributes(path));
}

bool FakeFiles::setNoAccess(const QString& path, bool noAccess) {
    if (!takeChange())
        return false;
    return Pass(*this, m_real.setNoAccess(path, noAccess));
}

bool FakeFiles::times(const QString& path, FileTimes& out) {
    return Pass(*this, m_real.times(path, out));
}

bool FakeFiles::setTimes(const QString& path, const FileTimes& times) {
    if (!takeChange())
        return false;
    return Pass(*this, m_real.setTimes(path, times));
}

// Syncs never count as changes, so they keep working after changesLeft runs out.
bool FakeFiles::syncFile(const QString& path) {
    if (failSync && failSync(path))
        return inject(EIO);
    return Pass(*this, m_real.syncFile(path));
}

bool FakeFiles::syncFolder(const QString& path) {
    if (failSync && failSync(path))
        return inject(EIO);
    return Pass(*this, m_real.syncFolder(path));
}

bool FakeFiles::syncFileSystem(const QString& path) {
    if (failSync && failSync(path))
        return inject(EIO);
    return Pass(*this, m_real.syncFileSystem(path));
}

// A path listed in inUse is reported busy without asking the real layer; otherwise the real answer
// stands.
bool FakeFiles::isFileInUse(const QString& path) {
    if (isInUse(path))
        return true;
    return m_real.isFileInUse(path);
}

bool FakeFiles::isOpenElsewhere(const QString& path) {
    if (isInUse(path))
        return true;
    return m_real.isOpenElsewhere(path);
}

// A successful call does not clear the flag, so an injected code keeps being reported until a
// wrapped-layer failure on the same thread calls passThrough.
int FakeFiles::lastError() const {
    return t_injected ? t_injectedCode : m_real.lastError();
}

// The injected errno is turned into the C library's message for it, so the text matches what
// lastError reports.
QString FakeFiles::lastErrorText() const {
    return t_injected ? QString::fromLocal8Bit(std::strerror(t_injectedCode))
                      : m_real.lastErrorText();
}

// ---------------------------------------------------------------------------------------------

FakeVolumes::FakeVolumes(IVolumes& real) : m_real(real) {}

// Each override, once set, answers for every path; the real layer is asked only while it is empty.
QString FakeVolumes::fileSystemName(const QString& path) {
    return fileSystem ? *fileSystem : m_real.fileSystemName(path);
}

bool FakeVolumes::freeBytes(const QString& path, qint64& bytes) {
    if (freeBytesValue) {
        bytes = *freeBytesValue;
        return true;
    }
    return m_real.freeBytes(path, bytes);
}

QString FakeVolumes::mountPointOf(const QString& path) {
    return mountPoint ? *mountPoint : m_real.mountPointOf(path);
}

QList<MountInfo> FakeVolumes::mounts() {
    return mountList ? *mountList : m_real.mounts();
}

// Never asks the real layer: shortNames alone decides, and it is true until a test sets it.
bool FakeVolumes::shortNamesEnabled() {
    return shortNames;
}

// ---------------------------------------------------------------------------------------------

FakeSystem::FakeSystem(ISystem& real) : m_real(real) {}

QString FakeSystem::tempPath() {
    return tempDir ? *tempDir : m_real.tempPath();
}
QString FakeSystem::programPath() {
    return program ? *program : m_real.programPath();
}
QString FakeSystem::homePath() {
    return home ? *home : m_real.homePath();
}
QString FakeSystem::configPath() {
    return config ? *config : m_real.configPath();
}
QString FakeSystem::dataPath() {
    return data ? *data : m_real.dataPath();
}
QString FakeSystem::statePath() {
    return state ? *state : m_real.statePath();
}
QString FakeSystem::runtimePath() {
    return runtime ? *runtime : m_real.runtimePath();
}
QString FakeSystem::desktopPath() {
    return desktop ? *desktop : m_real.desktopPath();
}

bool FakeSystem::isSystemFolder(const QString& path) {
    return systemFolder ? systemFolder(path) : m_real.isSystemFolder(path);
}

bool FakeSystem::is64Bit() {
    return sixtyFourBit ? *sixtyFourBit : m_real.is64Bit();
}

// ---------------------------------------------------------------------------------------------

namespace {

// What the fake hands out for a folder it reports busy: nothing is held, so nothing is given up.
class NotHeld final : public IHeldFolderLock {
public:
    FolderLockState state() const override { return FolderLockState::Busy; }
    void release() override {}
};

} // namespace

FakeFolderLocks::FakeFolderLocks(IFolderLocks& real) : m_real(real) {}

// Every folder is recorded first, including those then reported busy. A busy folder gets a
// NotHeld, whose release does nothing, and no real lock is taken.
std::unique_ptr<IHeldFolderLock> FakeFolderLocks::tryLock(const QString& folder) {
    asked << folder;
    if (busy && busy(folder))
        return std::make_unique<NotHeld>();
    return m_real.tryLock(folder);
}

// drives is built over the fake system member, so setting system.runtime moves where the letters
// live. system is declared before drives, so it is constructed first.
FakePlatform::FakePlatform()
    : files(*LinuxPlatform().files), volumes(*LinuxPlatform().volumes),
      system(*LinuxPlatform().system), drives(system), locks(*LinuxPlatform().locks) {}

} // namespace qv

namespace qv {

// The change is counted before unwrapping. A fake wrapper is swapped for the real file it holds,
// because the real layer works on its own file; any other IFile is passed on as given.
bool FakeFiles::copyMetadata(const QString& from, IFile& to) {
    if (!takeChange())
        return false;
    // The real layer needs its own file, not this wrapper.
    IFile* inner = &to;
    if (auto* file = dynamic_cast<FakeFile*>(&to))
        inner = &file->inner();
    else if (auto* newFile = dynamic_cast<FakeNewFile*>(&to))
        inner = &newFile->inner();
    return Pass(*this, m_real.copyMetadata(from, *inner));
}

// Confinement and holding are forwarded untouched: no change is counted, and no injected error is
// set or cleared.
void FakeFiles::confine(const QString& root) {
    m_real.confine(root);
}

bool FakeFiles::hold(const QString& folder) {
    return m_real.hold(folder);
}

void FakeFiles::release(const QString& folder) {
    m_real.release(folder);
}

void FakeFiles::unconfine(const QString& root) {
    m_real.unconfine(root);
}

} // namespace qv
