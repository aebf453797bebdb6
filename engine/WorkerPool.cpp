/*
 * Runs file encryption or decryption on a fixed set of threads, with one strategy per worker.
 * TWorkerPool gives each thread a single job slot and counts finished jobs, so a waiter wakes when
 * any job ends. TPooledFiles hands paths out in one of two ways: one path per free thread, never
 * running two unfinished paths that share a key, or by folder, where all of a folder's files are
 * queued to one strategy. Every handed-out path gets a numbered slot that Work fills in. TakeDone
 * returns finished outcomes from the front of the slots. HandOut and Drain run the caller's wait
 * callback between polls.
 */
#include "engine/WorkerPool.h"

#include "platform/PathNames.h"

namespace qv {

TWorkerPool::TWorkerPool(unsigned threads) {
    // Zero threads becomes one, so a pool always has a thread to run a job.
    threads = qMax(1u, threads);
    m_jobs.resize(threads);
    // A thread counts as running from the moment TryStart hands it a job until that job returns,
    // so Busy also covers jobs that no thread has picked up yet.
    m_running.assign(threads, false);
    m_threads.reserve(threads);
    // Each thread captures its own index; the index selects its job slot and is passed on to the
    // job.
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] { Run(i); });
}

TWorkerPool::~TWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that a thread between its predicate check and its wait cannot miss
        // it.
        m_quit = true;
    }
    m_wake.notify_all();
    // Joining also waits for jobs handed out before the quit, because Run ends only once its slot
    // is empty.
    for (std::thread& thread : m_threads)
        thread.join();
}

int TWorkerPool::TryStart(std::function<void(unsigned thread)> job) {
    int chosen = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first idle thread wins, so low indexes are preferred; the result is -1 when every
        // thread is running.
        for (unsigned i = 0; i < m_running.size(); ++i)
            if (!m_running[i]) {
                chosen = int(i);
                break;
            }
        if (chosen < 0)
            return -1;
        m_running[size_t(chosen)] = true;
        m_jobs[size_t(chosen)] = std::move(job);
    }
    // All threads are woken because they share one condition; only the chosen thread finds a job
    // in its slot.
    m_wake.notify_all();
    return chosen;
}

bool TWorkerPool::Busy() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (bool running : m_running)
        if (running)
            return true;
    return false;
}

void TWorkerPool::WaitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns as soon as any job has ended since the previous call, or after timeout. For example,
    // with endCount 3 and endSeen 2 it returns at once and sets endSeen to 3, so the next call
    // waits for a new end.
    m_ended.wait_for(lock, timeout, [this] { return m_endCount != m_endSeen; });
    m_endSeen = m_endCount;
}

void TWorkerPool::Run(unsigned index) {
    for (;;) {
        std::function<void(unsigned)> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Running jobs are finished before the threads end.
            m_wake.wait(lock, [&] { return m_quit || m_jobs[index]; });
            // An empty slot is reached here only on quit.
            if (!m_jobs[index])
                return;
            job = std::move(m_jobs[index]);
            // The slot is emptied explicitly, because a moved-from std::function is not guaranteed
            // to be empty.
            m_jobs[index] = nullptr;
        }
        job(index);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cleared only after the job returns, so TryStart cannot give this thread a new job
            // while the old one is still running.
            m_running[index] = false;
            ++m_endCount;
        }
        m_ended.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------

TPooledFiles::TPooledFiles(std::vector<std::unique_ptr<TEncryption>> strategies, bool encrypt,
                           IFiles& files, bool byFolder)
    : m_strategies(std::move(strategies)),
      m_percent(std::make_unique<std::atomic<int>[]>(m_strategies.size())), m_encrypt(encrypt),
      m_files(files), m_byFolder(byFolder), m_queues(m_strategies.size()),
      m_active(m_strategies.size(), false), m_pool(unsigned(m_strategies.size())) {
    // Worker i, whether it is a thread index or a queue index, always uses strategy i and progress
    // counter i. Each counter is written from a worker thread and read by LatestPercent.
    for (size_t i = 0; i < m_strategies.size(); ++i) {
        m_percent[i] = 0;
        std::atomic<int>* percent = &m_percent[i];
        TEncryption& strategy = *m_strategies[i];
        // Never a hook here: it lets the calling thread's events run, which only it may do.
        strategy.SetIdleHook(nullptr);
        strategy.OnRefreshOneProgress = [percent](quint8 value) {
            percent->store(value, std::memory_order_relaxed);
        };
    }
}

TPooledFiles::~TPooledFiles() {
    // Cancelling first makes running files end early and makes RunQueue abandon queued ones, so
    // the wait below stays short.
    CancelAll();
    while (m_pool.Busy())
        m_pool.WaitForEnd(kWaitStep);
}

bool TPooledFiles::HandOut(const QString& path, const QString& key,
                           const std::function<void()>& wait,
                           const std::function<bool()>& stopped) {
    if (m_byFolder)
        return HandOutByFolder(path, wait, stopped);
    for (;;) {
        if (stopped())
            return false;
        bool keyBusy = false;
        // The slot is reserved before the job starts so that Work finds it. If TryStart fails, the
        // slot is erased and the same number is tried again.
        const std::uint64_t seq = m_next;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A path whose key is held by an unfinished slot waits, so two files with the same key
            // never run at once.
            for (const auto& [n, slot] : m_slots)
                if (!slot.done && slot.key == key) {
                    keyBusy = true;
                    break;
                }
            if (!keyBusy) {
                Slot& slot = m_slots[seq];
                slot.outcome.path = path;
                slot.key = key;
            }
        }
        if (!keyBusy) {
            const int worker =
                m_pool.TryStart([this, seq, path](unsigned thread) { Work(thread, seq, path); });
            if (worker >= 0) {
                ++m_next;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_latest = seq;
                m_latestWorker = worker;
                return true;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slots.erase(seq);
        }
        // Wakes when any job ends or after kWaitStep, then lets the caller's events run.
        m_pool.WaitForEnd(kWaitStep);
        if (wait)
            wait();
    }
}

bool TPooledFiles::HandOutByFolder(const QString& path, const std::function<void()>& wait,
                                   const std::function<bool()>& stopped) {
    // Enough to keep a worker busy between two looks of the calling thread, little enough that
    // a stop leaves few files to abandon.
    constexpr size_t kQueued = 256;
    // All files of one folder go to one strategy, in order, on one thread at a time.
    const QString folder = ParentFolder(path);
    for (;;) {
        if (stopped())
            return false;
        bool start = false;
        bool queued = false;
        unsigned chosen = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto owner = m_owner.find(folder);
            if (owner == m_owner.end()) {
                // The walk goes depth first: a folder that does not lead here is done with, and
                // none of its files comes again.
                for (auto it = m_owner.begin(); it != m_owner.end();) {
                    // For example, with owners /a and /a/b, the folder /a/c keeps /a and drops
                    // /a/b; ties in the search below go to the lower index.
                    if (folder.startsWith(it->first + QLatin1Char('/')))
                        ++it;
                    else
                        it = m_owner.erase(it);
                }
                // A new folder goes to the strategy with the least work waiting.
                for (unsigned i = 1; i < m_queues.size(); ++i)
                    if (m_queues[i].size() + (m_active[i] ? 1 : 0) <
                        m_queues[chosen].size() + (m_active[chosen] ? 1 : 0))
                        chosen = i;
                owner = m_owner.emplace(folder, chosen).first;
            }
            chosen = owner->second;
            // When the queue is full the path is not taken; the caller waits and tries again.
            if (m_queues[chosen].size() < kQueued) {
                const std::uint64_t seq = m_next++;
                m_slots[seq].outcome.path = path;
                m_queues[chosen].emplace_back(seq, path);
                m_latest = seq;
                m_latestWorker = int(chosen);
                // Only an idle strategy gets a new RunQueue. RunQueue clears m_active under the
                // same lock once its queue is empty, so a queued path is never left without a
                // runner.
                start = !m_active[chosen];
                m_active[chosen] = true;
                queued = true;
            }
        }
        if (start) {
            // The strategy runs nowhere, so a thread is free or about to be.
            while (m_pool.TryStart([this, chosen](unsigned) { RunQueue(chosen); }) < 0)
                m_pool.WaitForEnd(std::chrono::milliseconds(1));
        }
        if (queued)
            return true;
        m_pool.WaitForEnd(kWaitStep);
        if (wait)
            wait();
    }
}

// Runs on a pool thread and takes queued paths in order until the queue is empty; the strategy
// index stands in as the worker index.
void TPooledFiles::RunQueue(unsigned strategy) {
    for (;;) {
        std::uint64_t seq = 0;
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::deque<std::pair<std::uint64_t, QString>>& queue = m_queues[strategy];
            // Stopped: what has not started is left as it is, as if never reached.
            while (!queue.empty() && m_strategies[strategy]->Cancelled()) {
                Slot& slot = m_slots[queue.front().first];
                slot.outcome.abandoned = true;
                slot.done = true;
                queue.pop_front();
            }
            if (queue.empty()) {
                m_active[strategy] = false;
                return;
            }
            seq = queue.front().first;
            path = std::move(queue.front().second);
            queue.pop_front();
        }
        Work(strategy, seq, path);
    }
}

// Returns once every thread is idle. In folder mode this also means every queue is empty, because
// a RunQueue job keeps its thread until its queue is empty.
void TPooledFiles::Drain(const std::function<void()>& wait) {
    while (m_pool.Busy()) {
        m_pool.WaitForEnd(kWaitStep);
        if (wait)
            wait();
    }
}

std::vector<TPooledFiles::Outcome> TPooledFiles::TakeDone() {
    std::vector<Outcome> done;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taking stops at the first slot from the front that is not done, so later finished slots wait
    // for it.
    while (!m_slots.empty() && m_slots.begin()->second.done) {
        done.push_back(std::move(m_slots.begin()->second.outcome));
        m_slots.erase(m_slots.begin());
    }
    return done;
}

void TPooledFiles::CancelAll() {
    for (const std::unique_ptr<TEncryption>& strategy : m_strategies)
        strategy->Cancel();
}

int TPooledFiles::LatestPercent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // -1 before any path has been handed out.
    if (m_latestWorker < 0)
        return -1;
    const auto it = m_slots.find(m_latest);
    // A finished file, or one already taken, counts as 100.
    if (it == m_slots.end() || it->second.done)
        return 100;
    return m_percent[size_t(m_latestWorker)].load(std::memory_order_relaxed);
}

void TPooledFiles::Work(unsigned worker, std::uint64_t seq, const QString& path) {
    // Reset so that LatestPercent does not show the previous file's figure.
    m_percent[worker].store(0, std::memory_order_relaxed);
    TEncryption& strategy = *m_strategies[worker];
    Outcome outcome;
    outcome.path = path;
    outcome.ok = m_encrypt ? strategy.EncryptFile(path, true) : strategy.DecryptFile(path);
    if (!outcome.ok) {
        outcome.text = strategy.TakeFailureText();
        // A failure after Cancel is marked abandoned rather than counted as a failed file.
        outcome.abandoned = strategy.Cancelled();
        if (!m_encrypt && !outcome.abandoned) {
            // After a failed decrypt the file is read to tell whether it still carries the lock
            // trailer.
            if (std::unique_ptr<IFile> file = m_files.open(path, OpenMode::Read)) {
                outcome.carriesTrailer = TEncryption::HasLockTrailer(*file);
                (void)file->close(); // read only: nothing written can be lost at close
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Written under the lock with done set last, so TakeDone and LatestPercent never see a
        // half-filled outcome.
        Slot& slot = m_slots[seq];
        slot.outcome = std::move(outcome);
        slot.done = true;
    }
}

} // namespace qv
