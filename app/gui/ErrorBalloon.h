#pragma once
// The error balloon at a field: one at a time, gone after its time or at the next mouse release.

#include <QString>

class QWidget;
class QLabel;

namespace qv {

inline constexpr int ErrorBalloonMilliseconds = 2000;

// Shows text under control, replacing any balloon already shown. The text is shown as it is,
// never as markup.
void ShowErrorBalloon(QWidget* control, const QString& text,
                      int milliseconds = ErrorBalloonMilliseconds);
// The balloon being shown; null when there is none.
QWidget* CurrentErrorBalloon();
// The balloon's text label, for checks; null when there is no balloon.
QLabel* CurrentErrorBalloonLabel();
void HideErrorBalloon();

} // namespace qv
