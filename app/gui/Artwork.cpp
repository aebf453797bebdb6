/*
 * Draws the frame pictures and the sign glyphs with QPainter, in logical units scaled by the
 * device pixel ratio. FramePicture paints its bands, the mark and the outline onto a transparent
 * image clipped to a rounded rectangle. FlattenOntoKey then turns that image into an opaque
 * picture keyed on magenta. Each sign function takes s, the shorter side of box, and places every
 * part as a fraction of s around the box's centre. Each public function saves and restores the
 * painter, so the caller's pen, brush and hints survive.
 */
#include "app/gui/Artwork.h"

#include "app/gui/obj_BmpSkinLangForm.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qv {

namespace {

// Radius in logical pixels shared by the clip and the drawn edge. The edge uses half a pixel less
// so that it follows the clip.
constexpr qreal kCornerRadius = 10;

// A colour key allows no partial transparency: each pixel becomes either fully the picture or
// fully magenta, and no drawn pixel may happen to be magenta itself.
QImage FlattenOntoKey(const QImage& drawn) {
    // Keeps the device pixel ratio so the result draws at the same logical size. Converting to
    // straight ARGB32 first means opaque colours are read un-premultiplied.
    QImage out(drawn.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(drawn.devicePixelRatio());
    const QImage src = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const QRgb p = in[x];
            // Alpha below 128 becomes the key colour; anything else is made fully opaque. A drawn
            // pixel that is exactly magenta has its red lowered by one so it is not punched out.
            // For example, an edge pixel at alpha 100 becomes the key, while one at 200 keeps its
            // colour.
            if (qAlpha(p) < 128)
                line[x] = FrameTransparentColour;
            else if ((p | 0xFF000000) == FrameTransparentColour)
                line[x] = qRgb(0xFE, 0x00, 0xFF);
            else
                line[x] = p | 0xFF000000;
        }
    }
    return out;
}

} // namespace

// Sizes are in logical pixels. The empty QSize returned for other names is invalid, and
// FramePicture tests for that.
QSize FramePictureSize(const QString& name) {
    if (name == QLatin1String("ImgComm"))
        return {480, 286};
    if (name == QLatin1String("ImgSetting"))
        return {480, 356};
    if (name == QLatin1String("ImgTemunprotect"))
        return {370, 245};
    return {};
}

void DrawVaultMark(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Squares the door on the shorter side of box, centred, so a box that is not square never
    // distorts it. Pen widths, bolts and dial all scale with s.
    const qreal s = qMin(box.width(), box.height());
    const QRectF door(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QColor fill = colour;
    fill.setAlphaF(0.14f);
    p.setPen(QPen(colour, s / 18));
    p.setBrush(fill);
    p.drawRoundedRect(door.adjusted(s / 36, s / 36, -s / 36, -s / 36), s * 0.22, s * 0.22);
    // Bolts in the door's corners.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Bolts sit at 20% and 80% of the door's side in each direction.
    for (const QPointF& bolt :
         {QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.2, 0.8), QPointF(0.8, 0.8)})
        p.drawEllipse(QPointF(door.left() + s * bolt.x(), door.top() + s * bolt.y()), s * 0.035,
                      s * 0.035);
    // The dial and its keyhole.
    const QPointF c = door.center();
    p.setPen(QPen(colour, s / 22));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.24, s * 0.24);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The keyhole is a circle just above the dial's centre, with a trapezoid slot below it that
    // widens downwards.
    p.drawEllipse(QPointF(c.x(), c.y() - s * 0.05), s * 0.07, s * 0.07);
    QPainterPath slot;
    slot.moveTo(c.x() - s * 0.035, c.y() - s * 0.03);
    slot.lineTo(c.x() + s * 0.035, c.y() - s * 0.03);
    slot.lineTo(c.x() + s * 0.055, c.y() + s * 0.13);
    slot.lineTo(c.x() - s * 0.055, c.y() + s * 0.13);
    slot.closeSubpath();
    p.drawPath(slot);
    p.restore();
}

void DrawErrorSign(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A disc of diameter s with a white bar and a dot, each placed as a fraction of s from the
    // centre.
    const qreal s = qMin(box.width(), box.height());
    const QPointF c = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(FrameColours::Error);
    p.drawEllipse(c, s / 2, s / 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - s * 0.06, c.y() - s * 0.3, s * 0.12, s * 0.36), s * 0.05,
                      s * 0.05);
    p.drawEllipse(QPointF(c.x(), c.y() + s * 0.22), s * 0.075, s * 0.075);
    p.restore();
}

QImage FramePicture(const QString& name, qreal dpr) {
    const QSize size = FramePictureSize(name);
    // Refuses unknown names and a device pixel ratio that is zero or negative.
    if (!size.isValid() || dpr <= 0)
        return {};
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal top = FrameTopBand;
    const qreal bottom = FrameBottomBand;
    // The pixel size is the logical size times dpr, rounded. For example, 480×286 at 1.5 gives
    // 720×429. setDevicePixelRatio then lets the painter keep working in 480×286 logical units.
    QImage image(QSize(qRound(w * dpr), qRound(h * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, h), kCornerRadius, kCornerRadius);
    // Clipping to the rounded outline keeps the bands out of the corners, which are left
    // transparent so they become the key colour.
    p.setClipPath(outline);

    // Every band is even along the direction the frame builder stretches it, so a window of
    // any size shows the same picture. The header's gradient runs downwards only.
    p.fillRect(QRectF(0, 0, w, h), FrameColours::Body);
    QLinearGradient header(0, 0, 0, top);
    header.setColorAt(0, FrameColours::Header.lighter(118));
    header.setColorAt(1, FrameColours::Header);
    // The gradient fills top minus 3 pixels, and a 3-pixel accent strip closes the header exactly
    // at top.
    p.fillRect(QRectF(0, 0, w, top - 3), header);
    p.fillRect(QRectF(0, top - 3, w, 3), FrameColours::Accent);
    p.fillRect(QRectF(0, h - bottom, w, bottom), FrameColours::Footer);
    // The footer's lighter 1-pixel line runs along its upper edge.
    p.fillRect(QRectF(0, h - bottom, w, 1), FrameColours::Border.lighter(135));

    // The 34-pixel mark is centred vertically in the header above the accent strip, 20 pixels from
    // the left.
    DrawVaultMark(p, QRectF(20, (top - 3) / 2 - 17, 34, 34), FrameColours::HeaderText);

    // The outline: a darker line around the header, a softer one around the body.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    const QPainterPath edge = [&] {
        QPainterPath path;
        // A half-pixel inset makes a 1-pixel pen cover whole pixels. The radius shrinks by the
        // same half pixel so the line follows the clip's curve.
        path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), kCornerRadius - 0.5,
                            kCornerRadius - 0.5);
        return path;
    }();
    p.setPen(QPen(FrameColours::Border, 1));
    p.drawPath(edge);
    // Drawing the same edge again, clipped to the header, replaces that part of the line with the
    // darker colour.
    p.setClipRect(QRectF(0, 0, w, top - 3));
    p.setPen(QPen(FrameColours::Header.darker(130), 1));
    p.drawPath(edge);
    p.end();
    // The painter must end before the image is read for flattening.
    return FlattenOntoKey(image);
}

namespace {

// A badge's body: lighter at the top, so that it reads as a raised sign rather than a flat blot.
QLinearGradient SignFill(const QRectF& box, const QColor& colour) {
    // A vertical gradient from the box's top to its bottom, whatever the box's width.
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, colour.lighter(125));
    g.setColorAt(1, colour);
    return g;
}

void DrawRoundBadge(QPainter& p, const QRectF& box, const QColor& colour) {
    // Does not save the painter, because its callers do. The disc is inset by s/80, half the pen
    // width of s/40, so the stroke stays inside the box. At s = 40 that means a 1-pixel pen and a
    // 0.5-pixel inset.
    const qreal s = qMin(box.width(), box.height());
    const QRectF disc(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    p.setPen(QPen(colour.darker(115), s / 40));
    p.setBrush(SignFill(disc, colour));
    p.drawEllipse(disc.adjusted(s / 80, s / 80, -s / 80, -s / 80));
}

} // namespace

void DrawWarningSign(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = qMin(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    const qreal inset = s * 0.07; // room for the rounded corners of the thick outline
    QPainterPath triangle;
    triangle.moveTo(r.center().x(), r.top() + inset);
    triangle.lineTo(r.right() - inset, r.bottom() - inset * 1.2);
    triangle.lineTo(r.left() + inset, r.bottom() - inset * 1.2);
    triangle.closeSubpath();
    const QColor colour = SignColours::Warning;
    // Half of the 1.6 × inset pen, 0.8 × inset, reaches outwards. That is less than inset, so the
    // rounded stroke stays within r.
    p.setPen(QPen(colour, inset * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(SignFill(r, colour));
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal x = r.center().x();
    p.drawRoundedRect(QRectF(x - s * 0.055, r.top() + s * 0.3, s * 0.11, s * 0.36), s * 0.05,
                      s * 0.05);
    p.drawEllipse(QPointF(x, r.top() + s * 0.78), s * 0.065, s * 0.065);
    p.restore();
}

void DrawInformationSign(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = qMin(box.width(), box.height());
    const QPointF c = box.center();
    // The badge comes first, then the white dot above the centre and the bar below it.
    DrawRoundBadge(p, box, SignColours::Information);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x(), c.y() - s * 0.22), s * 0.075, s * 0.075);
    p.drawRoundedRect(QRectF(c.x() - s * 0.065, c.y() - s * 0.08, s * 0.13, s * 0.38), s * 0.05,
                      s * 0.05);
    p.restore();
}

void DrawQuestionSign(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = qMin(box.width(), box.height());
    const QPointF c = box.center();
    DrawRoundBadge(p, box, SignColours::Information);
    // The hook: most of a circle, then down into the stem.
    const QRectF hook(c.x() - s * 0.15, c.y() - s * 0.29, s * 0.3, s * 0.3);
    QPainterPath mark;
    // Angles are counter-clockwise from three o'clock. The arc starts at 160° and sweeps 235°
    // clockwise, ending at −75°, below and to the right of the hook's circle. The quadratic curve
    // then leads down to the stem.
    mark.arcMoveTo(hook, 160);
    mark.arcTo(hook, 160, -235);
    mark.quadTo(QPointF(c.x(), c.y() + s * 0.02), QPointF(c.x(), c.y() + s * 0.11));
    p.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dot sits below the stem's end at c.y + 0.11s.
    p.drawEllipse(QPointF(c.x(), c.y() + s * 0.28), s * 0.07, s * 0.07);
    p.restore();
}

} // namespace qv
