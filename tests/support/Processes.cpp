/*
 * Forks child processes for tests. HeldOpen's child opens the path read-only, sends one status
 * byte on a ready pipe and then blocks reading a hold pipe. release closes the hold pipe's write
 * end, so that read ends, and then reaps the child. RunningProgram execs a program and learns
 * whether the exec worked from a close-on-exec status pipe. Its destructor kills and reaps the
 * child.
 */
#include "tests/support/Processes.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::test {

HeldOpen::HeldOpen(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        const char status = fd >= 0 ? '1' : '0';
        (void)!::write(ready[1], &status, 1);
        char c;
        while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    m_release = hold[1];
    char status = '0';
    if (m_pid > 0) {
        // If the child dies before writing, this read gets end-of-file and status stays '0'.
        while (::read(ready[0], &status, 1) < 0 && errno == EINTR) {
        }
    }
    ::close(ready[0]);
    m_ok = m_pid > 0 && status == '1';
}

void HeldOpen::release() {
    if (m_release >= 0) {
        ::close(m_release);
        m_release = -1;
    }
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

HeldOpen::~HeldOpen() {
    release();
}

RunningProgram::RunningProgram(const QString& executable, const QStringList& arguments) {
    const QByteArray path = QFile::encodeName(executable);
    QList<QByteArray> bytes;
    for (const QString& a : arguments)
        bytes << QFile::encodeName(a);
    std::vector<char*> argv;
    // argv points into bytes, which must outlive execv. The arguments are passed as given, so the
    // first one becomes argv[0].
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(status[0]);
        ::execv(path.constData(), argv.data());
        const int error = errno;
        (void)!::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(status[1]);
    // The write end closes on a successful exec, so the read sees the end without data.
    int error = 0;
    ssize_t n;
    while ((n = ::read(status[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    // A result of 0 bytes means the write end was closed by a successful exec.
    m_ok = m_pid > 0 && n == 0;
}

RunningProgram::~RunningProgram() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace qv::test
