#pragma once
// Chooses the icon Linux file managers show for a protected folder: one of the folder icons of
// the desktop's icon theme, kept by its theme name so that the folder follows a theme change.

#include "app/gui/ModalForm.h"
#include "app/gui/obj_QVCommForm.h"

#include <QIcon>
#include <QImage>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace qv {

// The names every freedesktop icon theme is expected to have for folders, the program's default
// first.
const QStringList& StandardFolderIconNames();

// Folder icons of themeName and of the themes it inherits (hicolor last), as found under
// searchPaths: names beginning with "folder" in the theme's "Places" folders, each once, only
// names a ".directory" file may carry.
QStringList ThemeFolderIconNames(const QStringList& searchPaths, const QString& themeName);

// What the picker offers: the standard names, then the theme's other folder icons in name
// order, then current when it is a valid name found in neither.
QStringList FolderIconChoices(const QStringList& themeNames, const QString& current);

// A folder drawn by the program with a sign for the name's meaning (a padlock for
// "folder-locked"), for names the theme cannot show.
QImage DrawnFolderIcon(const QString& name, int size, qreal dpr = 1);
// The theme's icon of that name when it can be drawn, otherwise the drawn one; never blank.
QIcon FolderIcon(const QString& name);

class TFrmIconPicker : public TQVCommForm {
    Q_OBJECT
public:
    // Offers FolderIconChoices of the desktop's theme, with current selected.
    explicit TFrmIconPicker(const QString& current, QWidget* owner = nullptr);
    // Offers names as given.
    TFrmIconPicker(const QStringList& names, const QString& current, QWidget* owner = nullptr);
    ~TFrmIconPicker() override;

    // mrOk with SelectedName() set, or mrCancel; a cancelled picker leaves SelectedName() empty.
    int ShowModal() { return m_modal.Exec(); }
    int ModalResult() const { return m_modal.Result(); }
    QString SelectedName() const { return m_selected; }

protected:
    void AfterTranslate() override;
    void showEvent(QShowEvent* e) override;

private:
    void btnOKClick();
    void UpdateOk();

    TModalState m_modal;
    QString m_selected;
    QLabel* lblTitle;
    QListWidget* lvIcons;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

} // namespace qv
