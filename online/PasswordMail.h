#pragma once
// The request side of password retrieval by e-mail: checking the typed address against the
// folder's record, asking the password-mail service, and the message its answer selects.

#include "engine/Obj_ObjsImp.h"
#include "online/HttpGetText.h"

#include <QString>
#include <optional>

namespace qv {

// Numbered as the message dialog's kinds.
enum class TPwdMailKind : int { Warning = 0, Information = 1, Error = 2 };

struct TPwdMailAnswer {
    TPwdMailKind Kind = TPwdMailKind::Error;
    QString Text;

    bool operator==(const TPwdMailAnswer&) const = default;
};

inline constexpr int PwdMailTimeoutMs = 12000;

// "/pwdback/index.php?m=...&k=...&f=..." for the stored token, the checked address and the
// protected folder's path; every value escaped for the query.
QString PasswordMailQuery(const QString& token, const QString& address, const QString& folder);

// The message for the service's reply (trimmed first): "0" sent, "-1" refused, "-2" too soon,
// "-3" wrong address, "" no answer ("Time Out!"), anything else shown as it stands.
TPwdMailAnswer PasswordMailAnswer(const QString& reply);

// The whole retrieval for a typed address: nothing (no message) when the field is empty;
// otherwise the message to show. Nothing is sent when the record has no address, when the
// typed one does not match it, or when no service is configured (serverBase "").
std::optional<TPwdMailAnswer>
RetrievePasswordByMail(const QString& typed, const TLockInfo& record, const QString& folder,
                       const QString& serverBase = PwdMailServerBase(),
                       int timeoutMs = PwdMailTimeoutMs);

} // namespace qv
