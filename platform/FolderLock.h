#pragma once
// An exclusive lock on a folder, held for the lifetime of the object, so that two runs of the
// program never work on the same folder at once. Nothing is written into the folder: the lock
// belongs to the folder itself and goes away with the process that holds it, even after a crash.

#include <QString>
#include <memory>

namespace qv {

enum class FolderLockState {
    Held,   // this object holds the lock
    Busy,   // someone else holds it
    Failed, // the folder could not be opened (missing, not a folder, no permission)
    Released,
};

// A lock as the platform hands it out; giving it up is the destructor's job as well.
class IHeldFolderLock {
public:
    virtual ~IHeldFolderLock() = default;
    [[nodiscard]] virtual FolderLockState state() const = 0;
    virtual void release() = 0;
};

class IFolderLocks {
public:
    virtual ~IFolderLocks() = default;
    // Tries once; never waits. Never null: a lock that could not be had says why by its state.
    [[nodiscard]] virtual std::unique_ptr<IHeldFolderLock> tryLock(const QString& folder) = 0;
};

// The process-wide locks of this system (flock on the folder).
IFolderLocks& LinuxFolderLocks();

class FolderLock {
public:
    using State = FolderLockState;

    FolderLock(IFolderLocks& locks, const QString& folder);
    // The system's own locks.
    explicit FolderLock(const QString& folder);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    [[nodiscard]] State state() const { return m_lock->state(); }
    [[nodiscard]] bool held() const { return state() == State::Held; }
    [[nodiscard]] bool busy() const { return state() == State::Busy; }
    // Gives the lock up before the object ends.
    void release() { m_lock->release(); }

private:
    std::unique_ptr<IHeldFolderLock> m_lock;
};

} // namespace qv
