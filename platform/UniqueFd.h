#pragma once
// The one owner of a file descriptor, and the one retry of a call that a signal interrupted.

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace qv {

// Calls call() again while it fails with EINTR; its last result.
template <typename Call> auto RetryOnInterrupt(Call&& call) {
    for (;;) {
        auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

// Closes the descriptor it owns when it goes; errno survives the close, so a caller can still
// report why the work before it failed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    // The caller owns the descriptor from now on.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (keeping errno) and owns fd instead.
    void reset(int fd = -1) {
        if (m_fd >= 0 && m_fd != fd) {
            const int saved = errno;
            // Retrying a close on Linux could close a descriptor another thread just got.
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }
    // Closes now and reports the close's own result, for writes whose errors show only here.
    [[nodiscard]] bool close() {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};

} // namespace qv
