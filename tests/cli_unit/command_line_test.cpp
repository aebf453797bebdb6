/*
 * Checks the command-line front end at three depths. ParseCommandLine, VisibleText and HelpText
 * are tested as pure functions. Run is driven through the CommandLineTest fixture with a
 * StringConsole that feeds typed lines and collects standard output, standard error and prompts.
 * ReadSecretLineFrom is tested on real pipes and on a pseudo terminal. Run cases compare a
 * Snapshot of the fixture's m_dir before and after, so every refusal must leave the files as they
 * were, and the two tests that change g_CurLanguage or LC_ALL put the old value back before they
 * end.
 */
#include "app/cli/CliSupport.h"
#include "app/cli/CommandLine.h"
#include "engine/Obj_ObjsImp.h"
#include "platform/Platform.h"
#include "settings/Obj_TransLang.h"
#include "settings/obj_MyTransLang.h"
#include "tests/cli_unit/CliTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using test::CommandLineTest;
using test::MakeSample;
using test::PatternBytes;
using test::Snapshot;
using test::StringConsole;
using test::TempDir;

// ---------------------------------------------------------------------------------------------

struct ParseCase {
    // Label that SCOPED_TRACE shows when a case fails.
    const char* name;
    QStringList args;
    CliCommand command;
    // Expected TCliRequest::level, checked only for usable Protect and Unprotect cases: 0, 1 and 2
    // for -n, -h and -x, or a UM_ value for u.
    int level;
    // True when ParseCommandLine leaves usageError empty.
    bool usable;
};

TEST(ParseCommandLine, ReadsCommandsOptionsAndArguments) {
    // Both commands and options are case-sensitive: "P" and "setntfs8dot3" come back as Unknown,
    // and "-N" is unusable. A command is still recognised when the rest is wrong, so "no option"
    // gives Protect with a usage error. An unquoted "my pass" adds a word and makes the request
    // unusable. Folderlock parses as its own command here, yet Run later refuses it with CliUsage.
    const ParseCase cases[] = {
        {"nothing", {}, CliCommand::None, 0, true},
        {"empty first", {""}, CliCommand::None, 0, true},
        {"help", {"--help"}, CliCommand::Help, 0, true},
        {"-h alone", {"-h"}, CliCommand::Help, 0, true},
        {"version", {"--version"}, CliCommand::Version, 0, true},
        {"short names", {"SetNtfs8Dot3"}, CliCommand::SetNtfs8Dot3, 0, true},
        {"short names, other case", {"setntfs8dot3"}, CliCommand::Unknown, 0, true},
        {"capital P", {"P", "-n", "pw", "/f"}, CliCommand::Unknown, 0, true},
        {"folder lock", {"Folderlock", "/f"}, CliCommand::Folderlock, 0, true},
        {"menu", {"RightClickMenu", "1", "a##b"}, CliCommand::RightClickMenu, 0, true},
        {"normal", {"p", "-n", "pw", "/f"}, CliCommand::Protect, 0, true},
        {"high", {"p", "-h", "pw", "/f"}, CliCommand::Protect, 1, true},
        {"highest", {"p", "-x", "pw", "/f"}, CliCommand::Protect, 2, true},
        {"explore", {"u", "-i", "pw", "/f"}, CliCommand::Unprotect, UM_Explore, true},
        {"temporary", {"u", "-t", "pw", "/f"}, CliCommand::Unprotect, UM_Temporary, true},
        {"complete", {"u", "-c", "-", "/f"}, CliCommand::Unprotect, UM_Complete, true},
        {"unknown option", {"p", "-z", "pw", "/f"}, CliCommand::Protect, 0, false},
        {"option case", {"p", "-N", "pw", "/f"}, CliCommand::Protect, 0, false},
        {"protect option for u", {"u", "-x", "pw", "/f"}, CliCommand::Unprotect, 0, false},
        {"no option", {"p"}, CliCommand::Protect, 0, false},
        {"no password", {"u", "-c"}, CliCommand::Unprotect, UM_Complete, false},
        {"no folder", {"p", "-n", "pw"}, CliCommand::Protect, 0, false},
        {"empty folder", {"p", "-n", "pw", ""}, CliCommand::Protect, 0, false},
        {"unquoted password", {"p", "-n", "my", "pass", "/f"}, CliCommand::Protect, 0, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TCliRequest r = ParseCommandLine(c.args);
        EXPECT_EQ(r.command, c.command);
        EXPECT_EQ(r.usageError.isEmpty(), c.usable) << r.usageError.toStdString();
        // Every usable Protect or Unprotect case has exactly four arguments, so the password and
        // folder sit at indexes 2 and 3. A "-" is kept as the literal password at this stage, and
        // reading from input happens later in Run.
        if (c.usable && (c.command == CliCommand::Protect || c.command == CliCommand::Unprotect)) {
            EXPECT_EQ(r.level, c.level);
            EXPECT_EQ(r.password, c.args.at(2));
            EXPECT_EQ(r.folder, c.args.at(3));
        }
    }
}

// Names and hints come from disk: nothing in them may steer the terminal.
TEST(VisibleText, ShowsControlCharactersAndKeepsTheRest) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("plain name.txt"), QStringLiteral("plain name.txt")},
        {QStringLiteral("two\nlines\tand a tab"), QStringLiteral("two\nlines\tand a tab")},
        {QStringLiteral("evil\x1b]0;title\x07.txt"), QStringLiteral("evil\\x1B]0;title\\x07.txt")},
        {QStringLiteral("cr\rdel\x7f"), QStringLiteral("cr\\x0Ddel\\x7F")},
        {QString(QChar(0x9B)) + QStringLiteral("31m"), QStringLiteral("\\x9B31m")},
        {QString(QChar(0x2028)), QStringLiteral("\\u2028")},
        {QString::fromUtf8("日本語 naïve"), QString::fromUtf8("日本語 naïve")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleText(c.in), c.out) << c.in.toStdString();
}

TEST(HelpText, ListsEveryCommandOptionAndStatusWithTheInputFormFirst) {
    // HelpText follows the current language, so it is pinned to English for the phrases searched
    // below. The old value is put back right after the text is built, before any assertion can
    // return early.
    const TLanguage saved = g_CurLanguage;
    g_CurLanguage = Lang_EN;
    const QStringList lines = HelpText().split('\n');
    g_CurLanguage = saved;
    // Returns the index of the first line that contains needle, or -1, so EXPECT_GE(..., 0) means
    // the phrase is present.
    auto lineOf = [&](const QString& needle) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(needle))
                return i;
        return -1;
    };
    const int protectInput = lineOf("p -n|-h|-x [OPTIONS] - FOLDER");
    const int protectArg = lineOf("p -n|-h|-x [OPTIONS] PASSWORD FOLDER");
    ASSERT_GE(protectInput, 0);
    // The form that reads the password from input must come before the form that takes it as an
    // argument. If protectArg is missing it is -1, and this check fails too.
    EXPECT_LT(protectInput, protectArg);
    for (const char* form : {"u -c [OPTIONS] -|PASSWORD FOLDER", "u -t [OPTIONS]", "u -i [OPTIONS]",
                             "SetNtfs8Dot3", "--help", "--version", "--passfile FILE",
                             "--extpass COMMAND", "--progress", "-q, --quiet"})
        EXPECT_GE(lineOf(form), 0) << form;
    // Every form is followed by what it does.
    const int passfile = lineOf("--passfile FILE");
    // value() gives an empty string past the last line instead of failing, so a form on the last
    // line just fails the contains check.
    EXPECT_TRUE(lines.value(passfile + 1).contains("first line of FILE"));
    // Each exit status from CliSuccess to CliRefused, counted as consecutive integers, must appear
    // padded with two spaces on each side, as in the status table.
    for (int status = CliSuccess; status <= CliRefused; ++status)
        EXPECT_GE(lineOf(QStringLiteral("  %1  ").arg(status)), 0) << status;
}

// ---------------------------------------------------------------------------------------------

struct StatusCase {
    const char* name;
    QStringList args; // "%F" is the sample folder, "%T" a plain file
    QStringList input;
    // What Run must return for the case.
    int status;
};

TEST_F(CommandLineTest, RefusesWhatCannotRunWithoutTouchingTheFolder) {
    const QString folder = MakeSample(m_dir, "data");
    const QString file = m_dir.write("plain.txt", "x");
    // One character over MaxProtectPasswordLength; it is used both as an argument and as a typed
    // line.
    const QString longPassword(MaxProtectPasswordLength + 1, QLatin1Char('k'));
    // CliUsage covers a wrong request or a wrong password source, including a password command
    // that exits non-zero, is killed or prints nothing. CliRefused covers a folder that does not
    // exist, a plain file given as the folder, and a folder that is not protected.
    const StatusCase cases[] = {
        {"no arguments", {}, {}, CliUsage},
        {"unknown command", {"protect", "-n", "pw", "%F"}, {}, CliUsage},
        {"other letter case", {"U", "-c", "pw", "%F"}, {}, CliUsage},
        {"windows command", {"Folderlock", "%F"}, {}, CliUsage},
        {"bad option", {"p", "-q", "pw", "%F"}, {}, CliUsage},
        {"mistyped long option", {"p", "-n", "--pasfile", "pw", "%F"}, {}, CliUsage},
        {"option without value", {"p", "-n", "%F", "--passfile"}, {}, CliUsage},
        {"two password sources", {"p", "-n", "--passfile", "%T", "pw", "%F"}, {}, CliUsage},
        {"file and command",
         {"p", "-n", "--passfile", "%T", "--extpass", "true", "%F"},
         {},
         CliUsage},
        {"password file missing", {"p", "-n", "--passfile", "%F/none", "%F"}, {}, CliUsage},
        {"password file a folder", {"p", "-n", "--passfile", "%F", "%F"}, {}, CliUsage},
        {"password command fails", {"p", "-n", "--extpass", "echo pw; exit 3", "%F"}, {}, CliUsage},
        {"password command killed",
         {"p", "-n", "--extpass", "echo pw; kill $$", "%F"},
         {},
         CliUsage},
        {"password command silent", {"p", "-n", "--extpass", "true", "%F"}, {}, CliUsage},
        {"missing folder", {"p", "-n", "pw"}, {}, CliUsage},
        {"folder missing on disk", {"p", "-n", "pw", "%F/none"}, {}, CliRefused},
        {"file, not folder", {"p", "-x", "pw", "%T"}, {}, CliRefused},
        {"empty password", {"p", "-n", "", "%F"}, {}, CliUsage},
        {"no input for -", {"p", "-h", "-", "%F"}, {}, CliUsage},
        {"empty line for -", {"p", "-h", "-", "%F"}, {""}, CliUsage},
        {"too long", {"p", "-n", longPassword, "%F"}, {}, CliUsage},
        {"too long from input", {"p", "-n", "-", "%F"}, {longPassword}, CliUsage},
        {"too many", {"p", "-n", "two", "words", "%F"}, {}, CliUsage},
        {"short names", {"SetNtfs8Dot3"}, {}, CliSuccess},
        {"not protected", {"u", "-c", "pw", "%F"}, {}, CliRefused},
        {"not protected, temporary", {"u", "-t", "pw", "%F"}, {}, CliRefused},
        {"not protected, drive", {"u", "-i", "pw", "%F"}, {}, CliRefused},
    };
    // One snapshot is taken before the loop for all cases, so every refusal, and the successful
    // SetNtfs8Dot3 case too, must leave m_dir byte for byte unchanged.
    const auto before = Snapshot(m_dir.path());
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args = c.args;
        // Placeholders are replaced inside each argument, so "%F/none" becomes a path under the
        // sample folder. replaceInStrings returns the list itself, which lets the two calls chain.
        args.replaceInStrings("%F", folder).replaceInStrings("%T", file);
        StringConsole console(c.input);
        EXPECT_EQ(Run(args, console), c.status);
        // Every failing status must leave a non-blank message on standard error.
        if (c.status != CliSuccess) {
            EXPECT_FALSE(console.err.trimmed().isEmpty());
        }
        // Standard output stays empty in every case, the successful one included.
        EXPECT_TRUE(console.out.isEmpty()) << console.out.toStdString();
        EXPECT_EQ(Snapshot(m_dir.path()), before);
    }
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutput) {
    StringConsole help;
    EXPECT_EQ(Run({"--help"}, help), CliSuccess);
    EXPECT_EQ(help.out, HelpText());
    EXPECT_TRUE(help.err.isEmpty());
    StringConsole version;
    EXPECT_EQ(Run({"--version"}, version), CliSuccess);
    EXPECT_EQ(version.out, VersionText());
    EXPECT_TRUE(version.out.startsWith("quillvault "));
    StringConsole shortHelp;
    // "-h" on its own means help, while after "p" it picks the High level.
    EXPECT_EQ(Run({"-h"}, shortHelp), CliSuccess);
    EXPECT_EQ(shortHelp.out, HelpText());
    // Anything after them is a mistake worth saying, not something to ignore.
    for (const QStringList& args :
         {QStringList{"--version", "x"}, QStringList{"--help", "p"}, QStringList{"-h", "/f"}}) {
        StringConsole extra;
        EXPECT_EQ(Run(args, extra), CliUsage) << args.join(' ').toStdString();
        EXPECT_TRUE(extra.out.isEmpty());
        EXPECT_TRUE(extra.err.contains("takes no arguments")) << extra.err.toStdString();
    }
}

// Every level through the command line: the data goes out of sight, a wrong password is
// refused with the engine's line and changes nothing, the right one gives everything back.
TEST_F(CommandLineTest, ProtectsAndUnprotectsAtEveryLevel) {
    const struct {
        const char* option;
        bool changesContent;
    } levels[] = {{"-n", false}, {"-h", true}, {"-x", true}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.option);
        // Each level gets its own TempDir, so a level that fails cannot leave a protected folder
        // behind for the next one.
        TempDir dir;
        const QString folder = MakeSample(dir, "data");
        const auto original = Snapshot(folder);
        // The password holds a space, a non-ASCII letter and a trailing space. Passed as one
        // argument, it must reach the engine whole.
        const QString password = QStringLiteral("pass wörd ");

        StringConsole protect;
        ASSERT_EQ(Run({"p", level.option, password, folder}, protect), CliSuccess)
            << protect.err.toStdString();
        // Success prints the engine's lock message on standard output; both sides are compared
        // without surrounding whitespace.
        EXPECT_EQ(protect.out.trimmed(), Msg_LockSucceed.trimmed());
        EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
        // The sample's notes.txt and "a b" must be gone from the folder's top level once it is
        // protected.
        EXPECT_FALSE(QFile::exists(folder + "/notes.txt"));
        EXPECT_FALSE(QFile::exists(folder + "/a b"));

        // The store hides the data; the scrambling levels also change what is stored.
        QFile::Permissions rootPermissions = QFile::permissions(folder + "/Thumbs.ms");
        QFile::setPermissions(folder + "/Thumbs.ms",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        bool plainFound = false;
        // plainFound becomes true when any stored file still holds the sample's 70000-byte pattern
        // unchanged. That is expected for -n, which only hides the data, and not for -h or -x.
        for (const QByteArray& content : Snapshot(folder))
            plainFound |= content == PatternBytes(70000, 3);
        QFile::setPermissions(folder + "/Thumbs.ms", rootPermissions);
        EXPECT_EQ(plainFound, !level.changesContent);

        // The same Snapshot(folder, false) form is taken before and after the wrong try, so the
        // two can be compared.
        const auto protectedState = Snapshot(folder, false);
        StringConsole wrong;
        // "pass word" lacks the umlaut and the trailing space, so it must fail with
        // CliWrongPassword.
        EXPECT_EQ(Run({"u", "-c", "pass word", folder}, wrong), CliWrongPassword);
        EXPECT_TRUE(wrong.err.contains(Msg_MFun_WrongPswUseRestor)) << wrong.err.toStdString();
        EXPECT_TRUE(wrong.out.isEmpty());
        EXPECT_EQ(Snapshot(folder, false), protectedState);

        // The right password arrives as a typed line because "-" stands in the password position.
        StringConsole unprotect({password});
        ASSERT_EQ(Run({"u", "-c", "-", folder}, unprotect), CliSuccess)
            << unprotect.err.toStdString();
        EXPECT_EQ(unprotect.out.trimmed(), Msg_CompleteUnlock.trimmed());
        EXPECT_FALSE(IsProtected(LinuxPlatform(), folder));
        // After a complete unprotect, the folder must equal the snapshot taken before protecting.
        EXPECT_EQ(Snapshot(folder), original);
    }
}

// Whatever "p" accepts must open again: the unprotect request holds 150 bytes of password.
TEST_F(CommandLineTest, EveryAcceptedPasswordOpensTheFolderAgain) {
    // The limits are tested from both sides. MaxProtectPasswordLength characters pass and one more
    // fails. Counting é as two bytes, as the case names do, MaxPasswordBytes / 2 of them reach the
    // byte limit exactly, and one more goes past it.
    const struct {
        const char* name;
        QString password;
        int status;
    } cases[] = {
        {"100 characters", QString(MaxProtectPasswordLength, QLatin1Char('k')), CliSuccess},
        {"101 characters", QString(MaxProtectPasswordLength + 1, QLatin1Char('k')), CliUsage},
        {"150 bytes", QString(MaxPasswordBytes / 2, QChar(0xE9)), CliSuccess},
        {"152 bytes", QString(MaxPasswordBytes / 2 + 1, QChar(0xE9)), CliUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString folder = MakeSample(dir, "data");
        // The snapshot covers the whole TempDir, not only the folder, so anything written beside
        // the folder counts as a change too.
        const auto original = Snapshot(dir.path());
        StringConsole protect({c.password});
        // Passwords come in as typed lines ("-"), so the long and non-ASCII ones need no quoting.
        ASSERT_EQ(Run({"p", "-h", "-", folder}, protect), c.status) << protect.err.toStdString();
        if (c.status != CliSuccess) {
            // A refused password must leave the tree untouched, and there is then nothing to
            // unprotect.
            EXPECT_EQ(Snapshot(dir.path()), original);
            continue;
        }
        StringConsole unprotect;
        // The same password, given this time as an argument, must open what the input form
        // protected.
        ASSERT_EQ(Run({"u", "-c", c.password, folder}, unprotect), CliSuccess)
            << unprotect.err.toStdString();
        auto back = Snapshot(dir.path());
        // The comparison ignores a file named like the running program inside the folder, which
        // the unprotected folder may hold, so only the sample itself must match.
        back.remove("data/" + QFileInfo(LinuxPlatform().system->programPath()).fileName());
        EXPECT_EQ(back, original);
    }
}

// At a terminal the protect command asks twice, and a mismatch or an empty entry asks again,
// three tries in all; piped input is read once, and unprotecting never asks twice.
TEST_F(CommandLineTest, TerminalPasswordsAreRepeatedAndRetried) {
    const QString folder = MakeSample(m_dir, "data");
    const auto before = Snapshot(m_dir.path());
    // Piped input has nobody to ask again.
    StringConsole piped({"", "secret"}, false);
    EXPECT_EQ(Run({"p", "-x", "-", folder}, piped), CliUsage);
    EXPECT_EQ(piped.prompts.size(), 1);
    EXPECT_EQ(Snapshot(m_dir.path()), before);
    // Prompt counts follow from two prompts per try and one for an empty entry. Three mismatches
    // give 6 and three empty entries give 3. A mismatch followed by end of input gives 2, plus the
    // third try's first prompt. Empty, mismatch, match gives 1 + 2 + 2 = 5.
    const struct {
        const char* name;
        QStringList typed;
        int status;
        int prompts;
        const QString* said; // a line the run shows, or null
    } cases[] = {
        {"three mismatches",
         {"secret", "secert", "a", "b", "c", "d"},
         CliUsage,
         6,
         &Msg_MFun_TwoDifferentPsw},
        {"three empty entries", {"", "", ""}, CliUsage, 3, &Msg_MFun_PleaseEnterPsw},
        {"input ends after a mismatch", {"secret", "secert"}, CliUsage, 3, nullptr},
        {"empty, then a mismatch, then right",
         {"", "a", "b", "secret", "secret"},
         CliSuccess,
         5,
         &Msg_MFun_TwoDifferentPsw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringConsole console(c.typed, true);
        EXPECT_EQ(Run({"p", "-x", "-", folder}, console), c.status) << console.err.toStdString();
        EXPECT_EQ(console.prompts.size(), c.prompts);
        // Every typed line must have been read, so no try may stop early or ask for more than it
        // was given.
        EXPECT_EQ(console.LinesLeft(), 0);
        if (c.said) {
            // Compared trimmed, so line ends around the message do not matter.
            EXPECT_TRUE(console.err.contains(c.said->trimmed())) << console.err.toStdString();
        }
        if (c.status != CliSuccess) {
            EXPECT_EQ(Snapshot(m_dir.path()), before);
            continue;
        }
        // The second prompt says that it repeats.
        EXPECT_EQ(console.prompts.value(1), "Password: ");
        EXPECT_EQ(console.prompts.value(2), "Re-type: ");
        // Unprotecting at a terminal takes the password with a single prompt and no repeat.
        StringConsole open({"secret"}, true);
        EXPECT_EQ(Run({"u", "-c", "-", folder}, open), CliSuccess) << open.err.toStdString();
        EXPECT_EQ(open.prompts.size(), 1);
    }
}

// Protecting a protected folder fails with the engine's lines, each on its own line, and the
// protect window's closing line.
TEST_F(CommandLineTest, EngineLinesGoToStandardErrorAsLines) {
    const QString folder = MakeSample(m_dir, "data");
    StringConsole first;
    ASSERT_EQ(Run({"p", "-n", "pw", folder}, first), CliSuccess) << first.err.toStdString();
    const auto protectedState = Snapshot(folder, false);

    StringConsole again;
    // A second protect, even at another level, is refused with CliRefused.
    EXPECT_EQ(Run({"p", "-h", "pw", folder}, again), CliRefused);
    QString expected = Msg_MFun_FolderHaveEncrypted;
    // Any CR LF in the engine's message is turned into LF before searching, since standard error
    // must hold plain lines with no carriage return at all.
    expected.replace("\r\n", "\n");
    EXPECT_TRUE(again.err.contains(expected.trimmed())) << again.err.toStdString();
    // The last thing said is the protect failure line.
    EXPECT_TRUE(again.err.trimmed().endsWith(Msg_FailToLock.trimmed()));
    EXPECT_FALSE(again.err.contains('\r'));
    EXPECT_EQ(Snapshot(folder, false), protectedState);
}

// A link names the folder it points to: the store goes into the real folder, the link stays.
TEST_F(CommandLineTest, LinkToAFolderProtectsTheRealFolder) {
    const QString folder = MakeSample(m_dir, "data");
    const auto original = Snapshot(folder);
    const QString link = m_dir.file("link");
    ASSERT_TRUE(QFile::link(folder, link));

    StringConsole protect;
    // A trailing slash after the link name must still lead to the real folder, while the link
    // itself stays a link.
    ASSERT_EQ(Run({"p", "-n", "pw", link + "/"}, protect), CliSuccess) << protect.err.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
    StringConsole unprotect;
    // Unprotecting through the link, this time without the slash, brings back the original
    // content.
    ASSERT_EQ(Run({"u", "-c", "pw", link}, unprotect), CliSuccess) << unprotect.err.toStdString();
    EXPECT_EQ(Snapshot(folder), original);
}

// An unprotected folder is left exactly as it is, its own desktop.ini included.
TEST_F(CommandLineTest, UnprotectOfAPlainFolderFailsAndChangesNothing) {
    const QString folder = MakeSample(m_dir, "data");
    // The folder's own desktop.ini, with CR LF lines, must survive the refused unprotect
    // unchanged, line ends included.
    m_dir.write("data/desktop.ini", "[.ShellClassInfo]\r\nIconResource=mine.ico,0\r\n");
    const auto before = Snapshot(m_dir.path());
    StringConsole console;
    EXPECT_EQ(Run({"u", "-c", "pw", folder}, console), CliRefused);
    // The refusal carries the engine's decrypt error message.
    EXPECT_TRUE(console.err.contains(Msg_MFun_ErrorWhenDecrypt.trimmed()));
    EXPECT_EQ(Snapshot(m_dir.path()), before);
}

// The first start takes the language from the locale and writes it into the settings; from then
// on the settings choose, whatever the locale says.
TEST_F(CommandLineTest, MessagesFollowTheSettingsAndTheLocaleOnlyAtFirst) {
    // Key of the message looked up in each language table.
    const QString key = QStringLiteral("Msg_MFun_WrongPswUseRestor");
    TTransLang chinese(QStringLiteral("6.21"), true, Lang_CH);
    TTransLang french(QStringLiteral("6.21"), true, Lang_FR);
    TTransLang english(QStringLiteral("6.21"), true, Lang_EN);
    // The message must exist and differ between languages, or the cases could not tell which table
    // chose it.
    ASSERT_FALSE(chinese.GetMessage(key).isEmpty());
    ASSERT_NE(chinese.GetMessage(key), english.GetMessage(key));
    ASSERT_NE(french.GetMessage(key), english.GetMessage(key));

    const QString folder = MakeSample(m_dir, "data");
    StringConsole protect;
    // The folder is protected once with "right", so each case below fails with "wrong" and prints
    // the translated message.
    ASSERT_EQ(Run({"p", "-n", "right", folder}, protect), CliSuccess) << protect.err.toStdString();

    // isNull tells an unset variable from an empty one, so the end restores exactly what was there
    // before.
    const QByteArray oldLcAll = qgetenv("LC_ALL");
    const struct {
        const char* name;
        int language; // -1: no settings file
        const char* locale;
        const TTransLang& expected;
    } cases[] = {
        {"no settings, French locale", -1, "fr_FR.UTF-8", french},
        {"French kept though the locale changed", -2, "zh_CN.UTF-8", french},
        {"no settings, Chinese locale", -1, "zh_CN.UTF-8", chinese},
        {"no settings, C locale", -1, "C", english},
        {"French setting", Lang_FR, "en_US.UTF-8", french},
        {"English setting", Lang_EN, "fr_FR.UTF-8", english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Order matters here. A language of -2 neither removes nor writes the settings, so the
        // second case checks that French, written at the French-locale start, survives a Chinese
        // locale.
        if (c.language == -1)
            RemoveSettings();
        else if (c.language >= 0)
            SetLanguage(c.language);
        // LC_ALL overrides the other locale variables, so it alone picks the locale for each run.
        qputenv("LC_ALL", c.locale);
        StringConsole wrong;
        EXPECT_EQ(Run({"u", "-c", "wrong", folder}, wrong), CliWrongPassword);
        EXPECT_TRUE(wrong.err.contains(c.expected.GetMessage(key))) << wrong.err.toStdString();
    }
    if (oldLcAll.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", oldLcAll);
}

// ---------------------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    QByteArray input;
    // Expected return of ReadSecretLineFrom.
    bool read;
    // Expected text left in the output argument.
    QString line;
};

TEST(ReadSecretLineFrom, TakesOneLineOfPipedInput) {
    // CR before the line end is dropped and spaces are kept. Bytes are read as UTF-8, an empty
    // line counts as read, and empty input returns false with an empty line.
    const LineCase cases[] = {
        {"plain", "secret\nnext line\n", true, "secret"},
        {"CR LF", "secret\r\n", true, "secret"},
        {"no line end", "secret", true, "secret"},
        {"spaces kept", "  two words \n", true, "  two words "},
        {"UTF-8", "p\xC3\xA4ss\xE6\x95\xB0\n", true, QStringLiteral("päss数")},
        {"empty line", "\n", true, ""},
        {"nothing", "", false, ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        // The whole input is written and the write end closed before reading, so the reader meets
        // end of input after it. These few bytes fit in a pipe's buffer, so the write does not
        // block.
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.input.constData(), c.input.size()), c.input.size());
        close(fds[1]);
        // Preset so the test shows the line is replaced even when nothing is read.
        QString line = "stale";
        EXPECT_EQ(ReadSecretLineFrom(fds[0], nullptr, "prompt: ", line), c.read);
        EXPECT_EQ(line, c.line);
        // Nothing beyond the line is taken from the input.
        char rest[64] = {};
        const ssize_t n = read(fds[0], rest, sizeof rest);
        // used is the byte count up to and including the first newline. With no newline, indexOf
        // gives -1 and used is 0, the whole input counts as taken, and nothing may remain.
        const qsizetype used = c.input.indexOf('\n') + 1;
        // max with 0 keeps a failed read (-1) from becoming a negative size.
        EXPECT_EQ(QByteArray(rest, int(std::max<ssize_t>(n, 0))),
                  used > 0 ? c.input.mid(used) : QByteArray());
        close(fds[0]);
    }
}

// On a terminal the prompt is shown, the password is not echoed, and echo comes back.
TEST(ReadSecretLineFrom, TerminalDoesNotEchoThePassword) {
    int master = -1;
    int slave = -1;
    // Writes to master arrive as typed input on slave. Whatever the slave side shows, the prompt
    // and any echo, can be read back from master.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    // The prompt stream wraps a dup of slave, so the fclose at the end closes only the copy.
    FILE* promptOut = fdopen(dup(slave), "w");
    ASSERT_NE(promptOut, nullptr);

    // Type only once echo is off, as a person would after seeing the prompt.
    std::atomic<bool> typed{false};
    // Polls up to 5000 times, 1 ms apart, until echo is off. If echo never turns off, the line is
    // still written, so the reader cannot wait forever.
    std::thread typist([&] {
        for (int i = 0; i < 5000; ++i) {
            termios now{};
            if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Records whether all 8 bytes went out; checked after join.
        typed = write(master, "hunter2\n", 8) == 8;
    });
    QString line;
    const bool read = ReadSecretLineFrom(slave, promptOut, "Password: ", line);
    typist.join();
    ASSERT_TRUE(typed);
    EXPECT_TRUE(read);
    EXPECT_EQ(line, "hunter2");

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // Echo must be back on once the line is read.
    EXPECT_TRUE(after.c_lflag & ECHO);

    QByteArray shown;
    // Non-blocking, so the loop ends once what was shown is drained instead of waiting for more.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char buffer[256];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        shown.append(buffer, int(n));
    EXPECT_TRUE(shown.contains("Password: ")) << shown.constData();
    // With echo off, the typed password must not appear in the terminal's output.
    EXPECT_FALSE(shown.contains("hunter2")) << shown.constData();

    fclose(promptOut);
    close(slave);
    close(master);
}

} // namespace
} // namespace qv
