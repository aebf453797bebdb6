#pragma once
// The program's smaller windows: a frame picture and the main window's skin.

#include "app/gui/obj_BmpSkinLangForm.h"

namespace qv {

class TQVCommForm : public TBmpSkinLangForm {
    Q_OBJECT
public:
    // The common frame, "ImgComm".
    explicit TQVCommForm(QWidget* owner = nullptr);
    TQVCommForm(QWidget* owner, const QString& frameName);
};

} // namespace qv
