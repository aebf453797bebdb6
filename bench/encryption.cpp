// Driver for bench/encryption.sh: times one protect or unprotect run of a level and prints
// "key=value" lines. Not a test: it checks nothing but that the run reported success.
//
//   qv_bench_encryption make-tree <root> <files> <bytes>
//   qv_bench_encryption highest-protect <file> <password>
//   qv_bench_encryption highest-unprotect <coded file> <password>
//   qv_bench_encryption high-protect <root> <password>
//   qv_bench_encryption high-unprotect <root> <password>

#include "bench/BenchBytes.h"
#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/obj_LockXorEncryption.h"
#include "engine/Obj_FileProgress.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace qv;

namespace {

// Resident-set figures of this process in KiB, from /proc/self/status.
qint64 StatusKiB(const char* key) {
    // Reads the whole status file and returns the first number after the key, so a line such as
    // "VmRSS:   5120 kB" gives 5120. A file that can't be opened or a key that is absent gives -1.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Elapsed wall time in seconds, taken from the monotonic clock so that changes to the system clock
// don't skew it.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int MakeTree(const QString& root, int files, qint64 bytes) {
    QByteArray content = bench::PseudoRandomBytes(bytes);
    // Ten folders of ten folders, the files spread evenly over the hundred leaves.
    for (int i = 0; i < files; ++i) {
        // File i goes to d(i%10)/e(i/10%10), so file 37 lands in d7/e3. The first hundred indexes
        // cover all hundred leaves, which is why only they create folders.
        const QString folder = QString("%1/d%2/e%3").arg(root).arg(i % 10).arg(i / 10 % 10);
        if (i < 100)
            QDir().mkpath(folder);
        QFile f(QString("%1/file%2.dat").arg(folder).arg(i));
        // The first byte carries the index, so files whose indexes differ by less than 256 differ
        // in content.
        content[0] = char(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != bytes)
            return 1;
    }
    return 0;
}

// Runs the High level through the file walker. Each file the walker meets is protected or
// unprotected, a stop request cancels the strategy, and the strategy's progress for the current
// file is passed back to the walker. Returns 1 if any file failed.
int Walk(const QString& root, const QString& password, bool protect) {
    TLockXorEncryption strategy(LinuxPlatform(), password);
    strategy.SetRootFolder(root);
    TFileProgress walker(*LinuxPlatform().files);
    qint64 failed = 0;
    walker.OnFile = [&](const QString& path) {
        const bool ok = protect ? strategy.EncryptFile(path, true) : strategy.DecryptFile(path);
        failed += ok ? 0 : 1;
    };
    walker.OnStop = [&](TFileProgress&) { strategy.Cancel(); };
    strategy.OnRefreshOneProgress = [&](quint8 p) { walker.RefreshOneProgress(p); };
    const auto start = std::chrono::steady_clock::now();
    walker.RunOne(nullptr, root, protect);
    const double seconds = Seconds(start);
    std::printf("files=%u\nfailed=%lld\nseconds=%.3f\nfiles_per_second=%.0f\n", walker.Done(),
                failed, seconds, walker.Done() / seconds);
    return failed == 0 ? 0 : 1;
}

// Runs the Highest level on one file. VmHWM is the process's peak resident size so far, so it
// includes the idle figure taken before the run.
int Highest(const QString& path, const QString& password, bool protect) {
    TBlowfishEncryption strategy(LinuxPlatform(), password);
    const qint64 bytes = QFile(path).size();
    const qint64 idle = StatusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const bool ok = protect ? strategy.EncryptFile(path, true) : strategy.DecryptFile(path);
    const double seconds = Seconds(start);
    std::printf("ok=%d\nbytes=%lld\nseconds=%.3f\nmib_per_second=%.1f\n", ok ? 1 : 0, bytes,
                seconds, bytes / 1048576.0 / seconds);
    std::printf("idle_rss_kib=%lld\npeak_rss_kib=%lld\n", idle, StatusKiB("VmHWM:"));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 marks a usage error, 1 a failed run and 0 a success.
    if (argc < 4) {
        std::fprintf(stderr, "usage: see the head of bench/encryption.cpp\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QString third = QString::fromLocal8Bit(argv[3]);
    // make-tree needs exactly five arguments, and with any other count it falls through to the
    // unknown-mode error. For the other modes the third argument is the password.
    if (mode == "make-tree" && argc == 5)
        return MakeTree(path, third.toInt(), QByteArray(argv[4]).toLongLong());
    if (mode == "highest-protect")
        return Highest(path, third, true);
    if (mode == "highest-unprotect")
        return Highest(path, third, false);
    if (mode == "high-protect")
        return Walk(path, third, true);
    if (mode == "high-unprotect")
        return Walk(path, third, false);
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
