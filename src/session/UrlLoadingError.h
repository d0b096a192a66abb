#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

namespace quorvane {

// A transport failure (no connection, time-out, TLS, aborted transfer) passed on unchanged to
// the caller, as opposed to an HTTP reply with a failing status. Thrown by value.
struct UrlLoadingError {
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    // The body passed the request's size limit and the transfer was aborted (code is then
    // UnknownContentError).
    bool replyTooLarge = false;

    // The enum name, e.g. "ConnectionRefusedError" ("ReplyTooLarge" for an oversize body). Qt's errorString() is not used because it
    // can carry the request's address.
    QString text() const;
};

// Log text of any failure caught in a coroutine chain: a CognitoError's case name, a
// UrlLoadingError's code name, a std::exception's what(), else "unknown error".
QString errorText(std::exception_ptr error);

} // namespace quorvane
