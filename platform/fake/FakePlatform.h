#pragma once
// For tests only: the real Linux layer with the cases Linux cannot produce on demand injected
// (a full disk, a file in use, a failing rename, sync or delete, another file system).
// Every call goes to the wrapped layer unless an injection applies; an injected failure changes
// nothing on disk and sets lastError() to the errno Linux would give.

#include "platform/Platform.h"
#include "platform/fake/FakeDrives.h"

#include <QSet>
#include <functional>
#include <mutex>
#include <optional>

namespace qv {

class FakeFiles : public IFiles {
public:
    explicit FakeFiles(IFiles& real);

    // True => the move fails with EACCES and nothing changes.
    std::function<bool(const QString& from, const QString& to)> failMove;
    // Bytes that IFile::write may still store, summed over every file opened through this fake;
    // -1 = unlimited. When it runs out writes are short, then -1 with ENOSPC, like a full disk.
    // copyFile and writeFileAtomic need room for the whole new file: without it they fail with
    // ENOSPC and leave the target as it was.
    qint64 writeBudget = -1;
    // Paths reported by isFileInUse and isOpenElsewhere and refused (EBUSY) by open(ReadWrite /
    // CreateAlways) and by exclusive opens. Compared after cleaning ("a//b/" is "a/b").
    QSet<QString> inUse;
    // True => syncFile / syncFolder / syncFileSystem / IFile::sync fail with EIO; so do copyFile
    // and writeFileAtomic when the target or its folder is named (before anything is written).
    std::function<bool(const QString& path)> failSync;
    // True => removeFile / removeFolder fail with EACCES.
    std::function<bool(const QString& path)> failRemove;
    // Changes the disk may still take, -1 = unlimited. A change is a write, a truncation, a file
    // made by open, a move, a copy, an atomic write, a removal, a new folder, an attribute or
    // time set, a publication of a new file. Once none are left every change fails with EIO and
    // does nothing, as if the program had been killed right there; reads, listings and syncs
    // still work, so the program's own attempts to clean up fail like the rest.
    qint64 changesLeft = -1;
    // When the first change that finds none left is a write, it stores the first half of its
    // bytes before failing, as a write cut short by the kill. Cleared by that first refusal.
    bool tornWrite = false;
    // Changes made so far (those refused by changesLeft not counted).
    qint64 changes = 0;

    IFiles& real() { return m_real; }
    bool isInUse(const QString& path) const;
    // Charges up to count bytes against writeBudget; returns how many may be written.
    qint64 takeBudget(qint64 count);
    void refund(qint64 count);
    // Counts one change; false (EIO injected) when changesLeft has run out.
    bool takeChange();
    // Makes lastError() report code until the next failure of the wrapped layer.
    bool inject(int code);
    void passThrough(); // a failure of the wrapped layer: lastError() is its again

    std::unique_ptr<IFile> open(const QString& path, OpenMode mode,
                                bool exclusive = false) override;
    bool list(const QString& folder, QList<DirEntry>& entries) override;
    bool entry(const QString& path, DirEntry& out) override;
    bool exists(const QString& path) override;
    bool isFolder(const QString& path) override;
    bool isFile(const QString& path) override;
    bool move(const QString& from, const QString& to) override;
    // A new file that charges writeBudget and honours failSync (with path) and changesLeft.
    std::unique_ptr<INewFile> createUnnamed(const QString& path) override;
    bool copyFile(const QString& from, const QString& to) override;
    bool writeFileAtomic(const QString& path, const QByteArray& data) override;
    bool removeFile(const QString& path) override;
    bool removeFolder(const QString& path) override;
    bool makeFolder(const QString& path) override;
    bool setHidden(const QString& path, bool hidden) override;
    bool isHidden(const QString& path) override;
    bool setReadOnly(const QString& path, bool readOnly) override;
    bool isReadOnly(const QString& path) override;
    bool setPlainAttributes(const QString& path) override;
    bool setNoAccess(const QString& path, bool noAccess) override;
    bool copyMetadata(const QString& from, IFile& to) override;
    bool times(const QString& path, FileTimes& out) override;
    bool setTimes(const QString& path, const FileTimes& times) override;
    bool syncFile(const QString& path) override;
    bool syncFolder(const QString& path) override;
    bool syncFileSystem(const QString& path) override;
    bool isFileInUse(const QString& path) override;
    bool isOpenElsewhere(const QString& path) override;
    void confine(const QString& root) override;
    void unconfine(const QString& root) override;
    bool hold(const QString& folder) override;
    void release(const QString& folder) override;
    int lastError() const override;
    QString lastErrorText() const override;

private:
    IFiles& m_real;
    std::mutex m_countMutex; // the budget and the change count, for walks on worker threads
};

class FakeVolumes : public IVolumes {
public:
    explicit FakeVolumes(IVolumes& real);

    std::optional<QString> fileSystem;         // fileSystemName for every path
    std::optional<qint64> freeBytesValue;      // freeBytes for every path
    bool shortNames = true;                    // shortNamesEnabled
    std::optional<QString> mountPoint;         // mountPointOf for every path
    std::optional<QList<MountInfo>> mountList; // mounts

    QString fileSystemName(const QString& path) override;
    bool freeBytes(const QString& path, qint64& bytes) override;
    QString mountPointOf(const QString& path) override;
    QList<MountInfo> mounts() override;
    bool shortNamesEnabled() override;

private:
    IVolumes& m_real;
};

class FakeSystem : public ISystem {
public:
    explicit FakeSystem(ISystem& real);

    std::optional<QString> tempDir, program, home, config, data, state, runtime, desktop;
    std::function<bool(const QString&)> systemFolder; // replaces isSystemFolder when set
    std::optional<bool> sixtyFourBit;

    QString tempPath() override;
    QString programPath() override;
    QString homePath() override;
    QString configPath() override;
    QString dataPath() override;
    QString statePath() override;
    QString runtimePath() override;
    QString desktopPath() override;
    bool isSystemFolder(const QString& path) override;
    bool is64Bit() override;

private:
    ISystem& m_real;
};

class FakeFolderLocks : public IFolderLocks {
public:
    explicit FakeFolderLocks(IFolderLocks& real);

    // True => the folder is reported Busy, as if another run held it; nothing is opened.
    std::function<bool(const QString& folder)> busy;
    // Every folder asked for, in call order.
    QStringList asked;

    std::unique_ptr<IHeldFolderLock> tryLock(const QString& folder) override;

private:
    IFolderLocks& m_real;
};

// The fakes over the process-wide Linux layer; the drive letters live under system's runtime
// folder.
class FakePlatform {
public:
    FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeFiles files;
    FakeVolumes volumes;
    FakeSystem system;
    FakeDrives drives;
    FakeFolderLocks locks;

    Platform platform() { return Platform{&files, &volumes, &system, &drives, &locks}; }
};

} // namespace qv
