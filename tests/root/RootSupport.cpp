/*
 * Helpers for root-only tests: RunTool runs an external program to its end with merged output, and
 * FindTool locates it on PATH or in the sbin folders. Mount makes a tmpfs or exFAT mount and
 * records the mount point and any loop device, so Undo can remove both; the destructor calls Undo.
 * Each failed attempt appends a message to m_error, so error() lists the attempts in order. m_how
 * records which way of mounting worked.
 */
#include "tests/root/RootSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace qv::test {

bool RunTool(const QString& program, const QStringList& args, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Allows 10 seconds to start and 60 to finish; a timeout counts as failure, though whatever
    // was read is still handed back.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // Success needs all three: the program finished in time, did not crash, and exited with 0.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString FindTool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    // The fixed folders are searched only when PATH finds nothing, so a PATH entry takes
    // precedence.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name,
            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

Mount::~Mount() {
    Undo();
}

void Mount::Undo() {
    if (!m_mountPoint.isEmpty()) {
        const QByteArray point = QFile::encodeName(m_mountPoint);
        // A plain unmount fails while the mount is busy; a lazy detach then removes it from the
        // namespace anyway.
        if (::umount2(point.constData(), 0) != 0)
            ::umount2(point.constData(), MNT_DETACH);
        // Clearing makes a second Undo, such as the destructor's after a failed ExFat, do nothing
        // for this mount.
        m_mountPoint.clear();
    }
    if (!m_loopDevice.isEmpty()) {
        // The loop device is released only after the unmount above.
        RunTool(FindTool(QStringLiteral("losetup")), {QStringLiteral("-d"), m_loopDevice});
        m_loopDevice.clear();
    }
}

bool Mount::Tmpfs(const QString& mountPoint, const QString& options) {
    const QByteArray point = QFile::encodeName(mountPoint);
    const QByteArray data = options.toLatin1();
    // The mount is nosuid and nodev, and the options string goes in as mount data, e.g. "size=4m".
    if (::mount("tmpfs", point.constData(), "tmpfs", MS_NOSUID | MS_NODEV, data.constData()) != 0) {
        m_error
            << QStringLiteral("mount -t tmpfs: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_mountPoint = mountPoint;
    m_how = QStringLiteral("tmpfs");
    return true;
}

bool Mount::ExFat(const QString& image, const QString& mountPoint) {
    QString out;
    const QString mountTool = FindTool(QStringLiteral("mount"));
    if (!mountTool.isEmpty() &&
        RunTool(mountTool,
                {QStringLiteral("-t"), QStringLiteral("exfat"), QStringLiteral("-o"),
                 QStringLiteral("loop"), image, mountPoint},
                &out)) {
        m_mountPoint = mountPoint;
        m_how = QStringLiteral("kernel exfat driver");
        return true;
    }
    m_error << QStringLiteral("kernel driver: %1").arg(out.isEmpty() ? "mount missing" : out);

    const QString fuse = FindTool(QStringLiteral("mount.exfat-fuse"));
    if (fuse.isEmpty()) {
        m_error << QStringLiteral("exfat-fuse is not installed");
        return false;
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        m_error << QStringLiteral("/dev/fuse does not exist");
        return false;
    }
    // Run as root, exfat-fuse wants a block device; a loop device makes one of the image.
    const QString losetup = FindTool(QStringLiteral("losetup"));
    QString device;
    // losetup -f --show prints the device it attached; the output is accepted only when it starts
    // with /dev/.
    if (!losetup.isEmpty() &&
        RunTool(losetup, {QStringLiteral("-f"), QStringLiteral("--show"), image}, &device) &&
        device.startsWith(QStringLiteral("/dev/"))) {
        // Recorded before the FUSE attempt, so Undo releases the device even when that mount
        // fails.
        m_loopDevice = device;
        if (RunTool(fuse, {device, mountPoint}, &out)) {
            m_mountPoint = mountPoint;
            m_how = QStringLiteral("exfat-fuse on ") + device;
            return true;
        }
        m_error << QStringLiteral("exfat-fuse on %1: %2").arg(device, out);
    } else {
        m_error << QStringLiteral("no loop device: %1").arg(device);
    }
    // Last resort: exfat-fuse is given the image file itself.
    if (RunTool(fuse, {image, mountPoint}, &out)) {
        m_mountPoint = mountPoint;
        m_how = QStringLiteral("exfat-fuse on the image");
        return true;
    }
    m_error << QStringLiteral("exfat-fuse on the image: %1").arg(out);
    // m_mountPoint is still empty here, so Undo only frees a loop device left from the attempt
    // above.
    Undo();
    return false;
}

} // namespace qv::test
