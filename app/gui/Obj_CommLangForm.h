#pragma once
// Windows that speak the user's language: the language's font and texts when they are created
// and again at every language change, Esc to close, and dragging by the window's body.

#include "app/gui/Obj_CommForm.h"

#include <QEvent>
#include <QPoint>
#include <memory>

namespace qv {

class TTransLang;

// Tells a window to take its font and texts again from g_CurLanguage. The number is the one the
// program has always used for this message.
inline const QEvent::Type WM_LANGUAGECHANGED = QEvent::Type(QEvent::User + 0x1405);

class TCommLangForm : public TCommForm {
    Q_OBJECT
    Q_PROPERTY(
        bool bMouseDownToMoveClient READ MouseDownToMoveClient WRITE SetMouseDownToMoveClient)
public:
    // Derived windows build their controls in their own constructors, so the first translation
    // waits for the window's polish (before it is first shown, or at ensurePolished()).
    explicit TCommLangForm(QWidget* owner = nullptr, bool mouseDownToMove = false,
                           Qt::WindowFlags flags = {});
    ~TCommLangForm() override;

    bool MouseDownToMoveClient() const { return m_mouseDownToMove; }
    void SetMouseDownToMoveClient(bool on);

    // Font and texts of g_CurLanguage, then AfterTranslate.
    void Translate();
    // Sends WM_LANGUAGECHANGED to every open window of this kind.
    static void TranslateOpenForms();

    // Whether a press on w (a descendant, or null for the window's own surface) drags the
    // window: plain labels, group boxes, frames, panels and tab pages do; a label that shows
    // links or lets its text be selected does not, nor does any subclass, which may have a
    // click of its own.
    bool PressMovesWindow(const QWidget* w) const;

protected:
    virtual void AfterTranslate() {}
    // Esc anywhere in the window; closes it unless a window wants Esc for something else.
    virtual void EscapePressed();
    // The language to translate with; the program's own texts in g_CurLanguage.
    virtual std::unique_ptr<TTransLang> CreateTranslator() const;

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void StartMove(const QMouseEvent* e);

    bool m_mouseDownToMove = false;
    bool m_translated = false;
    bool m_placed = false;
    // A move done by hand where no window manager moves windows for us.
    bool m_manualMove = false;
    QPoint m_pressGlobal;
    QPoint m_startPos;
};

} // namespace qv
