#pragma once
// The small picture buttons of the main and protect windows, drawn by our own code so that they
// stay sharp at any screen scale.

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace qv {

enum class TImageButtonKind { Update, HomePage, Like, Help, Settings, Expand, Shrink, Close };

// Side of a picture button, in pixels.
inline constexpr int ImageButtonSize = 24;

// A flat button showing the picture of kind; it takes the keyboard focus like any button and
// clicks on Space.
QAbstractButton* MakeImageButton(QWidget* parent, const QString& objectName, TImageButtonKind kind);
// The program's logo picture for imgLOGO.
QLabel* MakeLogo(QWidget* parent, const QString& objectName);
// The picture beside the update button that points out a new version; hidden at first.
QLabel* MakeUpdateTip(QWidget* parent, const QString& objectName);
// The update button's "new version" look and its animation (after WM_NEWVERSIONFOUND): the tip
// shown, the hand cursor, the hint Txt_NewVersionFound, and a pulse stepping forwards and back.
// Calling it again changes nothing further.
void ShowNewVersion(QAbstractButton* updateButton, QLabel* updateTip);
// How far the new-version look moves the update button from its place, once.
inline constexpr int NewVersionShift = 2;
// Whether button shows the new-version look.
bool ShowsNewVersion(const QAbstractButton* button);

} // namespace qv
