/*
 * The settings window, with a General and a Search page in a stacked widget switched by two header
 * tabs. The constructor copies every stored value from the TConfig into the controls and keeps
 * private copies of the icon choice and folder icon name. AfterTranslate refills the translated
 * lists, keeping their selections, and lays out every control. OK first runs the menu program when
 * the menu state has changed, then writes each setting back, then sets the modal result and
 * applies the chosen language. Closing is refused while OK is applying and put off while a search
 * runs; a floating hint describes the level highlighted in the strength list.
 */
#include "app/gui/fSetting.h"

#include "app/gui/Artwork.h"
#include "app/gui/SettingSearchPage.h"
#include "app/gui/fChangePassword.h"
#include "app/gui/fIconPicker.h"
#include "app/gui/fMsgDialog.h"
#include "crypto/Obj_Encryption.h"
#include "engine/UnprotectModes.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

namespace qv {

namespace {

// Page indices follow the order in which the constructor adds the pages to pcSetting: General
// first, then Search.
constexpr int kPageGeneral = 0;
constexpr int kPageSearch = 1;
constexpr int kWindowWidth = 520;
constexpr int kWindowHeight = 420;
// Layout of the General page: left margin, height of one row, and the step from one row's top to
// the next. The two icon rows use a step 4 pixels shorter.
constexpr int kLeft = 28;
constexpr int kRowHeight = 28;
constexpr int kRowStep = 34;
// The designed indent of the list's texts, which leaves room for the level's sign.
const QString kItemIndent = QStringLiteral("      ");

// A tab of the window's header band: the page shown is the one whose tab looks like part of
// the body, with a black caption; the others carry white captions on the band.
class TTabButton : public QAbstractButton {
public:
    // Checkable and auto-exclusive, so checking one of the two sibling tabs unchecks the other
    // without a button group.
    explicit TTabButton(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // At least 90 pixels wide, or the caption plus 32 pixels of padding; a 70-pixel caption gives
    // 102. The height is always 30.
    QSize sizeHint() const override {
        return {qMax(90, fontMetrics().horizontalAdvance(text()) + 32), 30};
    }

protected:
    // The box reaches 4 pixels below the widget, so the clipped rounded bottom corners vanish and
    // the checked tab runs straight into the body under it. The half-pixel insets keep the
    // antialiased edges sharp.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 4);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(FrameColours::Body);
            p.drawRoundedRect(box, 6, 6);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 36));
            p.drawRoundedRect(box, 6, 6);
        }
        p.setPen(isChecked() ? QColor(Qt::black) : QColor(Qt::white));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
        // The dotted focus rectangle takes the caption's colour so it shows on either background.
        if (hasFocus()) {
            QPen pen(isChecked() ? QColor(Qt::black) : QColor(Qt::white), 1, Qt::DotLine);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5));
        }
    }
    // The paint depends on underMouse, so entering and leaving must both repaint.
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }
};

// The sign of a security level: a shield with one bar per level.
QIcon LevelIcon(int level) {
    // Drawn at 1x and 2x into the same icon, so a high-density screen picks the sharper pixmap.
    // The loop draws bars 0 to level, each 3 pixels above the last: level 0 has one bar at y 10.5,
    // and level 2 has bars at 10.5, 7.5 and 4.5. Only EM_Blowfish gets the accent fill with white
    // bars.
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0}) {
        constexpr int size = 16;
        QImage image(QSize(qRound(size * dpr), qRound(size * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shield;
        shield.moveTo(8, 1);
        shield.lineTo(14.5, 3.5);
        shield.cubicTo(14.5, 10, 11.5, 13.5, 8, 15);
        shield.cubicTo(4.5, 13.5, 1.5, 10, 1.5, 3.5);
        shield.closeSubpath();
        p.setPen(QPen(FrameColours::Header, 1));
        p.setBrush(level == EM_Blowfish ? FrameColours::Accent : QColor(0xDD, 0xE5, 0xEE));
        p.drawPath(shield);
        p.setPen(Qt::NoPen);
        p.setBrush(level == EM_Blowfish ? QColor(Qt::white) : FrameColours::Header);
        for (int bar = 0; bar <= level; ++bar)
            p.drawRect(QRectF(5, 10.5 - bar * 3, 6, 1.8));
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// Any level other than EM_Scramble or EM_Blowfish, out-of-range values included, gets the normal
// description.
QString LevelDescription(int level) {
    switch (level) {
    case EM_Scramble:
        return Msg_Setting_ModeHigh;
    case EM_Blowfish:
        return Msg_Setting_ModeHighest;
    default:
        return Msg_Setting_ModeNormal;
    }
}

// Return or keypad Enter with no modifier besides the keypad flag; Shift+Enter or Ctrl+Enter does
// not count.
bool IsEnter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & ~Qt::KeypadModifier);
}

} // namespace

// The arguments for the program's own menu-entry run. Spaces in the text are carried as "##":
// enabling with "Lock it" gives RightClickMenu, 1, Lock##it.
QStringList MenuEntryArguments(bool enable, const QString& text) {
    QString carried = text;
    carried.replace(QLatin1Char(' '), QLatin1String("##"));
    return {QStringLiteral("RightClickMenu"), enable ? QStringLiteral("1") : QStringLiteral("0"),
            carried};
}

// The message object is built only for what its construction does and is dropped at once; the
// language must be set before it is built, and it must be built before the open forms are
// translated.
void ChangeLanguage(TLanguage language) {
    g_CurLanguage = language;
    // Messages first: windows take some of their texts from them when they are translated.
    TMyTransLang messages(QString::fromLatin1(kProgramVersion), true, language);
    TCommLangForm::TranslateOpenForms();
}

// Emitted after the base call, so listeners see the list already open and can read its current
// row.
void TLevelCombo::showPopup() {
    QComboBox::showPopup();
    emit PopupShown();
}

// Emitted after the list has closed.
void TLevelCombo::hidePopup() {
    QComboBox::hidePopup();
    emit PopupHidden();
}

// Opened from the settings: the strength combo is usable and starts at the stored strength.
TFrmSetting::TFrmSetting(TConfig& config, const Platform& platform, QWidget* owner)
    : TFrmSetting(config, platform, false, config.Strength(), owner) {}

// Opened from an unprotect: recordedLevel is only shown, and OK leaves the stored strength as it
// is.
TFrmSetting::TFrmSetting(TConfig& config, const Platform& platform, int recordedLevel,
                         QWidget* owner)
    : TFrmSetting(config, platform, true, recordedLevel, owner) {}

// The level is clamped to EM_Hide..EM_Blowfish so it is always a valid index of the strength list.
TFrmSetting::TFrmSetting(TConfig& config, const Platform& platform, bool fromUnprotect, int level,
                         QWidget* owner)
    : TBmpSkinLangForm(QStringLiteral("ImgSetting"), owner), m_config(config), m_platform(platform),
      m_modal(this), m_fromUnprotect(fromUnprotect), m_level(qBound(0, level, int(EM_Blowfish))) {
    setObjectName(QStringLiteral("FrmSetting"));
    setWindowTitle(ApplicationTitle());
    resize(kWindowWidth, kWindowHeight);
    // The default runs the program's own executable; the member can be replaced, and OK calls
    // whatever it holds.
    RunMenuCommand = [this](const QStringList& arguments) { return RunMenuProgram(arguments); };

    // Names the widget and returns the same pointer with its type kept, so it wraps each new.
    const auto add = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    lblTitle = add(new QLabel(this), "lblTitle");
    tsGeneral = add(new TTabButton(this), "tsGeneral");
    tsSearch = add(new TTabButton(this), "tsSearch");
    pcSetting = add(new QStackedWidget(this), "pcSetting");
    m_generalPage = add(new QWidget(pcSetting), "pgGeneral");
    QWidget* g = m_generalPage;
    lblStrength = add(new QLabel(g), "lblStrength");
    ComboStrength = add(new TLevelCombo(g), "ComboStrength");
    ComboStrength->setIconSize(QSize(16, 16));
    lblStrength->setBuddy(ComboStrength);
    chkShowLockSign = add(new QCheckBox(g), "chkShowLockSign");
    rbSelectRecIcon = add(new QRadioButton(g), "rbSelectRecIcon");
    rbSelectwindowsIcon = add(new QRadioButton(g), "rbSelectwindowsIcon");
    lblLinuxFolderIcon = add(new QLabel(g), "lblLinuxFolderIcon");
    imgLinuxFolderIcon = add(new QLabel(g), "imgLinuxFolderIcon");
    btnChooseIcon = add(new QPushButton(g), "btnChooseIcon");
    lblLinuxFolderIcon->setBuddy(btnChooseIcon);
    chkCopyItseltToTarget = add(new QCheckBox(g), "chkCopyItseltToTarget");
    chkRightMenu = add(new QCheckBox(g), "chkRightMenu");
    lblRMenuText = add(new QLabel(g), "lblRMenuText");
    edtRightMenu = add(new QLineEdit(g), "edtRightMenu");
    lblRMenuText->setBuddy(edtRightMenu);
    chkLoginPwd = add(new QCheckBox(g), "chkLoginPwd");
    btnChangeLoginPwd = add(new QPushButton(g), "btnChangeLoginPwd");
    lblLanguage = add(new QLabel(g), "lblLanguage");
    cbbLanguage = add(new QComboBox(g), "cbbLanguage");
    lblLanguage->setBuddy(cbbLanguage);
    lblAutoClose = add(new QLabel(g), "lblAutoClose");
    cbbAutoClose = add(new QComboBox(g), "cbbAutoClose");
    lblAutoClose->setBuddy(cbbAutoClose);
    pcSetting->addWidget(m_generalPage);
    // The search page is built from the platform's file and volume services and becomes the
    // stack's second page.
    m_searchPage = new TSettingSearchPage(*platform.files, *platform.volumes, pcSetting);
    m_searchPage->setObjectName(QStringLiteral("pgSearch"));
    pcSetting->addWidget(m_searchPage);
    btnOK = add(new QPushButton(this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = add(new QPushButton(this), "btnCancel");

    // Creation, in the order the window has always set itself up.
    SelectPage(kPageGeneral);
    // Items carry kItemIndent like the level list; a stored language out of range selects the
    // first or last entry.
    for (int language = 0; language < LanguageCount; ++language)
        cbbLanguage->addItem(kItemIndent + LanguageNameOf(language));
    cbbLanguage->setCurrentIndex(qBound(0, int(config.Language()), LanguageCount - 1));
    // FillLevels runs on an empty combo, whose current index is -1, so it selects m_level; the
    // next line selects it again explicitly.
    FillLevels();
    ComboStrength->setCurrentIndex(m_level);
    // A file name other than the Windows library is the program's own file.
    m_windowsIcons = config.IconAdd() == QLatin1String(Shell32IconFile);
    // The stored index is kept as is, for either icon source.
    m_iconIndex = config.IconIndex();
    (m_windowsIcons ? rbSelectwindowsIcon : rbSelectRecIcon)->setChecked(true);
    m_folderIconName = config.FolderIconName();
    ShowFolderIcon();
    chkShowLockSign->setChecked(config.ShowLockSign());
    chkCopyItseltToTarget->setChecked(config.CopyItseltToTarget());
    edtRightMenu->setText(config.RightMenuText());
    chkRightMenu->setChecked(config.RightMenuLock());
    // setChecked does not emit clicked, so the handler is called directly to enable or disable the
    // text box to match.
    chkRightMenuClick();
    // Taken after both menu controls are loaded; OK runs the menu program only when the state then
    // differs from this snapshot.
    m_menuStateAtOpening = MenuState();
    chkLoginPwd->setChecked(config.HasLoginPassword());
    btnChangeLoginPwd->setEnabled(config.HasLoginPassword());
    // The user's preference, not the open folder's: it can be changed from either window.
    FillAutoClose(config.AutoCloseIdleMinutes());

    // Opened from an unprotect, the protection-only settings are locked; the menu entry, language,
    // auto-close and Search page stay usable.
    if (m_fromUnprotect) {
        ComboStrength->setEnabled(false);
        lblStrength->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 chkLoginPwd, btnChangeLoginPwd, chkCopyItseltToTarget, chkShowLockSign,
                 rbSelectRecIcon, rbSelectwindowsIcon, lblLinuxFolderIcon, btnChooseIcon})
            w->setEnabled(false);
    }

    // One focus chain through both pages, ending at OK and Cancel.
    setTabOrder(tsGeneral, tsSearch);
    setTabOrder(tsSearch, ComboStrength);
    setTabOrder(ComboStrength, chkShowLockSign);
    setTabOrder(chkShowLockSign, rbSelectRecIcon);
    setTabOrder(rbSelectRecIcon, rbSelectwindowsIcon);
    setTabOrder(rbSelectwindowsIcon, btnChooseIcon);
    setTabOrder(btnChooseIcon, chkCopyItseltToTarget);
    setTabOrder(chkCopyItseltToTarget, chkRightMenu);
    setTabOrder(chkRightMenu, edtRightMenu);
    setTabOrder(edtRightMenu, chkLoginPwd);
    setTabOrder(chkLoginPwd, btnChangeLoginPwd);
    setTabOrder(btnChangeLoginPwd, cbbLanguage);
    setTabOrder(cbbLanguage, cbbAutoClose);
    // Hidden controls take no focus, so the Search tab's controls follow on from the same chain.
    setTabOrder(cbbAutoClose, m_searchPage->cbbDriveList);
    setTabOrder(m_searchPage->cbbDriveList, m_searchPage->btnSearch);
    setTabOrder(m_searchPage->btnSearch, m_searchPage->lvProtectedList);
    setTabOrder(m_searchPage->lvProtectedList, btnOK);
    setTabOrder(btnOK, btnCancel);

    connect(tsGeneral, &QAbstractButton::clicked, this, [this] { SelectPage(kPageGeneral); });
    connect(tsSearch, &QAbstractButton::clicked, this, [this] { SelectPage(kPageSearch); });
    connect(chkRightMenu, &QCheckBox::clicked, this, &TFrmSetting::chkRightMenuClick);
    connect(rbSelectRecIcon, &QRadioButton::clicked, this, &TFrmSetting::rbSelectRecIconClick);
    connect(rbSelectwindowsIcon, &QRadioButton::clicked, this,
            &TFrmSetting::rbSelectwindowsIconClick);
    connect(btnChooseIcon, &QPushButton::clicked, this, &TFrmSetting::btnChooseIconClick);
    connect(chkCopyItseltToTarget, &QCheckBox::clicked, this,
            &TFrmSetting::chkCopyItseltToTargetClick);
    connect(chkLoginPwd, &QCheckBox::clicked, this, &TFrmSetting::chkLoginPwdClick);
    connect(btnChangeLoginPwd, &QPushButton::clicked, this, &TFrmSetting::btnChangeLoginPwdClick);
    connect(btnOK, &QPushButton::clicked, this, &TFrmSetting::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmSetting::btnCancelClick);
    // On opening, the hint shows the row the list's view starts on.
    connect(ComboStrength, &TLevelCombo::PopupShown, this,
            [this] { ShowLevelHint(ComboStrength->view()->currentIndex().row()); });
    connect(ComboStrength, &TLevelCombo::PopupHidden, this, &TFrmSetting::HideLevelHint);
    // highlighted is also emitted while the list is closed, so the hint follows only the open
    // list.
    connect(ComboStrength, &QComboBox::highlighted, this, [this](int index) {
        if (ComboStrength->view()->isVisible())
            ShowLevelHint(index);
    });
    // The list also closes without hidePopup, when the window loses the screen.
    ComboStrength->view()->window()->installEventFilter(this);
    connect(m_searchPage, &TSettingSearchPage::SearchFinished, this, &TFrmSetting::SearchFinished);
}

// m_levelHint is a child of this window; it is deleted here and nulled, so nothing that runs later
// in the teardown finds a dangling pointer.
TFrmSetting::~TFrmSetting() {
    // The controls outlive this part of the window and hide as they go: none may call back.
    ComboStrength->disconnect(this);
    ComboStrength->view()->window()->removeEventFilter(this);
    m_searchPage->disconnect(this);
    delete m_levelHint;
    m_levelHint = nullptr;
}

int TFrmSetting::CurrentPage() const {
    return pcSetting->currentIndex();
}

// Any page value other than kPageSearch becomes kPageGeneral, so the stack never gets an index it
// lacks.
void TFrmSetting::SelectPage(int page) {
    page = page == kPageSearch ? kPageSearch : kPageGeneral;
    pcSetting->setCurrentIndex(page);
    (page == kPageSearch ? tsSearch : tsGeneral)->setChecked(true);
    UpdateTabCaptions();
}

// Each tab's caption colour depends on its checked state, so both tabs repaint whenever the page
// changes.
void TFrmSetting::UpdateTabCaptions() {
    tsGeneral->update();
    tsSearch->update();
}

// Null before the hint is first made and whenever it is hidden.
QLabel* TFrmSetting::LevelHint() const {
    return m_levelHint && m_levelHint->isVisible() ? m_levelHint : nullptr;
}

// "1" or "0" for the check box, then the text: checked with "Lock" gives "1Lock". Any change to
// either part makes it differ from the opening snapshot.
QString TFrmSetting::MenuState() const {
    return (chkRightMenu->isChecked() ? QStringLiteral("1") : QStringLiteral("0")) +
           edtRightMenu->text();
}

// Clearing resets the current index to -1, so the selection is read first and restored; on an
// empty combo m_level is selected instead.
void TFrmSetting::FillLevels() {
    const int current = ComboStrength->currentIndex();
    ComboStrength->clear();
    const QString texts[] = {Combo_Item_ModeNormal, Combo_Item_ModeHigh, Combo_Item_ModeHighest};
    for (int level = EM_Hide; level <= EM_Blowfish; ++level)
        ComboStrength->addItem(LevelIcon(level), kItemIndent + texts[level]);
    ComboStrength->setCurrentIndex(current >= 0 ? current : m_level);
}

// Row -1, when the list has no current row, or any index past EM_Blowfish hides the hint.
void TFrmSetting::ShowLevelHint(int index) {
    if (index < 0 || index > EM_Blowfish) {
        HideLevelHint();
        return;
    }
    // Made once and kept; as a tool-tip window it can float beside the open list outside this
    // window.
    if (!m_levelHint) {
        m_levelHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        m_levelHint->setObjectName(QStringLiteral("hintLevel"));
        m_levelHint->setTextFormat(Qt::PlainText);
        m_levelHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_levelHint->setContentsMargins(8, 0, 0, 0);
        m_levelHint->setFrameShape(QFrame::Box);
        QPalette pal = m_levelHint->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
        m_levelHint->setPalette(pal);
        m_levelHint->setAutoFillBackground(true);
    }
    QString text = LevelDescription(index);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The window's font is copied each time, so the hint follows font changes.
    m_levelHint->setFont(font());
    const QFontMetrics fm(m_levelHint->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, fm.horizontalAdvance(line));
    m_levelHint->setText(text);
    // Width is the widest line plus 25 pixels for the 8-pixel margin, box and spacing. Height is
    // one line's height plus 2, times one more than the line count: two lines of a 14-pixel font
    // give 16 × 3 = 48.
    m_levelHint->resize(widest + 25, (fm.height() + 2) * (int(lines.size()) + 1));
    // Placed 4 pixels to the right of the combo's top-right corner, in screen coordinates.
    m_levelHint->move(ComboStrength->mapToGlobal(QPoint(ComboStrength->width() + 4, 0)));
    m_levelHint->show();
    m_levelHint->raise();
}

void TFrmSetting::HideLevelHint() {
    if (m_levelHint)
        m_levelHint->hide();
}

void TFrmSetting::ShowFolderIcon() {
    imgLinuxFolderIcon->setPixmap(FolderIcon(m_folderIconName).pixmap(24, 24));
    imgLinuxFolderIcon->setToolTip(m_folderIconName);
}

void TFrmSetting::chkRightMenuClick() {
    edtRightMenu->setEnabled(chkRightMenu->isChecked());
    lblRMenuText->setEnabled(chkRightMenu->isChecked());
}

void TFrmSetting::rbSelectRecIconClick() {
    // The program carries one icon.
    m_windowsIcons = false;
    m_iconIndex = 0;
}

void TFrmSetting::rbSelectwindowsIconClick() {
    // An index chosen earlier in the Windows library stays.
    if (m_windowsIcons)
        return;
    m_windowsIcons = true;
    // Switching from the program's icon starts on the padlock in the Windows library.
    m_iconIndex = Shell32PadlockIconIndex;
}

void TFrmSetting::btnChooseIconClick() {
    TFrmIconPicker picker(m_folderIconName, this);
    // A cancelled picker or an empty name leaves the current folder icon in place.
    if (picker.ShowModal() != mrOk || picker.SelectedName().isEmpty())
        return;
    m_folderIconName = picker.SelectedName();
    ShowFolderIcon();
}

// The message is shown only on unchecking; checking says nothing.
void TFrmSetting::chkCopyItseltToTargetClick(bool checked) {
    if (!checked)
        ShowInfoMsgDialog(Msg_CopyToProtectedFolder);
}

// Checking opens the change-password dialog, and ShowLoginPasswordState then sets the box from
// what was actually stored, so a cancelled dialog leaves it unchecked again.
void TFrmSetting::chkLoginPwdClick(bool checked) {
    if (checked) {
        btnChangeLoginPwdClick();
        return;
    }
    // The question runs a modal loop in which this window can be destroyed, so the pointer is
    // checked after it.
    QPointer<TFrmSetting> alive(this);
    const bool cancelIt = ShowMsgDialog(mkQuestion, Msg_IfCancelLoginPwd);
    if (!alive)
        return;
    // A No answer stores nothing, and the state shown below ticks the box again.
    if (cancelIt)
        StoreLoginPassword(QString());
    // Checked again because an error dialog from storing runs a modal loop too.
    if (alive)
        ShowLoginPasswordState();
}

void TFrmSetting::btnChangeLoginPwdClick() {
    QPointer<TFrmSetting> alive(this);
    {
        // Scoped so the dialog is destroyed before the state is shown.
        TFrmChangePassword dialog(this);
        // Stored at once, whatever becomes of the rest of the window.
        if (dialog.ShowModal() == mrOk)
            StoreLoginPassword(dialog.NewPassword());
    }
    if (alive)
        ShowLoginPasswordState();
}

// Ini-file errors are shown to the user here instead of being passed to the caller.
void TFrmSetting::StoreLoginPassword(const QString& password) {
    try {
        m_config.SetLoginPassword(password);
    } catch (const EIniFileException& e) {
        ShowMsgDialog(mkError, e.message());
    }
}

// Both controls follow the stored state, not the click that led here.
void TFrmSetting::ShowLoginPasswordState() {
    chkLoginPwd->setChecked(m_config.HasLoginPassword());
    btnChangeLoginPwd->setEnabled(m_config.HasLoginPassword());
}

// Runs the program's own executable with every standard stream tied to the null device, and waits
// in a local loop. The loop ends when the process finishes, when it fails and is not running, or
// after MenuEntryWaitMilliseconds.
bool TFrmSetting::RunMenuProgram(const QStringList& arguments) {
    // Has no parent: deleted below, or left to delete itself once a run that outlasts the wait
    // finishes.
    auto* process = new QProcess;
    process->setProgram(m_platform.system->programPath());
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QEventLoop loop;
    connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Some errors are reported while the process still runs; only an error that leaves it stopped
    // ends the wait.
    connect(process, &QProcess::errorOccurred, &loop, [&loop, process] {
        if (process->state() == QProcess::NotRunning)
            loop.quit();
    });
    QTimer::singleShot(MenuEntryWaitMilliseconds, &loop, &QEventLoop::quit);
    process->start();
    // The window repaints meanwhile; clicks wait until the run is over.
    if (process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process->state() != QProcess::NotRunning) {
        // Still busy: the settings are stored anyway and every start registers the entry again,
        // so the run is left to finish on its own.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    // Success means no error, a normal exit and exit code 0.
    const bool ok = process->error() == QProcess::UnknownError &&
                    process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return ok;
}

void TFrmSetting::btnOKClick() {
    // m_applying blocks re-entry while a nested loop runs, and a result already set means OK has
    // finished.
    if (m_applying || m_modal.Result() != mrNone)
        return;
    m_applying = true;
    QPointer<TFrmSetting> alive(this);
    // The menu program runs only when the check box or text has changed since opening. A failure
    // is reported, but the settings below are stored anyway.
    if (MenuState() != m_menuStateAtOpening) {
        const bool ran =
            RunMenuCommand &&
            RunMenuCommand(MenuEntryArguments(chkRightMenu->isChecked(), edtRightMenu->text()));
        // Both the run and the error dialog spin event loops in which the window can be destroyed.
        if (!alive)
            return;
        if (!ran)
            ShowMsgDialog(mkError, Msg_Qv_MenuEntryFailed);
        if (!alive)
            return;
    }
    try {
        m_config.SetRightMenuLock(chkRightMenu->isChecked());
        m_config.SetRightMenuText(edtRightMenu->text());
        if (!m_fromUnprotect)
            m_config.SetStrength(quint8(qBound(0, ComboStrength->currentIndex(), 2)));
        m_config.SetShowLockSign(chkShowLockSign->isChecked());
        m_config.SetCopyItseltToTarget(chkCopyItseltToTarget->isChecked());
        m_config.SetIconIndex(m_iconIndex);
        m_config.SetIconAdd(m_windowsIcons ? QString::fromLatin1(Shell32IconFile) : QString());
        m_config.SetFolderIconName(m_folderIconName);
        // Items carry kItemIndent, so the text is trimmed before it is matched to a language.
        m_config.SetLanguage(LanguageIndexOf(cbbLanguage->currentText().trimmed()));
        // Each item's data holds its minutes; 0 means never.
        m_config.SetAutoCloseIdleMinutes(cbbAutoClose->currentData().toInt());
    } catch (const EIniFileException& e) {
        // Cleared first so OK and closing work again. Setters that ran before the failure are not
        // undone here.
        m_applying = false;
        ShowMsgDialog(mkError, e.message());
        return;
    }
    m_applying = false;
    // The result is set before the language changes, so the window counts as answered while open
    // forms are translated.
    m_modal.SetResult(mrOk);
    ChangeLanguage(m_config.Language());
}

void TFrmSetting::btnCancelClick() {
    // Cancel and Esc do nothing while OK is applying.
    if (m_applying)
        return;
    close();
}

void TFrmSetting::EscapePressed() {
    btnCancelClick();
}

void TFrmSetting::SearchFinished() {
    // Queued: the search that just ended is still on the stack.
    if (m_closeAfterSearch)
        QTimer::singleShot(0, this, [this] {
            m_closeAfterSearch = false;
            close();
        });
}

void TFrmSetting::closeEvent(QCloseEvent* e) {
    if (m_applying) {
        e->ignore();
        return;
    }
    // Closing is refused for now; SearchFinished closes the window once the stopped search has
    // unwound.
    if (m_searchPage->Searching()) {
        // The page's search runs inside an event loop of its own: the window goes once it is
        // over.
        m_closeAfterSearch = true;
        m_searchPage->StopSearch();
        e->ignore();
        return;
    }
    // The hint is a separate tool-tip window, so it is hidden explicitly.
    HideLevelHint();
    TBmpSkinLangForm::closeEvent(e);
}

bool TFrmSetting::event(QEvent* e) {
    // The tabs repaint before the window's first frame.
    if (e->type() == QEvent::Show)
        UpdateTabCaptions();
    return TBmpSkinLangForm::event(e);
}

bool TFrmSetting::eventFilter(QObject* watched, QEvent* e) {
    // The strength list's popup window can hide without hidePopup, so its Hide event also hides
    // the hint.
    if (e->type() == QEvent::Hide && m_levelHint && watched == ComboStrength->view()->window())
        HideLevelHint();
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* w = static_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(e);
        // Exactly Ctrl or Ctrl+Shift; the keys are consumed even while applying, when the page
        // stays put.
        const bool ctrl = key->modifiers() == Qt::ControlModifier ||
                          key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        // With two pages, every one of these keys switches to the other page.
        if (ctrl && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                     key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp)) {
            if (!m_applying)
                SelectPage(CurrentPage() == kPageGeneral ? kPageSearch : kPageGeneral);
            return true;
        }
        // Enter is always consumed while applying. A focused push button or tab is clicked; check
        // boxes and radio buttons fall through to OK.
        if (IsEnter(key)) {
            if (m_applying)
                return true;
            // A button with the focus does its own job; the search tab's list opens folders.
            if (auto* button = qobject_cast<QAbstractButton*>(w);
                button && !qobject_cast<QCheckBox*>(w) && !qobject_cast<QRadioButton*>(w)) {
                if (button->isEnabled())
                    button->click();
                return true;
            }
            // Enter on the Search page goes on to the page's own handling.
            if (m_searchPage->isAncestorOf(w))
                return TBmpSkinLangForm::eventFilter(watched, e);
            btnOKClick();
            return true;
        }
    }
    return TBmpSkinLangForm::eventFilter(watched, e);
}

// 0, shown as never, always comes first, then the offered choices. A value not among them is added
// and the list sorted: if 5 and 15 were offered and 7 stored, the list reads 0, 5, 7, 15. The
// stored value is thus always in the list, so findData always finds it.
void TFrmSetting::FillAutoClose(int minutes) {
    QList<int> choices{0};
    for (const int offered : AutoCloseIdleChoices)
        choices << offered;
    // A time set by hand stays as it is unless the user picks another.
    if (!choices.contains(minutes)) {
        choices << minutes;
        std::sort(choices.begin(), choices.end());
    }
    cbbAutoClose->clear();
    for (const int choice : choices) {
        cbbAutoClose->addItem(
            choice == 0 ? Msg_Qv_AutoCloseNever : Msg_Qv_AutoCloseMinutes.arg(choice), choice);
    }
    cbbAutoClose->setCurrentIndex(cbbAutoClose->findData(minutes));
}

// Translation can change every caption's width, so the whole layout is redone here after the lists
// are refilled.
void TFrmSetting::AfterTranslate() {
    FillLevels();
    // Refilled with the current minutes, so a hand-set time survives the language change.
    FillAutoClose(cbbAutoClose->currentData().toInt());
    SetPlainText(lblAutoClose, Msg_Qv_AutoCloseIdle);
    SetPlainText(lblLinuxFolderIcon, Msg_Qv_LinuxFolderIcon);
    btnChooseIcon->setText(Msg_Qv_ChooseIcon);
    setWindowTitle(ApplicationTitle());
    SetPlainText(lblTitle, ApplicationTitle());
    SetTitleLabel(lblTitle);
    lblTitle->setGeometry(TitleArea().adjusted(0, 0, 0, -30));
    m_searchPage->AfterTranslate();

    int x = 66;
    // Tabs start at x 66, 4 pixels apart, with their bottoms on the header band's lower edge.
    for (QAbstractButton* tab : {tsGeneral, tsSearch}) {
        const QSize size = tab->sizeHint();
        tab->setGeometry(x, FrameTopBand - size.height(), size.width(), size.height());
        x += size.width() + 4;
    }
    const QRect footer = FooterArea();
    // The pages fill the body between the header band and the footer.
    pcSetting->setGeometry(0, FrameTopBand, width(), footer.top() - FrameTopBand);

    const int right = width() - kLeft;
    const auto widthOf = [](QWidget* w) { return w->sizeHint().width(); };
    // Row positions are inside the page, which already begins below the band.
    int y = 12;
    lblStrength->setGeometry(kLeft, y, widthOf(lblStrength), kRowHeight);
    ComboStrength->setGeometry(kLeft + widthOf(lblStrength) + 10, y, 230, kRowHeight);
    y += kRowStep;
    chkShowLockSign->setGeometry(kLeft, y, right - kLeft, kRowHeight);
    y += kRowStep - 4;
    const int indent = kLeft + 20;
    rbSelectRecIcon->setGeometry(indent, y, widthOf(rbSelectRecIcon), kRowHeight);
    // The second radio starts at half the window's width, or 24 pixels after the first radio if
    // that is further right.
    const int secondRadio = qMax(indent + widthOf(rbSelectRecIcon) + 24, width() / 2);
    rbSelectwindowsIcon->setGeometry(secondRadio, y, right - secondRadio, kRowHeight);
    y += kRowStep - 4;
    lblLinuxFolderIcon->setGeometry(indent, y, widthOf(lblLinuxFolderIcon), kRowHeight);
    int at = indent + widthOf(lblLinuxFolderIcon) + 8;
    imgLinuxFolderIcon->setGeometry(at, y + (kRowHeight - 24) / 2, 24, 24);
    at += 24 + 8;
    btnChooseIcon->setGeometry(at, y, qMax(widthOf(btnChooseIcon), 88), kRowHeight);
    y += kRowStep;
    chkCopyItseltToTarget->setGeometry(kLeft, y, right - kLeft, kRowHeight);
    y += kRowStep;
    chkRightMenu->setGeometry(kLeft, y, widthOf(chkRightMenu), kRowHeight);
    at = kLeft + widthOf(chkRightMenu) + 10;
    lblRMenuText->setGeometry(at, y, widthOf(lblRMenuText), kRowHeight);
    at += widthOf(lblRMenuText) + 6;
    // The text box is at least 100 pixels wide, even past the right margin.
    edtRightMenu->setGeometry(at, y, qMax(100, right - at), kRowHeight);
    y += kRowStep;
    chkLoginPwd->setGeometry(kLeft, y, widthOf(chkLoginPwd), kRowHeight);
    at = kLeft + widthOf(chkLoginPwd) + 10;
    btnChangeLoginPwd->setGeometry(at, y, qMax(widthOf(btnChangeLoginPwd), 88), kRowHeight);
    // The language combo is right-aligned on the password row, with its label 8 pixels before it.
    const int comboWidth = 150;
    const int languageLeft = right - comboWidth - widthOf(lblLanguage) - 8;
    lblLanguage->setGeometry(languageLeft, y, widthOf(lblLanguage), kRowHeight);
    cbbLanguage->setGeometry(right - comboWidth, y, comboWidth, kRowHeight);
    y += kRowStep;
    lblAutoClose->setGeometry(kLeft, y, widthOf(lblAutoClose), kRowHeight);
    at = kLeft + widthOf(lblAutoClose) + 10;
    // At most 150 pixels wide, narrower when the label leaves less room before the right margin.
    cbbAutoClose->setGeometry(at, y, qMin(comboWidth, right - at), kRowHeight);
    // In the stack's coordinates: 18 pixels in from each side, 4 from the top and 2 from the
    // bottom.
    m_searchPage->setGeometry(pcSetting->rect().adjusted(kLeft - 10, 4, 10 - kLeft, -2));
    PlaceFooterButtons({btnOK, btnCancel});
}

} // namespace qv
