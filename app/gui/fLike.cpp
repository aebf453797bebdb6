#include "app/gui/fLike.h"

#include "online/Obj_UpdateRegInfo.h"

namespace qv {

TFrmLike::TFrmLike(TUpdateRegInfo& info, QWidget* owner)
    : TQVCommForm(owner), m_info(info), m_modal(this) {
    setObjectName(QStringLiteral("FrmLike"));
}

TFrmLike::~TFrmLike() = default;

} // namespace qv
