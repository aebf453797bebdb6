// What worker threads save the Highest level's walk, by tree: a round trip (encrypt, then
// decrypt) of `files` files of `bytes` each, on the calling thread alone (workers 1) or on the
// pool (workers 0: one per core). The smallest tree where the pool wins sets the engine's
// threshold (TObjsImp::TWalkThreads::kDefaultMinBytes). A tree of one file shows what spreading
// a long file's decryption over the cores saves (TBlowfishEncryption::SetDecryptThreads).
//
//   qv_bench_pool [--benchmark_filter=...]     (the trees go to $TMPDIR)

#include "bench/BenchBytes.h"
#include "engine/Obj_ObjsImp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace qv;

namespace {

void MakeTree(const QString& root, int files, qint64 bytes) {
    QByteArray content = bench::PseudoRandomBytes(bytes);
    for (int i = 0; i < files; ++i) {
        const QString folder = QString("%1/d%2").arg(root).arg(i % 4);
        QDir().mkpath(folder);
        QFile f(QString("%1/file%2.dat").arg(folder).arg(i));
        if (bytes > 0)
            content[0] = char(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != bytes)
            std::abort();
    }
}

void RoundTrip(benchmark::State& state) {
    const int files = int(state.range(0));
    const qint64 bytes = state.range(1);
    const unsigned workers = unsigned(state.range(2));
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    MakeTree(root, files, bytes);
    TObjsImp engine(LinuxPlatform());
    engine.SetWalkThreads({workers, 0});
    for (auto _ : state) {
        const QStringList left = engine.EncryptFolder(root, EM_Blowfish, "pw", nullptr);
        const QStringList back = engine.DecryptFolder(root, EM_Blowfish, "pw", nullptr);
        if (!left.isEmpty() || !back.isEmpty()) {
            state.SkipWithError("a file failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * files * bytes * 2);
    state.counters["tree_KiB"] = double(files * bytes) / 1024;
}

// files, bytes per file, workers (1: calling thread only; 0: one per core)
void Trees(benchmark::internal::Benchmark* b) {
    const std::pair<int, qint64> trees[] = {
        {2, 4096},     {8, 4096},     {32, 4096},   {8, 65536},    {32, 65536},
        {8, 262144},   {4, 1 << 20},  {8, 1 << 20}, {2, 4 << 20},  {8, 4 << 20},
        {2, 16 << 20}, {8, 32 << 20}, {1, 4 << 20}, {1, 32 << 20},
    };
    for (const auto& [files, bytes] : trees)
        for (int workers : {1, 0})
            b->Args({files, bytes, workers});
}

BENCHMARK(RoundTrip)->Apply(Trees)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
