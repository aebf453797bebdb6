/*
 * Routes SIGTERM and SIGHUP into the event loop through a self-pipe: the handler writes the signal
 * number to the newest object's pipe, and a QSocketNotifier on the read end calls onSignal for
 * each byte. The destructor restores the saved handlers and write end, which is what lets objects
 * nest.
 */
#include "platform/EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The write end of the newest object's pipe; -1 when none is active.
volatile sig_atomic_t g_writeFd = -1;

void OnEndSignal(int signo) {
    // write may change errno, and the interrupted code must find its own value afterwards.
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        // Both signal numbers fit in one byte, and the reader hands each byte back as the number.
        const unsigned char byte = static_cast<unsigned char>(signo);
        // A full pipe already holds enough to wake the reader.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

struct EndSignals::State {
    std::function<void(int)> onSignal;
    int readFd = -1;
    int writeFd = -1;
    int previousWriteFd = -1;
    bool installed = false;
    struct sigaction previous[std::size(kSignals)] = {};
    std::unique_ptr<QSocketNotifier> notifier;
};

EndSignals::EndSignals(std::function<void(int)> onSignal) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.onSignal = std::move(onSignal);
    int fds[2];
    // On failure nothing is installed: no handler, no notifier, and active() is false.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    s.readFd = fds[0];
    s.writeFd = fds[1];
    s.notifier = std::make_unique<QSocketNotifier>(s.readFd, QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, s.notifier.get(), [&s] {
        unsigned char buffer[64];
        ssize_t n;
        // The read end is non-blocking, so this drains every queued byte and stops at EAGAIN
        // instead of waiting.
        while ((n = ::read(s.readFd, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n; ++i)
                if (s.onSignal)
                    s.onSignal(buffer[i]);
        }
    });
    // Saved so that the destructor can hand the signals back to an enclosing object.
    s.previousWriteFd = g_writeFd;
    g_writeFd = s.writeFd;
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &s.previous[i]);
    s.installed = true;
}

EndSignals::~EndSignals() {
    State& s = *m_state;
    if (s.installed) {
        for (size_t i = std::size(kSignals); i-- > 0;)
            ::sigaction(kSignals[i], &s.previous[i], nullptr);
        g_writeFd = s.previousWriteFd;
    }
    // The notifier goes first, so it never watches a closed descriptor.
    s.notifier.reset();
    if (s.readFd >= 0)
        ::close(s.readFd);
    if (s.writeFd >= 0)
        ::close(s.writeFd);
}

bool EndSignals::active() const {
    return m_state->installed;
}

} // namespace qv
