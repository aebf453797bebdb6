// Shows one sample window on each window base class and frame picture, grabs each as the user
// would see it (its shape cut out, any error balloon included) and writes PNG files.
//   qv_gui_screenshots <output folder> <EN|CH>

#include "app/gui/ErrorBalloon.h"
#include "app/gui/fChangePassword.h"
#include "app/gui/fLoginPsw.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fProgress.h"
#include "app/gui/obj_QVCommForm.h"
#include "settings/Obj_IniInfo.h"
#include "settings/Obj_TransLang.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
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
    "[FrmSampleSetting]",
    "lblTitleText=Settings",
    "grpOptionsText=Options",
    "chkCopyText=Place an unlocker copy in protected folders",
    "chkIconText=Show a special icon on protected folders",
    "chkMenuText=Add \"Protect\" to the file manager's menu",
    "lblLanguageText=Language:",
    "lblModeText=Default security level:",
    "cmbModeComb=Normal|High|Highest|",
    "btnOkText=OK",
    "btnCancelText=Cancel",
    "[End]",
    "[FrmSampleReprotect]",
    "lblTitleText=Folder open",
    "lblInfoText=This folder is open for now. Protect it again when you are done.",
    "btnReprotectText=Protect again",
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
const QStringList kChinese = {
    "[FrmSampleComm]",
    "lblTitleText=解锁文件夹",
    "lblDescrptText=请输入此文件夹的密码：",
    "edtPwdHint=您的密码",
    "btnOkText=确定",
    "btnCancelText=取消",
    "lblErrorText=请输入密码。",
    "[End]",
    "[FrmSampleSetting]",
    "lblTitleText=设置",
    "grpOptionsText=选项",
    "chkCopyText=在受保护的文件夹中放置解锁程序副本",
    "chkIconText=受保护的文件夹显示特殊图标",
    "chkMenuText=在文件管理器菜单中添加“保护”",
    "lblLanguageText=语言：",
    "lblModeText=默认安全级别：",
    "cmbModeComb=普通|高|最高|",
    "btnOkText=确定",
    "btnCancelText=取消",
    "[End]",
    "[FrmSampleReprotect]",
    "lblTitleText=文件夹已打开",
    "lblInfoText=此文件夹暂时处于打开状态。完成后请重新保护。",
    "btnReprotectText=重新保护",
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

std::unique_ptr<TTransLang> SampleTranslator() {
    return std::make_unique<TTransLang>("6.21", false, g_CurLanguage,
                                        g_CurLanguage == Lang_CH ? kChinese : kEnglish);
}

template <class T> T* Add(QWidget* parent, const char* name) {
    T* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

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

class SampleSettingForm : public TBmpSkinLangForm {
public:
    SampleSettingForm() : TBmpSkinLangForm("ImgSetting", nullptr, TSkinData::MainSkin()) {
        setObjectName("FrmSampleSetting");
        lblTitle = Add<QLabel>(this, "lblTitle");
        grpOptions = Add<QGroupBox>(this, "grpOptions");
        auto* box = new QVBoxLayout(grpOptions);
        box->setContentsMargins(14, 14, 14, 10);
        box->setSpacing(8);
        for (const char* name : {"chkCopy", "chkIcon", "chkMenu"}) {
            auto* check = Add<QCheckBox>(grpOptions, name);
            check->setChecked(QByteArray(name) != "chkMenu");
            box->addWidget(check);
        }
        lblMode = Add<QLabel>(this, "lblMode");
        cmbMode = Add<QComboBox>(this, "cmbMode");
        cmbMode->addItems({"", "", ""});
        cmbMode->setCurrentIndex(2);
        lblLanguage = Add<QLabel>(this, "lblLanguage");
        cmbLanguage = Add<QComboBox>(this, "cmbLanguage");
        for (int n = 0; n < LanguageCount; ++n)
            cmbLanguage->addItem(LanguageNameOf(n));
        cmbLanguage->setCurrentIndex(g_CurLanguage);
        btnOk = Add<QPushButton>(this, "btnOk");
        btnOk->setDefault(true);
        btnCancel = Add<QPushButton>(this, "btnCancel");
    }
    QLabel *lblTitle, *lblMode, *lblLanguage;
    QGroupBox* grpOptions;
    QComboBox *cmbMode, *cmbLanguage;
    QPushButton *btnOk, *btnCancel;

protected:
    std::unique_ptr<TTransLang> CreateTranslator() const override { return SampleTranslator(); }
    void AfterTranslate() override {
        SetTitleLabel(lblTitle);
        grpOptions->setGeometry(24, 92, 432, 120);
        lblMode->setGeometry(26, 226, 190, 28);
        cmbMode->setGeometry(220, 226, 236, 28);
        lblLanguage->setGeometry(26, 262, 190, 28);
        cmbLanguage->setGeometry(220, 262, 236, 28);
        PlaceFooterButtons({btnOk, btnCancel});
    }
};

class SampleReprotectForm : public TQVCommForm {
public:
    SampleReprotectForm() : TQVCommForm(nullptr, "ImgTemunprotect") {
        setObjectName("FrmSampleReprotect");
        lblTitle = Add<QLabel>(this, "lblTitle");
        lblInfo = Add<QLabel>(this, "lblInfo");
        lblInfo->setWordWrap(true);
        lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        btnReprotect = Add<QPushButton>(this, "btnReprotect");
        btnReprotect->setDefault(true);
    }
    QLabel *lblTitle, *lblInfo;
    QPushButton* btnReprotect;

protected:
    std::unique_ptr<TTransLang> CreateTranslator() const override { return SampleTranslator(); }
    void AfterTranslate() override {
        SetTitleLabel(lblTitle);
        lblInfo->setGeometry(28, 96, 314, 80);
        PlaceFooterButtons({btnReprotect});
    }
};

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
        mode->addItems({"", "", ""});
        mode->setCurrentIndex(1);
        grid->addWidget(mode, 2, 1, 1, 2);
        auto* bar = Add<QProgressBar>(this, "pbStrength");
        bar->setValue(64);
        grid->addWidget(bar, 3, 1, 1, 2);
        grid->setRowStretch(4, 1);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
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
QImage Compose(QWidget* window, QWidget* balloon) {
    const qreal ratio = window->devicePixelRatioF();
    const int margin = 28;
    QRect area(window->pos(), window->size());
    if (balloon)
        area |= QRect(balloon->pos(), balloon->size());
    area.adjust(-margin, -margin, margin, margin);
    QImage canvas(area.size() * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    QPainter p(&canvas);
    QLinearGradient backdrop(0, 0, 0, area.height());
    backdrop.setColorAt(0, QColor(0xD9, 0xDE, 0xE4));
    backdrop.setColorAt(1, QColor(0xC5, 0xCC, 0xD4));
    p.fillRect(QRect(QPoint(), area.size()), backdrop);
    for (QWidget* w : {window, balloon}) {
        if (!w)
            continue;
        const QPoint at = w->pos() - area.topLeft();
        p.save();
        if (!w->mask().isEmpty())
            p.setClipRegion(w->mask().translated(at));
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

void Settle() {
    for (int k = 0; k < 5; ++k)
        QApplication::processEvents();
}

} // namespace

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
    g_CurLanguage = code == "CH" ? Lang_CH : Lang_EN;

    bool ok = true;
    const auto shoot = [&](QWidget* window, const QString& name,
                           const std::function<QWidget*()>& withBalloon = nullptr) {
        window->show();
        Settle();
        ok &= Save(Compose(window, nullptr), folder, name, code, window->devicePixelRatioF());
        if (withBalloon) {
            QWidget* balloon = withBalloon();
            Settle();
            ok &= Save(Compose(window, balloon), folder, name + "-balloon", code,
                       window->devicePixelRatioF());
            HideErrorBalloon();
        }
        window->close();
        Settle();
    };

    SampleCommForm comm;
    shoot(&comm, "comm", [&] {
        comm.edtPwd->setFocus();
        ShowErrorBalloon(comm.edtPwd, comm.lblError->text(), 60000);
        return CurrentErrorBalloon();
    });
    SampleSettingForm setting;
    shoot(&setting, "setting");
    SampleReprotectForm reprotect;
    shoot(&reprotect, "reprotect");
    SampleSkinForm skin;
    shoot(&skin, "skin");

    // The login, change-password and message dialogs, with the language's own messages.
    TMyTransLang messages(QStringLiteral("6.21"), true, g_CurLanguage);
    QTemporaryDir settingsFolder;
    TIniInfo ini(*LinuxPlatform().files, settingsFolder.filePath(SettingsFileBaseName),
                 SettingsSection);
    TConfig config(&ini, QStringLiteral("quillvault"), DayNumber(QDate::currentDate()));
    config.SetLoginPassword(QStringLiteral("correct horse"));
    TFrmLoginPwd login(config);
    shoot(&login, "login");
    TFrmLoginPwd loginWrong(config);
    loginWrong.findChild<QLineEdit*>("edtPassword")->setText(QStringLiteral("guess"));
    loginWrong.findChild<QPushButton*>("btnOk")->click();
    shoot(&loginWrong, "login-wrong");
    TFrmChangePassword change;
    change.findChild<QLineEdit*>("edtNew")->setText(QStringLiteral("Correct horse 7"));
    change.findChild<QLineEdit*>("edtVerify")->setText(QStringLiteral("Corr"));
    shoot(&change, "change-password");
    TFrmMsgDialog information(mkInformation, Msg_LockSucceed);
    shoot(&information, "msg-information");
    TFrmMsgDialog question(mkQuestion, Msg_IfCancelLoginPwd);
    shoot(&question, "msg-question");
    QStringList failed{Msg_FailToLock};
    for (int n = 1; n <= 120; ++n)
        failed << QString("/home/ada/Documents/Tax 2024/receipts/scan-%1.pdf: Permission denied")
                      .arg(n, 4, 10, QLatin1Char('0'));
    TFrmMsgDialog failures(mkError, failed.join('\n'));
    shoot(&failures, "msg-failed-files");
    TFrmMsgDialog warning(mkWarning, QString("%1\n%2").arg(Msg_FailToLock, Msg_NotSupportNetLock));
    shoot(&warning, "msg-warning");
    // The progress window in the middle of a walk, on a name too long for its line.
    TFrmProgress progress;
    progress.Start(nullptr);
    progress.SetFileName(
        QStringLiteral("Scanned receipts for the household tax return 2024 - final copy.pdf"), 1);
    progress.SetFilePercent(62);
    progress.SetTotalPercent(38);
    shoot(&progress, "progress");
    progress.Finish(nullptr);
    return ok ? 0 : 1;
}
