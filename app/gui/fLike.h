#pragma once
// The share window: pages of the information server to rate, share and follow the program, and
// the newsletter subscription.

#include "app/gui/ModalForm.h"
#include "app/gui/obj_QVCommForm.h"

#include <QList>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TThreadExGroup;
class TUpdateRegInfo;

// The action pages behind the share window's buttons, by button name.
struct TLikeAction {
    const char* button;
    const char* action;
};
inline constexpr TLikeAction LikeActions[] = {
    {"btnRate", "rate_download"},
    {"btnShareFacebook", "share_facebook"},
    {"btnShareTwitter", "share_twitter"},
    {"btnShareQQ", "share_qq"},
    {"btnShareQQWeibo", "share_qqweibo"},
    {"btnShareQzone", "share_qzone"},
    {"btnShareSinaWeibo", "share_sinaweibo"},
    {"btnFollowFacebook", "follow_facebook"},
    {"btnFollowTwitter", "follow_twitter"},
};

class TFrmLike : public TQVCommForm {
    Q_OBJECT
public:
    // info sends the requests and opens the pages; it is not owned and must outlive the window.
    explicit TFrmLike(TUpdateRegInfo& info, QWidget* owner = nullptr);
    ~TFrmLike() override;

    int ShowModal() { return m_modal.Exec(); }
    // Whether a subscription waits for the server's answer.
    bool Subscribing() const { return m_subscribing; }

protected:
    void AfterTranslate() override;
    bool event(QEvent* e) override;

private:
    void btnSubscribeClick();
    void SubscribeAnswered(bool ok);

    TUpdateRegInfo& m_info;
    TModalState m_modal;
    std::unique_ptr<TThreadExGroup> m_workers;
    bool m_subscribing = false;
    // What the user typed; the translation puts the field's placeholder into its text.
    QString m_typed;
    QString m_placeholder;

    QLabel* lblTitle;
    QLabel* lblRate;
    QPushButton* btnRate;
    QLabel* lblShare;
    QList<QPushButton*> m_shareButtons;
    QLabel* lblFollow;
    QList<QPushButton*> m_followButtons;
    QLabel* lblSubscribe;
    QLineEdit* edtEmail;
    QPushButton* btnSubscribe;
    QPushButton* btnClose;
};

} // namespace qv
