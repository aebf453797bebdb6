#pragma once
// The settings window: what the protect flow uses by default, the file-manager menu entry, the
// login password and the language on its General tab; the search for protected folders on its
// Search tab. Nothing but the login password is stored before OK.

#include "app/gui/ModalForm.h"
#include "app/gui/obj_BmpSkinLangForm.h"
#include "platform/Platform.h"
#include "settings/Obj_TransLang.h"

#include <QComboBox>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qv {

class TConfig;
class TSettingSearchPage;

// The icon index of a padlock in the Windows icon library, the Windows choice for a folder
// that is carried to Windows.
inline constexpr int Shell32PadlockIconIndex = 47;
// How long OK waits for the run that changes the menu entry.
inline constexpr int MenuEntryWaitMilliseconds = 5000;

// The arguments that make a run of the program add ("1") or remove ("0") the file-manager menu
// entry with caption text; spaces travel as "##".
QStringList MenuEntryArguments(bool enable, const QString& text);

// Makes language the language of new windows and of the message texts, and translates every
// open window again through WM_LANGUAGECHANGED.
void ChangeLanguage(TLanguage language);

// The security level list: tells when its list opens and closes.
class TLevelCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;

signals:
    void PopupShown();
    void PopupHidden();
};

class TFrmSetting : public TBmpSkinLangForm {
    Q_OBJECT
public:
    // From the protect window: the level shown and saved is the Strength setting. config and
    // platform are not owned and outlive the window.
    TFrmSetting(TConfig& config, const Platform& platform, QWidget* owner = nullptr);
    // From the unprotect window: the level shown is recordedLevel, the open folder's, and is
    // never saved; the login password, the copy and sign boxes and the icons cannot be changed.
    TFrmSetting(TConfig& config, const Platform& platform, int recordedLevel,
                QWidget* owner = nullptr);
    ~TFrmSetting() override;

    // mrOk once the settings were stored, mrCancel otherwise.
    int ShowModal() { return m_modal.Exec(); }
    int ModalResult() const { return m_modal.Result(); }
    bool FromUnprotect() const { return m_fromUnprotect; }
    int CurrentPage() const;
    void SelectPage(int page);
    TSettingSearchPage* SearchPage() const { return m_searchPage; }
    // The level description shown while the level list is open; null when there is none.
    QLabel* LevelHint() const;
    // The folder icon chosen for Linux file managers, stored on OK.
    QString FolderIconName() const { return m_folderIconName; }

    // Runs the program with these arguments and tells whether it succeeded; by default a child
    // process of the running program, waited for at most MenuEntryWaitMilliseconds.
    std::function<bool(const QStringList& arguments)> RunMenuCommand;

    QStackedWidget* pcSetting;
    QAbstractButton* tsGeneral;
    QAbstractButton* tsSearch;
    QLabel* lblTitle;
    QLabel* lblStrength;
    TLevelCombo* ComboStrength;
    QCheckBox* chkShowLockSign;
    QRadioButton* rbSelectRecIcon;
    QRadioButton* rbSelectwindowsIcon;
    QLabel* lblLinuxFolderIcon;
    QLabel* imgLinuxFolderIcon;
    QPushButton* btnChooseIcon;
    QCheckBox* chkCopyItseltToTarget;
    QCheckBox* chkRightMenu;
    QLabel* lblRMenuText;
    QLineEdit* edtRightMenu;
    QCheckBox* chkLoginPwd;
    QPushButton* btnChangeLoginPwd;
    QLabel* lblLanguage;
    QComboBox* cbbLanguage;
    // The idle time after which open folders are protected again; each item's data is its
    // minutes, 0 for never.
    QLabel* lblAutoClose;
    QComboBox* cbbAutoClose;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void AfterTranslate() override;
    void EscapePressed() override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TFrmSetting(TConfig& config, const Platform& platform, bool fromUnprotect, int level,
                QWidget* owner);
    QString MenuState() const;
    void FillLevels();
    void FillAutoClose(int minutes);
    void ShowLevelHint(int index);
    void HideLevelHint();
    void ShowFolderIcon();
    void UpdateTabCaptions();
    bool RunMenuProgram(const QStringList& arguments);

    void chkRightMenuClick();
    void rbSelectRecIconClick();
    void rbSelectwindowsIconClick();
    void btnChooseIconClick();
    void chkCopyItseltToTargetClick(bool checked);
    void chkLoginPwdClick(bool checked);
    void btnChangeLoginPwdClick();
    // A refused write is shown; the window goes on.
    void StoreLoginPassword(const QString& password);
    void ShowLoginPasswordState();
    void btnOKClick();
    void btnCancelClick();
    void SearchFinished();

    TConfig& m_config;
    const Platform& m_platform;
    TModalState m_modal;
    const bool m_fromUnprotect;
    const int m_level;
    bool m_windowsIcons = false;
    int m_iconIndex = 0;
    QString m_folderIconName;
    QString m_menuStateAtOpening;
    bool m_applying = false;
    bool m_closeAfterSearch = false;
    TSettingSearchPage* m_searchPage;
    QWidget* m_generalPage;
    QLabel* m_levelHint = nullptr;
};

} // namespace qv
