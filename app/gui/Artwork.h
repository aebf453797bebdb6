#pragma once
// The program's own pictures, drawn at run time so that they stay sharp at any screen scale.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace qv {

// The colour that a frame picture leaves see-through.
inline constexpr QRgb FrameTransparentColour = 0xFFFF00FF;

// Colours the frames are drawn in, for controls that sit on them.
namespace FrameColours {
inline const QColor Header{0x1D, 0x3A, 0x5A};
inline const QColor HeaderText{0xFF, 0xFF, 0xFF};
inline const QColor Accent{0x2F, 0x9E, 0x94};
inline const QColor Body{0xF6, 0xF8, 0xFA};
inline const QColor BodyText{0x1F, 0x2A, 0x37};
inline const QColor Footer{0xEC, 0xF0, 0xF4};
inline const QColor Border{0x8A, 0x9B, 0xAE};
inline const QColor Error{0xC6, 0x28, 0x28};
} // namespace FrameColours

// The size of a frame picture ("ImgComm", "ImgSetting", "ImgTemunprotect"); invalid for any
// other name.
QSize FramePictureSize(const QString& name);

// The named frame picture at dpr device pixels per pixel: size * dpr pixels with that device
// pixel ratio, opaque, magenta outside its rounded outline and nowhere else. Null for an
// unknown name.
QImage FramePicture(const QString& name, qreal dpr = 1);

// The program's mark, a vault door with bolts and a keyhole, in colour within box.
void DrawVaultMark(QPainter& painter, const QRectF& box, const QColor& colour);
// A round error sign with an exclamation mark.
void DrawErrorSign(QPainter& painter, const QRectF& box);

// Message signs, each a round or three-cornered badge filling box: an orange warning triangle
// with an exclamation mark, a blue "i" and a blue question mark.
void DrawWarningSign(QPainter& painter, const QRectF& box);
void DrawInformationSign(QPainter& painter, const QRectF& box);
void DrawQuestionSign(QPainter& painter, const QRectF& box);

// Colours of the message signs, for controls that match them.
namespace SignColours {
inline const QColor Warning{0xE8, 0x8A, 0x12};
inline const QColor Information{0x1F, 0x6F, 0xC5};
} // namespace SignColours

} // namespace qv
