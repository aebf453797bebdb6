/*
 * Runs procedures on QThreads and lets a group join them or make them give up. For the length of
 * its run, each worker publishes its group's abort flag in a thread-local pointer. AbortRequested,
 * called deep inside a request, therefore reads the flag of whichever group started the current
 * thread.
 */
#include "online/Obj_ThreadEx.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace qv {

namespace {
thread_local const std::atomic<bool>* t_abort = nullptr;
}

TThreadEx::TThreadEx(const QString& param, TProcedure procedure, const std::atomic<bool>* abort)
    : m_param(param), m_procedure(std::move(procedure)), m_abort(abort) {}

TThreadEx::~TThreadEx() {
    // A QThread must not be destroyed while it runs, so the destructor blocks until run returns.
    wait();
}

bool TThreadEx::AbortRequested() {
    return t_abort && t_abort->load();
}

void TThreadEx::run() {
    t_abort = m_abort;
    // An escaping exception would end the whole process; the procedure's failure is its own.
    try {
        if (m_procedure)
            m_procedure(m_param);
    } catch (...) {
    }
    t_abort = nullptr;
}

TMessagePoster::TMessagePoster(QObject* receiver) {
    if (!receiver)
        return;
    // The receiver as context: Qt drops the queued call when the receiver is destroyed first.
    connect(
        this, &TMessagePoster::Posted, receiver,
        [receiver](int message, const QString& text) {
            QCoreApplication::postEvent(receiver, new TThreadMessageEvent(message, text));
        },
        Qt::QueuedConnection);
}

TThreadExGroup::~TThreadExGroup() {
    Shutdown(m_graceMs);
}

bool TThreadExGroup::Start(const QString& param, TThreadEx::TProcedure procedure,
                           std::unique_ptr<QObject> keep) {
    if (m_shutDown)
        return false;
    reap();
    Worker worker;
    worker.keep = std::move(keep);
    worker.thread = std::make_unique<TThreadEx>(param, std::move(procedure), &m_abort);
    worker.thread->start();
    m_workers.push_back(std::move(worker));
    return true;
}

bool TThreadExGroup::Busy() {
    reap();
    return !m_workers.empty();
}

bool TThreadExGroup::Wait(int ms) {
    // One deadline covers all workers, so the whole call waits at most ms, not ms per worker.
    const QDeadlineTimer deadline(ms);
    for (Worker& worker : m_workers)
        if (!worker.thread->wait(deadline))
            return false;
    reap();
    return true;
}

void TThreadExGroup::Shutdown(int graceMs) {
    // The order matters: grace comes first, then abort, so workers are cut short only after
    // graceMs. The final wait has no limit.
    m_shutDown = true;
    Wait(graceMs);
    m_abort = true;
    for (Worker& worker : m_workers)
        worker.thread->wait();
    m_workers.clear();
}

void TThreadExGroup::reap() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // Erasing destroys the finished thread before keep, because thread is declared after it.
        if (it->thread->isFinished())
            it = m_workers.erase(it);
        else
            ++it;
    }
}

} // namespace qv
