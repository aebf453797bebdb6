/*
 * Tests that registering a folder context menu writes the right entry files, the script and the
 * copy of the program, and tests the reading of the version marker inside program files.
 * FolderMenuTest points a FakePlatform at fresh data and config folders and at an executable
 * running program, calls RegisterFolderMenu, and reads the results back with separate parsers
 * (ParseKeyFile, UnescapeString, SplitDesktopExec, SplitNemoExec). The menu script is run through
 * a shell; when the program is RecorderScript, each run leaves its arguments in a log file that
 * RecordedCalls gathers for comparison. Snapshot captures content, times and inodes so that tests
 * can prove nothing was rewritten. FileVersionTest writes byte fixtures and checks the number
 * FileVersionNumber derives from them.
 */
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "settings/FileVersion.h"
#include "settings/ShellIntegration.h"
#include "tests/support/FileModes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

using test::ReadAll;
using test::TempDir;

// Only the owner's execute bit counts; a negative mode from test::ModeOf, as for a missing path,
// reads as not executable.
bool IsExecutable(const QString& path) {
    const int mode = test::ModeOf(path);
    return mode >= 0 && (mode & S_IXUSR) != 0;
}

// The marker as another program of ours carries it. Built from pieces, so that this test
// program holds no complete marker of its own besides the real one.
QByteArray Marker(const char* version) {
    // The trailing zero byte ends the version text; the "no end" case of FileVersionTest shows
    // that a marker without it yields -1.
    return QByteArray("QV_FILE_") + QByteArray("VERSION:") + version + QByteArray(1, '\0');
}

// A program file: some bytes, the marker (when given) and more bytes.
QByteArray ProgramBytes(const char* version, const QByteArray& tag) {
    // The marker sits after 3000 pattern bytes and before 500 more, so it is never at either end
    // of the file. The tag lets two fixtures with the same version differ byte for byte, so a test
    // can tell an old copy from the running program. With version null there is no marker at all.
    QByteArray bytes = "\x7f"
                       "ELF fixture " +
                       tag + "\n" + test::PatternBytes(3000, 7);
    if (version)
        bytes += Marker(version);
    return bytes + test::PatternBytes(500, 9);
}

// Records every run: one file per run holding its arguments, each ended by a zero byte.
QByteArray RecorderScript(const QString& logDir) {
    // The script is run as the program. mktemp gives every run its own call.* file, so repeated
    // runs never append to one another's records. printf '%s\0' keeps arguments holding blanks or
    // line breaks whole. logDir is pasted between single quotes, so it must hold no single quote.
    return "#!/bin/sh\n"
           "out=$(mktemp '" +
           logDir.toUtf8() +
           "/call.XXXXXX')\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\" >>\"$out\"; done\n";
}

// ------------------------------------------------------------------------------------------
// Readers written from the formats' definitions, to check what file managers will see.

// A key file: group -> key -> raw value (after the first "=").
using KeyFile = QMap<QString, QMap<QString, QString>>;

// Blank and "#" lines are skipped; a "[...]" line sets the current group. A key line needs a "="
// after at least one character and a group before it, or it goes to problems. Keys and values are
// not trimmed, and later duplicates overwrite earlier ones after being reported. Example:
// "[A]\nk=v=w" gives A -> k -> "v=w". problems may be null.
KeyFile ParseKeyFile(const QByteArray& bytes, QStringList* problems = nullptr) {
    KeyFile groups;
    QString group;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            if (groups.contains(group) && problems)
                problems->append(QStringLiteral("group twice: ") + group);
            // Creates the group even if no keys follow, so a header with no keys still shows up in
            // the map.
            groups[group];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || group.isEmpty()) {
            if (problems)
                problems->append(QStringLiteral("not a key line: ") + line);
            continue;
        }
        const QString key = line.left(eq);
        if (groups[group].contains(key) && problems)
            problems->append(QStringLiteral("key twice: ") + key);
        groups[group][key] = line.mid(eq + 1);
    }
    return groups;
}

// The string escapes of desktop entries and GLib key files.
QString UnescapeString(const QString& raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end is kept as it is, not dropped.
        if (raw.at(i) != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += raw.at(i);
            continue;
        }
        const QChar c = raw.at(++i);
        // Unknown escapes give the escaped character itself, so "\\\\" reads as one backslash and
        // "\\;" as ";". Example: "a\\sb" becomes "a b".
        out += c == QLatin1Char('s')   ? QChar(' ')
               : c == QLatin1Char('n') ? QChar('\n')
               : c == QLatin1Char('t') ? QChar('\t')
               : c == QLatin1Char('r') ? QChar('\r')
                                       : c;
    }
    return out;
}

// An Exec value of a desktop entry (already unescaped as a string) split into arguments:
// double quotes with "\" before " ` $ \ inside; "%%" is "%". Field codes stay as they are.
QStringList SplitDesktopExec(const QString& exec, bool* ok) {
    // A two-state reader: quoted tracks being inside double quotes, and inArg tracks that an
    // argument has started, so that "" yields an empty argument. ok turns false on reserved
    // characters outside quotes, on a bad escape or lone "%" inside quotes, or on an unclosed
    // quote; the arguments read so far are still returned. Example: "\"a b\" %f" gives ["a b",
    // "%f"].
    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    *ok = true;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                // At the end of the string next is a null QChar, which is not in the escape set,
                // so a trailing backslash inside quotes makes ok false.
                const QChar next = i + 1 < exec.size() ? exec.at(i + 1) : QChar();
                if (QStringLiteral("\"`$\\").contains(next)) {
                    current += next;
                    ++i;
                } else {
                    *ok = false;
                }
            } else if (c == QLatin1Char('%')) {
                // "%%" inside quotes skips its second "%", so one "%" is added below.
                if (i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%'))
                    ++i;
                else
                    *ok = false; // no field codes inside quotes
                current += c;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (inArg)
                args.append(current);
            current.clear();
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            // A quote in the middle of a word continues it: a"b" reads as "ab".
            quoted = inArg = true;
        } else {
            if (QStringLiteral("\"'\\><~|&;$*?#()`\t\n").contains(c))
                *ok = false; // reserved outside quotes
            // Outside quotes only "%%" is collapsed; field codes such as "%f" stay as two
            // characters, which is what the tests compare against.
            if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%'))
                ++i;
            current += c;
            inArg = true;
        }
    }
    if (quoted)
        *ok = false;
    if (inArg)
        args.append(current);
    return args;
}

// Nemo: "%%" is "%", then the line is split like a shell's words (single and double quotes,
// backslashes), as GLib's g_shell_parse_argv does.
QStringList SplitNemoExec(QString exec, bool* ok) {
    // The first pass turns every "%%" into "%" before the words are split, so a quoted "%%" also
    // collapses. The second pass splits on blanks only, not tabs.
    QString noPercent;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec.at(i) == QLatin1Char('%') && i + 1 < exec.size() &&
            exec.at(i + 1) == QLatin1Char('%'))
            ++i;
        noPercent += exec.at(i);
    }
    QStringList args;
    QString current;
    bool inArg = false;
    *ok = true;
    for (qsizetype i = 0; i < noPercent.size(); ++i) {
        const QChar c = noPercent.at(i);
        if (c == QLatin1Char('\'')) {
            // Single quotes keep everything literally up to the next one; with no closing quote
            // the reader stops at once with ok false.
            const qsizetype end = noPercent.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                *ok = false;
                return args;
            }
            current += noPercent.mid(i + 1, end - i - 1);
            i = end;
            inArg = true;
        } else if (c == QLatin1Char('\\') && i + 1 < noPercent.size()) {
            current += noPercent.at(++i);
            inArg = true;
        } else if (c == QLatin1Char(' ')) {
            if (inArg)
                args.append(current);
            current.clear();
            inArg = false;
        } else {
            // Double quotes, "$" and backticks are flagged because a shell would give them meaning
            // that this reader does not model.
            if (QStringLiteral("\"$`").contains(c))
                *ok = false; // would be read differently by the shell rules
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args.append(current);
    return args;
}

// Every file below root: relative path -> content, modification time, inode and mode.
struct FileState {
    QByteArray content;
    // Nanoseconds, so a rewrite inside the same second still shows as a different time.
    qint64 mtimeNs = 0;
    // A file replaced by another with equal content and time still differs here.
    quint64 inode = 0;
    int mode = 0;
    bool operator==(const FileState&) const = default;
};
// Directories are included too, so a newly made empty folder changes the key set. lstat describes
// a link itself rather than its target; entries that cannot be stat'ed are skipped. Only regular
// files have their content read.
QMap<QString, FileState> Snapshot(const QString& root) {
    QMap<QString, FileState> files;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        FileState s;
        if (S_ISREG(st.st_mode))
            s.content = ReadAll(path);
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.inode = st.st_ino;
        s.mode = int(st.st_mode);
        files[QDir(root).relativeFilePath(path)] = s;
    }
    return files;
}

// Lists files only, including hidden and system entries; directories do not appear, so an empty
// folder leaves no trace. The sorted relative paths compare directly with literal lists.
QStringList FilesBelow(const QString& root) {
    QStringList names;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(root).relativeFilePath(it.next()));
    names.sort();
    return names;
}

// The recorded runs, each as its argument list, in no particular order (sorted).
QList<QStringList> RecordedCalls(const QString& logDir) {
    // Each run's file is split at zero bytes; since every argument ends with one, the split leaves
    // an empty last piece, which is dropped. mktemp names are random, so the runs cannot be put
    // back in order; sorting makes the result comparable.
    QList<QStringList> calls;
    const QDir dir(logDir);
    for (const QString& name : dir.entryList({QStringLiteral("call.*")}, QDir::Files)) {
        QStringList args;
        const QByteArray bytes = ReadAll(dir.filePath(name));
        for (const QByteArray& a : bytes.split('\0'))
            args.append(QString::fromUtf8(a));
        if (!args.isEmpty() && args.last().isEmpty() && bytes.endsWith('\0'))
            args.removeLast();
        calls.append(args);
    }
    std::sort(calls.begin(), calls.end());
    return calls;
}

// desktop-file-validate's verdict on path: "" when it passes, its complaints otherwise.
QString ValidateDesktopFile(const QString& path, bool* missing) {
    // When the tool is absent, *missing is set and the verdict is empty, so a caller that ignores
    // missing sees a pass.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    *missing = tool.isEmpty();
    if (tool.isEmpty())
        return {};
    QProcess run;
    // Merged, so complaints printed on standard error are part of the returned text.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(tool, {path});
    // A run that takes longer than 30 seconds counts as a failure.
    if (!run.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output = QString::fromUtf8(run.readAll()).trimmed();
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("failed without a word") : output;
    // Hints are advice about categories and the like; errors and warnings count.
    QStringList serious;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("error:")) || line.contains(QLatin1String("warning:")))
            serious.append(line);
    }
    return serious.join(QLatin1Char('\n'));
}

// Runs the script with sh in folder cwd, with the given arguments and environment additions.
int RunScript(const QString& script, const QString& cwd, const QStringList& args,
              const QStringList& env = {}, const QString& shell = QStringLiteral("bash")) {
    // The shell gets the script as its first argument, so the script's "#!" line is not what picks
    // the interpreter; the shell parameter does.
    QProcess run;
    run.setWorkingDirectory(cwd);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that a value inherited from the environment of the test run cannot reach the
    // script; only env below can set it.
    environment.remove(QStringLiteral("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"));
    for (const QString& pair : env) {
        // Each pair is split at its first "=", so values may themselves hold "=".
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        environment.insert(pair.left(eq), pair.mid(eq + 1));
    }
    run.setProcessEnvironment(environment);
    run.start(shell, QStringList{script} + args);
    if (!run.waitForFinished(30000))
        return -1;
    // A timeout or a crash both give -1, which no script's exit code can equal.
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

// ------------------------------------------------------------------------------------------

class FolderMenuTest : public ::testing::Test {
protected:
    // Every test starts with empty data and config folders and a running program at bin/quillvault
    // carrying marker 6.2.1.0.
    void SetUp() override {
        data = tmp.mkdir(QStringLiteral("data"));
        fake.system.data = data;
        fake.system.config = tmp.mkdir(QStringLiteral("config"));
        UseProgram(QStringLiteral("bin/quillvault"), ProgramBytes("6.2.1.0", "running"));
    }

    // The running program: a file at relative, made executable.
    void UseProgram(const QString& relative, const QByteArray& bytes) {
        // Later calls replace the running program, as the version and recorder tests do.
        program = tmp.write(relative, bytes);
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        fake.system.program = program;
    }
    // The menu copy of the program named name.
    QString CopyOf(const QString& name) const { return data + QStringLiteral("/tarnbox/") + name; }
    QString CopyPath() const { return CopyOf(QStringLiteral("quillvault")); }

    // The expected locations of all written files follow from the data folder alone.
    FolderMenuFiles paths() const { return FolderMenuPaths(data); }
    QString ScriptPath(const QString& name) const {
        return paths().nautilusDir + QLatin1Char('/') + name;
    }
    Platform platform() { return fake.platform(); }

    TempDir tmp;
    FakePlatform fake;
    QString data;
    QString program;
};

// One enabling call must produce the copy, three entry files and one script, each pointing at the
// copy.
TEST_F(FolderMenuTest, EnablingWritesTheFourEntriesRunningTheMenuCopy) {
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Lock it"), true));
    const FolderMenuFiles f = paths();

    // The copy is the running program, byte for byte, and can run.
    EXPECT_EQ(ReadAll(CopyPath()), ReadAll(program));
    EXPECT_TRUE(IsExecutable(CopyPath()));

    const KeyFile dolphin = ParseKeyFile(ReadAll(f.dolphin));
    EXPECT_EQ(dolphin["Desktop Entry"]["Type"], "Service");
    EXPECT_EQ(dolphin["Desktop Entry"]["MimeType"], "inode/directory;");
    // The first id in the Actions list names the group "Desktop Action <id>" that holds the menu
    // item.
    const QString action = dolphin["Desktop Entry"]["Actions"].section(QLatin1Char(';'), 0, 0);
    ASSERT_FALSE(action.isEmpty());
    const auto dolphinAction = dolphin["Desktop Action " + action];
    EXPECT_EQ(UnescapeString(dolphinAction["Name"]), "Lock it");
    bool ok = false;
    // The path of the copy, a fixed "Folderlock" argument and one folder as %f.
    EXPECT_EQ(SplitDesktopExec(UnescapeString(dolphinAction["Exec"]), &ok),
              QStringList({CopyPath(), "Folderlock", "%f"}));
    EXPECT_TRUE(ok);
    // Dolphin runs service menus of the user's own folder only when they are executable.
    EXPECT_TRUE(IsExecutable(f.dolphin));

    const KeyFile nemo = ParseKeyFile(ReadAll(f.nemo));
    const auto nemoAction = nemo["Nemo Action"];
    EXPECT_EQ(UnescapeString(nemoAction["Name"]), "Lock it");
    // Whereas the dolphin and desktop entries pass one folder (%f), the nemo action takes the
    // whole selection (%F).
    EXPECT_EQ(nemoAction["Selection"], "s");
    EXPECT_EQ(nemoAction["Extensions"], "dir;");
    EXPECT_EQ(nemoAction["Quote"], "single");
    EXPECT_EQ(SplitNemoExec(UnescapeString(nemoAction["Exec"]), &ok),
              QStringList({CopyPath(), "Folderlock", "%F"}));
    EXPECT_TRUE(ok);

    const KeyFile entry = ParseKeyFile(ReadAll(f.desktopEntry));
    const auto app = entry["Desktop Entry"];
    EXPECT_EQ(app["Type"], "Application");
    EXPECT_EQ(UnescapeString(app["Name"]), "Lock it");
    EXPECT_EQ(app["MimeType"], "inode/directory;");
    EXPECT_EQ(app["NoDisplay"], "true");
    EXPECT_EQ(SplitDesktopExec(UnescapeString(app["Exec"]), &ok),
              QStringList({CopyPath(), "Folderlock", "%f"}));
    EXPECT_TRUE(ok);

    EXPECT_TRUE(QFile::exists(ScriptPath("Lock it")));
    EXPECT_TRUE(IsExecutable(ScriptPath("Lock it")));

    // Nothing else: no association file that would make the entry the folders' default.
    EXPECT_EQ(FilesBelow(data),
              QStringList({"applications/quillvault-folder.desktop",
                           "kio/servicemenus/quillvault-folder.desktop", "nautilus/scripts/Lock it",
                           "nemo/actions/quillvault-folder.nemo_action", "tarnbox/quillvault"}));
    // The config folder must stay empty: the registration writes under data only.
    EXPECT_TRUE(FilesBelow(fake.system.config.value()).isEmpty());
}

TEST_F(FolderMenuTest, TheFolderDesktopEntryPassesDesktopFileValidate) {
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Protect with Quillvault"), true));
    bool missing = false;
    const QString verdict = ValidateDesktopFile(paths().desktopEntry, &missing);
    if (missing)
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/deps.sh installs it)";
    EXPECT_EQ(verdict, "");
}

// Proves that a second call with the same caption leaves every file, folder, time and inode as it
// was.
TEST_F(FolderMenuTest, EnablingAgainChangesNothingOnDisk) {
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Same"), true));
    const auto before = Snapshot(data);
    // File times tick in steps of a few milliseconds: a rewrite after this would show.
    QThread::msleep(30);
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Same"), true));
    const auto after = Snapshot(data);
    EXPECT_EQ(after.keys(), before.keys());
    for (const QString& key : before.keys()) {
        SCOPED_TRACE(key.toStdString());
        // Compared key by key so that the trace names the file that changed.
        EXPECT_TRUE(after.value(key) == before.value(key));
    }
}

// Renaming the caption removes the old script instead of leaving it beside the new one.
TEST_F(FolderMenuTest, AChangedCaptionRewritesTheEntriesAndMovesTheScript) {
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("First"), true));
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Second"), true));
    EXPECT_FALSE(QFile::exists(ScriptPath("First")));
    EXPECT_TRUE(QFile::exists(ScriptPath("Second")));
    EXPECT_EQ(UnescapeString(ParseKeyFile(ReadAll(paths().desktopEntry))["Desktop Entry"]["Name"]),
              "Second");
}

TEST_F(FolderMenuTest, AUsersOwnScriptsAndFilesAreNeverTouched) {
    const FolderMenuFiles f = paths();
    // The user's scripts: one named like our caption, one that merely mentions our marker
    // further down, one in a submenu folder.
    const QByteArray own = "#!/bin/sh\necho mine\n";
    // Holds the marker but not as the first thing in the file, so it must not be taken for one of
    // ours.
    const QByteArray mentions = QByteArray("#!/bin/sh\necho\n") + kFolderMenuMarker + "\n";
    tmp.write("data/nautilus/scripts/Vault", own);
    tmp.write("data/nautilus/scripts/Other", mentions);
    tmp.write("data/nautilus/scripts/Sub/Vault", own);

    // The user's "Vault" is in the way, so ours must land beside it as "Vault (2)".
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Vault"), true));
    EXPECT_EQ(ReadAll(ScriptPath("Vault")), own);
    EXPECT_TRUE(QFile::exists(ScriptPath("Vault (2)")));

    // Enabling again keeps ours where it is; disabling removes ours only.
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Vault"), true));
    // The second enabling keeps "Vault (2)" rather than moving ours to yet another name.
    EXPECT_EQ(FilesBelow(f.nautilusDir), QStringList({"Other", "Sub/Vault", "Vault", "Vault (2)"}));
    // Disabling takes no caption; it must still find ours and leave the user's three scripts
    // alone.
    ASSERT_TRUE(RegisterFolderMenu(platform(), QString(), false));
    EXPECT_EQ(FilesBelow(f.nautilusDir), QStringList({"Other", "Sub/Vault", "Vault"}));
    EXPECT_EQ(ReadAll(ScriptPath("Other")), mentions);
    EXPECT_FALSE(QFile::exists(f.dolphin));
    EXPECT_FALSE(QFile::exists(f.nemo));
    EXPECT_FALSE(QFile::exists(f.desktopEntry));
    // The copy stays: the program may be running from it.
    EXPECT_TRUE(QFile::exists(CopyPath()));

    // A file of the user's under one of the fixed names is neither replaced nor removed.
    const QByteArray users = "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n";
    tmp.write("data/applications/quillvault-folder.desktop", users);
    // A foreign file under a fixed name makes enabling fail, while disabling succeeds and keeps
    // that file.
    EXPECT_FALSE(RegisterFolderMenu(platform(), QStringLiteral("Vault"), true));
    EXPECT_EQ(ReadAll(f.desktopEntry), users);
    EXPECT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Vault"), false));
    EXPECT_EQ(ReadAll(f.desktopEntry), users);
}

// Disabling with nothing registered succeeds and does not even make the copy.
TEST_F(FolderMenuTest, DisablingWhenNothingIsThereSucceedsAndWritesNothing) {
    EXPECT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("x"), false));
    EXPECT_TRUE(FilesBelow(data).isEmpty());
}

TEST_F(FolderMenuTest, HostileCaptionsStayInTheirFilesAndParseBack) {
    struct Case {
        const char* name;
        QString caption;
        QString shown;  // the caption the menus show
        QString script; // the script's file name
    };
    // U+2215, which the script name uses in place of a "/".
    const QString slash(QChar(0x2215));
    const QString longAscii(300, QLatin1Char('x'));
    const QString longAccented(150, QChar(0xE9)); // two bytes each in UTF-8
    const QString lock = QString::fromUtf8("\xF0\x9F\x94\x92 Lock");
    // shown is the Name every entry must read back; script is the expected file name. From the
    // cases: blanks around the caption are trimmed, an empty or blank caption falls back to
    // "Quillvault", leading dots are dropped from the file name, line breaks become blanks, and a
    // 300-character caption gives a 200-character name, while 150 two-byte characters give 100
    // (200 bytes).
    const Case cases[] = {
        {"slash", "a/b", "a/b", "a" + slash + "b"},
        {"parent", "../x", "../x", slash + "x"},
        {"command substitution", "$(touch pwned)", "$(touch pwned)", "$(touch pwned)"},
        {"backticks", "`touch pwned`", "`touch pwned`", "`touch pwned`"},
        {"field codes", "%f %u %F %%", "%f %u %F %%", "%f %u %F %%"},
        {"double quote", "a\"b", "a\"b", "a\"b"},
        {"single quote", "a'b", "a'b", "a'b"},
        {"line break", "line\nbreak", "line break", "line break"},
        {"group injection", "x\n[Desktop Entry]\nExec=touch pwned",
         "x [Desktop Entry] Exec=touch pwned", "x [Desktop Entry] Exec=touch pwned"},
        {"empty", "", "Quillvault", "Quillvault"},
        {"blanks only", " \t ", "Quillvault", "Quillvault"},
        {"dot", ".", ".", "Quillvault"},
        {"dot dot", "..", "..", "Quillvault"},
        {"leading dot", ".hidden", ".hidden", "hidden"},
        {"backslashes", "a\\b\\nc\\", "a\\b\\nc\\", "a\\b\\nc\\"},
        {"surrounding blanks", "  x  ", "x", "x"},
        {"semicolon and equals", "a;b=c", "a;b=c", "a;b=c"},
        {"mnemonic marks", "R&D _x", "R&D _x", "R&D _x"},
        {"emoji", lock, lock, lock},
        {"undecodable byte", QStringLiteral("a") + QChar(0xDCFF) + "b", "ab", "ab"},
        {"long", longAscii, longAscii, QString(200, QLatin1Char('x'))},
        {"long accented", longAccented, longAccented, QString(100, QChar(0xE9))},
    };
    // The script runs from this separate folder, so a created "pwned" file would show here or in
    // data.
    const QString folder = tmp.mkdir(QStringLiteral("cwd"));
    // Every case registers over the previous one on the same data folder, so the exact file list
    // also proves that the previous script was removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RegisterFolderMenu(platform(), c.caption, true));
        const FolderMenuFiles f = paths();
        EXPECT_EQ(FilesBelow(data),
                  QStringList(
                      {"applications/quillvault-folder.desktop",
                       "kio/servicemenus/quillvault-folder.desktop", "nautilus/scripts/" + c.script,
                       "nemo/actions/quillvault-folder.nemo_action", "tarnbox/quillvault"}));

        bool ok = false;
        QStringList problems;
        // Both files follow the desktop-entry rules, so one check covers the Name and Exec of each
        // group.
        for (const QString& path : {f.dolphin, f.desktopEntry}) {
            const KeyFile keys = ParseKeyFile(ReadAll(path), &problems);
            for (const auto& group : keys) {
                if (group.contains("Name")) {
                    EXPECT_EQ(UnescapeString(group["Name"]), c.shown);
                }
                if (group.contains("Exec")) {
                    EXPECT_EQ(SplitDesktopExec(UnescapeString(group["Exec"]), &ok),
                              QStringList({CopyPath(), "Folderlock", "%f"}));
                    EXPECT_TRUE(ok);
                }
            }
        }
        const auto nemo = ParseKeyFile(ReadAll(f.nemo), &problems)["Nemo Action"];
        QString nemoName = UnescapeString(nemo["Name"]);
        // The nemo Name doubles "%" and "_"; undoing that must give the shown caption back.
        nemoName.replace("%%", "%");
        nemoName.replace("__", "_");
        EXPECT_EQ(nemoName, c.shown);
        // Matches a "%" that stands after an even run of "%" and before something else, so "a%%b"
        // passes and "a%b" or "a%%%b" fails.
        EXPECT_FALSE(
            UnescapeString(nemo["Name"]).contains(QRegularExpression("(^|[^%])(%%)*%([^%]|$)")))
            << "a lone % would be a field code in Nemo's menu";
        EXPECT_FALSE(
            UnescapeString(nemo["Name"]).contains(QRegularExpression("(^|[^_])(__)*_([^_]|$)")))
            << "a lone _ would mark an access key in Nemo's menu";
        EXPECT_EQ(SplitNemoExec(UnescapeString(nemo["Exec"]), &ok),
                  QStringList({CopyPath(), "Folderlock", "%F"}));
        EXPECT_TRUE(ok);
        // problems collects the duplicate groups and keys and the stray lines of all three files;
        // an injected "[Desktop Entry]" line would appear here.
        EXPECT_EQ(problems, QStringList());

        bool missing = false;
        // missing is not checked: without the tool the verdict is empty and the case passes.
        EXPECT_EQ(ValidateDesktopFile(f.desktopEntry, &missing), "");

        // Whatever the caption, running the script does not run it.
        EXPECT_EQ(RunScript(ScriptPath(c.script), folder, {}), 0);
        EXPECT_FALSE(QFile::exists(folder + "/pwned"));
        EXPECT_FALSE(QFile::exists(data + "/pwned"));
    }
    ASSERT_TRUE(RegisterFolderMenu(platform(), QString(), false));
    EXPECT_EQ(FilesBelow(data), QStringList({"tarnbox/quillvault"}));
}

// The copy takes the running program's file name, so each entry must quote blanks, "$", quotes,
// backticks, backslashes, "%" and shell operators.
TEST_F(FolderMenuTest, AProgramPathFullOfShellAndEntryCharactersRunsExactlyThatProgram) {
    // The copy's name comes from the program's; every format has to quote it.
    const QString name = QStringLiteral("quill vault $HOME \"q\" 'a' `b` \\n %f %% ;&|*?");
    const QString logs = tmp.mkdir(QStringLiteral("logs"));
    UseProgram("bin/" + name, RecorderScript(logs));
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Menu"), true));
    // The copy keeps the odd name under tarnbox.
    const QString copy = CopyOf(name);
    ASSERT_EQ(ReadAll(copy), ReadAll(program));

    bool ok = false;
    const auto dolphin = ParseKeyFile(ReadAll(paths().dolphin));
    const QString action = dolphin["Desktop Entry"]["Actions"].section(QLatin1Char(';'), 0, 0);
    EXPECT_EQ(SplitDesktopExec(UnescapeString(dolphin["Desktop Action " + action]["Exec"]), &ok),
              QStringList({copy, "Folderlock", "%f"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(SplitDesktopExec(UnescapeString(ParseKeyFile(
                                   ReadAll(paths().desktopEntry))["Desktop Entry"]["Exec"]),
                               &ok),
              QStringList({copy, "Folderlock", "%f"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(SplitNemoExec(
                  UnescapeString(ParseKeyFile(ReadAll(paths().nemo))["Nemo Action"]["Exec"]), &ok),
              QStringList({copy, "Folderlock", "%F"}));
    EXPECT_TRUE(ok);
    bool missing = false;
    EXPECT_EQ(ValidateDesktopFile(paths().desktopEntry, &missing), "");

    // The script reaches that very program.
    const QString parent = tmp.mkdir(QStringLiteral("place"));
    tmp.mkdir(QStringLiteral("place/target"));
    // The relative name "target" must reach the program as the absolute path below the working
    // folder.
    ASSERT_EQ(RunScript(ScriptPath("Menu"), parent, {"target"}), 0);
    EXPECT_EQ(RecordedCalls(logs), QList<QStringList>({{"Folderlock", parent + "/target"}}));
}

// The recorder takes the program's place, so each run of the script leaves one record per program
// call.
TEST_F(FolderMenuTest, TheScriptRunsTheProgramOnlyForFoldersWithTheirExactNames) {
    const QString logs = tmp.mkdir(QStringLiteral("logs"));
    UseProgram(QStringLiteral("bin/quillvault"), RecorderScript(logs));
    ASSERT_TRUE(RegisterFolderMenu(platform(), QString(), true));
    const QString script = ScriptPath("Quillvault");

    const QString parent = tmp.mkdir(QStringLiteral("shown folder"));
    const QString quoted = QStringLiteral("dir with 'single' and \"double\" quotes");
    const QString newline = QStringLiteral("new\nline $(touch pwned)");
    const QString dash = QStringLiteral("-n");
    tmp.mkdir("shown folder/" + quoted);
    tmp.mkdir("shown folder/" + newline);
    // A folder named "-n" must be passed as a path, not read as an option.
    tmp.mkdir("shown folder/" + dash);
    tmp.write(QStringLiteral("shown folder/plain file.txt"), "text");
    tmp.write(QStringLiteral("shown folder/file 'q'"), "text");

    struct Case {
        const char* name;
        QStringList args;
        QStringList env;
        QList<QStringList> calls;
    };
    // The three ways a selection can arrive: relative names as arguments, absolute names, and
    // line-separated absolute paths in the environment variable. Plain files, remote items and
    // relative names from the environment produce no call.
    const Case cases[] = {
        {"relative names, as Files passes them",
         {quoted, "plain file.txt", newline, dash},
         {},
         {{"Folderlock", parent + "/" + dash},
          {"Folderlock", parent + "/" + newline},
          {"Folderlock", parent + "/" + quoted}}},
        {"absolute names", {parent + "/" + quoted}, {}, {{"Folderlock", parent + "/" + quoted}}},
        {"plain files only", {"plain file.txt", "file 'q'"}, {}, {}},
        {"a remote item", {"sftp://host/dir"}, {}, {}},
        {"nothing selected", {}, {}, {}},
        {"paths in the environment",
         {},
         {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=" + parent + "/" + quoted + "\n" + parent +
          "/plain file.txt\n"},
         {{"Folderlock", parent + "/" + quoted}}},
        {"relative paths in the environment are not trusted",
         {},
         {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=" + quoted + "\n"},
         {}},
    };
    // Files starts it through its "#!" line (a plain POSIX shell); bash must read it the same.
    for (const QString shell : {"sh", "bash"}) {
        // Both shells run every case; the shell loop is outermost.
        for (const Case& c : cases) {
            SCOPED_TRACE(shell.toStdString() + ": " + c.name);
            // Old records are deleted first, because RecordedCalls reads every call.* file in the
            // folder.
            for (const QString& old : QDir(logs).entryList(QDir::Files))
                QFile::remove(logs + "/" + old);
            EXPECT_EQ(RunScript(script, parent, c.args, c.env, shell), 0);
            QList<QStringList> expected = c.calls;
            // Sorted the same way as RecordedCalls sorts, so the two lists compare as sets.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(RecordedCalls(logs), expected);
            EXPECT_FALSE(QFile::exists(parent + "/pwned"));
        }
    }

    // Files runs the script itself, so it must be executable and start with its interpreter.
    EXPECT_TRUE(IsExecutable(script));
    EXPECT_TRUE(ReadAll(script).startsWith("#!/bin/sh\n"));
}

TEST_F(FolderMenuTest, TheCopyIsReplacedOnlyByANewerProgram) {
    struct Case {
        const char* name;
        const char* running; // nullptr: no marker
        const char* copy;    // nullptr: no marker
        bool copyExists;
        bool replaced;
    };
    const Case cases[] = {
        {"copy missing", "6.2.1.0", nullptr, false, true},
        {"copy older", "6.2.1.0", "6.2.0.9", true, true},
        {"copy older by a minor", "6.2.1.0", "6.1.9.0", true, true},
        {"copy equal, other build", "6.2.1.5", "6.2.1.0", true, false},
        {"copy newer", "6.2.1.0", "7.0.0.0", true, false},
        {"copy without a marker", "6.2.1.0", nullptr, true, true},
        {"running program without a marker", nullptr, "6.2.1.0", true, false},
        {"neither has a marker", nullptr, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a copy; copyExists decides whether an old one is put in place.
        QFile::remove(CopyPath());
        UseProgram(QStringLiteral("bin/quillvault"), ProgramBytes(c.running, "running"));
        const QByteArray oldCopy = ProgramBytes(c.copy, "old copy");
        if (c.copyExists) {
            tmp.write(QStringLiteral("data/tarnbox/quillvault"), oldCopy);
            // Made executable so that only the version decides whether the copy is replaced.
            QFile::setPermissions(CopyPath(),
                                  QFile::permissions(CopyPath()) | QFileDevice::ExeOwner);
        }
        ASSERT_TRUE(RegisterFolderMenu(platform(), QString(), true));
        EXPECT_EQ(ReadAll(CopyPath()), c.replaced ? ReadAll(program) : oldCopy);
    }
}

TEST_F(FolderMenuTest, NoEntryIsWrittenOrChangedWhenTheCopyFails) {
    // No copy can be made: the folder for it is taken by a file.
    tmp.write(QStringLiteral("data/tarnbox"), "in the way");
    EXPECT_FALSE(RegisterFolderMenu(platform(), QStringLiteral("Never"), true));
    // Only the blocking file remains: no entry or script is written before the copy succeeds.
    EXPECT_EQ(FilesBelow(data), QStringList({"tarnbox"}));
    QFile::remove(data + "/tarnbox");

    // An older copy stays in use: a newer program whose copy fails leaves the entries as they were.
    ASSERT_TRUE(RegisterFolderMenu(platform(), QStringLiteral("Old"), true));
    const auto before = Snapshot(data);
    UseProgram(QStringLiteral("bin/quillvault"), ProgramBytes("7.0.0.0", "newer"));
    fake.files.failSync = [](const QString& path) { return path.contains("/tarnbox"); };
    EXPECT_FALSE(RegisterFolderMenu(platform(), QStringLiteral("New"), true));
    // Equal down to inodes and times: the failed update rewrote no entry and kept the old caption.
    EXPECT_TRUE(Snapshot(data) == before);
}

TEST_F(FolderMenuTest, ASystemInstalledProgramIsRunWhereItIsWithoutACopy) {
    // env is taken as a program installed under /usr/ or /bin/; the assertion ensures the path
    // really lies there.
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("env"));
    ASSERT_TRUE(installed.startsWith("/usr/") || installed.startsWith("/bin/"))
        << installed.toStdString();
    fake.system.program = installed;
    ASSERT_TRUE(RegisterFolderMenu(platform(), QString(), true));
    // No copy is made, so the tarnbox folder never appears.
    EXPECT_FALSE(QFile::exists(data + "/tarnbox"));
    bool ok = false;
    EXPECT_EQ(SplitDesktopExec(UnescapeString(ParseKeyFile(
                                   ReadAll(paths().desktopEntry))["Desktop Entry"]["Exec"]),
                               &ok),
              QStringList({installed, "Folderlock", "%f"}));
    EXPECT_TRUE(ok);

    // A program that does not exist is no program to point at.
    fake.system.program = QStringLiteral("/usr/bin/no-such-quillvault");
    EXPECT_FALSE(RegisterFolderMenu(platform(), QStringLiteral("Other"), true));
}

TEST_F(FolderMenuTest, AProgramInAFolderTheUserCannotWriteIsRunWhereItIs) {
    // Permission bits do not stop root, so the read-only folder would not be read-only.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every folder; run as an ordinary user";
    const QString folder = tmp.mkdir(QStringLiteral("readonly"));
    UseProgram(QStringLiteral("readonly/quillvault"), ProgramBytes("6.2.1.0", "ro"));
    // Owner may read and enter the folder but not write in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool ok = RegisterFolderMenu(platform(), QString(), true);
    // Write access comes back before the assertions, so TempDir can remove the folder even when
    // one of them fails.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(QFile::exists(data + "/tarnbox"));
    // The entry names the program at its own path instead of a copy.
    EXPECT_TRUE(ReadAll(paths().desktopEntry).contains(program.toUtf8()));
}

// Every caption, however broken, must give a name that is one plain, visible, whole-text file name
// of at most 200 UTF-8 bytes.
TEST(FolderMenuNames, ScriptNamesAreOneSafeFileName) {
    // No name may be a path, hidden, empty or longer than a file system allows.
    const QStringList captions = {"/",
                                  "//",
                                  "/etc/passwd",
                                  "...",
                                  ". .",
                                  "\n",
                                  "a\0b",
                                  QString(1000, QChar(0x4E2D)),
                                  QString(90, QChar(0xD83D)) + QChar(0xDE00)};
    for (const QString& caption : captions) {
        const QString name = FolderMenuScriptName(caption);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_FALSE(name.startsWith(QLatin1Char('.')));
        EXPECT_LE(name.toUtf8().size(), 200);
        // A name cut inside a surrogate pair, or holding a lone half, would not survive this round
        // trip through UTF-8.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "a name that is not whole text";
        for (const QChar c : name)
            EXPECT_NE(c.category(), QChar::Other_Control);
    }
}

TEST(FolderMenuEscaping, EachFormatQuotesWhatItMust) {
    struct Case {
        QString in, desktopString, execArgument, shell;
    };
    // Per input: the desktop-entry string form, the quoted Exec argument and the single-quoted
    // shell word. From the cases, the string form escapes backslashes, a leading blank as "\\s"
    // and line breaks, tabs and returns; the Exec argument is always in double quotes, escapes $ `
    // " and backslash, and doubles "%"; the shell form closes and reopens around an embedded quote
    // with '\\''.
    const Case cases[] = {
        {"plain", "plain", "\"plain\"", "'plain'"},
        {" lead", "\\slead", "\" lead\"", "' lead'"},
        {"a\\b", "a\\\\b", "\"a\\\\b\"", "'a\\b'"},
        {"l1\nl2\tt\rr", "l1\\nl2\\tt\\rr", "\"l1\nl2\tt\rr\"", "'l1\nl2\tt\rr'"},
        {"$x `y` \"z\"", "$x `y` \"z\"", "\"\\$x \\`y\\` \\\"z\\\"\"", "'$x `y` \"z\"'"},
        {"it's", "it's", "\"it's\"", "'it'\\''s'"},
        {"100% %f", "100% %f", "\"100%% %%f\"", "'100% %f'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(DesktopEntryString(c.in), c.desktopString);
        // The string form must read back to the input through UnescapeString.
        EXPECT_EQ(UnescapeString(DesktopEntryString(c.in)), c.in);
        EXPECT_EQ(DesktopEntryExecArgument(c.in), c.execArgument);
        EXPECT_EQ(ShellSingleQuoted(c.in), c.shell);
    }
}

// ------------------------------------------------------------------------------------------

class FileVersionTest : public ::testing::Test {
protected:
    int VersionOf(const QByteArray& bytes) {
        // Every call writes the same file "f", replacing the previous fixture.
        return FileVersionNumber(fake.platform(), tmp.write(QStringLiteral("f"), bytes));
    }
    TempDir tmp;
    FakePlatform fake;
};

TEST_F(FileVersionTest, ReadsTheMarkerWhereverItLies) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int number;
    };
    const QByteArray filler = test::PatternBytes(5000, 3);
    const QByteArray prefix = QByteArray("QV_FILE_") + "VERSION:";
    const Case cases[] = {
        {"the program's own", Marker("6.2.1.0"), 621},
        {"build number ignored", Marker("6.2.1.99"), 621},
        {"amid other bytes", filler + Marker("7.3.4.0") + filler, 734},
        {"two digits in a part", Marker("10.11.12.0"), 1000 + 110 + 12},
        {"none", filler, -1},
        {"empty file", QByteArray(), -1},
        {"three parts", Marker("6.2.1"), -1},
        {"five parts", Marker("6.2.1.0.0"), -1},
        {"not a number", Marker("6.x.1.0"), -1},
        {"no end", filler + prefix + "6.2.1.0", -1},
        {"a prefix without version before a real one",
         prefix + QByteArray(1, '\0') + filler + prefix + "junk" + Marker("6.3.0.0"), 630},
        {"the first one counts", Marker("5.0.0.0") + Marker("6.0.0.0"), 500},
        {"too big a part", Marker("70000.0.0.0"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VersionOf(c.bytes), c.number);
    }
}

TEST_F(FileVersionTest, FindsAMarkerThatABlockBoundaryCuts) {
    // The reader works in blocks of 1 MiB; the marker is put across each nearby position.
    const qint64 block = 1 << 20;
    // The marker is 24 bytes long, so with at from block - 30 to block + 2 in steps of 4 it starts
    // wholly before the boundary (ending at block - 6), then straddles it, and at block + 2 lies
    // wholly after it.
    for (qint64 at = block - 30; at <= block + 2; at += 4) {
        SCOPED_TRACE(at);
        EXPECT_EQ(VersionOf(test::PatternBytes(at, 5) + Marker("6.2.1.0") + "tail"), 621);
    }
}

TEST_F(FileVersionTest, AMissingOrUnreadableFileHasNone) {
    // A path with no file and a path that is a folder both give -1.
    EXPECT_EQ(FileVersionNumber(fake.platform(), tmp.file(QStringLiteral("missing"))), -1);
    EXPECT_EQ(FileVersionNumber(fake.platform(), tmp.mkdir(QStringLiteral("folder"))), -1);
}

TEST_F(FileVersionTest, ThisProgramCarriesTheMarkerOfVersion621) {
    // Reads the marker of this test program itself, the only complete one it holds.
    EXPECT_EQ(OwnFileVersionNumber(), 621);
}

} // namespace
} // namespace qv
