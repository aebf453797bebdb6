// How responsive the progress window stays while a Highest protect runs on the user-interface
// thread: the longest gap between two turns of the event loop from the protect's call to its
// return (a 10 ms timer that records the largest time between its firings) and how often the
// current file's gauge moves.
//   TMPDIR=/tmp build/<dir>/bench/qv_bench_progress_lag
// QV_LAG_MIB sets the size of the single big file (default 1024); the folder goes under TMPDIR
// and is removed afterwards. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says else.

#include "app/gui/GuiIdle.h"
#include "app/gui/fProgress.h"
#include "engine/Obj_ObjsImp.h"
#include "platform/Platform.h"
#include "settings/obj_MyTransLang.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>

using namespace qv;

namespace {

struct Lag {
    double seconds = 0;
    double maxLoopGapMs = 0;
    double gaugeMovesPerSecond = 0;
    double maxGaugeStillMs = 0;    // longest time the file gauge stood still inside a file
    int fewestMovesInASecond = -1; // over every whole second that begins at a move
    int stillUntilPercent = -1;    // where the gauge stood when its longest pause ended
    double lastStretchMs = 0;      // from the last event-loop turn to the protect's return
    qint64 idleTurns = 0;
    bool ok = false;
};

bool WriteFile(const QString& path, qint64 size, int seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + seed) & 0xFF);
    for (qint64 left = size; left > 0; left -= block.size()) {
        const qint64 n = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
    }
    return f.flush();
}

// The window with the times of the walk's start and end.
class TimedWindow : public TFrmProgress {
public:
    QElapsedTimer clock;
    qint64 startedMs = -1, finishedMs = -1;
    void Start(const void* sender) override {
        if (startedMs < 0)
            startedMs = clock.elapsed();
        TFrmProgress::Start(sender);
    }
    void Finish(const void* sender) override {
        finishedMs = clock.elapsed();
        TFrmProgress::Finish(sender);
    }
};

Lag ProtectUnderWindow(const std::function<bool(const QString& folder)>& fill) {
    Lag lag;
    QTemporaryDir tmp(QDir::tempPath() + "/qv-lag-XXXXXX");
    const QString folder = tmp.path() + "/F";
    if (!tmp.isValid() || !QDir().mkpath(folder) || !fill(folder))
        return lag;

    TObjsImp engine(LinuxPlatform());
    TGuiIdle idle;
    engine.SetIdleHook(&idle);
    TimedWindow w;
    w.OnStop = [&] { engine.StopWork(); };
    w.clock.start();

    QElapsedTimer sinceTick;
    qint64 maxGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    // Every gap counts, before the walk and after it too: the whole application is frozen then.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        maxGap = qMax(maxGap, sinceTick.elapsed());
        sinceTick.start();
    });

    QList<qint64> moves;
    qint64 lastMove = -1, maxStill = 0;
    QObject::connect(w.ggOneFile, &QProgressBar::valueChanged, [&](int value) {
        const qint64 now = w.clock.elapsed();
        if (value > 0) {
            moves.append(now);
            if (lastMove >= 0 && now - lastMove > maxStill) {
                maxStill = now - lastMove;
                lag.stillUntilPercent = value;
            }
        }
        lastMove = now; // a new file (value 0) starts its own count
    });

    TLockInfo info;
    info.FolderPath = folder;
    info.PswDigest = QStringLiteral("bench password");
    info.Strength = 2;
    info.Version = QStringLiteral("6.21");
    QStringList errors;
    sinceTick.start();
    probe.start();
    lag.ok = engine.Protect(info, errors, &w);
    // From the last turn to the return to the caller's event loop.
    lag.lastStretchMs = double(sinceTick.elapsed());
    maxGap = qMax(maxGap, sinceTick.elapsed());
    probe.stop();
    if (!errors.isEmpty())
        std::fprintf(stderr, "protect: %s\n", qPrintable(errors.join(" | ")));

    const qint64 walkMs = qMax<qint64>(1, w.finishedMs - w.startedMs);
    lag.seconds = double(walkMs) / 1000.0;
    lag.maxLoopGapMs = double(maxGap);
    lag.gaugeMovesPerSecond = double(moves.size()) * 1000.0 / double(walkMs);
    for (qsizetype i = 0, j = 0; i < moves.size() && moves[i] + 1000 <= moves.last(); ++i) {
        while (j < moves.size() && moves[j] < moves[i] + 1000)
            ++j;
        const int inSecond = int(j - i);
        if (lag.fewestMovesInASecond < 0 || inSecond < lag.fewestMovesInASecond)
            lag.fewestMovesInASecond = inSecond;
    }
    lag.maxGaugeStillMs = double(maxStill);
    lag.idleTurns = idle.Turns();

    // The store root is locked after a protect; it must be opened to be removed.
    UnlockStoreRoot(LinuxPlatform(), folder);
    return lag;
}

void Report(benchmark::State& state, const char* what, const Lag& lag) {
    state.counters["walk_s"] = lag.seconds;
    state.counters["max_loop_gap_ms"] = lag.maxLoopGapMs;
    state.counters["gauge_moves_per_s"] = lag.gaugeMovesPerSecond;
    state.counters["max_gauge_still_ms"] = lag.maxGaugeStillMs;
    state.counters["fewest_gauge_moves_in_1s"] = lag.fewestMovesInASecond;
    std::printf(
        "%s: walk %.1f s, longest event-loop gap %.0f ms, file gauge %.1f moves/s, "
        "fewest in any second %d, longest still %.0f ms (until %d%%), last stretch %.0f ms, "
        "%lld idle turns%s\n",
        what, lag.seconds, lag.maxLoopGapMs, lag.gaugeMovesPerSecond, lag.fewestMovesInASecond,
        lag.maxGaugeStillMs, lag.stillUntilPercent, lag.lastStretchMs,
        static_cast<long long>(lag.idleTurns), lag.ok ? "" : "  [protect failed]");
    std::fflush(stdout);
    if (!lag.ok)
        state.SkipWithError("protect failed");
}

void BM_OneBigFile(benchmark::State& state) {
    const qint64 mib = qEnvironmentVariableIsSet("QV_LAG_MIB")
                           ? qMax(1, qEnvironmentVariableIntValue("QV_LAG_MIB"))
                           : 1024;
    for (auto _ : state) {
        const Lag lag = ProtectUnderWindow(
            [&](const QString& folder) { return WriteFile(folder + "/big.bin", mib << 20, 1); });
        Report(state, "one big file", lag);
    }
}

void BM_ManySmallFiles(benchmark::State& state) {
    for (auto _ : state) {
        const Lag lag = ProtectUnderWindow([](const QString& folder) {
            for (int k = 0; k < 2000; ++k) {
                const QString sub = folder + QString("/d%1").arg(k / 100);
                if (!QDir().mkpath(sub) ||
                    !WriteFile(sub + QString("/f%1.dat").arg(k), 4096 + (k % 7) * 3000, k))
                    return false;
            }
            return true;
        });
        Report(state, "2000 small files", lag);
    }
}

BENCHMARK(BM_OneBigFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ManySmallFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_CurLanguage = Lang_EN;
    TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
