#include "settings/ShellIntegration.h"

#include "settings/FileVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace qv {

namespace {

constexpr qint64 kEntryFileLimit = 256 * 1024;
// Several names are tried for the script when a user's own script holds the first.
constexpr int kScriptNameTries = 9;

QString ParentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString FileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool MakeFolders(IFiles& files, const QString& path) {
    if (files.isFolder(path))
        return true;
    if (path.isEmpty() || path == QLatin1String("/") || files.exists(path))
        return false;
    return MakeFolders(files, ParentOf(path)) && (files.makeFolder(path) || files.isFolder(path));
}

bool ReadSmallFile(IFiles& files, const QString& path, QByteArray& out) {
    out.clear();
    if (!files.isFile(path))
        return false;
    const auto file = files.open(path, OpenMode::Read);
    if (!file)
        return false;
    char buffer[8192];
    for (;;) {
        const qint64 n = file->read(buffer, sizeof buffer);
        if (n < 0 || out.size() + n > kEntryFileLimit) {
            (void)file->close();
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer, n);
    }
    return file->close();
}

// Ours: a regular file with the marker as its first or second line (after a script's "#!").
// content receives the file's bytes.
bool IsOurs(IFiles& files, const QString& path, QByteArray* content = nullptr) {
    QByteArray bytes;
    if (!ReadSmallFile(files, path, bytes))
        return false;
    const QList<QByteArray> lines =
        bytes.first(std::min<qsizetype>(bytes.size(), 4096)).split('\n');
    for (qsizetype i = 0; i < lines.size() && i < 2; ++i) {
        if (lines.at(i) == kFolderMenuMarker) {
            if (content)
                *content = bytes;
            return true;
        }
    }
    return false;
}

bool HasOwnerExecute(const QString& path) {
    return QFile::permissions(path).testFlag(QFileDevice::ExeOwner);
}

bool MakeOwnerExecutable(const QString& path) {
    if (HasOwnerExecute(path))
        return true;
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner |
                                           QFileDevice::ExeUser);
}

// Writes data to path unless it holds that already. A file there that is not ours stays.
bool WriteOurs(IFiles& files, const QString& path, const QByteArray& data, bool executable) {
    if (files.exists(path)) {
        QByteArray current;
        if (!IsOurs(files, path, &current))
            return false;
        if (current != data && !files.writeFileAtomic(path, data))
            return false;
    } else if (!MakeFolders(files, ParentOf(path)) || !files.writeFileAtomic(path, data)) {
        return false;
    }
    return !executable || MakeOwnerExecutable(path);
}

// True when no file of ours is left at path; a user's own file of that name is left alone.
bool RemoveOurs(IFiles& files, const QString& path) {
    if (!files.exists(path) || !IsOurs(files, path))
        return true;
    return files.removeFile(path);
}

// The scripts of ours in the scripts folder (not below it: those are the user's submenus).
QStringList OurScripts(IFiles& files, const QString& folder) {
    QStringList names;
    QList<DirEntry> entries;
    if (!files.isFolder(folder) || !files.list(folder, entries))
        return names;
    for (const DirEntry& e : entries) {
        if (e.kind == EntryKind::File && IsOurs(files, folder + QLatin1Char('/') + e.name))
            names.append(e.name);
    }
    return names;
}

// A path every format can carry: valid text without control characters.
bool CanCarry(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString DolphinServiceMenu(const QString& caption, const QString& program) {
    const QString exec = DesktopEntryExecArgument(program) + QLatin1String(" Folderlock %f");
    return QLatin1String(kFolderMenuMarker) +
           QLatin1String("\n"
                         "[Desktop Entry]\n"
                         "Type=Service\n"
                         "MimeType=inode/directory;\n"
                         "Actions=QuillvaultFolder;\n"
                         "X-KDE-ServiceTypes=KonqPopupMenu/"
                         "Plugin\n"
                         "X-KDE-Priority=TopLevel\n"
                         "\n"
                         "[Desktop Action QuillvaultFolder]\n"
                         "Name=") +
           DesktopEntryString(caption) + QLatin1String("\nIcon=folder-locked\nExec=") +
           DesktopEntryString(exec) + QLatin1Char('\n');
}

// Nemo puts the selected paths into Exec in single quotes (Quote=single, a "'" in a path
// becoming '\'') and runs the line by shell rules without a shell; it reads "%%" as "%" in
// Name and Exec, and "_" in Name marks the access key, so "__" is a plain one. One folder at a
// time, since the program opens one.
QString NemoAction(const QString& caption, const QString& program) {
    QString quotedProgram = ShellSingleQuoted(program);
    quotedProgram.replace(QLatin1Char('%'), QLatin1String("%%"));
    QString name = caption;
    name.replace(QLatin1Char('%'), QLatin1String("%%"));
    name.replace(QLatin1Char('_'), QLatin1String("__"));
    return QLatin1String(kFolderMenuMarker) + QLatin1String("\n[Nemo Action]\nName=") +
           DesktopEntryString(name) + QLatin1String("\nExec=") +
           DesktopEntryString(quotedProgram + QLatin1String(" Folderlock %F")) +
           QLatin1String("\n"
                         "Icon-Name=folder-locked\n"
                         "Selection=s\n"
                         "Extensions=dir;\n"
                         "Quote=single\n");
}

// Listed for folders so that "Open With" offers it, but kept out of menus and launchers. The
// desktops' own defaults for folders come first wherever one is set, so it is only offered.
QString FolderDesktopEntry(const QString& caption, const QString& program) {
    const QString exec = DesktopEntryExecArgument(program) + QLatin1String(" Folderlock %f");
    return QLatin1String(kFolderMenuMarker) +
           QLatin1String("\n[Desktop Entry]\nType=Application\nName=") +
           DesktopEntryString(caption) + QLatin1String("\nExec=") + DesktopEntryString(exec) +
           QLatin1String("\n"
                         "Icon=folder-locked\n"
                         "MimeType=inode/directory;\n"
                         "NoDisplay=true\n"
                         "Terminal=false\n");
}

// Files hands the selection over as arguments (names relative to the shown folder, which is
// the working folder, or URIs for remote places) and also, for local places, as lines of
// NAUTILUS_SCRIPT_SELECTED_FILE_PATHS. Only folders reach the program, each in its own run.
QString NautilusScript(const QString& program) {
    return QLatin1String("#!/bin/sh\n") + QLatin1String(kFolderMenuMarker) +
           QLatin1String("\n"
                         "# Opens Quillvault on each folder selected in Files; other items are "
                         "left alone.\n"
                         "program=") +
           ShellSingleQuoted(program) +
           QLatin1String(
               "\n"
               "open_folder() {\n"
               "    case $1 in\n"
               "    /*) item=$1 ;;\n"
               "    *) item=$PWD/$1 ;;\n"
               "    esac\n"
               "    if [ -d \"$item\" ]; then\n"
               "        \"$program\" Folderlock \"$item\" &\n"
               "    fi\n"
               "}\n"
               "if [ \"$#\" -gt 0 ]; then\n"
               "    for arg in \"$@\"; do\n"
               "        open_folder \"$arg\"\n"
               "    done\n"
               "    wait\n"
               "else\n"
               "    # Without arguments the paths come one per line (a name with a line break "
               "cannot).\n"
               "    printf '%s\\n' \"${NAUTILUS_SCRIPT_SELECTED_FILE_PATHS-}\" | {\n"
               "        while IFS= read -r line; do\n"
               "            case $line in\n"
               "            /*) open_folder \"$line\" ;;\n"
               "            esac\n"
               "        done\n"
               "        wait\n"
               "    }\n"
               "fi\n");
}

// The program the entries run: the installed one, or the menu copy, made or refreshed first.
// "" when there is none to point at.
QString ProgramForMenu(const Platform& p, const QString& dataPath) {
    IFiles& files = *p.files;
    const QString program = p.system->programPath();
    if (program.isEmpty() || !files.isFile(program))
        return {};
    if (IsSystemInstalledProgram(program))
        return program;
    const QString copy =
        FolderMenuPaths(dataPath).menuCopyDir + QLatin1Char('/') + FileNameOf(program);
    if (copy != program) {
        const bool refresh =
            !files.exists(copy) || FileVersionNumber(p, program) > FileVersionNumber(p, copy);
        if (refresh && (!MakeFolders(files, ParentOf(copy)) || !files.copyFile(program, copy)))
            return {};
    }
    if (!files.isFile(copy) || !MakeOwnerExecutable(copy))
        return {};
    return copy;
}

bool WriteScript(IFiles& files, const QString& folder, const QString& caption,
                 const QByteArray& script) {
    const QStringList ours = OurScripts(files, folder);
    const QString base = FolderMenuScriptName(caption);
    QString chosen;
    for (int i = 1; i <= kScriptNameTries && chosen.isEmpty(); ++i) {
        const QString name = i == 1 ? base : base + QStringLiteral(" (%1)").arg(i);
        if (ours.contains(name) || !files.exists(folder + QLatin1Char('/') + name))
            chosen = name;
    }
    if (chosen.isEmpty() || !WriteOurs(files, folder + QLatin1Char('/') + chosen, script, true))
        return false;
    bool ok = true;
    for (const QString& name : ours) {
        if (name != chosen)
            ok = files.removeFile(folder + QLatin1Char('/') + name) && ok;
    }
    return ok;
}

} // namespace

FolderMenuFiles FolderMenuPaths(const QString& dataPath) {
    FolderMenuFiles f;
    f.dolphin = dataPath + QLatin1String("/kio/servicemenus/quillvault-folder.desktop");
    f.nautilusDir = dataPath + QLatin1String("/nautilus/scripts");
    f.nemo = dataPath + QLatin1String("/nemo/actions/quillvault-folder.nemo_action");
    f.desktopEntry = dataPath + QLatin1String("/applications/quillvault-folder.desktop");
    f.menuCopyDir = dataPath + QLatin1String("/tarnbox");
    return f;
}

QString FolderMenuCaption(const QString& text) {
    QString caption;
    caption.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            caption.append(c).append(text.at(++i));
        } else if (c.isSurrogate()) {
            continue; // a byte that was no text: it has no form a menu could show
        } else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                   c.category() == QChar::Separator_Paragraph) {
            caption.append(QLatin1Char(' '));
        } else {
            caption.append(c);
        }
    }
    caption = caption.trimmed();
    return caption.isEmpty() ? QStringLiteral("Quillvault") : caption;
}

QString FolderMenuScriptName(const QString& caption) {
    QString name = FolderMenuCaption(caption);
    // A slash would make a path; the division slash looks the same in the menu.
    name.replace(QLatin1Char('/'), QChar(0x2215));
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    name = name.mid(start);
    // Well below the 255 bytes a name may have, counted in bytes of UTF-8.
    constexpr int kMaxBytes = 200;
    int bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size();
        const char32_t code = pair ? QChar::surrogateToUcs4(name.at(end), name.at(end + 1))
                                   : char32_t(name.at(end).unicode());
        const int size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + size > kMaxBytes)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    name = name.left(end).trimmed();
    return name.isEmpty() ? QStringLiteral("Quillvault") : name;
}

bool IsSystemInstalledProgram(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    static const char* const kSystemTrees[] = {"/usr/",       "/opt/", "/snap/", "/nix/store/",
                                               "/gnu/store/", "/app/", "/bin/",  "/sbin/"};
    for (const char* tree : kSystemTrees) {
        if (clean.startsWith(QLatin1String(tree)))
            return true;
    }
    // A folder the user cannot write is looked after by someone else, who updates it in place.
    return !QFileInfo(ParentOf(clean)).isWritable();
}

QString DesktopEntryString(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

QString DesktopEntryExecArgument(const QString& argument) {
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString ShellSingleQuoted(const QString& word) {
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool RegisterFolderMenu(const Platform& p, const QString& text, bool enable) {
    IFiles& files = *p.files;
    const QString dataPath = p.system->dataPath();
    if (dataPath.isEmpty())
        return false;
    const FolderMenuFiles paths = FolderMenuPaths(dataPath);
    if (!enable) {
        bool ok = RemoveOurs(files, paths.dolphin);
        ok = RemoveOurs(files, paths.nemo) && ok;
        ok = RemoveOurs(files, paths.desktopEntry) && ok;
        for (const QString& name : OurScripts(files, paths.nautilusDir))
            ok = files.removeFile(paths.nautilusDir + QLatin1Char('/') + name) && ok;
        return ok;
    }
    const QString caption = FolderMenuCaption(text);
    const QString program = ProgramForMenu(p, dataPath);
    if (program.isEmpty() || !CanCarry(program))
        return false;
    bool ok = WriteOurs(files, paths.dolphin, DolphinServiceMenu(caption, program).toUtf8(), true);
    ok = WriteOurs(files, paths.nemo, NemoAction(caption, program).toUtf8(), false) && ok;
    ok = WriteOurs(files, paths.desktopEntry, FolderDesktopEntry(caption, program).toUtf8(),
                   false) &&
         ok;
    ok = WriteScript(files, paths.nautilusDir, caption, NautilusScript(program).toUtf8()) && ok;
    return ok;
}

} // namespace qv
