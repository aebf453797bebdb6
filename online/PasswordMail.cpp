/*
 * Checks a typed address against the folder's stored e-mail digest, sends the password-mail
 * request only when it matches, and turns the service's reply code into a message kind and text.
 */
#include "online/PasswordMail.h"

#include "crypto/TextDigests.h"
#include "online/HttpGetText.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "settings/obj_MyTransLang.h"

namespace qv {

QString PasswordMailQuery(const QString& token, const QString& address, const QString& folder) {
    // The address and only the folder's last path element travel as Base64 of their ANSI bytes.
    const QString k = EncodeBase64Own(ToAnsi(address));
    const QString f = EncodeBase64Own(ToAnsi(LastPathElement(folder)));
    // The token's "+" and "=" would otherwise reach the service as a space and a separator.
    return QStringLiteral("/pwdback/index.php?m=%1&k=%2&f=%3")
        .arg(QueryValue(token), QueryValue(k), QueryValue(f));
}

TPwdMailAnswer PasswordMailAnswer(const QString& reply) {
    const QString code = reply.trimmed();
    if (code == QLatin1String("0"))
        return {TPwdMailKind::Information, Msg_PwdSentToYouMailBox};
    if (code == QLatin1String("-1"))
        return {TPwdMailKind::Warning, Msg_ServerRejectYourRequest};
    if (code == QLatin1String("-2"))
        return {TPwdMailKind::Error, Msg_PwdRecoveryIntervalRemind};
    if (code == QLatin1String("-3"))
        return {TPwdMailKind::Error, Msg_MFun_IncorectEmail};
    if (code.isEmpty())
        return {TPwdMailKind::Error, QStringLiteral("Time Out!")};
    return {TPwdMailKind::Error, code};
}

std::optional<TPwdMailAnswer> RetrievePasswordByMail(const QString& typed, const TLockInfo& record,
                                                     const QString& folder,
                                                     const QString& serverBase, int timeoutMs) {
    if (typed.isEmpty())
        return std::nullopt;
    if (record.EmailDigest.isEmpty())
        return TPwdMailAnswer{TPwdMailKind::Error, Msg_NoSetSafeMail};
    // Lowercasing and trimming come before hashing, so capital letters or surrounding spaces do
    // not make a match fail; the same form goes into the query.
    const QString address = typed.toLower().trimmed();
    if (PasswordDigest(address) != record.EmailDigest)
        return TPwdMailAnswer{TPwdMailKind::Error, Msg_MFun_IncorectEmail};
    // This stays empty when serverBase is not a web address, so an unconfigured service ends in
    // the "Time Out!" message rather than in no message.
    QString reply;
    if (IsWebAddress(serverBase))
        reply = HttpGetText(serverBase + PasswordMailQuery(record.RetrievalToken, address, folder),
                            timeoutMs);
    return PasswordMailAnswer(reply);
}

} // namespace qv
