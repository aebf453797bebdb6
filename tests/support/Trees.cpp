/*
 * Captures a folder tree as maps from relative path to what each entry holds, so tests can compare
 * before and after. Snapshot walks with Qt and records file bytes, '<dir>' markers, and '<link>'
 * plus the link target. Raw walks with opendir, lstat and raw reads, so names stay bytes and links
 * are never followed; it also records mode bits and the user.qvtest attribute. Both walkers
 * recurse through a helper that adds to one shared output map, and FolderContents sums up each
 * entry by its size and a hash prefix.
 */
#include "tests/support/Trees.h"

#include "platform/Platform.h"
#include "tests/support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qv::test {

void AddTree(const QString& root, const QString& relative, Tree& out) {
    const QDir dir(relative.isEmpty() ? root : root + '/' + relative);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        const QString rel = relative.isEmpty() ? info.fileName() : relative + '/' + info.fileName();
        // Checked before isDir, which follows links, so a link to a folder is recorded as a link
        // and not descended into.
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
            // readlink adds no terminator, so its returned length bounds the target; a failed call
            // (-1) gives an empty target.
            out[rel] = "<link>" + QByteArray(target, n > 0 ? int(n) : 0);
        } else if (info.isDir()) {
            out[rel] = "<dir>";
            AddTree(root, rel, out);
        } else
            out[rel] = ReadAll(info.filePath());
    }
}

Tree Snapshot(const QString& root) {
    Tree out;
    AddTree(root, QString(), out);
    return out;
}

QStringList Names(const Tree& tree) {
    return tree.keys();
}

QStringList Names(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

namespace {

void RawAdd(const QByteArray& root, const QByteArray& rel, RawTree& out) {
    const QByteArray dirPath = rel.isEmpty() ? root : root + '/' + rel;
    DIR* d = ::opendir(dirPath.constData());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray r = rel.isEmpty() ? name : rel + '/' + name;
        const QByteArray full = root + '/' + r;
        struct stat st {};
        // lstat describes the link itself; an entry that has vanished or cannot be examined is
        // skipped.
        if (::lstat(full.constData(), &st) != 0)
            continue;
        RawNode n;
        // Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
        n.mode = int(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t len = ::readlink(full.constData(), target, sizeof target);
            n.kind = 'l';
            n.content = QByteArray(target, len > 0 ? int(len) : 0);
            // Link modes are zeroed so they never make two trees differ.
            n.mode = 0;
        } else if (S_ISDIR(st.st_mode)) {
            n.kind = 'd';
        } else {
            n.kind = 'f';
            n.content = ReadAll(QFile::decodeName(full));
            // O_NOFOLLOW makes the open fail if the entry has become a link; ReadAll's bytes
            // remain only when this open fails.
            const int fd = ::open(full.constData(), O_RDONLY | O_NOFOLLOW);
            if (fd >= 0) {
                QByteArray content;
                char buf[65536];
                for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
                    content.append(buf, int(got));
                n.content = content;
                char value[256];
                // A missing attribute, or a value longer than 256 bytes, makes fgetxattr return
                // -1, which leaves xattr empty.
                const ssize_t x = ::fgetxattr(fd, "user.qvtest", value, sizeof value);
                if (x > 0)
                    n.xattr = QByteArray(value, int(x));
                ::close(fd);
            }
        }
        out[r] = n;
        // A folder is still recorded when it lacks owner read and execute (0500); only its
        // contents are left out.
        if (n.kind == 'd' && (st.st_mode & 0500) == 0500)
            RawAdd(root, r, out);
    }
    ::closedir(d);
}

} // namespace

RawTree Raw(const QString& root) {
    RawTree out;
    RawAdd(EncodeFileName(root), QByteArray(), out);
    return out;
}

std::map<std::string, std::string> FolderContents(const QString& root, const QStringList& skip) {
    std::map<std::string, std::string> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // Matching is by exact relative path, so skipping "cache" still lists "cache/a".
        if (skip.contains(rel))
            continue;
        // The entry is created before any check, so an unreadable file still appears, marked
        // "unreadable".
        std::string& value = out[rel.toStdString()];
        if (QFileInfo(path).isDir()) {
            value = "folder";
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            value = "unreadable";
            continue;
        }
        const QByteArray content = f.readAll();
        // For example, a 5-byte file becomes "5 bytes, sha256 " followed by 16 hex digits, which
        // are the first 8 bytes of the digest.
        value = std::to_string(content.size()) + " bytes, sha256 " +
                QCryptographicHash::hash(content, QCryptographicHash::Sha256)
                    .toHex()
                    .left(16)
                    .toStdString();
    }
    return out;
}

} // namespace qv::test
