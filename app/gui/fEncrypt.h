#pragma once
// The protect window: the folder, the password twice, and on the fold-out panel a hint and an
// address for password retrieval. Its checks run in a fixed order and each refusal is shown at
// its field; a folder it hands to the engine ends the run once it is protected.

#include "app/gui/obj_BmpSkinLangForm.h"
#include "engine/Obj_ObjsImp.h"

#include <QLabel>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QPushButton;

namespace qv {

struct TAppContext;
class TFrmQVMain;

// Widths of the window with the fold-out panel closed and open.
inline constexpr int EncryptCollapsedWidth = 370;
inline constexpr int EncryptExpandedWidth = 670;
// The longest password accepted, in UTF-16 code units.
inline constexpr int MaxPasswordLength = 100;

// Every character below 128, with "@" and "." somewhere.
bool IsValidMailAddress(const QString& text);
// Whether text comes back unchanged from the character set the records are written in.
bool FitsCodePage(const QString& text);

// A label that works like a link: underlined, clickable, and reachable with Tab (Space or Enter
// click it).
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
};

class TFrmEncrypt : public TBmpSkinLangForm {
    Q_OBJECT
public:
    // context and main, and what they point to, outlive the window. main is used only for the
    // actions both windows share.
    TFrmEncrypt(TAppContext& context, TFrmQVMain& main, QWidget* owner = nullptr);
    ~TFrmEncrypt() override;

    // The folder browser: the chosen folder, "" when the user cancelled. By default the
    // desktop's folder dialog.
    std::function<QString(QWidget* parent)> BrowseFolder;
    // Called once the folder is protected: the run is over. By default the window closes,
    // which ends the program.
    std::function<void()> Succeeded;

    // Makes folder the target and shows it.
    void SetTarget(const QString& folder);
    // Runs the protect flow, as Protect and Enter in the re-type field do.
    void btnLockClick();
    bool Collapsed() const { return m_collapsed; }
    // Opens and closes the fold-out panel.
    void Expand();
    void Shrink();

    QLabel* lblFolderAddr;
    QPushButton* btnSelect;
    QLabel* lblPwd;
    QLineEdit* edtPwd;
    QLabel* lblRetype;
    QLineEdit* edtRetype;
    QLabel* lblPwdHint;
    QLineEdit* edtPwdHint;
    QLabel* lblSafeMail;
    QLineEdit* edtSafeMail;
    TLinkLabel* lblSetAsDefaultMail;
    TLinkLabel* lblDontSave;
    QPushButton* btnLock;
    QAbstractButton* imgbtnExpansion;
    QAbstractButton* imgbtnShrink;
    TLinkLabel* lblSettings;
    QAbstractButton* imgSettings;
    QAbstractButton* ImgUpdate;
    QLabel* imgUpdateTip;
    QAbstractButton* ImgHomePage;
    QLabel* imgLOGO;
    QAbstractButton* ImgLike;
    QAbstractButton* ImgHelp;
    QLabel* lblVersion;
    QLabel* lblTitle;
    QAbstractButton* imgbtnClose;

protected:
    void AfterTranslate() override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // The window's own close picture closes it; the frame shows none.
    TBorderIcons SkinBorderIcons() const override { return {}; }

private:
    void btnSelectClick();
    void lblSettingsClick();
    void lblSetAsDefaultMailClick();
    void lblDontSaveClick();
    void edtSafeMailChange();
    void FirstRunQuestion();
    void ShowTarget();
    // Shows text at field for the balloon's time, opening the panel first when field is on it.
    void Refuse(QLineEdit* field, const QString& text);
    // The fields whose text the character set cannot hold refuse it; false then.
    bool CheckCodePage();
    // Whether the empty target may become the running program's own folder: only for a copy
    // the user placed in an ordinary folder.
    bool OwnFolderIsTarget() const;
    TLockInfo BuildRecord(const QString& password) const;
    bool RunProtect(const TLockInfo& info, QStringList& errors);
    void ResizeStepwise(int width, int step);
    void PlaceControls();

    TAppContext& m_context;
    TFrmQVMain& m_main;
    bool m_collapsed = true;
    bool m_running = false;
    bool m_firstShown = false;
    bool m_firstRunAsked = false;
};

} // namespace qv
