#include "platform/FolderLock.h"
#include "platform/Platform.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>

namespace qv {

namespace {

class FlockHeld final : public IHeldFolderLock {
public:
    FlockHeld(UniqueFd fd, FolderLockState state) : m_fd(std::move(fd)), m_state(state) {}
    FolderLockState state() const override { return m_state; }
    void release() override {
        if (!m_fd)
            return;
        // Closing the only descriptor of the description drops the lock.
        m_fd.reset();
        m_state = FolderLockState::Released;
    }

private:
    UniqueFd m_fd;
    FolderLockState m_state;
};

class FlockFolderLocks final : public IFolderLocks {
public:
    std::unique_ptr<IHeldFolderLock> tryLock(const QString& folder) override {
        if (folder.isEmpty())
            return Made({}, FolderLockState::Failed);
        const QByteArray path = EncodeFileName(folder);
        UniqueFd fd(RetryOnInterrupt(
            [&] { return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (!fd)
            return Made({}, FolderLockState::Failed);
        // flock locks belong to the open file description, so a second lock taken in this same
        // process through another open() conflicts just as one from another process does.
        if (RetryOnInterrupt([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0)
            return Made(std::move(fd), FolderLockState::Held);
        const int error = errno;
        return Made({}, error == EWOULDBLOCK ? FolderLockState::Busy : FolderLockState::Failed);
    }

private:
    static std::unique_ptr<IHeldFolderLock> Made(UniqueFd fd, FolderLockState state) {
        return std::make_unique<FlockHeld>(std::move(fd), state);
    }
};

} // namespace

IFolderLocks& LinuxFolderLocks() {
    static FlockFolderLocks locks;
    return locks;
}

FolderLock::FolderLock(IFolderLocks& locks, const QString& folder)
    : m_lock(locks.tryLock(folder)) {}

FolderLock::FolderLock(const QString& folder) : FolderLock(LinuxFolderLocks(), folder) {}

} // namespace qv
