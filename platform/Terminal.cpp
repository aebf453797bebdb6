/*
 * Answers whether a descriptor is a terminal and how wide it is, and changes signal handling
 * through three scoped objects. EchoOff keeps the saved terminal settings in file globals so a
 * signal handler can put them back. InterruptFlag objects share one flag and a nesting count.
 * EndingsAsInterrupt turns SIGTERM and SIGHUP into SIGINT, so whichever SIGINT handler is
 * installed, such as InterruptFlag's, sees them.
 */
#include "platform/Terminal.h"

#include <csignal>
#include <iterator>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qv {

bool IsTerminal(int fd) {
    return fd >= 0 && ::isatty(fd) == 1;
}

int TerminalColumns(int fd) {
    winsize size{};
    if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// What a signal that ends the program during a blind read must put back.
int g_echoFd = -1;
termios g_echoSaved;
// Indexed like kEndingSignals; the destructor puts them back.
struct sigaction g_echoPrevious[std::size(kEndingSignals)];

extern "C" void RestoreEchoAndDie(int sig) {
    if (g_echoFd >= 0)
        tcsetattr(g_echoFd, TCSANOW, &g_echoSaved);
    signal(sig, SIG_DFL);
    // The signal stays blocked inside its own handler, so the raised one arrives with the default
    // action right after return and ends the process as that signal would.
    raise(sig);
}

} // namespace

EchoOff::EchoOff(int fd) : m_fd(fd) {
    termios saved{};
    if (!IsTerminal(fd) || tcgetattr(fd, &saved) != 0)
        return;
    m_active = true;
    g_echoSaved = saved;
    g_echoFd = fd;
    // The handlers go in before echo goes off, so a signal arriving in between already finds the
    // settings to restore.
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndDie;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &restore, &g_echoPrevious[i]);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also drops input typed before echo went off.
    tcsetattr(fd, TCSAFLUSH, &quiet);
}

EchoOff::~EchoOff() {
    if (!m_active)
        return;
    tcsetattr(m_fd, TCSANOW, &g_echoSaved);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &g_echoPrevious[i], nullptr);
    g_echoFd = -1;
}

// ---------------------------------------------------------------------------------------------

namespace {

volatile sig_atomic_t g_interrupted = 0;
struct sigaction g_interruptPrevious;
int g_interruptInstalled = 0;

extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

void CatchInterrupt(struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on delivery, which is why a second Ctrl+C ends the
    // program. SA_RESTART keeps interrupted reads going.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, previous);
}

} // namespace

InterruptFlag::InterruptFlag() {
    g_interrupted = 0;
    // Only the outermost object saves the previous handler. With two nested objects, the count
    // goes from 0 to 1 and saves it, then from 1 to 2 and does not; the destructors restore it
    // when the count drops back to 0.
    CatchInterrupt(g_interruptInstalled++ == 0 ? &g_interruptPrevious : nullptr);
}

InterruptFlag::~InterruptFlag() {
    if (--g_interruptInstalled == 0)
        sigaction(SIGINT, &g_interruptPrevious, nullptr);
}

bool InterruptFlag::raised() const {
    return g_interrupted != 0;
}

void InterruptFlag::rearm() {
    g_interrupted = 0;
    // Reinstalling is needed because a delivered Ctrl+C removed the handler.
    CatchInterrupt(nullptr);
}

// ---------------------------------------------------------------------------------------------

namespace {

extern "C" void InterruptInstead(int) {
    raise(SIGINT);
}

} // namespace

struct EndingsAsInterrupt::Saved {
    struct sigaction term {};
    struct sigaction hup {};
    struct sigaction pipe {};
};

EndingsAsInterrupt::EndingsAsInterrupt(bool active) {
    if (!active)
        return;
    m_saved = std::make_unique<Saved>();
    struct sigaction action {};
    action.sa_handler = InterruptInstead;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &m_saved->term);
    sigaction(SIGHUP, &action, &m_saved->hup);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the
    // program.
    sigaction(SIGPIPE, &ignore, &m_saved->pipe);
}

EndingsAsInterrupt::~EndingsAsInterrupt() {
    if (!m_saved)
        return;
    sigaction(SIGTERM, &m_saved->term, nullptr);
    sigaction(SIGHUP, &m_saved->hup, nullptr);
    sigaction(SIGPIPE, &m_saved->pipe, nullptr);
}

} // namespace qv
