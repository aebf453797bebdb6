#pragma once
// Whole files of a walk on worker threads. CBC encryption cannot be split inside a file, but
// files are independent: each worker owns a strategy of its own, so no per-file state is ever
// shared, and the calling (user-interface) thread only hands files out, keeps its windows alive
// while it waits and takes the outcomes back in the order it handed the files out.

#include "crypto/Obj_Encryption.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// Threads that each run one job at a time. A job starts only on a free thread and is never
// queued, so a stop leaves nothing waiting to start.
class TWorkerPool {
public:
    explicit TWorkerPool(unsigned threads);
    // Waits for the running jobs.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    unsigned Size() const { return unsigned(m_threads.size()); }
    // Starts job on a free thread, which it is given (0..Size()-1); -1 when all are busy.
    int TryStart(std::function<void(unsigned thread)> job);
    bool Busy() const;
    // Returns once a job has ended since the last return, or after timeout.
    void WaitForEnd(std::chrono::milliseconds timeout);

private:
    void Run(unsigned index);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::vector<std::function<void(unsigned)>> m_jobs; // empty where the thread is free
    std::vector<bool> m_running;
    std::uint64_t m_endCount = 0;
    std::uint64_t m_endSeen = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

// The files of one walk on a pool, one strategy per worker (given no idle hook: a hook belongs
// to the calling thread). Only the calling thread calls the members.
class TPooledFiles {
public:
    struct Outcome {
        QString path;
        bool ok = false;
        bool abandoned = false;      // its strategy was cancelled: a stop cut it short
        bool carriesTrailer = false; // decrypting only: it still ends with a trailer
        QString text;                // the strategy's failure text
    };

    // How often the calling thread's wait runs while files are in flight.
    static constexpr std::chrono::milliseconds kWaitStep{20};

    // byFolder: every file of a folder goes to one strategy, in hand-out order, and a strategy
    // takes files queued behind the one in hand (for strategies that keep state per folder,
    // such as a journal that covers several files, and files too small for a hand-over each).
    // Files must come depth first, as a walk gives them: once a file of a folder outside the
    // one in hand and its ancestors comes, that folder is taken as done with.
    TPooledFiles(std::vector<std::unique_ptr<TEncryption>> strategies, bool encrypt, IFiles& files,
                 bool byFolder = false);
    // Cancels the files still in flight (they roll back) and waits for them: only a walk
    // unwinding by an exception gets here with any.
    ~TPooledFiles();
    TPooledFiles(const TPooledFiles&) = delete;
    TPooledFiles& operator=(const TPooledFiles&) = delete;

    // Starts path once a worker is free and no file in flight has the same key (the name it
    // will take), so two files meant for one name are done one after the other as a single
    // thread would do them. wait runs about every kWaitStep meanwhile. False when stopped()
    // turned true first: the file was not started. By folder, the key is not needed (a folder's
    // files are done one after the other) and the file may be queued behind others; a queued
    // file that a cancel reaches first is abandoned untouched.
    bool HandOut(const QString& path, const QString& key, const std::function<void()>& wait,
                 const std::function<bool()>& stopped);
    // Waits, running wait, until no file is in flight.
    void Drain(const std::function<void()>& wait);
    // Outcomes of the files done, in hand-out order, up to the first one still in flight.
    std::vector<Outcome> TakeDone();
    // Cancels every worker's strategy; safe to call from the calling thread's idle hook.
    void CancelAll();
    // The percentage of the file handed out most recently; 100 once it is done, -1 before any.
    int LatestPercent() const;
    const std::vector<std::unique_ptr<TEncryption>>& Strategies() const { return m_strategies; }
    bool ByFolder() const { return m_byFolder; }

private:
    struct Slot {
        Outcome outcome;
        QString key;
        bool done = false;
    };
    void Work(unsigned worker, std::uint64_t seq, const QString& path);
    bool HandOutByFolder(const QString& path, const std::function<void()>& wait,
                         const std::function<bool()>& stopped);
    // Runs strategy's queue on a worker thread until it is empty.
    void RunQueue(unsigned strategy);

    std::vector<std::unique_ptr<TEncryption>> m_strategies;
    std::unique_ptr<std::atomic<int>[]> m_percent; // per worker
    bool m_encrypt;
    IFiles& m_files;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Slot> m_slots; // handed out, not yet taken
    std::uint64_t m_next = 0;
    std::uint64_t m_latest = 0;
    int m_latestWorker = -1;
    // By folder: the strategy each folder on the walk's way went to, the files waiting for
    // each strategy, and whether a worker is running a strategy's queue.
    bool m_byFolder;
    std::map<QString, unsigned> m_owner;
    std::vector<std::deque<std::pair<std::uint64_t, QString>>> m_queues;
    std::vector<bool> m_active;
    TWorkerPool m_pool; // last: its threads end before the state they use
};

} // namespace qv
