#pragma once
// The one HTTP entry point of the program, and the addresses of the two services.

#include <QString>

namespace qv {

// The most of a reply body that is ever read; a longer body is cut there.
inline constexpr int HttpReplyCapacity = 999001;

// GET of url (http or https only), redirects followed. The reply body up to its first zero
// byte and at most HttpReplyCapacity bytes, decoded from UTF-8, without leading byte-order
// marks. "" on any failure: no connection, a status other than 2xx, no data for timeoutMs,
// or the worker's group giving up on it.
QString HttpGetText(const QString& url, int timeoutMs);

// Whether text is an absolute http or https address with a host.
bool IsWebAddress(const QString& text);

// A value as it must stand in a query: everything but letters, digits and "-._~" escaped.
QString QueryValue(const QString& value);

// Base addresses without a trailing "/": the environment's QUILLVAULT_INFO_SERVER and
// QUILLVAULT_PWDMAIL_SERVER when set (an empty one means no service), else the addresses the
// program was built with. "" when there is no usable address: then nothing is ever sent.
QString InfoServerBase();
QString PwdMailServerBase();

} // namespace qv
