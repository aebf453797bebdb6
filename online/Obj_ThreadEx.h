#pragma once
// Worker threads of the information service. A worker runs one procedure and ends; it is never
// destroyed while it runs. Workers started through a group can be told to give up: requests
// they make then end at once with the empty reply.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <list>
#include <memory>

namespace qv {

class TThreadEx : public QThread {
public:
    using TProcedure = std::function<void(const QString& param)>;

    // Created not running; the caller starts it. abort, when given, must outlive the thread.
    TThreadEx(const QString& param, TProcedure procedure, const std::atomic<bool>* abort = nullptr);
    // Waits for the procedure to return: a running worker is joined, never cut off.
    ~TThreadEx() override;

    // True on a worker whose group has given up on it; false on any other thread.
    static bool AbortRequested();

protected:
    void run() override;

private:
    QString m_param;
    TProcedure m_procedure;
    const std::atomic<bool>* m_abort;
};

// A message from a worker to a window: the type is the message number, the text its parameter.
class TThreadMessageEvent : public QEvent {
public:
    TThreadMessageEvent(int message, const QString& text)
        : QEvent(QEvent::Type(message)), m_text(text) {}
    QString Text() const { return m_text; }

private:
    QString m_text;
};

// Carries messages from a worker to one receiver on the receiver's own thread. Made on the
// receiver's thread while the receiver exists; a message reaches the receiver only if it still
// exists when the message is delivered, otherwise it is dropped.
class TMessagePoster : public QObject {
    Q_OBJECT
public:
    explicit TMessagePoster(QObject* receiver);
    // Any thread.
    void Post(int message, const QString& text = QString()) { emit Posted(message, text); }

signals:
    void Posted(int message, const QString& text);
};

// The workers of one owner. The owner's destructor shuts the group down before the data the
// workers use goes away.
class TThreadExGroup {
public:
    static constexpr int DefaultGraceMs = 2000;

    TThreadExGroup() = default;
    ~TThreadExGroup();
    TThreadExGroup(const TThreadExGroup&) = delete;
    TThreadExGroup& operator=(const TThreadExGroup&) = delete;

    // Runs procedure(param) on a new worker. keep (a poster, say) lives until the worker has
    // been joined. False, and nothing started, once the group has been shut down.
    bool Start(const QString& param, TThreadEx::TProcedure procedure,
               std::unique_ptr<QObject> keep = nullptr);
    // Whether a worker is still running.
    bool Busy();
    // Waits up to ms for every worker to end; true when none runs any more.
    bool Wait(int ms);
    // Lets the workers finish for up to graceMs, then makes their requests give up, then joins
    // them. Nothing is started afterwards.
    void Shutdown(int graceMs = DefaultGraceMs);
    void SetGraceMs(int ms) { m_graceMs = ms; }

private:
    struct Worker {
        std::unique_ptr<QObject> keep;
        std::unique_ptr<TThreadEx> thread;
    };
    void reap();

    std::atomic<bool> m_abort{false};
    std::list<Worker> m_workers;
    int m_graceMs = DefaultGraceMs;
    bool m_shutDown = false;
};

} // namespace qv
