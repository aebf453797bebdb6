/*
 * Builds the program's shared look and hands it to windows. TSkinData fills a palette and a style
 * sheet from FrameColours once, when it is constructed. MainSkin keeps a single instance that
 * windows may share, and a window given no skin makes and owns one of its own. TCommSkinLangForm
 * sets the palette on itself at construction. On its first Polish event it gives the style sheet
 * to each of its controls that TakesSkin accepts and sets its caption buttons; m_skinned keeps
 * that to once.
 */
#include "app/gui/Obj_CommSkinLangForm.h"

#include "app/gui/Artwork.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QWindow>

namespace qv {

namespace {

// HexRgb gives "#rrggbb" with no alpha, the form the style sheet takes.
QString Hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

} // namespace

TSkinData::TSkinData() {
    using namespace FrameColours;
    m_palette.setColor(QPalette::Window, Body);
    m_palette.setColor(QPalette::WindowText, BodyText);
    m_palette.setColor(QPalette::Base, Qt::white);
    m_palette.setColor(QPalette::Text, BodyText);
    m_palette.setColor(QPalette::Button, Qt::white);
    m_palette.setColor(QPalette::ButtonText, BodyText);
    m_palette.setColor(QPalette::Highlight, Accent);
    m_palette.setColor(QPalette::HighlightedText, Qt::white);
    m_palette.setColor(QPalette::ToolTipBase, Qt::white);
    m_palette.setColor(QPalette::ToolTipText, BodyText);
    // Only these three roles get a disabled colour: greyed text in a disabled control takes the
    // border colour.
    m_palette.setColor(QPalette::Disabled, QPalette::WindowText, Border);
    m_palette.setColor(QPalette::Disabled, QPalette::Text, Border);
    m_palette.setColor(QPalette::Disabled, QPalette::ButtonText, Border);

    // Sizes come from the language's font, so the style names none.
    const QString text = Hex(BodyText);
    const QString line = Hex(Border);
    const QString accent = Hex(Accent);
    // One arg call fills all five placeholders at once: %1 text, %2 border, %3 accent, %4 the
    // accent darkened to 118 percent and %5 the accent lightened to 110 percent. Because they are
    // filled together, a colour name is never read as a placeholder.
    m_styleSheet =
        QStringLiteral(
            "QPushButton { background: #ffffff; color: %1; border: 1px solid %2;"
            " border-radius: 5px; padding: 4px 14px; min-width: 60px; }"
            "QPushButton:hover { background: #eef4f8; border-color: %3; }"
            "QPushButton:pressed { background: #dde7ef; }"
            "QPushButton:default { background: %3; color: #ffffff; border-color: %4; }"
            "QPushButton:default:hover { background: %5; }"
            "QPushButton:disabled { background: #f1f3f6; color: %2; border-color: #d3dae2; }"
            "QPushButton:focus { outline: none; border-color: %4; }"
            "QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox {"
            " background: #ffffff; color: %1; border: 1px solid %2; border-radius: 4px;"
            " padding: 3px 6px; selection-background-color: %3; selection-color: #ffffff; }"
            "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus"
            " { border: 1px solid %3; }"
            "QLineEdit:disabled { background: #f1f3f6; color: %2; }"
            "QGroupBox { border: 1px solid #d3dae2; border-radius: 6px; margin-top: 1.1em;"
            " padding-top: 4px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px;"
            " color: %1; }"
            "QProgressBar { background: #ffffff; border: 1px solid %2; border-radius: 4px;"
            " text-align: center; color: %1; }"
            "QProgressBar::chunk { background: %3; border-radius: 3px; }"
            "QTabWidget::pane { border: 1px solid #d3dae2; border-radius: 4px; top: -1px; }"
            "QTabBar::tab { background: #e9eef3; color: %1; border: 1px solid #d3dae2;"
            " border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px;"
            " padding: 4px 12px; margin-right: 2px; }"
            "QTabBar::tab:selected { background: #ffffff; }")
            .arg(text, line, accent, Hex(Accent.darker(118)), Hex(Accent.lighter(110)));
}

// A function-local static is built on the first call and lives until the program ends; callers get
// a pointer they do not own.
TSkinData* TSkinData::MainSkin() {
    static TSkinData skin;
    return &skin;
}

TCommSkinLangForm::TCommSkinLangForm(QWidget* owner, TSkinData* skinData, Qt::WindowFlags flags)
    : TCommLangForm(owner, true, flags) {
    // With no skin given, the window owns its copy through m_ownSkin, which is freed with it; a
    // skin that is passed in must outlive the window.
    if (!skinData) {
        m_ownSkin = std::make_unique<TSkinData>();
        skinData = m_ownSkin.get();
    }
    m_skin = skinData;
    // Only the palette is set here, because derived constructors have not built their controls
    // yet; the style sheet waits for the polish.
    setPalette(m_skin->Palette());
    setAutoFillBackground(true);
}

TCommSkinLangForm::~TCommSkinLangForm() = default;

// A widget without a "Tag" property reads as 0, so it is not excluded. Labels and plain frames are
// not in the list, so they keep only the palette.
bool TCommSkinLangForm::TakesSkin(const QWidget* w) {
    if (w->property("Tag").toInt() == SkinExcludedTag)
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QTabWidget*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

void TCommSkinLangForm::ApplySkin() {
    // Set first, so a later Polish does not repeat the work; calling ApplySkin directly again
    // still reaches controls added since.
    m_skinned = true;
    for (QWidget* w : findChildren<QWidget*>()) {
        // Windows this one owns have skins of their own.
        if (!TakesSkin(w) || w->window() != this)
            continue;
        // Each control gets the whole sheet, and its selectors pick the rules that apply to it.
        w->setStyleSheet(m_skin->StyleSheet());
    }
}

void TCommSkinLangForm::ApplyBorderIcons() {
    const TBorderIcons icons = SkinBorderIcons();
    // CustomizeWindowHint makes the frame show only the buttons that are hinted. With the default
    // biSystemMenu, the menu and close button are on and minimize and maximize are off.
    Qt::WindowFlags f = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    f.setFlag(Qt::WindowSystemMenuHint, icons.testFlag(biSystemMenu));
    f.setFlag(Qt::WindowCloseButtonHint, icons.testFlag(biSystemMenu));
    f.setFlag(Qt::WindowMinimizeButtonHint, icons.testFlag(biMinimize));
    f.setFlag(Qt::WindowMaximizeButtonHint, icons.testFlag(biMaximize));
    // Equal flags return early, so nothing is done to the native window.
    if (f == windowFlags())
        return;
    // The window may already exist but not be shown yet: change its flags in place.
    overrideWindowFlags(f);
    if (QWindow* handle = windowHandle())
        handle->setFlags(f);
}

bool TCommSkinLangForm::event(QEvent* e) {
    // The skin and caption buttons are set before the base class handles this same Polish.
    if (e->type() == QEvent::Polish && !m_skinned) {
        ApplySkin();
        ApplyBorderIcons();
    }
    return TCommLangForm::event(e);
}

} // namespace qv
