#pragma once
// Pictures of a folder's contents, to compare before and after an operation.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

namespace qv::test {

// Relative path -> content; folders are "<dir>", links "<link>" and their target.
using Tree = QMap<QString, QByteArray>;

// Adds everything below root/relative to out (a folder that cannot be listed shows as empty).
void AddTree(const QString& root, const QString& relative, Tree& out);
Tree Snapshot(const QString& root);
QStringList Names(const Tree& tree);

// The names in one folder, hidden ones included, sorted case-sensitively.
QStringList Names(const QString& folder);

// What a path holds, read with raw calls so that names stay bytes and nothing is followed.
struct RawNode {
    char kind = '?';    // f file, d folder, l link
    QByteArray content; // file bytes or link target
    int mode = 0;
    QByteArray xattr; // value of user.qvtest, "" when none

    bool operator==(const RawNode&) const = default;
};
using RawTree = QMap<QByteArray, RawNode>;

// Everything below root by byte name; folders the owner cannot list and enter are not entered.
RawTree Raw(const QString& root);

// Relative path of every entry below root with its size and SHA-256 ("folder" for folders),
// readable when two of them differ. Names in skip (relative paths) are left out.
std::map<std::string, std::string> FolderContents(const QString& root,
                                                  const QStringList& skip = {});

} // namespace qv::test
