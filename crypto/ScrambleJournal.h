#pragma once
// The record of in-place work at the High level. Before the first file of a batch is touched, a
// journal beside the files holds, for each of them, what the file is when plain: its leading
// bytes, its length, its names and times. It is removed once every touched file is on disk, so
// a journal found later means the work was cut short, and the files it names can be put back to
// plain whatever step they had reached. The journal is a Linux addition: nothing else reads it.
//
//   "QVJRNL01", entry count (4), entries, SHA-256 of everything before it (32)
//   entry: flags (1: 1 starts protected, 2 read-only), access and modify times (8 + 8), plain
//   length (8), header length n (4), plain name and protected name (2-byte length + UTF-8),
//   the protected form's 262-byte trailer, then the n plain header bytes.
// Integers are little-endian.

#include "platform/Platform.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

struct TScrambleJournalEntry {
    QString PlainName;            // the file's name when plain, without folder
    QString ProtectedName;        // its name when protected; the plain name when it keeps it
    bool StartsProtected = false; // it was being unprotected, so it was found protected
    qint64 PlainLength = 0;
    QByteArray PlainHeader; // the leading bytes the High level masks, as they are when plain
    QByteArray Trailer;     // the 262 bytes the protected form ends with
    FileTimes Times;
    bool ReadOnly = false;

    bool operator==(const TScrambleJournalEntry&) const = default;
};

QByteArray BuildScrambleJournal(const QList<TScrambleJournalEntry>& entries);
// False when the bytes are not one whole journal: another mark, cut short, a digest that does
// not match, or a name that is not a plain file name.
bool ParseScrambleJournal(const QByteArray& bytes, QList<TScrambleJournalEntry>& entries);

// The largest journal the High level writes, so that a larger file of the name is not read.
inline constexpr qint64 kMaxScrambleJournalSize = 4 * 1024 * 1024;

// ".qvjournal-" and 16 lower-case hexadecimal digits.
bool IsScrambleJournalName(const QString& name);
QString NewScrambleJournalName();

} // namespace qv
