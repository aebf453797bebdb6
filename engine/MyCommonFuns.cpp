#include "engine/MyCommonFuns.h"

#include "crypto/TextDigests.h"

#include <QDate>
#include <QRandomGenerator>
#include <utility>

namespace qv {

// ---------------------------------------------------------------------------------------------
// Volumes and the program file.

QString FileSystemName(const Platform& p, const QString& drive) {
    return p.volumes->fileSystemName(drive);
}

bool FreeMegabytes(const Platform& p, const QString& drive, qint64& megabytes) {
    qint64 bytes = 0;
    if (!p.volumes->freeBytes(drive, bytes))
        return false;
    megabytes = bytes / 1024 / 1024;
    return true;
}

bool HasRoomForProgram(const Platform& p, const QString& drive) {
    qint64 bytes = 0;
    if (!p.volumes->freeBytes(drive, bytes))
        return true;
    return ProgramFileSize(p, p.system->programPath()) < bytes;
}

qint64 ProgramFileSize(const Platform& p, const QString& path) {
    if (!p.files->exists(path))
        return 0;
    std::unique_ptr<IFile> file = p.files->open(path, OpenMode::Read);
    if (!file)
        return -1;
    const qint64 size = file->size();
    (void)file->close(); // read only: nothing written can be lost at close
    return size < 0 ? -1 : size;
}

bool ShortNamesEnabled(const Platform& p) {
    return p.volumes->shortNamesEnabled();
}

void FixShortNameSetting(const Platform&) {}

bool IsVistaOrLater() {
    return true;
}

bool IsSystemFolderForProtect(const Platform& p, const QString& folder) {
    return p.system->isSystemFolder(WithoutTrailingSlash(folder));
}

// ---------------------------------------------------------------------------------------------
// Folders.

bool ForceFolders(const Platform& p, const QString& path) {
    const QString target = WithoutTrailingSlash(path);
    if (target.isEmpty())
        return false;
    if (p.files->isFolder(target + '/'))
        return true;
    const QString parent = ParentFolder(target);
    if (parent == target)
        return false; // a root that is not a folder
    if (!parent.isEmpty() && !ForceFolders(p, parent))
        return false;
    // The isFolder below decides, a folder made meanwhile included.
    (void)p.files->makeFolder(target + '/');
    return p.files->isFolder(target + '/');
}

bool RemoveEmptyFolders(const Platform& p, const QString& stop, const QString& start,
                        bool inclusive) {
    const QString top = WithoutTrailingSlash(stop);
    const QString current = WithoutTrailingSlash(start);
    if (top.isEmpty() || current.isEmpty())
        return true;
    // Paths are compared as they are: two spellings of a name are two folders here.
    const bool inside = current == top || current.startsWith(top == "/" ? top : top + '/');
    if (!inside || (!inclusive && current == top))
        return true;
    const QString parent = ParentFolder(current);
    if (parent == current)
        return true; // never walks past the root
    // A folder that keeps its attributes fails removeFolder below.
    (void)p.files->setPlainAttributes(current);
    if (!p.files->isFolder(current + '/')) {
        RemoveEmptyFolders(p, top, parent, inclusive);
        return true;
    }
    // No current-directory change is needed: removing a folder does not depend on it here.
    if (!p.files->removeFolder(current))
        return false;
    return RemoveEmptyFolders(p, top, parent, inclusive);
}

bool MoveContents(const Platform& p, const QString& source, const QString& target,
                  const QStringList& exclusions, const MoveItemCallback& callback,
                  QStringList* failures, const MoveNameFilter& filter) {
    QList<DirEntry> entries;
    if (!p.files->list(source, entries))
        return false;
    bool allMoved = true;
    for (const DirEntry& entry : std::as_const(entries)) {
        const QString& name = entry.name;
        // Dot items are everyday data here (.git, .env): only the exclusions stay.
        if (exclusions.contains(name, Qt::CaseSensitive))
            continue;
        if (filter && filter(name))
            continue;
        QString newName = name;
        if (p.files->exists(target + '/' + name))
            newName = name + '_' + QString::number(QRandomGenerator::global()->bounded(100));
        if (callback)
            callback(entry);
        // The move never replaces, so a taken second name leaves the entry where it is.
        if (!p.files->move(source + '/' + name, target + '/' + newName)) {
            if (failures)
                failures->append(name);
            allMoved = false;
        }
    }
    return allMoved;
}

// ---------------------------------------------------------------------------------------------
// Messages.

namespace {
MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}

void Show(MessageIcon icon, const QString& text) {
    if (Sink())
        Sink()(icon, text);
}
} // namespace

MessageSink SetMessageSink(MessageSink sink) {
    return std::exchange(Sink(), std::move(sink));
}

void InfoBox(const QString& text) {
    Show(MessageIcon::Information, text);
}

void ShowLastError(const Platform& p) {
    Show(MessageIcon::None, p.files->lastError() != 0 ? p.files->lastErrorText() : QString());
}

// ---------------------------------------------------------------------------------------------
// Texts.

QString TextDigest(const QString& text) {
    return PasswordDigest(text);
}

QString TodayText() {
    return QDate::currentDate().toString(QStringLiteral("MM/dd/yy"));
}

} // namespace qv
