/*
 * Gives windows language handling on top of TCommForm. A window translates itself once when it is
 * first polished, and again whenever it gets WM_LANGUAGECHANGED. A filter on the whole application
 * turns a plain Esc aimed at this window into EscapePressed. The first show centres the window on
 * its screen unless its own code moved it. When mouse-down-to-move is on, a left press on bare
 * background moves the window, either through the window system or by following the mouse.
 */
#include "app/gui/Obj_CommLangForm.h"

#include "app/gui/FormTranslator.h"
#include "engine/UnprotectModes.h"
#include "settings/Obj_TransLang.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace qv {

namespace {

// Exactly of class T: a subclass may handle presses of its own.
template <class T> bool IsExactly(const QWidget* w) {
    // Comparing meta-objects rejects subclasses, which a qobject_cast would accept.
    return w->metaObject() == &T::staticMetaObject;
}

} // namespace

TCommLangForm::TCommLangForm(QWidget* owner, bool mouseDownToMove, Qt::WindowFlags flags)
    : TCommForm(owner, flags) {
    // Key preview: Esc is seen before the control that has the focus.
    qApp->installEventFilter(this);
    const TLanguageInfo& info = LanguageInfo(g_CurLanguage);
    QFont f = font();
    f.setFamily(info.fontFamily);
    f.setPointSize(info.fontSize);
    setFont(f);
    SetMouseDownToMoveClient(mouseDownToMove);
}

TCommLangForm::~TCommLangForm() = default;

void TCommLangForm::SetMouseDownToMoveClient(bool on) {
    m_mouseDownToMove = on;
    if (!on)
        m_manualMove = false;
}

std::unique_ptr<TTransLang> TCommLangForm::CreateTranslator() const {
    return std::make_unique<TTransLang>(QString::fromLatin1(kProgramVersion), false, g_CurLanguage);
}

void TCommLangForm::Translate() {
    // The flag is set before translating, so a Polish that arrives during translation does not
    // translate again.
    m_translated = true;
    if (const std::unique_ptr<TTransLang> lang = CreateTranslator())
        TranslateWidget(*lang, this);
    // AfterTranslate runs even when TranslateWidget reports a failure.
    AfterTranslate();
}

void TCommLangForm::TranslateOpenForms() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<TCommLangForm*>(w)) {
            QEvent changed(WM_LANGUAGECHANGED);
            // sendEvent delivers at once, so each window has been translated before the loop moves
            // on.
            QCoreApplication::sendEvent(w, &changed);
        }
    }
}

void TCommLangForm::EscapePressed() {
    close();
}

bool TCommLangForm::event(QEvent* e) {
    if (e->type() == WM_LANGUAGECHANGED) {
        Translate();
        return true;
    }
    // Polish arrives before the first show, so the window shows translated text from the start;
    // the event still goes on to the base class.
    if (e->type() == QEvent::Polish && !m_translated)
        Translate();
    return TCommForm::event(e);
}

bool TCommLangForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Only an Esc with no modifier counts; Shift+Esc and the like reach the control as usual.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            static_cast<QWidget*>(watched)->window() == this) {
            EscapePressed();
            return true;
        }
    }
    return TCommForm::eventFilter(watched, e);
}

void TCommLangForm::showEvent(QShowEvent* e) {
    TCommForm::showEvent(e);
    if (m_placed)
        return;
    m_placed = true;
    // A window placed by its own code keeps that place.
    if (testAttribute(Qt::WA_Moved))
        return;
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // For example an available area of 1920 by 1040 has its centre at (959, 519), so a 400 by
        // 300 window goes to (759, 369).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

bool TCommLangForm::PressMovesWindow(const QWidget* w) const {
    // A null child means the press landed on the window itself.
    if (!w || w == this)
        return true;
    if (IsExactly<QLabel>(w)) {
        // Labels let links be clicked by default; only one that shows a link keeps the press.
        const auto* label = static_cast<const QLabel*>(w);
        const Qt::TextInteractionFlags flags = label->textInteractionFlags();
        const bool showsLink = flags.testFlag(Qt::LinksAccessibleByMouse) &&
                               label->textFormat() != Qt::PlainText &&
                               label->text().contains(QLatin1String("href"), Qt::CaseInsensitive);
        return !flags.testFlag(Qt::TextSelectableByMouse) && !showsLink;
    }
    // Only plain containers pass; any other control, or a subclass of these, keeps its presses.
    return IsExactly<QGroupBox>(w) || IsExactly<QFrame>(w) || IsExactly<QWidget>(w);
}

void TCommLangForm::StartMove(const QMouseEvent* e) {
    // When the window system cannot take the move over, the drag is followed by hand from the
    // press point.
    if (QWindow* handle = windowHandle(); handle && handle->startSystemMove())
        return;
    m_manualMove = true;
    m_pressGlobal = e->globalPosition().toPoint();
    m_startPos = pos();
}

void TCommLangForm::mousePressEvent(QMouseEvent* e) {
    // Presses that a control took for itself never arrive here.
    if (m_mouseDownToMove && e->button() == Qt::LeftButton &&
        PressMovesWindow(childAt(e->position().toPoint()))) {
        StartMove(e);
        e->accept();
        return;
    }
    TCommForm::mousePressEvent(e);
}

void TCommLangForm::mouseMoveEvent(QMouseEvent* e) {
    if (m_manualMove && (e->buttons() & Qt::LeftButton)) {
        // For example a press at (500, 300) with the window at (100, 100), followed by the mouse
        // at (520, 310), places the window at (120, 110).
        move(m_startPos + e->globalPosition().toPoint() - m_pressGlobal);
        e->accept();
        return;
    }
    TCommForm::mouseMoveEvent(e);
}

void TCommLangForm::mouseReleaseEvent(QMouseEvent* e) {
    if (m_manualMove && e->button() == Qt::LeftButton) {
        m_manualMove = false;
        e->accept();
        return;
    }
    TCommForm::mouseReleaseEvent(e);
}

} // namespace qv
