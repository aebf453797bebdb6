/*
 * Drives the protect window TFrmEncrypt end to end under Qt Test. Each test builds a Run, which
 * holds settings in a file of their own, the real engine, a test ISystem whose desktop and data
 * folders sit in a temporary tree, and the main window. It then builds a Window, which swaps the
 * form's folder browser and success callback for counters and shows the form. The target folder
 * travels through the global g_LockedDirAdd: WithTarget sets it before the form is built, tests
 * read it back after drops and protect runs, and both Run and cleanup clear it. Dialog answers
 * come from an Answers object whose seen list the tests inspect as kind and text pairs.
 */
#include "app/gui/AppContext.h"
#include "app/gui/ErrorBalloon.h"
#include "app/gui/ImageButtons.h"
#include "app/gui/fEncrypt.h"
#include "app/gui/fMain.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fSetting.h"
#include "crypto/TextDigests.h"
#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectModes.h"
#include "online/Obj_UpdateRegInfo.h"
#include "settings/Obj_AbstractInfo.h"
#include "settings/Obj_IniInfo.h"
#include "settings/ShellIntegration.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalDriver.h"

#include <QAbstractButton>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// A temporary folder removed with everything in it, locked store roots included.
class TempDir {
public:
    // QVERIFY fails the current test if QTemporaryDir could not create the folder.
    TempDir() { QVERIFY(m_dir.isValid()); }
    // Member destructors run after this body, so the permission walk always finishes before
    // m_dir's destructor deletes the tree. Without it, a folder left without owner rights could
    // stop the removal.
    ~TempDir() { OpenUp(path()); }
    QString path() const { return m_dir.path(); }
    // The relative part may hold subfolders, e.g. "big/data.bin"; no separator is added to or
    // trimmed from it.
    QString file(const QString& relative) const { return path() + "/" + relative; }
    // mkpath also creates any missing parents and treats an existing folder as success; the full
    // path is returned.
    QString mkdir(const QString& relative) const {
        QDir().mkpath(file(relative));
        return file(relative);
    }
    QString write(const QString& relative, const QByteArray& content) const {
        const QString name = file(relative);
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write a fixture");
        return name;
    }

private:
    // Gives the owner every folder back, so the removal can reach everything.
    static void OpenUp(const QString& folder) {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // Only folders are listed, hidden ones included, because a file's removal depends on its
        // parent folder's permissions, not its own.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // Symbolic links are not followed, so the walk stays inside the temporary tree and
            // cannot loop.
            if (!entry.isSymLink())
                OpenUp(entry.filePath());
        }
    }
    // QTemporaryDir removes its folder when destroyed, which happens after the destructor body
    // above.
    QTemporaryDir m_dir;
};

// A file that cannot be opened reads as an empty array, so a caller's contains() check then fails
// instead of erroring.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that do not repeat within a cipher block.
QByteArray PatternBytes(int size) {
    // Each byte is the low 8 bits of a 32-bit xorshift state stepped with shifts 13, 17 and 5, so
    // a given size always yields the same bytes. Qt::Uninitialized skips zero-filling because
    // every byte is overwritten.
    QByteArray bytes(size, Qt::Uninitialized);
    // Any nonzero seed works; a zero state would stay zero under xorshift.
    quint32 x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

// Every TConfig built here gets this day number, including the ones that re-read the settings
// file, so they all agree on the day.
const qint32 kToday = DayNumber(QDate(2026, 12, 13));

// The desktop, the data folder and the running program are the test's.
struct TTestSystem : ISystem {
    // Set by Run to a "Desktop" folder inside the run's temporary tree.
    QString desktop;
    // Set by Run to a "data" folder inside the run's temporary tree.
    QString data;
    // Returned with a trailing slash, unlike configPath and statePath.
    QString tempPath() override { return QDir::tempPath() + "/"; }
    // Asks a fresh LinuxPlatform, so the real program location is reported.
    QString programPath() override { return LinuxPlatform().system->programPath(); }
    QString homePath() override { return QDir::homePath(); }
    QString configPath() override { return QDir::tempPath(); }
    QString dataPath() override { return data; }
    QString statePath() override { return QDir::tempPath(); }
    QString runtimePath() override { return QString(); }
    QString desktopPath() override { return desktop; }
    // Defers to a fresh LinuxPlatform, so real system folders are still recognised.
    bool isSystemFolder(const QString& path) override {
        return LinuxPlatform().system->isSystemFolder(path);
    }
    // Reports 64 bits whatever the host is.
    bool is64Bit() override { return true; }
};

// Settings whose every write is refused once refuse is set, as a read-only file's would be.
class RefusingIni final : public TIniInfo {
public:
    using TIniInfo::TIniInfo;
    // False until a test sets it; reads are never affected.
    bool refuse = false;
    // Each write override checks first and forwards only if allowed. A refused write throws before
    // the base class sees it, so the stored value stays as it was.
    void WriteBool(const QString& key, bool value) override {
        Check();
        TIniInfo::WriteBool(key, value);
    }
    void WriteString(const QString& key, const QString& value) override {
        Check();
        TIniInfo::WriteString(key, value);
    }
    void WriteInteger(const QString& key, qint32 value) override {
        Check();
        TIniInfo::WriteInteger(key, value);
    }

private:
    // The thrown message is the text the settings test expects in its error dialog.
    void Check() {
        if (refuse)
            throw EIniFileException(QStringLiteral("The settings cannot be saved."));
    }
};

// One run's objects: settings in a file of their own, the real engine, no server.
struct Run {
    // Members are built in declaration order, so the folder exists before ini names its file in
    // it. It is also destroyed last, after main, engine and the settings.
    TempDir dir;
    // The settings file lives in the run's own temporary folder, so each run starts without one
    // and leaves none behind.
    RefusingIni ini{*LinuxPlatform().files, dir.file(SettingsFileBaseName), SettingsSection};
    // All settings the form changes go through ini, so a refusing ini affects them.
    TConfig config{&ini, QStringLiteral("quillvault"), kToday};
    TTestSystem system;
    // A copy of the Linux platform whose system pointer the constructor redirects to the test
    // system.
    Platform platform = LinuxPlatform();
    // The engine is built from a fresh LinuxPlatform, not from platform with the test system.
    TObjsImp engine{LinuxPlatform()};
    TAppContext context;
    // Held by pointer so it is created only after the context is complete.
    std::unique_ptr<TFrmQVMain> main;

    // firstTime true makes the first window of the run ask the first-run question.
    explicit Run(bool firstTime = false) {
        config.SetLanguage(Lang_EN);
        config.SetFirstTimeUsed(firstTime);
        // The tests' folders are small and the copy of the test program is not what they check.
        config.SetCopyItseltToTarget(false);
        system.desktop = dir.mkdir("Desktop");
        system.data = dir.mkdir("data");
        // The pointer is to a member of this Run, so a Run must stay where it was built and never
        // be copied or moved.
        platform.system = &system;
        context.platform = &platform;
        context.config = &config;
        context.engine = &engine;
        // The program is a plain file at apps/quillvault in the temporary tree, so its folder
        // counts as an ordinary one when the target is left empty.
        context.programPath = dir.write("apps/quillvault", "program");
        // Built last, once platform, config and engine are all in the context.
        main = std::make_unique<TFrmQVMain>(context);
        // Each test starts with no target whatever ran before; WithTarget sets it again when a
        // Window is made.
        g_LockedDirAdd.clear();
    }
    // A folder with one file in it.
    QString Folder(const QString& name) const {
        // Writing the file creates the folder; the returned path has no trailing slash.
        dir.write(name + "/notes.txt", "some notes");
        return dir.file(name);
    }
};

// The run's context with the target folder start-up would have set.
TAppContext& WithTarget(Run& run, const QString& target) {
    // Runs inside Window's member initialiser, so the target is in place before TFrmEncrypt's
    // constructor reads it. An empty target leaves the global empty.
    g_LockedDirAdd = target;
    return run.context;
}

// The window with its browser and its end recorded.
struct Window {
    // Declared first, so it is built before the counters below; they are assigned in the
    // constructor body anyway.
    TFrmEncrypt form;
    // How many times the form asked for a folder.
    int browsed = 0;
    QString browseAnswer;
    // How many times the form reported a finished protect.
    int succeeded = 0;
    explicit Window(Run& run, const QString& target = QString())
        : form(WithTarget(run, target), *run.main) {
        // The lambdas capture this. The form is a member and dies with the Window, so the pointer
        // never outlives its target.
        form.BrowseFolder = [this](QWidget*) {
            ++browsed;
            return browseAnswer;
        };
        form.Succeeded = [this] { ++succeeded; };
        form.show();
    }
    // Sets both fields directly, without key events, so no key handler runs.
    void Type(const QString& password, const QString& retype) {
        form.edtPwd->setText(password);
        form.edtRetype->setText(retype);
    }
};

// The folder the label stands for: its text, or the whole path its hint gives when shortened.
QString ShownFolder(const TFrmEncrypt& form) {
    // A path that fits has an empty hint, e.g. "/srv/short"; a shortened one keeps the full path
    // in the hint.
    const QString tip = form.lblFolderAddr->toolTip();
    return tip.isEmpty() ? form.lblFolderAddr->text() : tip;
}

QString BalloonText() {
    // No balloon gives an empty string, which is how the data rows spell "no balloon".
    QLabel* label = CurrentErrorBalloonLabel();
    return label ? label->text() : QString();
}

// Installs another character set for the records for as long as it lives.
struct CodePage {
    // Holds the code page until the destructor resets it to nullptr, the state cleanup also
    // restores.
    explicit CodePage(const QString& name) { SetAnsi(MakeTextEncoding(name)); }
    ~CodePage() { SetAnsi(nullptr); }
};

// Sends a drag-enter and then a drop synchronously, and fails the test if the form refuses either
// one.
void Drop(QWidget* window, const QList<QUrl>& urls) {
    // Stays alive for both events, since sendEvent returns only after the form has handled each.
    QMimeData data;
    data.setUrls(urls);
    // The point only has to fall inside the window; the form reads the URLs, not the position.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QVERIFY(drop.isAccepted());
}

} // namespace

class EncryptTest : public QObject {
    Q_OBJECT

private slots:
    // English texts make the exact message comparisons below hold.
    void initTestCase() { ChangeLanguage(Lang_EN); }
    // Runs after every test function and after every data row. A balloon left open would give the
    // next BalloonText a stale text, and a leftover code page or target would leak into the next
    // test.
    void cleanup() {
        HideErrorBalloon();
        SetAnsi(nullptr);
        g_LockedDirAdd.clear();
    }

    void opensCollapsedWithTheDefaultsAndThePasswordFocused() {
        Run run;
        // Saved defaults fill the address and hint fields even though the collapsed panel keeps
        // them disabled.
        run.config.SetSafeMail("me@example.org");
        run.config.SetPasswordHint("the usual");
        Window w(run, run.Folder("f"));
        QCOMPARE(w.form.width(), EncryptCollapsedWidth);
        QVERIFY(w.form.Collapsed());
        QCOMPARE(w.form.edtSafeMail->text(), QString("me@example.org"));
        QCOMPARE(w.form.edtPwdHint->text(), QString("the usual"));
        QVERIFY(!w.form.edtSafeMail->isEnabled());
        QVERIFY(!w.form.edtPwdHint->isEnabled());
        QCOMPARE(w.form.focusWidget(), w.form.edtPwd);
        QCOMPARE(w.form.lblVersion->text(), QString("v6.21"));
        QCOMPARE(w.form.btnLock->text(), QString("Protect"));
        QCOMPARE(w.form.lblPwd->text(), QString("Password:"));
        QCOMPARE(ShownFolder(w.form), run.dir.file("f"));
    }

    // Each row gives what is typed and what must follow. balloon is the expected text, field is
    // the objectName that ends up focused, and cleared says whether both password fields are
    // emptied.
    void refusesInTheDesignedOrder_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("retype");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("codePage"); // "" for the locale's
        QTest::addColumn<QString>("balloon");  // "" for none
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("cleared");

        // 101 characters, one over the limit; protectsAndFillsTheRecord shows that 100 are
        // accepted.
        const QString p101(101, QLatin1Char('x'));
        // A UTF-8 string that CP1252 cannot encode.
        const QString chinese = QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81");
        // With either field empty no balloon shows and nothing is cleared. reachedDesktop is
        // false, so neither the question nor the browser comes.
        QTest::newRow("empty password") << ""
                                        << "abc"
                                        << ""
                                        << ""
                                        << ""
                                        << ""
                                        << "" << false;
        QTest::newRow("empty re-type") << "abc"
                                       << ""
                                       << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "" << false;
        // A mismatch puts the focus on edtPwd and empties both fields.
        QTest::newRow("different") << "abc"
                                   << "abd"
                                   << ""
                                   << ""
                                   << "" << Msg_MFun_TwoDifferentPsw << "edtPwd" << true;
        // The mismatch is reported first even when the text is also too long.
        QTest::newRow("different before too long")
            << p101 << p101 + "y"
            << ""
            << ""
            << "" << Msg_MFun_TwoDifferentPsw << "edtPwd" << true;
        QTest::newRow("101 characters") << p101 << p101 << ""
                                        << ""
                                        << ""
                                        << "Password must be less than 100 characters."
                                        << "edtPwd" << true;
        // The length check runs before the address check.
        QTest::newRow("too long before a bad address")
            << p101 << p101 << "nobody"
            << ""
            << ""
            << "Password must be less than 100 characters."
            << "edtPwd" << true;
        // An address must contain an @, a dot and only ASCII; each failure moves the focus to
        // edtSafeMail and keeps the passwords.
        QTest::newRow("address without @")
            << "abc"
            << "abc"
            << "me.example.org"
            << ""
            << "" << Msg_MFun_IncorectEmail << "edtSafeMail" << false;
        QTest::newRow("address without a dot")
            << "abc"
            << "abc"
            << "me@example"
            << ""
            << "" << Msg_MFun_IncorectEmail << "edtSafeMail" << false;
        QTest::newRow("address with a non-ASCII character")
            << "abc"
            << "abc" << QString::fromUtf8("j\xc3\xb6@example.org") << ""
            << "" << Msg_MFun_IncorectEmail << "edtSafeMail" << false;
        // The address is checked before the hint's code page.
        QTest::newRow("bad address before a hint the code page cannot hold")
            << "abc"
            << "abc"
            << "nobody" << chinese << "CP1252" << Msg_MFun_IncorectEmail << "edtSafeMail" << false;
        // The message names the code page that failed.
        QTest::newRow("hint the code page cannot hold")
            << "abc"
            << "abc"
            << "" << chinese << "CP1252" << Msg_Qv_NotInCodePage.arg("CP1252") << "edtPwdHint"
            << false;
        QTest::newRow("password the code page cannot hold")
            << chinese << chinese << ""
            << ""
            << "CP1252" << Msg_Qv_NotInCodePage.arg("CP1252") << "edtPwd" << false;
        // This row passes every check and reaches the desktop question, which Answers cancels, so
        // the browser opens once and nothing is protected.
        QTest::newRow("Latin-1 password in CP1252 passes the code page, then the desktop")
            << QString::fromUtf8("caf\xc3\xa9") << QString::fromUtf8("caf\xc3\xa9") << ""
            << QString::fromUtf8("caf\xc3\xa9") << "CP1252"
            << ""
            << "" << false;
    }

    void refusesInTheDesignedOrder() {
        QFETCH(QString, password);
        QFETCH(QString, retype);
        QFETCH(QString, mail);
        QFETCH(QString, hint);
        QFETCH(QString, codePage);
        QFETCH(QString, balloon);
        QFETCH(QString, field);
        QFETCH(bool, cleared);
        // Declared before Run, so it is destroyed after the window and engine and the code page
        // holds for the whole flow.
        std::unique_ptr<CodePage> set;
        if (!codePage.isEmpty())
            set = std::make_unique<CodePage>(codePage);
        Run run;
        Answers answers;
        // The desktop: a flow that passes every field check stops at the question (Cancel).
        answers.answer = false;
        // Aiming at the desktop makes a row that passes all checks stop at the desktop question
        // instead of protecting anything.
        Window w(run, run.system.desktop);
        w.form.edtSafeMail->setText(mail);
        w.form.edtPwdHint->setText(hint);
        w.Type(password, retype);
        w.form.btnLockClick();

        QCOMPARE(BalloonText(), balloon);
        if (!balloon.isEmpty()) {
            QCOMPARE(CurrentErrorBalloon()->isVisible(), true);
            QCOMPARE(w.form.focusWidget()->objectName(), field);
            QVERIFY(answers.seen.isEmpty());
            QCOMPARE(w.browsed, 0);
            // A field on the panel is shown before the balloon points at it.
            if (field == "edtPwdHint" || field == "edtSafeMail")
                QVERIFY(!w.form.Collapsed());
        }
        // A field is empty when the flow cleared it or when it was never typed in. The "different"
        // row empties both; the hint code-page row keeps "abc".
        QCOMPARE(w.form.edtPwd->text().isEmpty(), cleared || password.isEmpty());
        QCOMPARE(w.form.edtRetype->text().isEmpty(), cleared || retype.isEmpty());
        // Only rows with both passwords typed and no balloon get as far as the desktop question.
        const bool reachedDesktop = balloon.isEmpty() && !password.isEmpty() && !retype.isEmpty();
        QCOMPARE(answers.seen.size(), reachedDesktop ? 1 : 0);
        QCOMPARE(w.browsed, reachedDesktop ? 1 : 0);
        // No row may leave the desktop protected, whatever happened before.
        QVERIFY(!IsProtected(run.platform, run.system.desktop));
        QCOMPARE(w.succeeded, 0);
    }

    void protectsAndFillsTheRecord() {
        Run run;
        run.config.SetStrength(EM_Scramble);
        run.config.SetShowLockSign(true);
        run.config.SetIconIndex(47);
        run.config.SetIconAdd("%SystemRoot%\\system32\\shell32.dll");
        run.config.SetFolderIconName("folder-red");
        const QString folder = run.Folder("records");
        Answers answers;
        // The target has a trailing slash, yet the global and the record below hold the folder
        // without it.
        Window w(run, folder + "/");
        // The longest password there may be, an address in mixed case, a hint of the user's.
        const QString password = QString(99, QLatin1Char('p')) + "Z";
        w.form.edtPwdHint->setText("my cat's name");
        w.form.edtSafeMail->setText("Jo.Doe@Example.ORG");
        w.Type(password, password);
        w.form.btnLockClick();

        QCOMPARE(w.succeeded, 1);
        QVERIFY(answers.seen.isEmpty());
        QVERIFY(BalloonText().isEmpty());
        QCOMPARE(g_LockedDirAdd, folder);
        QVERIFY(IsProtected(run.platform, folder));
        bool found = false;
        // found reports whether a lock record was present at all.
        const TLockInfo info = ReadLockInfo(run.platform, folder, &found);
        QVERIFY(found);
        QCOMPARE(info.FolderPath, folder);
        QCOMPARE(info.PswDigest, PasswordDigest(password));
        QCOMPARE(info.PswHint, QString("my cat's name"));
        QCOMPARE(info.Strength, int(EM_Scramble));
        // 1 because ShowLockSign is on; with it off the field is 0.
        QCOMPARE(info.FolderIcon, 1);
        // 0 because Run turned the program copy off.
        QCOMPARE(info.ProgramCopy, 0);
        QCOMPARE(info.IconIndex, 47);
        QCOMPARE(info.IconFile, QString("%SystemRoot%\\system32\\shell32.dll"));
        QCOMPARE(info.Version, QString("6.21"));
        // The address is lower-cased before hashing, so an address typed in any case gives this
        // digest; the check below confirms the mixed-case form is not what was hashed.
        QCOMPARE(info.EmailDigest, PasswordDigest("jo.doe@example.org"));
        // The token is built from the lower-cased address and the password and then capped at
        // RetrievalTokenCap.
        QCOMPARE(info.RetrievalToken,
                 ShortStringValue(MakeRetrievalToken("jo.doe@example.org", password),
                                  LockInfoLayout::RetrievalTokenCap));
        QVERIFY(info.EmailDigest != PasswordDigest("Jo.Doe@Example.ORG"));
        // The folder's look in Linux file managers is the one chosen in the settings.
        QVERIFY(ReadAll(folder + "/.directory").contains("Icon=folder-red"));
        QCOMPARE(run.engine.FolderIconName(), QString("folder-red"));
    }

    void anEmptyAddressAndHintLeaveTheirFieldsEmpty() {
        Run run;
        run.config.SetShowLockSign(false);
        // With the copy on, the record's ProgramCopy becomes 1.
        run.config.SetCopyItseltToTarget(true);
        const QString folder = run.Folder("plain");
        Answers answers;
        Window w(run, folder);
        w.Type("secret", "secret");
        w.form.btnLockClick();
        QCOMPARE(w.succeeded, 1);
        // The overload without the found flag is enough when success is already known.
        const TLockInfo info = ReadLockInfo(run.platform, folder);
        QVERIFY(info.EmailDigest.isEmpty());
        QVERIFY(info.RetrievalToken.isEmpty());
        QVERIFY(info.PswHint.isEmpty());
        // EM_Hide is what a fresh config gives when no strength was set.
        QCOMPARE(info.Strength, int(EM_Hide));
        QCOMPARE(info.FolderIcon, 0);
        QCOMPARE(info.ProgramCopy, 1);
    }

    void aFailureListsTheEngineLinesAndClearsThePasswords() {
        Run run;
        Answers answers;
        // This folder is never created, so the engine fails.
        Window w(run, run.dir.file("gone"));
        w.form.edtPwdHint->setText("kept");
        w.Type("secret", "secret");
        w.form.btnLockClick();
        QCOMPARE(w.succeeded, 0);
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].first, mkError);
        // The engine's line comes first, then Msg_FailToLock, joined by one newline.
        QCOMPARE(answers.seen[0].second, Msg_MFun_FolderNotExist + "\n" + Msg_FailToLock);
        QVERIFY(w.form.edtPwd->text().isEmpty());
        QVERIFY(w.form.edtRetype->text().isEmpty());
        // The passwords are cleared after a failure, but the hint is kept.
        QCOMPARE(w.form.edtPwdHint->text(), QString("kept"));
        QVERIFY(w.form.isVisible());
        QVERIFY(w.form.btnLock->isEnabled());
        // Another try with a folder that is there works.
        w.form.SetTarget(run.Folder("there"));
        w.Type("secret", "secret");
        w.form.btnLockClick();
        QCOMPARE(w.succeeded, 1);
    }

    void filesLeftPlainAreToldBeforeTheRunEnds() {
        Run run;
        run.config.SetStrength(EM_Scramble);
        const QString folder = run.Folder("linked");
        // A file with a second name outside the folder is never changed in place.
        QCOMPARE(::link(QFile::encodeName(folder + "/notes.txt").constData(),
                        QFile::encodeName(run.dir.file("outside.txt")).constData()),
                 0);
        Answers answers;
        Window w(run, folder);
        w.Type("secret", "secret");
        w.form.btnLockClick();
        QCOMPARE(w.succeeded, 1);
        QVERIFY(IsProtected(run.platform, folder));
        // One warning naming the file, not an error, and the run still counts as a success.
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].first, mkWarning);
        QVERIFY(answers.seen[0].second.contains("notes.txt"));
        QVERIFY(!answers.seen[0].second.contains(Msg_FailToLock));
    }

    void theDesktopIsProtectedOnlyWhenTheUserSaysSo() {
        // Both answers to the desktop question run in fresh Runs.
        for (const bool ok : {false, true}) {
            Run run;
            run.dir.write("Desktop/todo.txt", "x");
            Answers answers;
            answers.answer = ok;
            Window w(run, run.system.desktop);
            // An empty browse answer means a declined question leads nowhere.
            w.browseAnswer = "";
            w.Type("secret", "secret");
            w.form.btnLockClick();
            QCOMPARE(answers.seen.size(), 1);
            QCOMPARE(answers.seen[0].first, mkQuestion);
            QCOMPARE(answers.seen[0].second, Msg_IfProtectDesktopFolder);
            // Declining opens the browser once; agreeing protects the desktop with no browse.
            QCOMPARE(w.browsed, ok ? 0 : 1);
            QCOMPARE(IsProtected(run.platform, run.system.desktop), ok);
            QCOMPARE(w.succeeded, ok ? 1 : 0);
        }
    }

    void dropsTakeTheFirstLocalFolderOnly() {
        Run run;
        const QString first = run.Folder("first");
        const QString second = run.Folder("second");
        const QString file = run.dir.write("a file.txt", "x");
        const QString start = run.Folder("start");
        Answers answers;
        Window w(run, start);

        // The first of two folders is taken and the second ignored.
        Drop(&w.form, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
        QCOMPARE(g_LockedDirAdd, first);
        QCOMPARE(ShownFolder(w.form), first);
        QVERIFY(answers.seen.isEmpty());

        // When the first item is a file, the drop is refused and the target stays; the folder
        // after it is not taken.
        Drop(&w.form, {QUrl::fromLocalFile(file), QUrl::fromLocalFile(second)});
        // QTRY_COMPARE keeps the event loop running until the error dialog has been answered, for
        // up to five seconds by default.
        QTRY_COMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].first, mkError);
        // The message is a template whose %s is replaced by the dropped path.
        QCOMPARE(answers.seen[0].second,
                 QString(Msg_Encrypt_DragFolderFailToAdd).replace("%s", file));
        QCOMPARE(g_LockedDirAdd, first);

        // A non-file scheme and a file URL with a host are both refused, and each error names the
        // host.
        for (const QUrl& remote :
             {QUrl("http://127.0.0.1/folder"), QUrl("file://fileserver/share/folder")}) {
            answers.seen.clear();
            Drop(&w.form, {remote});
            QTRY_COMPARE(answers.seen.size(), 1);
            QCOMPARE(answers.seen[0].first, mkError);
            QVERIFY(answers.seen[0].second.contains(remote.host()));
            QCOMPARE(g_LockedDirAdd, first);
        }
    }

    void aFolderNameThatIsNotUtf8ArrivesByteForByte() {
        Run run;
        // A name with a byte that is not valid UTF-8 on its own.
        const QByteArray raw = QFile::encodeName(run.dir.path()) + "/caf\xe9";
        QCOMPARE(::mkdir(raw.constData(), 0700), 0);
        Answers answers;
        Window w(run);
        QUrl url;
        url.setScheme("file");
        // Percent-encoding everything except "/" carries the raw byte in the URL intact.
        url.setPath(QString::fromLatin1(raw.toPercentEncoding("/")), QUrl::TolerantMode);
        Drop(&w.form, {url});
        QVERIFY(answers.seen.isEmpty());
        // Turns the target back into file-system bytes; the folder is removed before the
        // comparison so a failed comparison does not leave it behind.
        const QByteArray got = EncodeFileName(g_LockedDirAdd);
        ::rmdir(raw.constData());
        QCOMPARE(got, raw);
    }

    void anEmptyTargetIsTheProgramsFolderOnlyForAnOrdinaryCopy_data() {
        QTest::addColumn<QString>("where"); // "ordinary", "system", "menu"
        QTest::newRow("copy in an ordinary folder") << "ordinary";
        QTest::newRow("installed by the system") << "system";
        QTest::newRow("the file-manager menu's copy") << "menu";
    }

    void anEmptyTargetIsTheProgramsFolderOnlyForAnOrdinaryCopy() {
        QFETCH(QString, where);
        Run run;
        // The folder the file-manager menu uses for its copy of the program.
        const QString menuDir = FolderMenuPaths(run.system.data).menuCopyDir;
        if (where == "system")
            run.context.programPath = "/usr/bin/quillvault";
        else if (where == "menu")
            run.context.programPath = run.dir.write(
                "data/" + QDir(run.system.data).relativeFilePath(menuDir) + "/quillvault",
                "program");
        // The folder an ordinary copy would protect when no target is set.
        const QString programFolder = QFileInfo(run.context.programPath).path();
        const QString picked = run.Folder("picked");
        Answers answers;
        // No target, so the program folder rule decides what happens.
        Window w(run);
        w.browseAnswer = picked;
        w.Type("secret", "secret");
        w.form.btnLockClick();
        // Only an ordinary copy protects its own folder without asking.
        if (where == "ordinary") {
            QCOMPARE(w.browsed, 0);
            QCOMPARE(g_LockedDirAdd, programFolder);
            QVERIFY(IsProtected(run.platform, programFolder));
            QCOMPARE(w.succeeded, 1);
        } else {
            // The browser opens instead and the chosen folder waits for Protect.
            QCOMPARE(w.browsed, 1);
            QCOMPARE(g_LockedDirAdd, picked);
            QCOMPARE(ShownFolder(w.form), picked);
            QVERIFY(!IsProtected(run.platform, picked));
            QVERIFY(!IsProtected(run.platform, programFolder));
            QCOMPARE(w.succeeded, 0);
            // The typed password is kept while the chosen folder waits for Protect.
            QCOMPARE(w.form.edtPwd->text(), QString("secret"));
        }
    }

    void theFolderLabelShortensALongPathInTheMiddle() {
        Run run;
        // Thirty folders make the path far wider than the label.
        QString longPath = "/home/someone";
        for (int i = 0; i < 30; ++i)
            longPath += QStringLiteral("/folder%1").arg(i);
        longPath += "/the last one";
        Window w(run, longPath);
        const QString shown = w.form.lblFolderAddr->text();
        QVERIFY(shown != longPath);
        QVERIFY(shown.startsWith("/home"));
        QVERIFY(shown.endsWith("the last one"));
        // The shortened text fits inside the label's width.
        QVERIFY(w.form.lblFolderAddr->fontMetrics().horizontalAdvance(shown) <=
                w.form.lblFolderAddr->width());
        QCOMPARE(w.form.lblFolderAddr->toolTip(), longPath);

        // A path that fits is shown as it is, and its hint is cleared.
        w.form.SetTarget("/srv/short");
        QCOMPARE(w.form.lblFolderAddr->text(), QString("/srv/short"));
        QVERIFY(w.form.lblFolderAddr->toolTip().isEmpty());
    }

    void theDefaultAddressLinks() {
        Run run;
        Window w(run, run.Folder("f"));
        // Expanding enables the address field and its links.
        w.form.Expand();
        QLineEdit* mail = w.form.edtSafeMail;
        // An invalid address turns both links off.
        mail->setText("nobody");
        QVERIFY(!w.form.lblSetAsDefaultMail->isEnabled());
        QVERIFY(!w.form.lblDontSave->isEnabled());
        // A valid address not yet saved enables "set as default"; the surrounding spaces are
        // trimmed when it is saved.
        mail->setText(" Me@Example.org ");
        QVERIFY(w.form.lblSetAsDefaultMail->isEnabled());
        QVERIFY(!w.form.lblDontSave->isEnabled());
        QTest::mouseClick(w.form.lblSetAsDefaultMail, Qt::LeftButton);
        QCOMPARE(run.config.SafeMail(), QString("Me@Example.org"));
        QVERIFY(!w.form.lblSetAsDefaultMail->isEnabled());
        QVERIFY(w.form.lblDontSave->isEnabled());

        // From the keyboard as well.
        w.form.lblDontSave->setFocus();
        // Space on the focused link works like a click.
        QTest::keyClick(w.form.lblDontSave, Qt::Key_Space);
        QVERIFY(run.config.SafeMail().isEmpty());
        QVERIFY(!w.form.lblDontSave->isEnabled());
        QVERIFY(w.form.lblSetAsDefaultMail->isEnabled());
        // A later start finds the setting as it was left.
        QVERIFY(TConfig(&run.ini, "quillvault", kToday).SafeMail().isEmpty());

        // When the saved address equals the field, "don't save" is enabled.
        run.config.SetSafeMail("me@example.org");
        mail->setText("me@example.org");
        QVERIFY(w.form.lblDontSave->isEnabled());
    }

    void aSettingsFileThatRefusesWritesIsToldAndChangesNothing() {
        // A first run, so the window asks the first-run question.
        Run run(true);
        run.config.SetSafeMail("old@example.org");
        // Set before the window, so every settings write from here on throws.
        run.ini.refuse = true;
        Answers answers;
        Window w(run, run.Folder("f"));
        // The first-run question still comes, once.
        QTRY_COMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].second, Msg_MFun_FirstTimeUseToHelp);
        w.form.Expand();
        w.form.edtSafeMail->setText("new@example.org");
        QTest::mouseClick(w.form.lblSetAsDefaultMail, Qt::LeftButton);
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].first, mkError);
        QCOMPARE(answers.seen[1].second, QString("The settings cannot be saved."));
        // Builds a new TConfig on each call, so it reads the file, not the run's copy in memory.
        const auto stored = [&run] { return TConfig(&run.ini, "quillvault", kToday).SafeMail(); };
        QCOMPARE(stored(), QString("old@example.org"));
        // The run goes on with the address it was given; forgetting it fails the same way.
        QCOMPARE(run.config.SafeMail(), QString("new@example.org"));
        QVERIFY(w.form.lblSetAsDefaultMail->isEnabled());
        QVERIFY(w.form.lblDontSave->isEnabled());
        QTest::mouseClick(w.form.lblDontSave, Qt::LeftButton);
        QCOMPARE(answers.seen.size(), 3);
        QCOMPARE(answers.seen[2].first, mkError);
        QCOMPARE(stored(), QString("old@example.org"));
        // Protecting needs no setting written.
        w.Type("secret", "secret");
        w.form.btnLockClick();
        QCOMPARE(w.succeeded, 1);
    }

    void enterRunsTheFlowOnlyFromTheRetypeFieldAndEscCloses() {
        Run run;
        Window w(run, run.Folder("f"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.Type("abc", "abd");
        // Return in the password field does not run the flow.
        QTest::keyClick(w.form.edtPwd, Qt::Key_Return);
        QVERIFY(BalloonText().isEmpty());
        QCOMPARE(w.form.edtPwd->text(), QString("abc"));
        // Return in the re-type field runs it, and the mismatch clears both fields.
        QTest::keyClick(w.form.edtRetype, Qt::Key_Return);
        QCOMPARE(BalloonText(), Msg_MFun_TwoDifferentPsw);
        QVERIFY(w.form.edtPwd->text().isEmpty());
        // Enter on the focused Protect button runs the flow too: the fields are cleared again.
        w.Type("abc", "abd");
        w.form.btnLock->setFocus();
        QTest::keyClick(w.form.btnLock, Qt::Key_Return);
        QVERIFY(w.form.edtPwd->text().isEmpty());
        w.Type("abc", "abc");
        // The keypad Enter key works as well.
        QTest::keyClick(w.form.edtRetype, Qt::Key_Enter);
        // QTRY_COMPARE lets the event loop run until the protect reports success.
        QTRY_COMPARE(w.succeeded, 1);

        // Escape closes the window from any field.
        QTest::keyClick(w.form.edtPwd, Qt::Key_Escape);
        QVERIFY(!w.form.isVisible());
    }

    void expandAndShrinkStepThroughTheirWidths() {
        Run run;
        Window w(run, run.Folder("f"));
        // Starting positions, to measure how far the labels move.
        const int settingsX = w.form.lblSettings->x();
        const int versionX = w.form.lblVersion->x();
        QList<int> widths;
        // Records the width at each resize of the form; it returns false so the form still handles
        // the event.
        struct Recorder : QObject {
            QList<int>* widths;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Resize)
                    widths->append(static_cast<QWidget*>(o)->width());
                return false;
            }
        } recorder;
        recorder.widths = &widths;
        w.form.installEventFilter(&recorder);

        // Clicking the expand button starts the step-by-step widening.
        QTest::mouseClick(w.form.imgbtnExpansion, Qt::LeftButton);
        QCOMPARE(w.form.width(), EncryptExpandedWidth);
        QVERIFY(!w.form.Collapsed());
        // More than ten resizes show the widening happens in steps.
        QVERIFY(widths.size() > 10);
        // Every width but the last is a multiple of 7; the last is the fixed expanded width, which
        // need not be.
        for (int i = 0; i + 1 < widths.size(); ++i)
            QCOMPARE(widths[i] % 7, 0);
        QVERIFY(w.form.edtPwdHint->isEnabled());
        QVERIFY(w.form.edtSafeMail->isEnabled());
        QCOMPARE(w.form.focusWidget(), w.form.edtPwdHint);
        // Both labels move right by 300 pixels when the form expands.
        QCOMPARE(w.form.lblSettings->x(), settingsX + 300);
        QCOMPARE(w.form.lblVersion->x(), versionX + 300);
        QVERIFY(w.form.imgbtnExpansion->isHidden());
        QVERIFY(!w.form.imgbtnShrink->isHidden());

        widths.clear();
        w.form.edtPwd->setText("typed");
        QTest::mouseClick(w.form.imgbtnShrink, Qt::LeftButton);
        QCOMPARE(w.form.width(), EncryptCollapsedWidth);
        for (int i = 0; i + 1 < widths.size(); ++i)
            QCOMPARE(widths[i] % 8, 0);
        QVERIFY(!w.form.edtPwdHint->isEnabled());
        QVERIFY(!w.form.edtSafeMail->isEnabled());
        QCOMPARE(w.form.lblSettings->x(), settingsX);
        // The password is there: the focus does not jump to it.
        QVERIFY(w.form.focusWidget() != w.form.edtPwd);
        w.form.Expand();
        w.form.edtPwd->clear();
        w.form.Shrink();
        // With the field empty, shrinking moves the focus to the password.
        QCOMPARE(w.form.focusWidget(), w.form.edtPwd);
        w.form.removeEventFilter(&recorder);
    }

    void tabFollowsTheOrderTheFieldsAreFilledIn() {
        Run run;
        Window w(run, run.Folder("f"));
        // The window must be active before key presses move the focus.
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        QCOMPARE(QApplication::focusWidget(), w.form.edtPwd);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.form.edtRetype);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.form.btnLock));
        // A closed panel's fields are passed over; an open one's come next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // While collapsed, the hint and address fields are skipped.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.form.imgbtnExpansion));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.form.btnSelect));
        w.form.Expand();
        // Expanding moves the focus to the hint field.
        QCOMPARE(QApplication::focusWidget(), w.form.edtPwdHint);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.form.edtSafeMail);
    }

    void theSettingsLinkOpensTheProtectVariant() {
        Run run;
        Window w(run, run.Folder("f"));
        QList<bool> fromUnprotect;
        // Runs for each settings window shown, records its mode and closes it.
        TWhenShown<TFrmSetting> settings([&](TFrmSetting* s) {
            fromUnprotect.append(s->FromUnprotect());
            s->close();
        });
        QTest::mouseClick(w.form.lblSettings, Qt::LeftButton);
        QTest::mouseClick(w.form.imgSettings, Qt::LeftButton);
        // Both the label and the image open settings in the protect mode.
        QCOMPARE(fromUnprotect, QList<bool>({false, false}));
        QVERIFY(w.form.isVisible());
    }

    void theSharedButtonsAreTheMainWindowsActions() {
        Run run;
        // An update object with a server address, so the server buttons are shown.
        TUpdateRegInfo info(ProgramSoftInfo(Lang_EN), run.system, QString("http://127.0.0.1:9"));
        run.context.sharedInfo = &info;
        QList<QUrl> opened;
        // Records the pages instead of opening them.
        run.main->OpenUrl = [&](const QUrl& url) {
            opened.append(url);
            return true;
        };
        Window w(run, run.Folder("f"));
        QVERIFY(!w.form.ImgHomePage->isHidden());
        QTest::mouseClick(w.form.ImgHomePage, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened[0].toString().contains("action=producthome"));
        QTest::mouseClick(w.form.imgLOGO, Qt::LeftButton);
        QCOMPARE(opened.size(), 2);
        // The logo opens the same page as the home button.
        QCOMPARE(opened[1], opened[0]);

        QVERIFY(!ShowsNewVersion(w.form.ImgUpdate));
        // A custom event telling the form that a new version was found.
        QEvent found{QEvent::Type(WM_NEWVERSIONFOUND)};
        QCoreApplication::sendEvent(&w.form, &found);
        QVERIFY(ShowsNewVersion(w.form.ImgUpdate));
        QVERIFY(!w.form.imgUpdateTip->isHidden());
        // A language change keeps the news in the button's hint.
        ChangeLanguage(Lang_FR);
        // After a language change the hint still says a new version exists.
        QCOMPARE(w.form.ImgUpdate->toolTip(), Txt_NewVersionFound);
        QVERIFY(w.form.btnLock->text() != "Protect");
        ChangeLanguage(Lang_EN);
        QCOMPARE(w.form.btnLock->text(), QString("Protect"));
        // info is destroyed before run, so the context must not keep a pointer to it.
        run.context.sharedInfo = nullptr;
    }

    void withoutAServerOnlyHelpIsOffered() {
        Run run;
        Window w(run, run.Folder("f"));
        QVERIFY(w.form.ImgUpdate->isHidden());
        QVERIFY(w.form.ImgHomePage->isHidden());
        QVERIFY(w.form.ImgLike->isHidden());
        QVERIFY(!w.form.ImgHelp->isHidden());
    }

    void theFirstRunAsksOnceAndOpensTheTutorial() {
        for (const bool withServer : {true, false}) {
            Run run(true);
            // An empty server string stands for no server.
            TUpdateRegInfo info(ProgramSoftInfo(Lang_EN), run.system,
                                withServer ? QString("http://127.0.0.1:9") : QString());
            QStringList opened;
            // Records the tutorial page instead of opening it.
            info.SetPageOpener([&](const QString& url) {
                opened.append(url);
                return true;
            });
            QList<QUrl> help;
            run.main->OpenUrl = [&](const QUrl& url) {
                help.append(url);
                return true;
            };
            run.context.sharedInfo = &info;
            Answers answers;
            {
                Window w(run, run.Folder("f"));
                // The first-run flag is turned off as soon as the window is built.
                QVERIFY(!run.config.FirstTimeUsed());
                QTRY_COMPARE(answers.seen.size(), 1);
                QCOMPARE(answers.seen[0].first, mkQuestion);
                QCOMPARE(answers.seen[0].second, Msg_MFun_FirstTimeUseToHelp);
                // With a server the tutorial comes from the update object; without one the main
                // window opens the local help.
                QCOMPARE(opened.size(), withServer ? 1 : 0);
                if (withServer)
                    QVERIFY(opened[0].contains("action=tutorial"));
                // Without a server the program's own help page answers the yes.
                QCOMPARE(help.size(), withServer ? 0 : 1);
                if (!withServer) {
                    QVERIFY(help[0].isLocalFile());
                    QVERIFY(help[0].toLocalFile().endsWith("/help.html"));
                }
            }
            // A later window of the same run asks no more.
            Window again(run, run.Folder("g"));
            // A 20 ms wait gives a question queued by the second window time to appear.
            QTest::qWait(20);
            QCOMPARE(answers.seen.size(), 1);
            // Cleared before info goes out of scope at the end of the loop body.
            run.context.sharedInfo = nullptr;
        }
    }

    void theWindowKeepsAnsweringWhileTheEngineWorks() {
        Run run;
        run.config.SetStrength(EM_Blowfish);
        const QString folder = run.dir.file("big");
        // An 8 MiB file (8 << 20 bytes), large enough to keep the engine busy.
        run.dir.write("big/data.bin", PatternBytes(8 << 20));
        Answers answers;
        Window w(run, folder);
        QElapsedTimer clock;
        qint64 last = -1, longest = 0;
        int ticks = 0;
        QTimer timer;
        // A 5 ms tick can only fire if the event loop runs while btnLockClick is working.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // longest is the widest gap between two ticks.
            if (last >= 0)
                longest = qMax(longest, clock.elapsed() - last);
            last = clock.elapsed();
            ++ticks;
        });
        w.Type("secret", "secret");
        clock.start();
        timer.start();
        w.form.btnLockClick();
        timer.stop();
        QCOMPARE(w.succeeded, 1);
        // More than two ticks show the event loop ran during the protect.
        QVERIFY(ticks > 2);
        qInfo("longest pause %lld ms over %lld ms", longest, clock.elapsed());
        // No pause in the event loop may reach 100 ms.
        QVERIFY(longest < 100);
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test.
QTEST_MAIN(EncryptTest)
#include "encrypt_test.moc"
