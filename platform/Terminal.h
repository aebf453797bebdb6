#pragma once
// The terminal and the signals a command line must answer: echo switched off for a secret, and
// Ctrl+C, a hang-up or a polite kill turned into a request the program handles at its own pace.

#include <memory>

namespace qv {

[[nodiscard]] bool IsTerminal(int fd);
// Columns of the terminal on fd; 0 when fd is none or does not say.
[[nodiscard]] int TerminalColumns(int fd);

// Switches echo off on fd while it lives, when fd is a terminal (the Enter key still moves to
// the next line). Should a signal end the program meanwhile (Ctrl+C, a hang-up, a kill, Ctrl+\,
// Ctrl+Z), the terminal's settings come back first.
class EchoOff {
public:
    explicit EchoOff(int fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    // Whether fd is a terminal and its echo is off.
    [[nodiscard]] bool active() const { return m_active; }

private:
    int m_fd;
    bool m_active = false;
};

// Ctrl+C as a polite request: the first SIGINT only raises a flag, which a signal handler may
// do safely, and the handler goes with it, so a second Ctrl+C ends the program the usual way.
// Objects nest; when the last one goes the handler from before the first comes back.
class InterruptFlag {
public:
    // Lowers the flag.
    InterruptFlag();
    ~InterruptFlag();
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;

    [[nodiscard]] bool raised() const;
    // Lowers the flag and catches the next Ctrl+C again.
    void rearm();
};

// While it lives (and active), a hang-up (SIGHUP) and a polite kill (SIGTERM) act as Ctrl+C, and
// a reader of the output that went away (SIGPIPE) ends nothing.
class EndingsAsInterrupt {
public:
    explicit EndingsAsInterrupt(bool active);
    ~EndingsAsInterrupt();
    EndingsAsInterrupt(const EndingsAsInterrupt&) = delete;
    EndingsAsInterrupt& operator=(const EndingsAsInterrupt&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

} // namespace qv
