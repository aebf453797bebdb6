#pragma once
// Helpers for the tests that mount small file systems: a stand-in for the running program (the
// test program is far larger than the volumes under test) and mounts that go away with the test.
// Folder pictures to compare before and after come with Trees.h.

#include "platform/Platform.h"
#include "tests/support/Trees.h"

#include <QString>
#include <QStringList>

namespace qv::test {

// The Linux system layer, except that the running program is a small file of our choosing.
class ProgramStandIn final : public ISystem {
public:
    ProgramStandIn() = default;
    explicit ProgramStandIn(const QString& programPath) : m_program(programPath) {}
    void setProgramPath(const QString& programPath) { m_program = programPath; }
    QString tempPath() override { return real().tempPath(); }
    QString programPath() override { return m_program; }
    QString homePath() override { return real().homePath(); }
    QString configPath() override { return real().configPath(); }
    QString dataPath() override { return real().dataPath(); }
    QString statePath() override { return real().statePath(); }
    QString runtimePath() override { return real().runtimePath(); }
    QString desktopPath() override { return real().desktopPath(); }
    bool isSystemFolder(const QString& path) override { return real().isSystemFolder(path); }
    bool is64Bit() override { return real().is64Bit(); }

private:
    static ISystem& real() { return *LinuxPlatform().system; }
    QString m_program;
};

// Runs a program to its end; false when it cannot start or ends with a status other than 0.
// output receives what it wrote to both streams.
bool RunTool(const QString& program, const QStringList& args, QString* output = nullptr);
// The full path of a system tool, also looked up in the sbin folders; empty when missing.
QString FindTool(const QString& name);

// A mount that is undone when the object goes. Why it failed is in error().
class Mount {
public:
    Mount() = default;
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    // mount(2) of a tmpfs with the given options, e.g. "size=4m".
    bool Tmpfs(const QString& mountPoint, const QString& options);
    // An exFAT image: through the kernel driver with a loop device, or else through exfat-fuse
    // (on a loop device, or on the image itself).
    bool ExFat(const QString& image, const QString& mountPoint);

    QString error() const { return m_error.join(QStringLiteral("; ")); }
    QString how() const { return m_how; }

private:
    void Undo();
    QString m_mountPoint;
    QString m_loopDevice;
    QString m_how;
    QStringList m_error;
};

} // namespace qv::test
