#include "session/HttpExchange.h"

#include "platform/DeleteLater.h"
#include "session/CognitoError.h"
#include "session/UrlLoadingError.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoroNetworkReply>

#include <memory>

namespace quorvane {

namespace {

// The connection failed after the status line came in (closed, reset, timed out): the body is
// cut short, so this is a transport failure rather than a reply. A redirect that was not followed
// is a complete reply.
bool brokeOff(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError)
        return false;
    return (error > QNetworkReply::NoError && error <= QNetworkReply::UnknownNetworkError) ||
           (error >= QNetworkReply::ProxyConnectionRefusedError &&
            error <= QNetworkReply::UnknownProxyError);
}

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

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !brokeOff(error)) {
        HttpReply result;
        result.isHttp = true;
        result.status = status.toInt();
        result.body = reply->readAll();
        if (error == QNetworkReply::NoError && bodyCutShort(*reply, result.body.size()))
            throw UrlLoadingError{QNetworkReply::RemoteHostClosedError};
        co_return result;
    }
    if (error == QNetworkReply::OperationCanceledError)
        // Nothing here aborts a reply, so a cancelled one is the transfer time-out firing.
        throw UrlLoadingError{QNetworkReply::TimeoutError};
    if (error != QNetworkReply::NoError)
        throw UrlLoadingError{error};
    co_return HttpReply{};
}

QCoro::Task<HttpReply> postJson(QNetworkAccessManager* network, QUrl url, QJsonObject body)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw CognitoError::requestFailed;
    QNetworkRequest request = sessionRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    HttpReply reply = co_await sendHttp(network, request, QByteArrayLiteral("POST"), payload);
    if (!reply.isHttp)
        throw CognitoError::networkError;
    co_return reply;
}

bool bodyCutShort(const QNetworkReply& reply, qsizetype received)
{
    if (reply.hasRawHeader("Content-Encoding"))
        return false;
    bool ok = false;
    const qint64 announced = reply.rawHeader("Content-Length").toLongLong(&ok);
    return ok && received < announced;
}

std::optional<QJsonObject> jsonObjectOf(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace quorvane
