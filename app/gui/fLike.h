#pragma once
// The share window: rate, share and follow pages of the information server, and the newsletter
// subscription.

#include "app/gui/ModalForm.h"
#include "app/gui/obj_QVCommForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TUpdateRegInfo;

class TFrmLike : public TQVCommForm {
    Q_OBJECT
public:
    // info sends the requests; it is not owned and must outlive the window.
    explicit TFrmLike(TUpdateRegInfo& info, QWidget* owner = nullptr);
    ~TFrmLike() override;

    int ShowModal() { return m_modal.Exec(); }

private:
    TUpdateRegInfo& m_info;
    TModalState m_modal;
};

} // namespace qv
