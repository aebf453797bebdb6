#pragma once
// Files and folders on Linux: POSIX calls on UTF-8 file names.

#include "platform/Platform.h"

namespace qv {

class LinuxFiles : public IFiles {
public:
    std::unique_ptr<IFile> open(const QString& path, OpenMode mode,
                                bool exclusive = false) override;

    bool list(const QString& folder, QList<DirEntry>& entries) override;
    bool entry(const QString& path, DirEntry& out) override;

    bool exists(const QString& path) override;
    bool isFolder(const QString& path) override;
    bool isFile(const QString& path) override;

    bool move(const QString& from, const QString& to) override;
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
    [[nodiscard]] bool hold(const QString& folder) override;
    void release(const QString& folder) override;

    int lastError() const override;
    QString lastErrorText() const override;
};

// The rename used when the file system refuses RENAME_NOREPLACE. Never replaces an existing
// target; false with errno set on failure. Public so that it can be exercised on any file system.
bool RenameWithoutReplaceFallback(const QString& from, const QString& to);

// The stand-in for IFiles::createUnnamed where the file system cannot hold a file without a
// name: a hidden temporary name beside path. Public so that it can be exercised anywhere.
std::unique_ptr<INewFile> CreateNamedNewFile(const QString& path);

// The file name bytes of path, without trailing separators (so that a trailing "/" never makes
// a call follow a link to a folder).
QByteArray NativePath(const QString& path);

} // namespace qv
