#pragma once
// Where a password can come from besides the terminal: the first line of a file, or the first
// line of what a command prints (how keyrings and password managers hand out secrets).

#include <QByteArray>
#include <QString>

namespace qv {

struct TFirstLine {
    bool ok = false;    // a line was had (possibly empty)
    QByteArray line;    // without its "\n" or "\r\n"
    int error = 0;      // errno when the file could not be read or the command not started
    int exitStatus = 0; // the command's, when it ended by itself
    int signal = 0;     // the signal that ended the command
};

// The first line of the file at path (a pipe such as /dev/fd/N works too).
TFirstLine FirstLineOfFile(const QString& path);

// Runs command with /bin/sh -c, sharing our standard input and error (so it may ask at the
// terminal) and our environment unchanged; the first line of its standard output. ok only
// when it exits with status 0. Nothing of ours is passed to it but the command text.
TFirstLine FirstLineOfCommand(const QString& command);

// Overwrites the bytes before they are freed.
void Wipe(QByteArray& bytes);

} // namespace qv
