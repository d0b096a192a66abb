#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>

#include <QCoroTask>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quorvane {

// What came back for one request. A reply "is HTTP" when it carries a status code; Qt also marks
// 4xx and 5xx replies as errors, so the status, not QNetworkReply::error(), decides. A reply whose
// connection broke off after the status line is a transport failure (UrlLoadingError).
struct HttpReply {
    bool isHttp = false;
    int status = 0;
    QByteArray body;
};

// The session's requests: a transfer time-out, same-origin redirects only (they carry tokens).
QNetworkRequest sessionRequest(const QUrl& url, int timeoutMs = 60000);

// Sends the request; throws UrlLoadingError for a transport failure. `network` must outlive the
// call.
QCoro::Task<HttpReply> sendHttp(QNetworkAccessManager* network, QNetworkRequest request,
                                QByteArray verb, QByteArray body);

// Qt 6.4 may finish a reply without an error when the connection closes in the middle of a body
// whose length was announced (it depends on when it notices the close): true when the `received`
// bytes fall short of that length. A compressed body is unpacked by Qt, so it is not compared.
bool bodyCutShort(const QNetworkReply& reply, qsizetype received);

// The service's sign-in requests: a POST of a JSON object. An address without scheme or host
// cannot be sent: CognitoError::requestFailed. A reply without a status:
// CognitoError::networkError.
QCoro::Task<HttpReply> postJson(QNetworkAccessManager* network, QUrl url, QJsonObject body);

// `bytes` read as a JSON object; none when they do not parse or hold another JSON value.
std::optional<QJsonObject> jsonObjectOf(const QByteArray& bytes);

} // namespace quorvane
