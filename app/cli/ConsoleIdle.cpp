#include "app/cli/ConsoleIdle.h"

#include <csignal>
#include <signal.h>

namespace qv {

namespace {

volatile sig_atomic_t g_stopRequest = 0;
struct sigaction g_previous;
int g_installed = 0;

void OnInterrupt(int) {
    g_stopRequest = 1;
}

void SetHandler(struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl+C asks politely; the handler then goes, so a second one ends the program.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, previous);
}

} // namespace

ConsoleIdle::ConsoleIdle() {
    g_stopRequest = 0;
    SetHandler(g_installed++ == 0 ? &g_previous : nullptr);
}

ConsoleIdle::~ConsoleIdle() {
    if (--g_installed == 0)
        sigaction(SIGINT, &g_previous, nullptr);
}

void ConsoleIdle::Idle() {
    if (g_stopRequest == 0 || m_handled)
        return;
    m_handled = true;
    if (OnStopRequest)
        OnStopRequest();
}

bool ConsoleIdle::StopRequested() const {
    return g_stopRequest != 0;
}

void ConsoleIdle::Reset() {
    g_stopRequest = 0;
    m_handled = false;
    SetHandler(nullptr);
}

} // namespace qv
