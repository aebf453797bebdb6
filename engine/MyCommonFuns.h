#pragma once
// Stateless helpers for folders, volumes and messages that the engine is built on.
// Everything that touches the disk goes through the Platform it is given.

#include "platform/PathNames.h"
#include "platform/Platform.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace qv {

// ---------------------------------------------------------------------------------------------
// Volumes and the program file.

// Upper-case file-system name of the volume that holds path; "" when it cannot be told.
QString FileSystemName(const Platform& p, const QString& drive);
// Whole megabytes free for the caller on the volume that holds drive.
bool FreeMegabytes(const Platform& p, const QString& drive, qint64& megabytes);
// Whether the volume has more room than the running program's file needs. When the free space
// cannot be read at all, nothing is known against it and the answer is true.
bool HasRoomForProgram(const Platform& p, const QString& drive);
// 0 when the file does not exist, -1 when it cannot be opened or measured.
qint64 ProgramFileSize(const Platform& p, const QString& path);
// Whether the file system generates the short names a store relies on.
bool ShortNamesEnabled(const Platform& p);
// Linux has no short-name setting to correct; this does nothing.
void FixShortNameSetting(const Platform& p);
bool IsVistaOrLater();

// Whether folder is one that must never be protected: "/", a system folder or the home folder.
bool IsSystemFolderForProtect(const Platform& p, const QString& folder);

// ---------------------------------------------------------------------------------------------
// Folders.

// Creates path and every missing folder above it; true when path is a folder afterwards.
bool ForceFolders(const Platform& p, const QString& path);
// Removes start and then each folder above it, up to stop (stop too when inclusive), while each
// is empty. True when the walk left the chain, or ran past the top; false when a folder of the
// chain could not be removed (not empty or in use). start must lie at or below stop.
bool RemoveEmptyFolders(const Platform& p, const QString& stop, const QString& start,
                        bool inclusive);

// Called with each entry just before it is moved.
using MoveItemCallback = std::function<void(const DirEntry& entry)>;
// True for a name that is to stay where it is.
using MoveNameFilter = std::function<bool(const QString& name)>;

// Moves every top-level entry of source into target, whole (folders with their contents, links
// as links). The names in exclusions (whole names, case-sensitive) stay; dot items move like
// any other. Nothing is ever overwritten: a name taken in target gets "_" and a random number
// 0-99 once; when that is taken too, the entry stays and is listed in failures. True when
// every entry that was tried moved; false also when source cannot be listed.
bool MoveContents(const Platform& p, const QString& source, const QString& target,
                  const QStringList& exclusions, const MoveItemCallback& callback = {},
                  QStringList* failures = nullptr, const MoveNameFilter& filter = {});

// ---------------------------------------------------------------------------------------------
// Messages.

enum class MessageIcon { None, Information };
// The one place texts meant for the user go while an operation runs, outside its error lines:
// whoever shows messages (the windows, the command line) installs it. Nothing below app/ writes
// to a terminal itself, so without a sink the texts are dropped.
using MessageSink = std::function<void(MessageIcon icon, const QString& text)>;
// Returns the sink installed before, so a caller can put it back.
MessageSink SetMessageSink(MessageSink sink);

// A sink for the lifetime of the object; the one before it comes back afterwards.
class MessageSinkScope {
public:
    explicit MessageSinkScope(MessageSink sink) : m_previous(SetMessageSink(std::move(sink))) {}
    ~MessageSinkScope() { SetMessageSink(std::move(m_previous)); }
    MessageSinkScope(const MessageSinkScope&) = delete;
    MessageSinkScope& operator=(const MessageSinkScope&) = delete;

private:
    MessageSink m_previous;
};

// An information message with the application title as caption.
void InfoBox(const QString& text);
// The system's text for the last failed file operation of p (empty when there was none).
void ShowLastError(const Platform& p);

// ---------------------------------------------------------------------------------------------
// Texts.

// PasswordDigest of text.
QString TextDigest(const QString& text);
// Today as "mm/dd/yy".
QString TodayText();

} // namespace qv
