#pragma once
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace qv::test {

// A child process that keeps a file open until this object goes away.
class HeldOpen {
public:
    explicit HeldOpen(const QString& path);
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    // True once the child reports the file open.
    bool ok() const { return m_ok; }
    // Lets the child close the file and end, and waits for it.
    void release();

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_ok = false;
};

// Another program, started with the given argument list (the first is what it calls itself),
// running until this object goes away (it is killed then).
class RunningProgram {
public:
    RunningProgram(const QString& executable, const QStringList& arguments);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // True once the program has replaced the child (exec succeeded).
    bool ok() const { return m_ok; }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};

} // namespace qv::test
