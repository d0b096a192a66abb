#pragma once

#include "session/UrlLoadingError.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvane {

class Clock;
class Timer;

// Waits (co_await ReplyDone(reply)) until `reply` has finished or is gone. A reply is deleted
// without finishing when its QNetworkAccessManager goes while the request is out; waiting for
// `finished` alone would then never end. The coroutine is resumed from the event loop, never
// inside the reply's signal or destructor.
class ReplyDone {
public:
    explicit ReplyDone(QNetworkReply* reply) : m_reply(reply) {}

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [handle, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        QObject::connect(m_reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
};

// Owns a reply for the coroutine that sent it: when the frame ends, however it ends, the reply
// is cut off from every connection (nothing reads it or resumes anyone any more) and deleted
// from the event loop. A reply that its network access manager deleted first is simply gone.
struct ReplyCleanup {
    QPointer<QNetworkReply> reply;

    ReplyCleanup() = default;
    ReplyCleanup(const ReplyCleanup&) = delete;
    ReplyCleanup& operator=(const ReplyCleanup&) = delete;
    ~ReplyCleanup()
    {
        if (reply) {
            reply->disconnect();
            reply->deleteLater();
        }
    }
};

// The largest body a sign-in, refresh or configuration reply may have. Real ones hold a few
// tokens (a few KB); a server that sends more is not the service.
constexpr qint64 sessionReplyLimit = 1024 * 1024;

// Holds one reply to its limits while it arrives, so that a hostile or broken server can neither
// fill memory nor hold a caller forever: the reply is aborted once its body passes
// `maxBodyBytes` (as announced, or as received after decompression), or once `deadline` has
// passed since it was sent, however slowly the bytes trickle in (Qt's transfer time-out starts
// again with every byte). Make one right after sending and keep it until the reply has finished;
// failure() then says whether these limits ended it.
class ReplyLimits {
public:
    ReplyLimits(QNetworkReply* reply, Clock& clock, std::chrono::milliseconds deadline,
                qint64 maxBodyBytes);
    ~ReplyLimits();
    ReplyLimits(const ReplyLimits&) = delete;
    ReplyLimits& operator=(const ReplyLimits&) = delete;

    // The transport failure to report when the limits ended the reply (a time-out, or an
    // oversize body); none otherwise.
    std::optional<UrlLoadingError> failure() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<Timer> m_deadline;
};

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

// Sends the request; throws UrlLoadingError for a transport failure, which includes a body
// larger than sessionReplyLimit and a request that has not ended by its transfer time-out
// (measured on `clock`, the system clock when null). `network` must outlive the call.
QCoro::Task<HttpReply> sendHttp(QNetworkAccessManager* network, QNetworkRequest request,
                                QByteArray verb, QByteArray body, Clock* clock = nullptr);

// Qt 6.4 may finish a reply without an error when the connection closes in the middle of a body
// whose length was announced (it depends on when it notices the close): true when the `received`
// bytes fall short of that length. A compressed body is unpacked by Qt, so it is not compared.
bool bodyCutShort(const QNetworkReply& reply, qsizetype received);

// How a finished reply ended, for the clients that read their replies themselves (the REST
// client). Qt marks 4xx and 5xx replies as errors too: those
// carry a status and are answers; the error code alone does not decide.
struct ReplyOutcome {
    enum class Kind {
        // A whole HTTP answer, whatever its status. A 3xx without a usable "Location" is one
        // too: there is nowhere to go, so its status is judged like any other.
        answer,
        // A status line came, then the transfer broke: a protocol failure, or a success status
        // that Qt ended with an error (a body that failed to decompress). The body is partial.
        brokenAnswer,
        // The connection failed or broke off (the codes below 100: refused, closed early, timed
        // out, a refused redirect... also after a status line), an error without any status, or
        // a body shorter than announced.
        failed,
        // Finished without an error and without a status.
        noStatus,
    };
    Kind kind = Kind::noStatus;
    // What `failed` and `brokenAnswer` report.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // The status of `answer` and `brokenAnswer`.
    int status = 0;
};

// `received`: how many bytes of the body were read from the finished reply.
ReplyOutcome classifyReply(const QNetworkReply& reply, qsizetype received);

// The service's sign-in requests: a POST of a JSON object. An address without scheme or host
// cannot be sent: CognitoError::requestFailed. A reply without a status:
// CognitoError::networkError.
QCoro::Task<HttpReply> postJson(QNetworkAccessManager* network, QUrl url, QJsonObject body,
                                Clock* clock = nullptr);

// `bytes` read as a JSON object; none when they do not parse or hold another JSON value.
std::optional<QJsonObject> jsonObjectOf(const QByteArray& bytes);

} // namespace quorvane
