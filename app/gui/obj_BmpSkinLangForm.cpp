/*
 * Builds the surface of a frameless window from a frame picture. FramePieces maps nine slices of
 * the picture onto the window, BuildFrameBackground paints them over the body colour at the
 * picture's device pixel ratio, and FrameMask drops every logical pixel that touches the
 * see-through key colour. TBmpSkinLangForm shows the result on a label kept below its controls and
 * sets the mask as the window's shape. RebuildBackground does both again whenever the size or
 * scale differs from what m_builtSize and m_builtSize last recorded. The form draws its own close
 * button and gives the header and footer areas where subclasses put a title and buttons.
 */
#include "app/gui/obj_BmpSkinLangForm.h"

#include "app/gui/Artwork.h"

#include <QAbstractButton>
#include <QBitmap>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace qv {

namespace {

// The window's close button, drawn on the header band.
class TFrameCloseButton : public QAbstractButton {
public:
    explicit TFrameCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Pressed draws a stronger white disc (alpha 70) than hover (40); the cross is inset 9.5 on
    // each side, so on the 28 pixel square each stroke spans a 9 by 9 box.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, isDown() ? 70 : 40));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        p.setPen(QPen(FrameColours::HeaderText, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross = QRectF(rect()).adjusted(9.5, 9.5, -9.5, -9.5);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
    }
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }
};

QRectF Scaled(const QRect& r, qreal ratio) {
    return {r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio};
}

} // namespace

// Corners are copied at their own size. The header middle and both sides stretch one-pixel strips,
// the footer middle repeats the first column of the bottom-right corner, and the body stretches
// the one row just below the header. For a 480 by 286 window, middle is 286 - 76 - 55 = 155 and
// the header middle is 480 - 250 - 58 = 172 wide.
std::array<TFramePiece, 9> FramePieces(QSize picture, QSize client) {
    const int w = picture.width(), h = picture.height();
    const int cw = client.width(), ch = client.height();
    const int t = FrameTopBand, b = FrameBottomBand, s = FrameCornerWidth, l = FrameTopLeftWidth;
    // A window smaller than the bands leaves the stretched pieces empty, not turned inside out.
    const int middle = qMax(0, ch - t - b);
    return {{
        {{0, 0, l, t}, {0, 0, l, t}, false},
        {{0, h - b, s, b}, {0, ch - b, s, b}, false},
        {{w - s, 0, s, t}, {cw - s, 0, s, t}, false},
        {{w - s, h - b, s, b}, {cw - s, ch - b, s, b}, false},
        {{l, 0, 1, t}, {l, 0, qMax(0, cw - l - s), t}, true},
        {{w - s, h - b, 1, b}, {s, ch - b, qMax(0, cw - 2 * s), b}, true},
        {{0, t, 1, 1}, {0, t, 1, middle}, true},
        {{w - 1, t, 1, 1}, {cw - 1, t, 1, middle}, true},
        {{s, t, w - 2 * s, 1}, {s, t, qMax(0, cw - 2 * s), middle}, true},
    }};
}

// Both images are painted at ratio 1 so that the rectangles from Scaled address device pixels
// directly; the output gets its ratio back at the end.
QImage BuildFrameBackground(const QImage& picture, QSize client) {
    const qreal ratio = picture.devicePixelRatio();
    QImage out(QSize(qRound(client.width() * ratio), qRound(client.height() * ratio)),
               QImage::Format_RGB32);
    out.setDevicePixelRatio(1);
    const QSize size(qRound(picture.width() / ratio), qRound(picture.height() / ratio));
    // x at the corner width and y 85, below the 76 pixel header band, lands on the body, whose
    // colour fills whatever the pieces leave uncovered.
    const QPoint fillAt(FrameCornerWidth, 85);
    out.fill(picture.pixel(qRound(fillAt.x() * ratio), qRound(fillAt.y() * ratio)));
    QImage source = picture;
    source.setDevicePixelRatio(1);
    QPainter p(&out);
    // Stretching copies the slices' pixels; smoothing would blend in their neighbours.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const TFramePiece& piece : FramePieces(size, client)) {
        const QRectF from = Scaled(piece.source, ratio);
        QRectF to = Scaled(piece.dest, ratio);
        // An unstretched piece keeps its source's size, so a corner is never scaled when the
        // window differs from the picture.
        if (!piece.stretched)
            to.setSize(from.size());
        // Empty targets come from the qMax(0, ...) clamps in FramePieces on windows smaller than
        // the bands.
        if (!to.isEmpty())
            p.drawImage(to, source, from);
    }
    p.end();
    out.setDevicePixelRatio(ratio);
    return out;
}

QRegion FrameMask(const QImage& background) {
    const qreal ratio = background.devicePixelRatio();
    const QImage device = background.convertToFormat(QImage::Format_RGB32);
    const int w = qRound(device.width() / ratio), h = qRound(device.height() / ratio);
    // A pixel of the window is shown only when none of the screen pixels it covers is the key,
    // so no magenta speck is left on the edge at any scale.
    QImage shown(w, h, QImage::Format_Mono);
    shown.setColor(0, QColor(Qt::white).rgb());
    shown.setColor(1, QColor(Qt::black).rgb());
    shown.fill(0);
    for (int y = 0; y < h; ++y) {
        // At ratio 1.5, logical column 0 covers device columns 0 and 1 and column 1 covers columns
        // 1 and 2, so a key pixel in device column 1 hides both; qMin keeps the last span inside
        // the image.
        const int y0 = int(std::floor(y * ratio));
        const int y1 = qMin(device.height(), int(std::ceil((y + 1) * ratio)));
        for (int x = 0; x < w; ++x) {
            const int x0 = int(std::floor(x * ratio));
            const int x1 = qMin(device.width(), int(std::ceil((x + 1) * ratio)));
            bool keyed = false;
            for (int dy = y0; dy < y1 && !keyed; ++dy) {
                const QRgb* line = reinterpret_cast<const QRgb*>(device.constScanLine(dy));
                // Alpha is forced to opaque before comparing, so a key pixel matches whatever
                // alpha byte it carries.
                for (int dx = x0; dx < x1 && !keyed; ++dx)
                    keyed = (line[dx] | 0xFF000000) == FrameTransparentColour;
            }
            if (!keyed)
                shown.setPixel(x, y, 1);
        }
    }
    return QRegion(QBitmap::fromImage(shown));
}

// The background label is lowered beneath the controls; the close button goes through close(), so
// it reaches closeEvent like any other close request.
TBmpSkinLangForm::TBmpSkinLangForm(const QString& frameName, QWidget* owner, TSkinData* skinData)
    : TCommSkinLangForm(owner, skinData, Qt::FramelessWindowHint), m_frameName(frameName) {
    SetMouseDownToMoveClient(true);
    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("imgBackGroundfdsa"));
    m_background->lower();
    m_closeButton = new TFrameCloseButton(this);
    m_closeButton->setObjectName(QStringLiteral("btnFrameClose"));
    connect(m_closeButton, &QAbstractButton::clicked, this, &QWidget::close);
    const QSize size = FramePictureSize(frameName);
    resize(size.isValid() ? size : QSize(480, 286));
    RebuildBackground();
}

TBmpSkinLangForm::~TBmpSkinLangForm() = default;

// Left edge 66, top 6, down to FrameTopBand - 10 = 66; on a 480 wide window it ends at x 432,
// short of the close button at 440.
QRect TBmpSkinLangForm::TitleArea() const {
    return QRect(QPoint(66, 6), QPoint(width() - 48, FrameTopBand - 10));
}

QRect TBmpSkinLangForm::FooterArea() const {
    return QRect(0, height() - FrameBottomBand, width(), FrameBottomBand);
}

void TBmpSkinLangForm::PlaceFooterButtons(std::initializer_list<QAbstractButton*> buttons,
                                          bool centred) const {
    // static so the lambda below can pass it to qMax, which takes references, without capturing
    // it.
    static constexpr int kMinWidth = 88;
    constexpr int kHeight = 30;
    constexpr int kGap = 10;
    constexpr int kRightMargin = 18;
    const QRect footer = FooterArea();
    // Vertically centred in the footer: at height 286 the footer spans 231 to 285, its centre is
    // 258 and the buttons start at y 243.
    const int y = footer.center().y() - kHeight / 2;
    const auto widthOf = [](QAbstractButton* b) { return qMax(b->sizeHint().width(), kMinWidth); };
    if (centred && buttons.size() == 1) {
        QAbstractButton* only = *buttons.begin();
        only->setGeometry((width() - widthOf(only)) / 2, y, widthOf(only), kHeight);
        return;
    }
    // Filled from the right while walking the list backwards, so the last button is rightmost; at
    // width 480 right starts at 462, and two 88 wide buttons land at 374 and 276.
    int right = footer.right() - kRightMargin + 1;
    for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it) {
        const int w = widthOf(*it);
        (*it)->setGeometry(right - w, y, w, kHeight);
        right -= w + kGap;
    }
}

void TBmpSkinLangForm::SetTitleLabel(QLabel* label) const {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, FrameColours::HeaderText);
    label->setPalette(pal);
    // From the window's font, so that a call at every translation takes the language's font
    // and never grows the title further.
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(font().pointSizeF() * 1.3);
    label->setFont(f);
    label->setGeometry(TitleArea());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Records the ratio and size it builds for, which event and BackgroundPicture compare against to
// skip needless rebuilds; the close button is placed before the picture check, 12 pixels from the
// right at y (76 - 3 - 28) / 2 = 22.
void TBmpSkinLangForm::RebuildBackground() {
    const qreal ratio = devicePixelRatioF();
    const QImage picture = FramePicture(m_frameName, ratio);
    m_builtRatio = ratio;
    m_builtSize = size();
    m_background->setGeometry(rect());
    m_closeButton->move(width() - m_closeButton->width() - 12,
                        (FrameTopBand - 3 - m_closeButton->height()) / 2);
    if (picture.isNull()) {
        m_backgroundPicture = QImage();
        m_background->setPixmap(QPixmap());
        clearMask();
        return;
    }
    m_backgroundPicture = BuildFrameBackground(picture, size());
    m_background->setPixmap(QPixmap::fromImage(m_backgroundPicture));
    setMask(FrameMask(m_backgroundPicture));
}

QImage TBmpSkinLangForm::BackgroundPicture() {
    if (size() != m_builtSize)
        RebuildBackground();
    return m_backgroundPicture;
}

void TBmpSkinLangForm::resizeEvent(QResizeEvent* e) {
    TCommSkinLangForm::resizeEvent(e);
    RebuildBackground();
}

bool TBmpSkinLangForm::event(QEvent* e) {
    // A hidden window is resized without resize events; moving to a screen of another scale
    // draws the picture again at that scale.
    if ((e->type() == QEvent::ScreenChangeInternal || e->type() == QEvent::Show ||
         e->type() == QEvent::Polish) &&
        (devicePixelRatioF() != m_builtRatio || size() != m_builtSize))
        RebuildBackground();
    return TCommSkinLangForm::event(e);
}

void TBmpSkinLangForm::ApplyBorderIcons() {
    // The frame is ours, so the close button is too.
    m_closeButton->setVisible(SkinBorderIcons().testFlag(biSystemMenu));
    m_closeButton->raise();
}

} // namespace qv
