#include "session/HttpExchange.h"

#include "session/UrlLoadingError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoroNetworkReply>

#include <memory>

namespace quorvane {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

QNetworkRequest sessionRequest(const QUrl& url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

QCoro::Task<HttpReply> sendHttp(QNetworkAccessManager* network, QNetworkRequest request,
                                QByteArray verb, QByteArray body)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        verb == "GET" ? network->get(request) : network->sendCustomRequest(request, verb, body));
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        HttpReply result;
        result.isHttp = true;
        result.status = status.toInt();
        result.body = reply->readAll();
        co_return result;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError)
        // Nothing here aborts a reply, so a cancelled one is the transfer time-out firing.
        throw UrlLoadingError{QNetworkReply::TimeoutError};
    if (reply->error() != QNetworkReply::NoError)
        throw UrlLoadingError{reply->error()};
    co_return HttpReply{};
}

} // namespace quorvane
