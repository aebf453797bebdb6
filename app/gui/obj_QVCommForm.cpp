/*
 * Puts a window on a frame picture, ImgComm unless named, with the main skin.
 */
#include "app/gui/obj_QVCommForm.h"

namespace qv {

TQVCommForm::TQVCommForm(QWidget* owner) : TQVCommForm(owner, QStringLiteral("ImgComm")) {}

TQVCommForm::TQVCommForm(QWidget* owner, const QString& frameName)
    : TBmpSkinLangForm(frameName, owner, TSkinData::MainSkin()) {}

} // namespace qv
