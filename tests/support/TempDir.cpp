/*
 * Creates a uniquely named scratch folder under TMPDIR (or /tmp) and deletes it with everything
 * inside when the object goes away. Before deleting, it gives the owner full access to every real
 * subfolder so that locked contents can be removed. Helpers write fixture files with their parent
 * folders, read files back and make repeatable byte patterns.
 */
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace qv::test {

namespace {
// Give every folder its permissions back so that a locked store can be removed.
void Unlock(const QString& root) {
    ::chmod(QFile::encodeName(root).constData(), 0700);
    // The root's own chmod comes first because a folder without read and execute permission cannot
    // be listed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        // Links are skipped because chmod follows them and would change permissions outside the
        // tree.
        if (info.isDir() && !info.isSymLink()) {
            ::chmod(QFile::encodeName(p).constData(), 0700);
            Unlock(p);
        }
    }
}
} // namespace

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    QString pattern = QString::fromLocal8Bit(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
    QByteArray tmpl = QFile::encodeName(pattern);
    char* made = mkdtemp(tmpl.data());
    // If mkdtemp fails, m_path stays empty and the destructor removes nothing.
    m_path = made ? QFile::decodeName(made) : QString();
}

TempDir::~TempDir() {
    if (m_path.isEmpty())
        return;
    Unlock(m_path);
    QDir(m_path).removeRecursively();
}

QString TempDir::file(const QString& relative) const { return m_path + "/" + relative; }

QString TempDir::write(const QString& relative, const QByteArray& content) const {
    const QString full = file(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return full;
}

QString TempDir::mkdir(const QString& relative) const {
    const QString full = file(relative);
    QDir().mkpath(full);
    return full;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray PatternBytes(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    // The +1 keeps seed 0 from starting at state zero, which the shift-XOR steps could never
    // leave; each output byte is the state's low 8 bits.
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

} // namespace qv::test
