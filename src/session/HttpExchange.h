#pragma once

#include <QByteArray>
#include <QNetworkRequest>

#include <QCoroTask>

class QNetworkAccessManager;

namespace quorvane {

// What came back for one request. A reply "is HTTP" when it carries a status code; Qt also marks
// 4xx and 5xx replies as errors, so the status, not QNetworkReply::error(), decides.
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

} // namespace quorvane
