#pragma once
// An exclusive lock on a folder, held for the lifetime of the object, so that two runs of the
// program never work on the same folder at once. Nothing is written into the folder: the lock
// belongs to the folder itself and goes away with the process that holds it, even after a crash.

#include <QString>

namespace qv {

class FolderLock {
public:
    enum class State {
        Held,   // this object holds the lock
        Busy,   // someone else holds it
        Failed, // the folder could not be opened (missing, not a folder, no permission)
        Released,
    };

    // Tries once; never waits.
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    bool busy() const { return m_state == State::Busy; }
    // Gives the lock up before the object ends.
    void release();

private:
    int m_fd = -1;
    State m_state = State::Failed;
};

} // namespace qv
