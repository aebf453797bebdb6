#include "platform/FolderLock.h"
#include "platform/Platform.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

FolderLock::FolderLock(const QString& folder) {
    if (folder.isEmpty())
        return;
    const QByteArray path = EncodeFileName(folder);
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    // flock locks belong to the open file description, so a second lock taken in this same
    // process through another open() conflicts just as one from another process does.
    int rc = -1;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_fd = fd;
        m_state = State::Held;
        return;
    }
    const int error = errno;
    ::close(fd);
    m_state = error == EWOULDBLOCK ? State::Busy : State::Failed;
}

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the description drops the lock.
    ::close(m_fd);
    m_fd = -1;
    m_state = State::Released;
}

} // namespace qv
