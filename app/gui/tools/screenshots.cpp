// Shows every window of the program (and a sample window on the base classes that have none
// yet), grabs each as the user would see it (its shape cut out, any error balloon, list or hint
// included) and writes PNG files.
//   qv_gui_screenshots <output folder> <EN|CH>

#include "app/gui/AppContext.h"
#include "app/gui/ErrorBalloon.h"
#include "app/gui/SettingSearchPage.h"
#include "app/gui/fChangePassword.h"
#include "app/gui/fEncrypt.h"
#include "app/gui/fFolderWindow.h"
#include "app/gui/fIconPicker.h"
#include "app/gui/fLike.h"
#include "app/gui/fLoginPsw.h"
#include "app/gui/fMain.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fNotice.h"
#include "app/gui/fProgress.h"
#include "app/gui/fSetting.h"
#include "app/gui/fTempReprotect.h"
#include "app/gui/obj_QVCommForm.h"
#include "engine/Obj_ObjsImp.h"
#include "online/Obj_UpdateRegInfo.h"
#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/Obj_TransLang.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

using namespace qv;

namespace {

// Sample texts of our own, in the language files' form.
const QStringList kEnglish = {
    "[FrmSampleComm]",
    "lblTitleText=Unlock folder",
    "lblDescrptText=Enter the password of this folder:",
    "edtPwdHint=Your password",
    "btnOkText=OK",
    "btnCancelText=Cancel",
    "lblErrorText=Please enter a password.",
    "[End]",
    "[FrmSampleSkin]",
    "FrmSampleSkinText=Quillvault",
    "lblFolderText=Folder:",
    "btnBrowseText=Browse...",
    "lblPwdText=Password:",
    "lblModeText=Security level:",
    "cmbModeComb=Normal|High|Highest|",
    "btnLockText=Protect",
    "btnCloseText=Close",
    "[End]",
};
// The Chinese counterpart of kEnglish, with the same sections and keys in the same order.
const QStringList kChinese = {
    "[FrmSampleComm]",
    "lblTitleText=解锁文件夹",
    "lblDescrptText=请输入此文件夹的密码：",
    "edtPwdHint=您的密码",
    "btnOkText=确定",
    "btnCancelText=取消",
    "lblErrorText=请输入密码。",
    "[End]",
    "[FrmSampleSkin]",
    "FrmSampleSkinText=Quillvault",
    "lblFolderText=文件夹：",
    "btnBrowseText=浏览...",
    "lblPwdText=密码：",
    "lblModeText=安全级别：",
    "cmbModeComb=普通|高|最高|",
    "btnLockText=保护",
    "btnCloseText=关闭",
    "[End]",
};

// Chooses the sample texts by g_CurLanguage, which main sets before any sample form is built.
std::unique_ptr<TTransLang> SampleTranslator() {
    return std::make_unique<TTransLang>("6.21", false, g_CurLanguage,
                                        g_CurLanguage == Lang_CH ? kChinese : kEnglish);
}

// Creates a child of parent under the given object name; the sample texts are keyed by these
// names, as lblTitleText is for lblTitle.
template <class T> T* Add(QWidget* parent, const char* name) {
    T* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A sample on the frame-picture base: its name FrmSampleComm matches the sample texts' section,
// and its widgets are placed by hand after each translation.
class SampleCommForm : public TQVCommForm {
public:
    SampleCommForm() {
        setObjectName("FrmSampleComm");
        lblTitle = Add<QLabel>(this, "lblTitle");
        lblDescrpt = Add<QLabel>(this, "lblDescrpt");
        lblFolder = Add<QLabel>(this, "lblFolder");
        edtPwd = Add<QLineEdit>(this, "edtPwd");
        edtPwd->setEchoMode(QLineEdit::Password);
        btnOk = Add<QPushButton>(this, "btnOk");
        btnOk->setDefault(true);
        btnCancel = Add<QPushButton>(this, "btnCancel");
        lblError = Add<QLabel>(this, "lblError");
        lblError->hide();
        // A folder name read from disk, markup characters and all.
        SetPlainText(lblFolder, "/home/ada/Documents/Tax <2024> & receipts");
    }
    QLabel *lblTitle, *lblDescrpt, *lblFolder, *lblError;
    QLineEdit* edtPwd;
    QPushButton *btnOk, *btnCancel;

protected:
    std::unique_ptr<TTransLang> CreateTranslator() const override { return SampleTranslator(); }
    // Runs after the texts are applied, so SetTitleLabel takes the language's font and
    // PlaceFooterButtons sizes the buttons from their translated captions.
    void AfterTranslate() override {
        SetTitleLabel(lblTitle);
        lblDescrpt->setGeometry(30, 96, 420, 22);
        QPalette muted = lblFolder->palette();
        muted.setColor(QPalette::WindowText, QColor(0x55, 0x63, 0x73));
        lblFolder->setPalette(muted);
        lblFolder->setGeometry(30, 120, 420, 20);
        edtPwd->setGeometry(30, 150, 420, 30);
        PlaceFooterButtons({btnOk, btnCancel});
    }
};

// A sample on the skinned base without a frame picture, laid out by a grid instead of fixed
// positions.
class SampleSkinForm : public TCommSkinLangForm {
public:
    SampleSkinForm() {
        setObjectName("FrmSampleSkin");
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(20, 20, 20, 16);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(12);
        grid->addWidget(Add<QLabel>(this, "lblFolder"), 0, 0);
        auto* folder = Add<QLineEdit>(this, "edtFolder");
        folder->setText("/home/ada/Documents/Tax 2024");
        grid->addWidget(folder, 0, 1);
        grid->addWidget(Add<QPushButton>(this, "btnBrowse"), 0, 2);
        grid->addWidget(Add<QLabel>(this, "lblPwd"), 1, 0);
        auto* pwd = Add<QLineEdit>(this, "edtPwd");
        pwd->setEchoMode(QLineEdit::Password);
        pwd->setText("correct horse");
        grid->addWidget(pwd, 1, 1, 1, 2);
        grid->addWidget(Add<QLabel>(this, "lblMode"), 2, 0);
        auto* mode = Add<QComboBox>(this, "cmbMode");
        // Three blank entries, as many as the names in the sample texts' cmbModeComb line; the
        // second is selected.
        mode->addItems({"", "", ""});
        mode->setCurrentIndex(1);
        grid->addWidget(mode, 2, 1, 1, 2);
        auto* bar = Add<QProgressBar>(this, "pbStrength");
        bar->setValue(64);
        grid->addWidget(bar, 3, 1, 1, 2);
        // Row 4 takes the spare height, which pushes the button row to the bottom.
        grid->setRowStretch(4, 1);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        // The stretch pushes the two buttons to the right.
        buttons->addStretch();
        auto* lock = Add<QPushButton>(this, "btnLock");
        lock->setDefault(true);
        buttons->addWidget(lock);
        buttons->addWidget(Add<QPushButton>(this, "btnClose"));
        grid->addLayout(buttons, 5, 0, 1, 3);
        resize(500, 250);
    }

protected:
    std::unique_ptr<TTransLang> CreateTranslator() const override { return SampleTranslator(); }
};

// The window as it appears on a desktop: on a neutral backdrop, only its shape, and any balloon
// it shows at its place.
QImage Compose(QWidget* window, const QList<QWidget*>& extras) {
    // Everything is in screen coordinates: the area is the union of the window and its extras plus
    // a 28 pixel margin, and the canvas has that size in device pixels. A 480 by 286 window at
    // (100, 100) alone gives an area from (72, 72), 536 by 342, and at ratio 2 a canvas of 1072 by
    // 684.
    const qreal ratio = window->devicePixelRatioF();
    const int margin = 28;
    QRect area(window->pos(), window->size());
    for (QWidget* extra : extras) {
        // A missing extra is skipped here and again when drawing.
        if (extra)
            area |= QRect(extra->pos(), extra->size());
    }
    area.adjust(-margin, -margin, margin, margin);
    QImage canvas(area.size() * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    QPainter p(&canvas);
    QLinearGradient backdrop(0, 0, 0, area.height());
    backdrop.setColorAt(0, QColor(0xD9, 0xDE, 0xE4));
    backdrop.setColorAt(1, QColor(0xC5, 0xCC, 0xD4));
    p.fillRect(QRect(QPoint(), area.size()), backdrop);
    QList<QWidget*> all{window};
    all += extras;
    for (QWidget* w : all) {
        if (!w)
            continue;
        const QPoint at = w->pos() - area.topLeft();
        p.save();
        // Only a shaped window is clipped, so its see-through outline shows the backdrop; a widget
        // without a mask is drawn whole.
        if (!w->mask().isEmpty())
            p.setClipRegion(w->mask().translated(at));
        // Each widget is drawn at its offset from the area's corner, so a balloon keeps its place
        // beside the window.
        p.drawPixmap(at, w->grab());
        p.restore();
    }
    p.end();
    return canvas;
}

bool Save(const QImage& image, const QString& folder, const QString& name, const QString& code,
          qreal ratio) {
    const QString file = QDir(folder).filePath(
        QString("%1-%2@%3x.png").arg(name, code.toLower()).arg(qRound(ratio)));
    if (!image.save(file)) {
        QTextStream(stderr) << "cannot write " << file << "\n";
        return false;
    }
    QTextStream(stdout) << file << "\n";
    return true;
}

// Several passes of the event loop, so the layout, polish and paint events posted by a show or a
// click are handled before grabbing.
void Settle() {
    for (int k = 0; k < 5; ++k)
        QApplication::processEvents();
}

} // namespace

// Builds each window in turn, shoots it and leaves it closed but alive until the end; the exit
// code is 0 when every picture was written, 1 when any failed or the level hint did not show, and
// 2 for bad arguments.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[2] != "EN" && args[2] != "CH")) {
        QTextStream(stderr) << "usage: qv_gui_screenshots <output folder> <EN|CH>\n";
        return 2;
    }
    const QString folder = args[1];
    const QString code = args[2];
    QDir().mkpath(folder);
    // Set before any form or translator is built, since SampleTranslator and the message
    // translator read it.
    g_CurLanguage = code == "CH" ? Lang_CH : Lang_EN;

    bool ok = true;
    // Shows the window and saves it. When withBalloon is given, it lets the window raise a
    // balloon, saves a second picture with -balloon added to the name and hides the balloon. The
    // window is closed last.
    const auto shoot = [&](QWidget* window, const QString& name,
                           const std::function<QWidget*()>& withBalloon = nullptr) {
        window->show();
        Settle();
        ok &= Save(Compose(window, {}), folder, name, code, window->devicePixelRatioF());
        if (withBalloon) {
            QWidget* balloon = withBalloon();
            Settle();
            ok &= Save(Compose(window, {balloon}), folder, name + "-balloon", code,
                       window->devicePixelRatioF());
            HideErrorBalloon();
        }
        window->close();
        Settle();
    };

    SampleCommForm comm;
    // The balloon carries the error label's translated text, which stays hidden on the form
    // itself, under the password field.
    shoot(&comm, "comm", [&] {
        comm.edtPwd->setFocus();
        ShowErrorBalloon(comm.edtPwd, comm.lblError->text(), 60000);
        return CurrentErrorBalloon();
    });
    SampleSkinForm skin;
    shoot(&skin, "skin");

    // The login, change-password and message dialogs, with the language's own messages.
    TMyTransLang messages(QStringLiteral("6.21"), true, g_CurLanguage);
    // The settings file lives in a temporary folder that is removed when it goes out of scope.
    QTemporaryDir settingsFolder;
    TIniInfo ini(*LinuxPlatform().files, settingsFolder.filePath(SettingsFileBaseName),
                 SettingsSection);
    TConfig config(&ini, QStringLiteral("quillvault"), DayNumber(QDate::currentDate()));
    // With a login password stored, the guess typed below does not match it.
    config.SetLoginPassword(QStringLiteral("correct horse"));
    TFrmLoginPwd login(config);
    shoot(&login, "login");
    TFrmLoginPwd loginWrong(config);
    loginWrong.findChild<QLineEdit*>("edtPassword")->setText(QStringLiteral("guess"));
    // This window is shot after OK is pressed with the wrong guess.
    loginWrong.findChild<QPushButton*>("btnOk")->click();
    shoot(&loginWrong, "login-wrong");
    TFrmChangePassword change;
    change.findChild<QLineEdit*>("edtNew")->setText(QStringLiteral("Correct horse 7"));
    // The verify field holds only the start of the new password, so the two fields differ.
    change.findChild<QLineEdit*>("edtVerify")->setText(QStringLiteral("Corr"));
    shoot(&change, "change-password");
    TFrmMsgDialog information(mkInformation, Msg_LockSucceed);
    shoot(&information, "msg-information");
    TFrmMsgDialog question(mkQuestion, Msg_IfCancelLoginPwd);
    shoot(&question, "msg-question");
    QStringList failed{Msg_FailToLock};
    // 120 failing paths make a message far longer than the dialog; arg(n, 4, 10, '0') pads n to
    // four digits, so 7 gives scan-0007.pdf.
    for (int n = 1; n <= 120; ++n)
        failed << QString("/home/ada/Documents/Tax 2024/receipts/scan-%1.pdf: Permission denied")
                      .arg(n, 4, 10, QLatin1Char('0'));
    TFrmMsgDialog failures(mkError, failed.join('\n'));
    shoot(&failures, "msg-failed-files");
    TFrmMsgDialog warning(mkWarning, QString("%1\n%2").arg(Msg_FailToLock, Msg_NotSupportNetLock));
    shoot(&warning, "msg-warning");
    // The progress window in the middle of a walk, on a name too long for its line.
    TFrmProgress progress;
    // Start and Finish bracket the shot; the file stands at 62 percent and the whole walk at 38.
    progress.Start(nullptr);
    progress.SetFileName(
        QStringLiteral("Scanned receipts for the household tax return 2024 - final copy.pdf"), 1);
    progress.SetFilePercent(62);
    progress.SetTotalPercent(38);
    shoot(&progress, "progress");
    progress.Finish(nullptr);

    // The re-protect window of a folder opened for now, and the folder window of a virtual
    // drive over a few sample files.
    TFrmTempReprotect reprotectWindow(QStringLiteral("/home/ada/Documents/Tax 2024"), config);
    shoot(&reprotectWindow, "temp-reprotect");
    // The drive is a folder Z in a temporary folder, holding two subfolders and three 2048 byte
    // files, five entries in all.
    QTemporaryDir drives;
    const QString drive = drives.filePath(QStringLiteral("Z"));
    QDir().mkpath(drive + QStringLiteral("/Receipts"));
    QDir().mkpath(drive + QStringLiteral("/Letters"));
    for (const QString& name : {QStringLiteral("Budget 2024.ods"), QStringLiteral("notes.txt"),
                                QStringLiteral("scan-0001.pdf")}) {
        QFile file(drive + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(2048, 'x'));
    }
    TFrmFolderWindow folderWindow(drive, *LinuxPlatform().files, [](const QUrl&) { return true; });
    folderWindow.resize(640, 420);
    folderWindow.show();
    // The file view fills in from a thread of its own.
    for (int k = 0; k < 40 && folderWindow.Model()->rowCount(folderWindow.tvFiles->rootIndex()) < 5;
         ++k) {
        QThread::msleep(25);
        Settle();
    }
    shoot(&folderWindow, "folder-window");

    // The settings window: its General tab from the protect window, with the level list open
    // and its hint, the variant of the unprotect window, the Search tab after a search, and
    // the folder-icon picker.
    config.SetRightMenuLock(true);
    config.SetRightMenuText(QStringLiteral("Protect with Quillvault"));
    config.SetLanguage(g_CurLanguage);
    TFrmSetting settings(config, LinuxPlatform());
    shoot(&settings, "setting-general");
    // Shown again after shoot closed it, so the level list can be opened over it.
    settings.show();
    Settle();
    settings.ComboStrength->showPopup();
    Settle();
    // Without a window manager the list may close again as it opens: it is opened until it
    // stays up and shows the hint of the last level.
    for (int k = 0; k < 200 && !settings.LevelHint(); ++k) {
        if (!settings.ComboStrength->view()->isVisible())
            settings.ComboStrength->showPopup();
        settings.ComboStrength->view()->setCurrentIndex(
            settings.ComboStrength->model()->index(2, 0));
        QThread::msleep(10);
        Settle();
    }
    // The list's own window and the hint are composed with the settings window; without the hint
    // the run fails.
    if (QLabel* hint = settings.LevelHint()) {
        QWidget* list = settings.ComboStrength->view()->window();
        ok &= Save(Compose(&settings, {list, hint}), folder, "setting-level-hint", code,
                   settings.devicePixelRatioF());
    } else {
        QTextStream(stderr) << "the level hint did not show\n";
        ok = false;
    }
    settings.ComboStrength->hidePopup();
    // Page 1 is the Search tab; its list is filled by hand as a search would leave it.
    settings.SelectPage(1);
    TSettingSearchPage* search = settings.SearchPage();
    search->lblSearching->setText(Msg_Search_Completely);
    search->lblSearching->show();
    search->lblSearchedDir->show();
    for (const auto& [name, path] :
         {std::pair{QStringLiteral("Tax 2024"), QStringLiteral("/home/ada/Documents/Tax 2024")},
          std::pair{QStringLiteral("Letters"), QStringLiteral("/home/ada/Letters")},
          std::pair{QStringLiteral("Photos"),
                    QStringLiteral("/home/ada/Pictures/Family/Photos")}}) {
        // Each row is parented to the list, which owns it.
        auto* row = new QTreeWidgetItem(search->lvProtectedList);
        row->setText(0, name);
        row->setText(1, path);
    }
    shoot(&settings, "setting-search");
    // The third argument selects the variant opened from the unprotect window.
    TFrmSetting fromUnprotect(config, LinuxPlatform(), 2);
    shoot(&fromUnprotect, "setting-unprotect");
    TFrmIconPicker picker(QStringLiteral("folder-locked"));
    shoot(&picker, "icon-picker");

    // The main windows, with an information server named so that their server buttons show
    // (nothing is sent unless a button is pressed), and the share and notice windows.
    config.SetFirstTimeUsed(false);
    TObjsImp engine(LinuxPlatform());
    TUpdateRegInfo service(ProgramSoftInfo(g_CurLanguage), *LinuxPlatform().system,
                           QStringLiteral("http://127.0.0.1:9"));
    TAppContext context;
    context.platform = &LinuxPlatform();
    context.config = &config;
    context.engine = &engine;
    context.sharedInfo = &service;
    context.ownInfo = &service;
    context.programPath = LinuxPlatform().system->programPath();
    TFrmQVMain unprotect(context);
    // A lock record carrying only a password hint, in the chosen language, for the unprotect
    // window.
    TLockInfo record;
    record.PswHint = code == "CH" ? QStringLiteral("我们第一只猫的名字")
                                  : QStringLiteral("The name of our first cat");
    unprotect.SetLockInfo(record);
    shoot(&unprotect, "unprotect");
    g_LockedDirAdd = QStringLiteral("/home/ada/Documents/Tax 2024");
    TFrmEncrypt protect(context, unprotect);
    shoot(&protect, "protect");
    TFrmLike share(service);
    shoot(&share, "share");
    TFrmNotice notice;
    // The fetcher ignores the address it is given and returns a fixed page in the chosen language.
    notice.SetFetcher([&code](const QString&) {
        return code == "CH"
                   ? QStringLiteral(
                         "<h2>Quillvault 6.3 即将发布</h2><p>新版本更快地保护大文件夹。</p>")
                   : QStringLiteral("<h2>Quillvault 6.3 is coming</h2><p>The new version "
                                    "protects large folders faster.</p>");
    });
    notice.resize(520, 320);
    notice.Navigate(QStringLiteral("http://127.0.0.1:9/notice"));
    shoot(&notice, "notice");
    return ok ? 0 : 1;
}
