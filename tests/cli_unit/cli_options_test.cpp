// The command line's options: where a password comes from, when it is asked, how much is said,
// and in which language.

#include "app/cli/CliSupport.h"
#include "app/cli/CommandLine.h"
#include "engine/Obj_ObjsImp.h"
#include "settings/Obj_TransLang.h"
#include "settings/obj_MyTransLang.h"
#include "tests/cli_unit/CliTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/StreamText.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::CommandLineTest;
using test::MakeSample;
using test::Snapshot;
using test::StringConsole;

// Each case runs the parser alone, with no folder on disk, and checks where every option lands.
// Short flags like -q and long ones like --progress are accepted on either side of the folder. A
// "--" ends option parsing, so in the "options ended" case "-q" becomes the password and
// "--progress" becomes the folder.
TEST(ParseCommandLine, ReadsPasswordSourcesAndOutputOptionsWhereverTheyStand) {
    // The default member initializers let a refused case list only its name, its arguments and
    // false; its remaining fields are never compared.
    const struct {
        const char* name;
        QStringList args;
        bool usable;
        QString password = {}, folder = {}, passfile = {}, extpass = {};
        bool quiet = false, progress = false;
    } cases[] = {
        {"file",
         {"p", "-x", "--passfile", "pw.txt", "/f"},
         true,
         "",
         "/f",
         "pw.txt",
         "",
         false,
         false},
        {"file with =",
         {"u", "-c", "--passfile=pw.txt", "/f"},
         true,
         "",
         "/f",
         "pw.txt",
         "",
         false,
         false},
        {"command",
         {"u", "-t", "--extpass", "secret-tool lookup a b", "/f"},
         true,
         "",
         "/f",
         "",
         "secret-tool lookup a b",
         false,
         false},
        {"options after the folder",
         {"p", "-n", "pw", "/f", "-q", "--progress"},
         true,
         "pw",
         "/f",
         "",
         "",
         true,
         true},
        {"long quiet", {"u", "-c", "--quiet", "-", "/f"}, true, "-", "/f", "", "", true, false},
        {"dash password kept",
         {"p", "-n", "-secret", "/f"},
         true,
         "-secret",
         "/f",
         "",
         "",
         false,
         false},
        {"options ended",
         {"p", "-n", "--", "-q", "--progress"},
         true,
         "-q",
         "--progress",
         "",
         "",
         false,
         false},
        {"unknown long option", {"p", "-n", "--pasfile", "pw", "/f"}, false},
        {"command without value", {"u", "-c", "/f", "--extpass"}, false},
        {"empty file name", {"u", "-c", "--passfile=", "/f"}, false},
        {"file twice", {"u", "-c", "--passfile", "a", "--passfile", "b", "/f"}, false},
        {"file and argument", {"u", "-c", "--passfile", "a", "pw", "/f"}, false},
        {"file and command", {"u", "-c", "--passfile", "a", "--extpass", "b", "/f"}, false},
        {"file, no folder", {"u", "-c", "--passfile", "a"}, false},
        {"option before the level", {"p", "-q", "-x", "pw", "/f"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TCliRequest r = ParseCommandLine(c.args);
        // An empty usageError is the only sign that a request is usable. The message is streamed
        // so that a failing case shows why it was refused.
        EXPECT_EQ(r.usageError.isEmpty(), c.usable) << r.usageError.toStdString();
        // A refused request's other fields are not checked, because the parser may fill them in
        // any state.
        if (!c.usable)
            continue;
        EXPECT_EQ(r.password, c.password);
        EXPECT_EQ(r.folder, c.folder);
        EXPECT_EQ(r.passfile, c.passfile);
        EXPECT_EQ(r.extpass, c.extpass);
        EXPECT_EQ(r.quiet, c.quiet);
        EXPECT_EQ(r.progressLines, c.progress);
    }
}

// "--close-after" takes whole minutes, and only where the folder stays open.
TEST(ParseCommandLine, CloseAfterTakesWholeMinutesOfTheModesThatKeepAFolderOpen) {
    // A case with minutes of 0 must be refused with a message containing its `says` fragment. A
    // case with -1 is usable but sets no time limit. The upper bound of 525600 is 365 × 24 × 60,
    // and one minute more is refused.
    const struct {
        const char* name;
        QStringList args;
        int minutes; // 0: a usage error
        const char* says = "";
    } cases[] = {
        {"temporary", {"u", "-t", "--close-after", "5", "pw", "/f"}, 5},
        {"drive, with =", {"u", "-i", "--close-after=30", "pw", "/f"}, 30},
        {"after the folder", {"u", "-t", "pw", "/f", "--close-after", "1"}, 1},
        {"leading zero", {"u", "-t", "--close-after", "007", "pw", "/f"}, 7},
        {"a year", {"u", "-i", "--close-after", "525600", "pw", "/f"}, 525600},
        {"the last counts", {"u", "-t", "--close-after", "9", "--close-after", "2", "pw", "/f"}, 2},
        {"zero", {"u", "-t", "--close-after", "0", "pw", "/f"}, 0, "not \"0\""},
        {"negative", {"u", "-t", "--close-after=-5", "pw", "/f"}, 0, "not \"-5\""},
        {"fraction", {"u", "-t", "--close-after", "1.5", "pw", "/f"}, 0, "not \"1.5\""},
        {"unit", {"u", "-t", "--close-after", "5m", "pw", "/f"}, 0, "not \"5m\""},
        {"plus sign", {"u", "-t", "--close-after", "+5", "pw", "/f"}, 0, "not \"+5\""},
        {"empty", {"u", "-t", "--close-after=", "pw", "/f"}, 0, "not \"\""},
        {"over a year", {"u", "-t", "--close-after", "525601", "pw", "/f"}, 0, "1 to 525600"},
        {"overflow", {"u", "-t", "--close-after", "99999999999", "pw", "/f"}, 0, "whole number"},
        {"no value", {"u", "-t", "pw", "/f", "--close-after"}, 0, "needs a value"},
        {"complete mode", {"u", "-c", "--close-after", "5", "pw", "/f"}, 0, "\"u -t\""},
        {"protect", {"p", "-n", "--close-after", "5", "pw", "/f"}, 0, "\"u -i\""},
        // Not an option any more: a password or a folder.
        {"after --", {"u", "-t", "--", "--close-after", "/f"}, -1},
    };
    // The `says` fragments are English text, so English is forced for the loop. The previous
    // language is put back afterwards so later tests run in the language they expect. Only EXPECTs
    // are used, so the restore always runs.
    const TLanguage saved = g_CurLanguage;
    g_CurLanguage = Lang_EN;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TCliRequest r = ParseCommandLine(c.args);
        if (c.minutes == 0) {
            EXPECT_TRUE(r.usageError.contains(c.says)) << r.usageError.toStdString();
            // Every refusal names the option itself, whatever went wrong with its value.
            EXPECT_TRUE(r.usageError.contains("--close-after")) << r.usageError.toStdString();
            continue;
        }
        EXPECT_TRUE(r.usageError.isEmpty()) << r.usageError.toStdString();
        // std::max turns the -1 of the "after --" case into 0. There, "--close-after" became the
        // password and no limit was set.
        EXPECT_EQ(r.closeAfter, std::max(c.minutes, 0));
        EXPECT_EQ(r.folder, "/f");
    }
    g_CurLanguage = saved;
}

// Wrong minutes are a usage error like any other, said before the folder is looked at.
TEST_F(CommandLineTest, CloseAfterMistakesAreUsageErrors) {
    // The third argument list points at a folder that does not exist, yet it still expects
    // CliUsage. This shows the minutes are judged before the folder is looked at.
    const QString folder = MakeSample(m_dir, "data");
    const auto before = Snapshot(m_dir.path());
    for (const QStringList& args :
         {QStringList{"u", "-t", "--close-after", "soon", "pw", folder},
          QStringList{"u", "-c", "--close-after", "5", "pw", folder},
          QStringList{"u", "-i", "--close-after", "0", "pw", folder + "/none"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        StringConsole console;
        // Each refusal must leave standard output empty and must change no file under the test
        // directory.
        EXPECT_EQ(Run(args, console), CliUsage);
        // Usage errors carry the program name as a prefix and point the user to --help.
        EXPECT_TRUE(console.err.startsWith("quillvault: ")) << console.err.toStdString();
        EXPECT_TRUE(console.err.contains("--help")) << console.err.toStdString();
        EXPECT_TRUE(console.out.isEmpty());
        EXPECT_EQ(Snapshot(m_dir.path()), before);
    }
    StringConsole help;
    EXPECT_EQ(Run({"--help"}, help), CliSuccess);
    const QStringList lines = help.out.split('\n');
    // The help text must give the option on a line of its own, exactly "--close-after MINUTES"
    // after leading spaces. The following line must name the two modes that accept it.
    const qsizetype at = lines.indexOf(QRegularExpression("^ *--close-after MINUTES$"));
    ASSERT_GE(at, 0) << help.out.toStdString();
    EXPECT_TRUE(lines.value(at + 1).contains("u -t and u -i")) << help.out.toStdString();
}

// A folder that cannot be worked on is refused before anybody types a password for it.
TEST_F(CommandLineTest, TheFolderIsCheckedBeforeThePasswordIsAsked) {
    const QString plain = MakeSample(m_dir, "plain");
    const QString locked = MakeSample(m_dir, "locked");
    StringConsole protect;
    // The ASSERT stops the test if setup fails, since every case below relies on `locked` being
    // protected.
    ASSERT_EQ(Run({"p", "-h", "pw", locked}, protect), CliSuccess) << protect.err.toStdString();
    const auto before = Snapshot(m_dir.path());
    const QString home = QDir::homePath();
    // Each case gives "-" or a command as the password source. The console holds two ready
    // answers, so any prompt or read would show up in `prompts` or in LinesLeft.
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"protect a protected folder", {"p", "-x", "-", locked}},
        {"unprotect a plain folder", {"u", "-c", "-", plain}},
        {"unprotect a plain folder, drive", {"u", "-i", "-", plain}},
        {"a missing folder", {"u", "-t", "-", plain + "/none"}},
        {"the home folder", {"p", "-n", "-", home}},
        {"inside a store", {"p", "-n", "-", locked + "/Thumbs.ms"}},
        {"from a command", {"p", "-n", "--extpass", "echo pw", locked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringConsole console({"pw", "pw"}, true);
        EXPECT_EQ(Run(c.args, console), CliRefused) << console.err.toStdString();
        EXPECT_TRUE(console.prompts.isEmpty()) << console.prompts.join('|').toStdString();
        // Both prepared lines must still be unread, so no password was taken from input before the
        // refusal.
        EXPECT_EQ(console.LinesLeft(), 2);
        EXPECT_FALSE(console.err.trimmed().isEmpty());
        EXPECT_EQ(Snapshot(m_dir.path()), before);
    }
}

// Passwords from a file's first line and from a command's output, as keyrings hand them out.
TEST_F(CommandLineTest, PasswordsFromAFileOrACommand) {
    const QString folder = MakeSample(m_dir, "data");
    const auto original = Snapshot(folder);
    // The CRLF file checks that only the first line counts and that its "\r" is dropped. The file
    // with an empty first line checks that a later correct line is not used instead.
    const QString crlf = m_dir.write("crlf.txt", "s3cret pass\r\nsecond line\r\n");
    const QString noEnd = m_dir.write("noend.txt", "s3cret pass");
    const QString wrong = m_dir.write("wrong.txt", "not it\n");
    const QString empty = m_dir.write("empty.txt", "\ns3cret pass\n");

    StringConsole protect;
    // Protecting from a file needs no prompt at all, as the next check confirms.
    ASSERT_EQ(Run({"p", "-x", "--passfile", crlf, folder}, protect), CliSuccess)
        << protect.err.toStdString();
    EXPECT_TRUE(protect.prompts.isEmpty());

    const struct {
        const char* name;
        QStringList args;
        int status;
    } refused[] = {
        {"wrong password from a file", {"u", "-c", "--passfile", wrong, folder}, CliWrongPassword},
        {"empty first line", {"u", "-c", "--passfile", empty, folder}, CliUsage},
        {"command that fails",
         {"u", "-c", "--extpass", "printf 's3cret pass\\n'; false", folder},
         CliUsage},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        StringConsole console;
        EXPECT_EQ(Run(c.args, console), c.status) << console.err.toStdString();
        EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
        // No refusal message may repeat the password, even when the password was read correctly.
        EXPECT_FALSE(console.err.contains("s3cret")) << console.err.toStdString();
    }

    // The command's standard output is the password; it gets nothing of ours but its text.
    const QString seen = m_dir.file("seen.txt");
    const QString keyring = m_dir.write("keyring", "s3cret pass\n");
    StringConsole fromCommand;
    // The shell dumps its environment and its own command line (/proc/$$/cmdline, where $$ is the
    // shell's PID) into seen.txt, then prints the keyring file as the password.
    const QString command =
        QStringLiteral("(env; cat /proc/$$/cmdline) > '%1'; cat '%2'").arg(seen, keyring);
    ASSERT_EQ(Run({"u", "-c", "--extpass", command, folder}, fromCommand), CliSuccess)
        << fromCommand.err.toStdString();
    // PATH shows that the environment is passed through. The absence of "s3cret" shows that the
    // password reaches the command neither in its environment nor in its arguments.
    EXPECT_TRUE(test::ReadAll(seen).contains("PATH="));
    EXPECT_FALSE(test::ReadAll(seen).contains("s3cret"));
    QFile::remove(seen);
    // The unprotected folder must match its snapshot taken before protection, file for file.
    EXPECT_EQ(Snapshot(folder), original);

    // A file without a line end works too.
    StringConsole again;
    // The file is protected from a file without a final newline, then unprotected with the literal
    // text. This proves the whole unterminated line was used as the password.
    ASSERT_EQ(Run({"p", "-n", "--passfile", noEnd, folder}, again), CliSuccess);
    StringConsole back;
    EXPECT_EQ(Run({"u", "-c", "s3cret pass", folder}, back), CliSuccess) << back.err.toStdString();
}

// -q leaves only errors; without a terminal, progress appears only when asked for.
TEST_F(CommandLineTest, QuietSaysOnlyErrorsAndLogsGetProgressOnlyWhenAsked) {
    const QString folder = MakeSample(m_dir, "data");
    // Reads what was written to the console's separate progress stream, which -q and --progress
    // control.
    const auto progressText = [](StringConsole& console) {
        return test::StreamText(console.ProgressStream());
    };

    StringConsole quiet;
    // With -q, a successful run must leave standard output, standard error and progress all empty.
    ASSERT_EQ(Run({"p", "-x", "-q", "pw", folder}, quiet), CliSuccess) << quiet.err.toStdString();
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(progressText(quiet), "");

    StringConsole quietWrong;
    EXPECT_EQ(Run({"u", "-c", "--quiet", "nope", folder}, quietWrong), CliWrongPassword);
    // Quiet hides normal output only; the wrong-password message still reaches standard error.
    EXPECT_TRUE(quietWrong.err.contains(Msg_MFun_WrongPswUseRestor.trimmed()));

    StringConsole lines;
    ASSERT_EQ(Run({"u", "-c", "--progress", "pw", folder}, lines), CliSuccess);
    const QString logged = progressText(lines);
    // Progress lines start at 0% and end with a line like "100%  4 of 4 files  ", with the count
    // taken from the sample folder.
    EXPECT_TRUE(logged.startsWith("0%\n")) << logged.toStdString();
    EXPECT_TRUE(logged.contains(
        QRegularExpression("^100%  4 of 4 files  ", QRegularExpression::MultilineOption)))
        << logged.toStdString();
    // The store's coded names are shown as the user's own.
    EXPECT_TRUE(logged.contains("deep file.bin")) << logged.toStdString();
    // The stored files' coded names must not leak into progress; each file is shown under its
    // readable name, such as "deep file.bin".
    EXPECT_FALSE(logged.contains(".RN")) << logged.toStdString();
    EXPECT_FALSE(lines.out.isEmpty());

    StringConsole plain;
    ASSERT_EQ(Run({"p", "-x", "pw", folder}, plain), CliSuccess);
    // Without --progress, nothing goes to the progress stream, but the normal report still appears
    // on standard output.
    EXPECT_EQ(progressText(plain), "");
    EXPECT_FALSE(plain.out.isEmpty());
}

// Lines that may look the same in every language: the program's name, commands, options.
bool OnlySyntax(const QString& line) {
    // Only words that start with a letter and are at least three characters long are checked. Any
    // such word outside this set marks the line as translatable. For example, "quillvault --help"
    // yields "quillvault" and "help" and passes, while a line containing "folder" fails.
    static const QSet<QString> syntax = {"quillvault", "SetNtfs8Dot3", "help",     "version",
                                         "passfile",   "extpass",      "progress", "quiet"};
    static const QRegularExpression word("[A-Za-z][A-Za-z0-9]{2,}");
    for (auto it = word.globalMatch(line); it.hasNext();)
        if (!syntax.contains(it.next().captured()))
            return false;
    // A line with no qualifying word, such as "-x pw", counts as syntax and may match English.
    return true;
}

// Everything the command line says comes from the language files: run in each language, no
// line is the English one.
TEST_F(CommandLineTest, NoEnglishLineOutsideEnglish) {
    const QString folder = MakeSample(m_dir, "data");
    StringConsole protect;
    // The folder is protected once, with "right", so each language later sees the same state.
    // Every run in linesOf fails, so none of them changes it.
    ASSERT_EQ(Run({"p", "-h", "right", folder}, protect), CliSuccess);

    const auto linesOf = [&](int language) {
        SetLanguage(language);
        QStringList lines;
        StringConsole help;
        EXPECT_EQ(Run({"--help"}, help), CliSuccess);
        StringConsole wrong;
        EXPECT_EQ(Run({"u", "-c", "wrong", folder}, wrong), CliWrongPassword);
        StringConsole usage;
        // "--extpas" is a deliberate misspelling, used to draw a usage error.
        EXPECT_EQ(Run({"u", "-c", "--extpas", "x", folder}, usage), CliUsage);
        StringConsole refused;
        // Protecting an already protected folder gives the refusal message.
        EXPECT_EQ(Run({"p", "-x", "pw", folder}, refused), CliRefused);
        for (const QString& text : {help.out, wrong.err, usage.err, refused.err})
            for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
                lines << line.trimmed();
        return lines;
    };
    const QStringList english = linesOf(Lang_EN);
    // Requiring more than 30 English lines keeps the comparison from passing on an almost empty
    // output.
    ASSERT_GT(english.size(), 30);
    for (int language = 0; language < LanguageCount; ++language) {
        if (language == Lang_EN)
            continue;
        SCOPED_TRACE(LanguageInfo(language).code.toStdString());
        const QStringList lines = linesOf(language);
        // Equal line counts mean every message was produced in every language, so a missing
        // translation cannot shorten the list unnoticed.
        EXPECT_EQ(lines.size(), english.size()) << lines.join('\n').toStdString();
        // A line identical to one of the English lines fails unless OnlySyntax accepts it.
        for (const QString& line : lines)
            EXPECT_FALSE(english.contains(line) && !OnlySyntax(line)) << line.toStdString();
    }
}

} // namespace
} // namespace qv
