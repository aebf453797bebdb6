#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qv::test {

// A temporary folder that is removed with everything in it, even locked store roots.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    QString path() const { return m_path; }
    // path() + "/" + relative
    QString file(const QString& relative) const;
    // Creates a file (and its folders) with the given content; returns its full path.
    QString write(const QString& relative, const QByteArray& content) const;
    QString mkdir(const QString& relative) const;

private:
    QString m_path;
};

QByteArray ReadAll(const QString& path);
// Deterministic pseudo-random bytes for fixtures.
QByteArray PatternBytes(qint64 size, quint32 seed = 1);

} // namespace qv::test
