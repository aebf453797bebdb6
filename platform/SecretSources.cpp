/*
 * Reads a secret as the first line of a file or of a shell command's standard output, and zeroes
 * byte arrays that held one. Both sources go through ReadFirstLine, which keeps at most the first
 * line, strips its line ending and zeroes its own buffers. A command's output comes through a
 * pipe; the child is always waited for, and its line is wiped unless the read succeeded and the
 * child exited with status 0.
 */
#include "platform/SecretSources.h"

#include "platform/Platform.h"
#include "platform/UniqueFd.h"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Handed to the child as its environment, unchanged.
extern char** environ;

namespace qv {

namespace {

// More than any password; the rest of a longer first line is not a password we could take.
constexpr qsizetype kMaxRead = 64 * 1024;

// Reads until the first "\n" (or the end, or kMaxRead) into line. With drain, the rest of the
// input is read and dropped, so a writer never dies of a closed pipe.
bool ReadFirstLine(int fd, QByteArray& line, bool drain, int& error) {
    QByteArray buffer;
    char chunk[4096];
    bool haveLine = false;
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, chunk, sizeof chunk); });
        if (n < 0) {
            error = errno;
            Wipe(buffer);
            std::memset(chunk, 0, sizeof chunk);
            return false;
        }
        if (n == 0)
            break;
        if (!haveLine)
            buffer.append(chunk, qsizetype(n));
        // Once the line is complete, later chunks are read but not kept. The line can pass
        // kMaxRead by less than one chunk: 65,000 bytes followed by a 4,096-byte read give 69,096.
        if (!haveLine && (buffer.contains('\n') || buffer.size() >= kMaxRead)) {
            haveLine = true;
            if (!drain)
                break;
        }
    }
    std::memset(chunk, 0, sizeof chunk);
    const qsizetype end = buffer.indexOf('\n');
    // "abc\r\nxyz" gives end 4 and the line "abc\r", which becomes "abc" after the chop. With no
    // "\n", the whole buffer is the line.
    line = end < 0 ? buffer : buffer.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    Wipe(buffer);
    return true;
}

} // namespace

void Wipe(QByteArray& bytes) {
    // Detaching first means only this array's bytes are zeroed, not those of another array sharing
    // them.
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach();
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

TFirstLine FirstLineOfFile(const QString& path) {
    TFirstLine result;
    const QByteArray name = EncodeFileName(path);
    UniqueFd fd(RetryOnInterrupt([&] { return ::open(name.constData(), O_RDONLY | O_CLOEXEC); }));
    if (!fd) {
        result.error = errno;
        return result;
    }
    result.ok = ReadFirstLine(fd.get(), result.line, false, result.error);
    return result;
}

TFirstLine FirstLineOfCommand(const QString& command) {
    TFirstLine result;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy in the child has no O_CLOEXEC, so it survives the exec, while both original
    // pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    const QByteArray text = EncodeFileName(command);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, const_cast<char*>(text.constData()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, shell, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our write end must close before reading, or the read would never see end of input after the
    // child exits.
    writeEnd.reset();
    if (spawned != 0) {
        // posix_spawn returns an error number instead of setting errno.
        result.error = spawned;
        return result;
    }

    int readError = 0;
    const bool read = ReadFirstLine(readEnd.get(), result.line, true, readError);
    readEnd.reset();
    int status = 0;
    // Waiting even after a failed read leaves no zombie child.
    if (RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); }) < 0) {
        result.error = errno;
        Wipe(result.line);
        return result;
    }
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    else
        result.exitStatus = WEXITSTATUS(status);
    result.ok = read && !WIFSIGNALED(status) && result.exitStatus == 0;
    if (!read)
        result.error = readError;
    if (!result.ok)
        Wipe(result.line);
    return result;
}

} // namespace qv
