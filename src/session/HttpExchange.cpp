#include "session/HttpExchange.h"

#include "platform/Clock.h"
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

// Qt reports some failures that come after a good status line with that status left in place:
// a body that failed to decompress (or passed Qt's decompression-bomb check) ends as status 200
// with UnknownContentError and a partial body. A success status with any error is therefore a
// broken transfer, not a reply.
bool successWithError(const QVariant& status, QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && status.isValid() && status.toInt() >= 200 &&
           status.toInt() <= 299;
}

} // namespace

struct ReplyLimits::State {
    QPointer<QNetworkReply> reply;
    qint64 maxBodyBytes = 0;
    bool timedOut = false;
    bool tooLarge = false;

    // Queued: the reply is in the middle of delivering data or a timer's signal, and its
    // finished signal resumes the waiting coroutine.
    void abort()
    {
        if (reply)
            QMetaObject::invokeMethod(
                reply.data(),
                [r = reply] {
                    if (r)
                        r->abort();
                },
                Qt::QueuedConnection);
    }
    void checkAnnounced()
    {
        if (!reply || tooLarge)
            return;
        bool ok = false;
        const qint64 announced = reply->rawHeader("Content-Length").toLongLong(&ok);
        if (ok && announced > maxBodyBytes) {
            tooLarge = true;
            abort();
        }
    }
    void checkReceived()
    {
        if (!reply || tooLarge)
            return;
        if (reply->bytesAvailable() > maxBodyBytes) {
            tooLarge = true;
            abort();
        }
    }
};

ReplyLimits::ReplyLimits(QNetworkReply* reply, Clock& clock, std::chrono::milliseconds deadline,
                         qint64 maxBodyBytes)
    : m_state(std::make_shared<State>())
{
    m_state->reply = reply;
    m_state->maxBodyBytes = maxBodyBytes;
    if (!reply)
        return;
    std::weak_ptr<State> weak = m_state;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
        if (auto state = weak.lock())
            state->checkAnnounced();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        if (auto state = weak.lock())
            state->checkReceived();
    });
    if (deadline.count() > 0) {
        m_deadline = clock.createTimer();
        QObject::connect(m_deadline.get(), &Timer::timeout, [weak] {
            auto state = weak.lock();
            if (!state || !state->reply || state->reply->isFinished())
                return;
            state->timedOut = true;
            state->abort();
        });
        m_deadline->start(deadline, false);
    }
}

ReplyLimits::~ReplyLimits() = default;

std::optional<UrlLoadingError> ReplyLimits::failure() const
{
    // A body that grew past the limit in its last piece still counts, even if the reply
    // finished before the abort came round.
    if (!m_state->tooLarge && m_state->reply)
        m_state->checkReceived();
    if (m_state->tooLarge)
        return UrlLoadingError{QNetworkReply::UnknownContentError, true};
    if (m_state->timedOut)
        return UrlLoadingError{QNetworkReply::TimeoutError};
    return std::nullopt;
}

QNetworkRequest sessionRequest(const QUrl& url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

QCoro::Task<HttpReply> sendHttp(QNetworkAccessManager* network, QNetworkRequest request,
                                QByteArray verb, QByteArray body, Clock* clock)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        verb == "GET" ? network->get(request) : network->sendCustomRequest(request, verb, body));
    const ReplyLimits limits(reply.get(), clock ? *clock : SystemClock::instance(),
                             std::chrono::milliseconds(request.transferTimeout()),
                             sessionReplyLimit);
    co_await reply.get();

    if (const std::optional<UrlLoadingError> failure = limits.failure())
        throw *failure;
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        // Nothing but the limits above aborts a reply, so a cancelled one is Qt's transfer
        // time-out firing.
        throw UrlLoadingError{QNetworkReply::TimeoutError};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (successWithError(status, error))
        throw UrlLoadingError{error};
    if (status.isValid() && !brokeOff(error)) {
        HttpReply result;
        result.isHttp = true;
        result.status = status.toInt();
        result.body = reply->readAll();
        if (error == QNetworkReply::NoError && bodyCutShort(*reply, result.body.size()))
            throw UrlLoadingError{QNetworkReply::RemoteHostClosedError};
        co_return result;
    }
    if (error != QNetworkReply::NoError)
        throw UrlLoadingError{error};
    co_return HttpReply{};
}

QCoro::Task<HttpReply> postJson(QNetworkAccessManager* network, QUrl url, QJsonObject body,
                                Clock* clock)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw CognitoError::requestFailed;
    QNetworkRequest request = sessionRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    HttpReply reply =
        co_await sendHttp(network, request, QByteArrayLiteral("POST"), payload, clock);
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

ReplyOutcome classifyReply(const QNetworkReply& reply, qsizetype received)
{
    using Kind = ReplyOutcome::Kind;
    const QNetworkReply::NetworkError error = reply.error();
    const QVariant statusValue = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    if (error == QNetworkReply::NoError) {
        if (!statusValue.isValid())
            return {Kind::noStatus, error, 0};
        if (bodyCutShort(reply, received))
            return {Kind::failed, QNetworkReply::RemoteHostClosedError, 0};
        return {Kind::answer, error, status};
    }
    if (error == QNetworkReply::ProtocolUnknownError && status >= 300 && status <= 399)
        return {Kind::answer, error, status};
    if (int(error) < 100 || !statusValue.isValid())
        return {Kind::failed, error, 0};
    if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError ||
        (status >= 200 && status <= 299))
        return {Kind::brokenAnswer, error, status};
    return {Kind::answer, error, status};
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
