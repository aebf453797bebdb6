/*
 * Shows one error balloon at a time below a field. The balloon is a frameless tool-tip window with
 * an error sign, the text and a pointer towards the field. ShowErrorBalloon hides any current
 * balloon, then keeps the new one in a static QPointer. That pointer becomes null by itself once
 * the balloon, deleted on close, is gone. A balloon closes when its timer ends, on any mouse
 * release in the application, or through HideErrorBalloon.
 */
#include "app/gui/ErrorBalloon.h"

#include "app/gui/Artwork.h"
#include "app/gui/Obj_CommForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace qv {

namespace {

constexpr int kTail = 9;    // height of the pointer towards the field
constexpr int kRadius = 6;  // of the balloon's corners
constexpr int kTailAt = 22; // the pointer's distance from the balloon's left side

class TErrorBalloon : public QWidget {
public:
    // The parent is the field's window, so the balloon goes with it. The top margin adds kTail so
    // the text sits below the pointer. The left margin of 38 leaves room for the sign drawn at x
    // 12, 18 wide.
    TErrorBalloon(QWidget* control, const QString& text, int milliseconds)
        : QWidget(control->window(), Qt::ToolTip | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("qvErrorBalloon"));
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFont(control->window()->font());
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(38, 10 + kTail, 14, 10);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("lblBalloonText"));
        SetPlainText(m_label, text);
        // Text wraps only when it is wider than 320 pixels, so short messages stay on one line;
        // 340 caps the width.
        m_label->setWordWrap(QFontMetrics(font()).horizontalAdvance(text) > 320);
        m_label->setMaximumWidth(340);
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, FrameColours::BodyText);
        m_label->setPalette(pal);
        layout->addWidget(m_label);
        // The size must be final before PlaceAt and setMask, because both read width and height.
        adjustSize();
        PlaceAt(control);
        // A mask from the outline at inset 0 cuts the window to the balloon's shape, pointer
        // included.
        setMask(QRegion(Outline(0).toFillPolygon().toPolygon()));
        // Every release anywhere ends the balloon, the one that showed it included; that
        // release has passed the filters by the time the balloon exists.
        qApp->installEventFilter(this);
        m_timer.setSingleShot(true);
        m_timer.setInterval(milliseconds);
        connect(&m_timer, &QTimer::timeout, this, &QWidget::close);
        m_timer.start();
    }

    QLabel* Label() const { return m_label; }

protected:
    // Returns the base class's answer so the release still reaches its own target.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease && isVisible())
            close();
        return QWidget::eventFilter(watched, e);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(FrameColours::Error, 1));
        p.setBrush(QColor(0xFF, 0xF6, 0xF5));
        p.drawPath(Outline(0.5));
        // The 18-pixel sign is centred vertically in the body below the pointer.
        DrawErrorSign(p, QRectF(12, kTail + (height() - kTail) / 2.0 - 9, 18, 18));
    }

private:
    // The shape, inset by inset: 0 for the window's shape, half a pixel for its drawn line.
    QPainterPath Outline(qreal inset) const {
        // The tail's base reaches one pixel into the body so the union leaves no seam. At inset 0
        // it runs from (13,10) up to (22,0) and down to (31,10).
        const QRectF body(inset, kTail + inset, width() - 2 * inset, height() - kTail - 2 * inset);
        QPainterPath path;
        path.addRoundedRect(body, kRadius, kRadius);
        QPainterPath tail;
        tail.moveTo(kTailAt - kTail, kTail + inset + 1);
        tail.lineTo(kTailAt, inset);
        tail.lineTo(kTailAt + kTail, kTail + inset + 1);
        tail.closeSubpath();
        return path.united(tail);
    }

    // Under the field, the pointer at its start, kept on the field's screen.
    void PlaceAt(QWidget* control) {
        // The tip is at kTailAt, or at half the field's width for narrow fields. For example, a
        // 30-pixel field puts the tip at 15 and the balloon's left edge at tip − 22.
        const QPoint tip =
            control->mapToGlobal(QPoint(qMin(kTailAt, control->width() / 2), control->height()));
        QPoint at(tip.x() - kTailAt, tip.y());
        if (QScreen* s = control->screen()) {
            const QRect area = s->availableGeometry();
            // qMax keeps the upper bound at or above the left edge, so a balloon wider than the
            // screen is pinned to the left.
            at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
        }
        move(at);
    }

    QLabel* m_label;
    QTimer m_timer;
};

// A function-local static; the QPointer clears itself when its balloon is deleted.
QPointer<TErrorBalloon>& Current() {
    static QPointer<TErrorBalloon> balloon;
    return balloon;
}

} // namespace

void ShowErrorBalloon(QWidget* control, const QString& text, int milliseconds) {
    // Hiding first keeps at most one balloon alive. A null control shows nothing after that.
    HideErrorBalloon();
    if (!control)
        return;
    auto* balloon = new TErrorBalloon(control, text, milliseconds);
    Current() = balloon;
    balloon->show();
}

QWidget* CurrentErrorBalloon() {
    TErrorBalloon* balloon = Current();
    // Null as well in the time between a close and the deferred deletion.
    return balloon && balloon->isVisible() ? balloon : nullptr;
}

QLabel* CurrentErrorBalloonLabel() {
    TErrorBalloon* balloon = Current();
    // Returns the label even when the balloon is hidden but not yet deleted.
    return balloon ? balloon->Label() : nullptr;
}

void HideErrorBalloon() {
    if (TErrorBalloon* balloon = Current()) {
        // Cleared before close, so Current is null at once rather than only after the deletion.
        Current() = nullptr;
        balloon->close();
    }
}

} // namespace qv
