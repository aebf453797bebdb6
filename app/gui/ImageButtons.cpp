/*
 * Paints the small picture buttons, the logo and the update tip with QPainter at whatever size the
 * widget has, using fractions of the box's side in place of fixed pixels. TImageButton hands its
 * kind, a centred square box and a colour chosen from its state to DrawKind. ShowNewVersion shows
 * the tip and, on a button made by MakeImageButton, calls StartNewVersion. That starts a timer
 * whose Step nudges the button once and then moves a phase back and forth, and paintEvent scales
 * the picture by that phase. TLogo and TUpdateTip are labels that only paint. Each factory sets
 * the object name so that lookups by name reach the widget.
 */
#include "app/gui/ImageButtons.h"

#include "app/gui/Artwork.h"
#include "settings/obj_MyTransLang.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QtMath>

namespace qv {

namespace {

// Steps of the new-version pulse, forwards then back, and the time per step.
constexpr int kPulseSteps = 6;
// A full swing down and back is 12 steps, that is 1440 ms.
constexpr int kPulseMs = 120;

// The head points along angleDeg counted anticlockwise on screen (y is flipped by the sign of the
// sine); it is size long and 1.2 times size wide, and it is filled in the pen's colour so it
// matches the strokes.
void DrawArrowHead(QPainter& p, QPointF tip, qreal angleDeg, qreal size) {
    const qreal a = qDegreesToRadians(angleDeg);
    const QPointF back(-qCos(a) * size, qSin(a) * size);
    const QPointF side(qSin(a) * size * 0.6, qCos(a) * size * 0.6);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip + back + side);
    head.lineTo(tip + back - side);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

void DrawKind(QPainter& p, TImageButtonKind kind, const QRectF& r, const QColor& c) {
    // The stroke is a tenth of the box's side but never under 1.5; a box with a side of 24 gets
    // 2.4.
    QPen pen(c, qMax<qreal>(1.5, r.width() / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF m = r.center();
    const qreal s = r.width();
    switch (kind) {
    case TImageButtonKind::Update: {
        // The ring is inset by 15% on each side. Qt counts arc angles in sixteenths of a degree,
        // anticlockwise from three o'clock, so the two 150-degree arcs cover 30 to 180 and 210 to
        // 360 and leave two 30-degree gaps.
        const QRectF ring(r.adjusted(s * 0.15, s * 0.15, -s * 0.15, -s * 0.15));
        p.drawArc(ring, 30 * 16, 150 * 16);
        p.drawArc(ring, 210 * 16, 150 * 16);
        const qreal rad = ring.width() / 2;
        // Each arrowhead sits on the ring at the 30 or 210 degree end of an arc, turned along the
        // ring.
        DrawArrowHead(
            p,
            m + QPointF(rad * qCos(qDegreesToRadians(30.0)), -rad * qSin(qDegreesToRadians(30.0))),
            -60, s * 0.22);
        DrawArrowHead(
            p,
            m + QPointF(-rad * qCos(qDegreesToRadians(30.0)), rad * qSin(qDegreesToRadians(30.0))),
            120, s * 0.22);
        break;
    }
    case TImageButtonKind::HomePage: {
        QPainterPath roof;
        // The roof is an open polyline over the house's square body, and the door is a filled
        // rectangle at its foot.
        roof.moveTo(r.left() + s * 0.1, r.top() + s * 0.5);
        roof.lineTo(m.x(), r.top() + s * 0.12);
        roof.lineTo(r.right() - s * 0.1, r.top() + s * 0.5);
        p.drawPath(roof);
        p.drawRect(QRectF(r.left() + s * 0.24, r.top() + s * 0.45, s * 0.52, s * 0.42));
        p.fillRect(QRectF(m.x() - s * 0.08, r.top() + s * 0.62, s * 0.16, s * 0.25), c);
        break;
    }
    case TImageButtonKind::Like: {
        QPainterPath heart;
        const qreal top = r.top() + s * 0.3;
        // Two mirrored cubic curves run from the bottom point up to the notch at the top centre
        // and back down.
        heart.moveTo(m.x(), r.bottom() - s * 0.12);
        heart.cubicTo(r.left() - s * 0.05, top + s * 0.2, r.left() + s * 0.2, r.top() - s * 0.05,
                      m.x(), top);
        heart.cubicTo(r.right() - s * 0.2, r.top() - s * 0.05, r.right() + s * 0.05, top + s * 0.2,
                      m.x(), r.bottom() - s * 0.12);
        p.fillPath(heart, c);
        break;
    }
    case TImageButtonKind::Help: {
        p.drawEllipse(r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        QFont f = p.font();
        f.setBold(true);
        // The glyph is 60% of the side in pixels, never under 6.
        f.setPixelSize(qMax(6, int(s * 0.6)));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case TImageButtonKind::Settings: {
        const qreal outer = s * 0.45, inner = s * 0.3;
        QPainterPath gear;
        for (int i = 0; i < 16; ++i) {
            // The 16 points lie 22.5 degrees apart; the pattern outer, outer, inner, inner gives
            // four teeth. The offset of -11.25 centres the first tooth on 0 degrees: points 0 and
            // 1 lie at -11.25 and 11.25.
            const qreal rad = (i % 4 < 2) ? outer : inner;
            const qreal a = qDegreesToRadians(i * 22.5 - 11.25);
            const QPointF pt = m + QPointF(rad * qCos(a), rad * qSin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        gear.addEllipse(m, s * 0.12, s * 0.12);
        // With the odd-even rule, the hole's circle inside the gear outline is left unfilled.
        gear.setFillRule(Qt::OddEvenFill);
        p.fillPath(gear, c);
        break;
    }
    case TImageButtonKind::Expand:
    case TImageButtonKind::Shrink: {
        // Expand draws two chevrons pointing right, 0.14 of the side either side of centre, and
        // Shrink mirrors them to point left.
        const qreal dir = kind == TImageButtonKind::Expand ? 1 : -1;
        for (qreal off : {-0.14, 0.14}) {
            const qreal x = m.x() + off * s;
            p.drawPolyline(QPolygonF({QPointF(x - dir * s * 0.12, r.top() + s * 0.25),
                                      QPointF(x + dir * s * 0.12, m.y()),
                                      QPointF(x - dir * s * 0.12, r.bottom() - s * 0.25)}));
        }
        break;
    }
    case TImageButtonKind::Close:
        p.drawLine(QPointF(r.left() + s * 0.25, r.top() + s * 0.25),
                   QPointF(r.right() - s * 0.25, r.bottom() - s * 0.25));
        p.drawLine(QPointF(r.right() - s * 0.25, r.top() + s * 0.25),
                   QPointF(r.left() + s * 0.25, r.bottom() - s * 0.25));
        break;
    }
}

// Clicks, Space and the click signals come from QAbstractButton; this class only paints, and runs
// the new-version pulse.
class TImageButton final : public QAbstractButton {
public:
    TImageButton(QWidget* parent, TImageButtonKind kind) : QAbstractButton(parent), m_kind(kind) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        resize(ImageButtonSize, ImageButtonSize);
    }

    QSize sizeHint() const override { return {ImageButtonSize, ImageButtonSize}; }

    // The guard makes a second call change nothing. Step runs at once, so the first paint already
    // shows the shift. The timer is a child of the button and ends with it.
    void StartNewVersion() {
        if (m_newVersion)
            return;
        m_newVersion = true;
        Step();
        m_timer = new QTimer(this);
        m_timer->setInterval(kPulseMs);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] { Step(); });
        m_timer->start();
        update();
    }
    bool NewVersion() const { return m_newVersion; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The close button sits on the window's dark header band.
        QColor c =
            m_kind == TImageButtonKind::Close ? FrameColours::HeaderText : FrameColours::Header;
        if (!isEnabled())
            c = FrameColours::Border;
        else if (isDown())
            c = FrameColours::Accent.darker(130);
        else if (underMouse() || m_newVersion)
            c = FrameColours::Accent;
        // A phase of kPulseSteps draws at full size and a phase of 0 draws at 70%; phase 3 draws
        // at 0.85, so a 24-pixel button draws a box with a side of 20.4.
        const qreal grow = m_newVersion ? 0.7 + 0.3 * m_phase / kPulseSteps : 1.0;
        const qreal side = qMin(width(), height()) * grow;
        const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
        DrawKind(p, m_kind, box, c);
        if (m_newVersion) {
            // The badge dot takes 30% of the width in the top right corner, 7.2 pixels on a
            // 24-pixel button.
            const qreal dot = width() * 0.3;
            p.setPen(Qt::NoPen);
            p.setBrush(FrameColours::Error);
            p.drawEllipse(QRectF(width() - dot, 0, dot, dot));
        }
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
        }
    }
    // Hover changes the colour, so entering and leaving each ask for a repaint.
    void enterEvent(QEnterEvent* e) override {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override {
        QAbstractButton::leaveEvent(e);
        update();
    }

private:
    void Step() {
        if (!m_moved) {
            // m_moved makes the shift of NewVersionShift pixels right and down happen only on the
            // first step.
            move(pos() + QPoint(NewVersionShift, NewVersionShift));
            m_moved = true;
        }
        m_phase += m_forward ? 1 : -1;
        // The direction turns when the phase reaches kPulseSteps or 0.
        if (m_phase >= kPulseSteps)
            m_forward = false;
        else if (m_phase <= 0)
            m_forward = true;
        update();
    }

    TImageButtonKind m_kind;
    bool m_newVersion = false;
    bool m_moved = false;
    bool m_forward = true;
    int m_phase = kPulseSteps;
    QTimer* m_timer = nullptr;
};

class TLogo final : public QLabel {
public:
    explicit TLogo(QWidget* parent) : QLabel(parent) { resize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(width(), height());
        DrawVaultMark(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                      FrameColours::Header);
    }
};

// A red badge with a white star: a new version waits.
class TUpdateTip final : public QLabel {
public:
    explicit TUpdateTip(QWidget* parent) : QLabel(parent) {
        resize(ImageButtonSize, ImageButtonSize);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The side is 2 less than the smaller dimension, which leaves a one-pixel margin around
        // the disc.
        const qreal side = qMin(width(), height()) - 2;
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(FrameColours::Error);
        p.drawEllipse(box);
        QPainterPath star;
        const QPointF m = box.center();
        // The ten points lie 36 degrees apart, starting straight up; the radii alternate 0.36 and
        // 0.16 of the side, which gives a five-pointed star.
        for (int i = 0; i < 10; ++i) {
            const qreal r = side * (i % 2 ? 0.16 : 0.36);
            const qreal a = qDegreesToRadians(-90.0 + i * 36);
            const QPointF pt = m + QPointF(r * qCos(a), r * qSin(a));
            if (i == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        p.fillPath(star, Qt::white);
    }
};

} // namespace

QLabel* MakeUpdateTip(QWidget* parent, const QString& objectName) {
    auto* tip = new TUpdateTip(parent);
    tip->setObjectName(objectName);
    return tip;
}

QAbstractButton* MakeImageButton(QWidget* parent, const QString& objectName,
                                 TImageButtonKind kind) {
    auto* button = new TImageButton(parent, kind);
    button->setObjectName(objectName);
    return button;
}

QLabel* MakeLogo(QWidget* parent, const QString& objectName) {
    auto* logo = new TLogo(parent);
    logo->setObjectName(objectName);
    return logo;
}

void ShowNewVersion(QAbstractButton* updateButton, QLabel* updateTip) {
    // Both pointers may be null. A button not made by MakeImageButton fails the dynamic_cast and
    // gets only the cursor and hint.
    if (updateTip)
        updateTip->show();
    if (!updateButton)
        return;
    updateButton->setCursor(Qt::PointingHandCursor);
    updateButton->setToolTip(Txt_NewVersionFound);
    if (auto* image = dynamic_cast<TImageButton*>(updateButton))
        image->StartNewVersion();
}

bool ShowsNewVersion(const QAbstractButton* button) {
    // False for a null button and for any button that is not a TImageButton.
    const auto* image = dynamic_cast<const TImageButton*>(button);
    return image && image->NewVersion();
}

} // namespace qv
