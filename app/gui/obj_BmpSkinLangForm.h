#pragma once
// Frameless windows whose whole surface is built from a frame picture: a header band, a footer
// band and a body between them, stretched to the window's size, and a see-through outline.

#include "app/gui/Obj_CommSkinLangForm.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <array>
#include <initializer_list>

class QAbstractButton;

class QAbstractButton;
class QLabel;

namespace qv {

// Heights of the header and footer bands, width of the side corners and of the header's
// left piece, in pixels of the picture.
inline constexpr int FrameTopBand = 76;
inline constexpr int FrameBottomBand = 55;
inline constexpr int FrameCornerWidth = 58;
inline constexpr int FrameTopLeftWidth = 250;

struct TFramePiece {
    QRect source;   // in the frame picture
    QRect dest;     // in the window
    bool stretched; // false: drawn at its own size at dest's top-left corner
};

// The nine pieces that build a background of size client from a picture of size picture, in
// the order they are drawn.
std::array<TFramePiece, 9> FramePieces(QSize picture, QSize client);
// The background of a window of size client (logical pixels) from picture, at the picture's
// device pixel ratio: the body colour first, then the nine pieces.
QImage BuildFrameBackground(const QImage& picture, QSize client);
// The part of background, in logical pixels, that is not the see-through colour.
QRegion FrameMask(const QImage& background);

class TBmpSkinLangForm : public TCommSkinLangForm {
    Q_OBJECT
public:
    // The window starts at the picture's size; a picture of another name leaves a plain body.
    explicit TBmpSkinLangForm(const QString& frameName, QWidget* owner = nullptr,
                              TSkinData* skinData = nullptr);
    ~TBmpSkinLangForm() override;

    QString FrameName() const { return m_frameName; }
    QLabel* BackgroundImage() const { return m_background; }
    // The background for the window's present size.
    QImage BackgroundPicture();
    // The header band left of the close button and right of the mark, where a title goes.
    QRect TitleArea() const;
    // The footer band, where a window's buttons go.
    QRect FooterArea() const;
    // Makes label a title on the header band.
    void SetTitleLabel(QLabel* label) const;
    // The footer's buttons, right-aligned in the order given (the last one rightmost), each at
    // least as wide as the others of its kind; one button alone is centred when centred is set.
    void PlaceFooterButtons(std::initializer_list<QAbstractButton*> buttons,
                            bool centred = false) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void ApplyBorderIcons() override;

private:
    void RebuildBackground();

    QString m_frameName;
    QLabel* m_background;
    QAbstractButton* m_closeButton;
    QImage m_backgroundPicture;
    qreal m_builtRatio = 0;
    QSize m_builtSize;
};

} // namespace qv
