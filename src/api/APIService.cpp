#include "api/APIService.h"

#include "api/JsonRead.h"
#include "api/LogRedaction.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/Logging.h"
#include "session/AuthService.h"
#include "session/HttpExchange.h"
#include "session/UrlLoadingError.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <QCoroTask>

#include <coroutine>
#include <memory>

namespace quorvane {

namespace {

// What every call needs, copied into its coroutine frame: the APIService that started a call may
// be gone before the call ends.
struct CallContext {
    BuildConfig config;
    QPointer<QNetworkAccessManager> network;
    QPointer<AuthService> auth;
};

// One exchange as it came back. `isHttp` is false for a reply without a status code.
struct RawReply {
    bool isHttp = false;
    int status = 0;
    RawHeaderList headers;
    QByteArray body;
};

const QByteArray kJsonType = QByteArrayLiteral("application/json");

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The clock that measures a call's deadline: the session's (which tests drive), else the system's.
Clock* clockOf(const CallContext& ctx)
{
    return ctx.auth ? &ctx.auth->clock() : &SystemClock::instance();
}

QCoro::Task<RawReply> sendOnce(QPointer<QNetworkAccessManager> network, QNetworkRequest request,
                               QByteArray method, std::optional<QByteArray> body, Clock* clock)
{
    if (!network)
        throw UrlLoadingError{QNetworkReply::OperationCanceledError};

    ReplyCleanup cleanup;
    if (body)
        cleanup.reply = network->sendCustomRequest(request, method, *body);
    else if (method == "GET")
        cleanup.reply = network->get(request);
    else
        cleanup.reply = network->sendCustomRequest(request, method);
    // The request's time-out is its overall deadline too, and the body may not grow past the cap.
    const ReplyLimits limits(cleanup.reply.data(), *clock,
                             std::chrono::milliseconds(request.transferTimeout()),
                             APIService::maxReplyBytes);
    co_await ReplyDone(cleanup.reply.data());

    QNetworkReply* reply = cleanup.reply.data();
    if (!reply)
        throw UrlLoadingError{QNetworkReply::OperationCanceledError};
    if (const std::optional<UrlLoadingError> failure = limits.failure())
        throw *failure;
    // Nothing but the limits above aborts a reply, so a cancelled one is Qt's transfer time-out
    // firing: it is reported as a time-out, never as a cancellation of our own (which callers pass
    // over silently).
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw UrlLoadingError{QNetworkReply::TimeoutError};
    QByteArray received = reply->readAll();
    const ReplyOutcome outcome = classifyReply(*reply, received.size());
    switch (outcome.kind) {
    case ReplyOutcome::Kind::answer:
        co_return RawReply{true, outcome.status, reply->rawHeaderPairs(), std::move(received)};
    case ReplyOutcome::Kind::noStatus:
        co_return RawReply{};
    case ReplyOutcome::Kind::brokenAnswer:
    case ReplyOutcome::Kind::failed:
        break;
    }
    // A transfer that broke off, also after its status line, is no answer: its body is partial.
    throw UrlLoadingError{outcome.error};
}

QNetworkRequest networkRequest(const APIRequest& request, const QString& token, bool bypassCache)
{
    // Same-origin redirects only: the token must never be handed to another origin.
    QNetworkRequest result = sessionRequest(request.url, request.timeoutMs);
    if (bypassCache)
        result.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                            QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : request.headers)
        result.setRawHeader(name, value);
    if (!token.isEmpty())
        result.setRawHeader(QByteArrayLiteral("Authorization"),
                            QByteArrayLiteral("Bearer ") + token.toUtf8());
    return result;
}

// The origin followed by an already encoded path and query. An unset or broken origin fails
// before a token is asked for or anything is sent.
QUrl endpointUrl(const BuildConfig& config, const QByteArray& encodedPathAndQuery)
{
    if (config.apiOrigin.isEmpty())
        throw APIError(APIError::Kind::requestFailed);
    const QUrl url =
        QUrl::fromEncoded(config.apiOrigin.toUtf8() + encodedPathAndQuery, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw APIError(APIError::Kind::requestFailed);
    return url;
}

// Identifiers are integers, so this is their decimal text; it goes through the same encoding as
// every other value placed in a URL.
QByteArray urlValue(qint64 id)
{
    return QUrl::toPercentEncoding(QString::number(id));
}
QByteArray urlValue(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

APIRequest makeRequest(QUrl url, QByteArray method, int timeoutMs = APIService::requestTimeoutMs)
{
    APIRequest request;
    request.url = std::move(url);
    request.method = std::move(method);
    request.timeoutMs = timeoutMs;
    return request;
}

APIRequest withJsonType(APIRequest request)
{
    request.headers.append({QByteArrayLiteral("Content-Type"), kJsonType});
    return request;
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Generic JSON of any top-level kind. QJsonDocument takes only objects and arrays, so a body
// that it refuses is tried once more as the single element of an array: if that reads, the body
// was a bare value (a number, a text), which is JSON of the wrong shape rather than no JSON.
QJsonValue parseGenericJson(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return document.object();
        return document.array();
    }
    QJsonParseError wrappedError;
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    throw DecodingError(DecodingError::Kind::malformedJson, {}, error.errorString());
}

QCoro::Task<APIReply> authorizedDataTask(CallContext ctx, APIRequest request)
{
    bool retried = false;
    for (;;) {
        if (!ctx.auth)
            throw APIError(APIError::Kind::notAuthenticated);
        const QString token = co_await ctx.auth->validIdToken();
        if (!ctx.auth || token.isEmpty())
            throw APIError(APIError::Kind::notAuthenticated);
        const quint64 generation = ctx.auth->sessionGeneration();

        const RawReply reply = co_await sendOnce(ctx.network, networkRequest(request, token, true),
                                                 request.method, request.body, clockOf(ctx));
        if (!reply.isHttp)
            throw APIError(APIError::Kind::networkError);
        if (reply.status != 401)
            co_return APIReply{reply.status, reply.headers, reply.body};

        // The token belonged to a session that has ended while the request was out (sign-out,
        // or another sign-in): that session is over, and the one now in place is not ours to
        // refresh or end. The same holds while the user's Log Out is under way: a refresh would
        // renew the session it is ending, and a forced sign-out would show the signed-out
        // notice to someone who asked to leave.
        if (!ctx.auth || ctx.auth->sessionGeneration() != generation || ctx.auth->isSigningOut())
            throw APIError(APIError::Kind::sessionExpired);
        // Sent with a token that a refresh has replaced while the request was out: that refresh
        // was this request's refresh too. Refreshing again would rotate the refresh token a
        // second time for one expiry; the current token gets the one further attempt instead.
        if (ctx.auth->currentIdToken() != token) {
            retried = true;
            continue;
        }
        if (retried) {
            ctx.auth->signOut();
            // signOut() clears the error, so the notice comes after it.
            ctx.auth->setError(AuthService::signedOutNotice());
            throw APIError(APIError::Kind::sessionExpired);
        }
        std::exception_ptr refreshFailure;
        try {
            co_await ctx.auth->refreshTokens();
        } catch (...) {
            refreshFailure = std::current_exception();
        }
        // A refresh that could not reach the service (no connection, time-out, server error)
        // says nothing about the session: the call ends with that failure and the session
        // stays, rather than a second 401 with the old token signing the user out. After any
        // other failure the next attempt takes whatever token the session now has, or none.
        if (refreshFailure && AuthService::isTransientError(refreshFailure))
            std::rethrow_exception(refreshFailure);
        retried = true;
    }
}

QCoro::Task<RawReply> directRequest(CallContext ctx, APIRequest request, bool tokenOptional = false)
{
    QString token;
    if (ctx.auth)
        token = co_await ctx.auth->validIdToken();
    if (token.isEmpty() && !tokenOptional)
        throw APIError(APIError::Kind::notAuthenticated);
    co_return co_await sendOnce(ctx.network, networkRequest(request, token, false), request.method,
                                request.body, clockOf(ctx));
}

// --- Shared-request calls

// The shared request of a call that accepts status 200 alone: that reply's body.
QCoro::Task<QByteArray> authorizedOkBody(CallContext ctx, APIRequest request)
{
    const APIReply reply = co_await authorizedDataTask(ctx, std::move(request));
    if (reply.status != 200)
        throw APIError(APIError::Kind::requestFailed);
    co_return reply.body;
}

// The moment the app models are built at: the session's clock (which tests set).
QDateTime nowOf(const CallContext& ctx)
{
    return ctx.auth ? ctx.auth->clock().now() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<QJsonObject> fetchCurrentUserTask(CallContext ctx)
{
    const QByteArray body = co_await authorizedOkBody(
        ctx, makeRequest(endpointUrl(ctx.config, "/api/users/me"), "GET"));
    const QJsonValue value = parseGenericJson(body);
    if (!value.isObject())
        throw APIError(APIError::Kind::requestFailed);
    co_return value.toObject();
}

QCoro::Task<QString> shareJobTask(CallContext ctx, qint64 jobId)
{
    APIRequest request = withJsonType(
        makeRequest(endpointUrl(ctx.config, "/api/jobs/" + urlValue(jobId) + "/share"), "POST"));
    const APIReply reply = co_await authorizedDataTask(ctx, std::move(request));
    qCInfo(lcApi).noquote()
        << QStringLiteral("[Share] POST /api/jobs/%1/share -> %2").arg(jobId).arg(reply.status);
    const bool isText = utf8Text(reply.body).has_value();
    if (reply.status == 200) {
        if (isText)
            qCCritical(lcApi).noquote()
                << QStringLiteral("[Share] Raw response: ") + redactedBody(reply.body);
        co_return decodeJson<ShareResponse>(reply.body).share_url;
    }
    if (isText)
        qCCritical(lcApi).noquote()
            << QStringLiteral("[Share] Error body: ") + redactedBody(reply.body);
    throw APIError(APIError::Kind::requestFailed);
}

QCoro::Task<JobFeedPage> fetchJobFeedTask(CallContext ctx, int limit, std::optional<QString> cursor)
{
    // The cursor is opaque service text; unescaped, a "+" in it would reach the service as a
    // blank and "&" or "#" would cut it short.
    QByteArray pathAndQuery =
        "/api/jobs/feed?limit=" + QByteArray::number(limit) + "&exclude_processed=true";
    if (cursor)
        pathAndQuery += "&cursor=" + urlValue(*cursor);
    const QByteArray body =
        co_await authorizedOkBody(ctx, makeRequest(endpointUrl(ctx.config, pathAndQuery), "GET"));
    co_return JobFeedPage::fromResponse(decodeJson<JobFeedResponse>(body), nowOf(ctx));
}

QCoro::Task<ApplicationListPage> fetchApplicationsTask(CallContext ctx, int limit, int offset)
{
    QByteArray pathAndQuery = "/api/apply/applications";
    if (limit > 0)
        pathAndQuery +=
            "?limit=" + QByteArray::number(limit) + "&offset=" + QByteArray::number(offset);
    const QByteArray body =
        co_await authorizedOkBody(ctx, makeRequest(endpointUrl(ctx.config, pathAndQuery), "GET"));
    co_return ApplicationListPage::fromResponse(decodeJson<ApplicationsResponse>(body), nowOf(ctx));
}

QCoro::Task<ApplicationsStats> fetchApplicationsStatsTask(CallContext ctx)
{
    const QByteArray body = co_await authorizedOkBody(
        ctx, makeRequest(endpointUrl(ctx.config, "/api/apply/applications/stats"), "GET"));
    co_return decodeJson<ApplicationsStats>(body);
}

QCoro::Task<bool> setAutonomousApplyTask(CallContext ctx, bool enabled)
{
    APIRequest request =
        withJsonType(makeRequest(endpointUrl(ctx.config, "/api/apply/autonomous/toggle"), "POST"));
    request.body = compactJson(QJsonObject{{QStringLiteral("enabled"), enabled}});
    const QByteArray body = co_await authorizedOkBody(ctx, std::move(request));
    co_return decodeJson<autonomous_toggle::R>(body).auto_apply_enabled;
}

// --- Direct calls

QCoro::Task<> markReadTask(CallContext ctx, QByteArray pathAndQuery)
{
    APIRequest request = makeRequest(endpointUrl(ctx.config, pathAndQuery), "POST");
    // Whatever came back counts: the mark is a courtesy to the service.
    co_await directRequest(ctx, std::move(request));
}

QCoro::Task<SurveyStatus> fetchSurveyStatusTask(CallContext ctx)
{
    APIRequest request = makeRequest(endpointUrl(ctx.config, "/api/survey/status"), "GET");
    const RawReply reply = co_await directRequest(ctx, std::move(request));
    if (!reply.isHttp || reply.status != 200)
        throw APIError(APIError::Kind::requestFailed);
    co_return decodeJson<SurveyStatus>(reply.body);
}

void logFeedbackFailure(const QString& description)
{
    qCCritical(lcApi).noquote() << QStringLiteral("[Feedback] POST /api/feedback/report failed: ") +
                                       description;
}

QCoro::Task<bool> submitFeedbackTask(CallContext ctx, QString text, FeedbackKind kind,
                                     QMap<QString, QString> context)
{
    const QString prepared = firstGraphemes(text.trimmed(), APIService::feedbackMaxCharacters);
    if (prepared.isEmpty())
        co_return false;

    context.insert(QStringLiteral("app_version"), ctx.config.appVersion.isEmpty()
                                                      ? QStringLiteral("unknown")
                                                      : ctx.config.appVersion);
    QJsonObject contextObject;
    for (auto it = context.cbegin(); it != context.cend(); ++it)
        contextObject.insert(it.key(), it.value());

    RawReply reply;
    try {
        APIRequest request =
            withJsonType(makeRequest(endpointUrl(ctx.config, "/api/feedback/report"), "POST",
                                     APIService::feedbackTimeoutMs));
        request.body = compactJson(QJsonObject{
            {QStringLiteral("text"), prepared},
            {QStringLiteral("kind"), feedbackKindText(kind)},
            {QStringLiteral("source"), ctx.config.platform},
            {QStringLiteral("context"), contextObject},
        });
        reply = co_await directRequest(ctx, std::move(request), true);
    } catch (...) {
        logFeedbackFailure(errorText(std::current_exception()));
        co_return false;
    }
    if (reply.isHttp && isSuccess(reply.status))
        co_return true;
    qCCritical(lcApi).noquote() << QStringLiteral("[Feedback] POST /api/feedback/report -> %1")
                                       .arg(reply.isHttp ? reply.status : 0);
    co_return false;
}

QCoro::Task<QList<ResumeItem>> fetchResumesTask(CallContext ctx)
{
    APIRequest request = makeRequest(endpointUrl(ctx.config, "/api/apply/resumes"), "GET");
    request.headers.append({QByteArrayLiteral("Accept"), kJsonType});
    const RawReply reply = co_await directRequest(ctx, std::move(request));
    // Only a body that is text is logged.
    const auto isText = [&reply] { return utf8Text(reply.body).has_value(); };
    if (reply.isHttp && isSuccess(reply.status)) {
        try {
            const ResumeListResponse response = decodeJson<ResumeListResponse>(reply.body);
            logStdout(QStringLiteral("[Resumes] Loaded %1 resumes").arg(response.resumes.size()));
            co_return response.resumes;
        } catch (const DecodingError& error) {
            if (isText())
                logStdout(QStringLiteral("[Resumes] Decode error: ") + error.message() +
                          QStringLiteral(", raw: ") + redactedBody(reply.body, 500));
            throw;
        }
    }
    if (isText())
        logStdout(QStringLiteral("[Resumes] API error: ") + redactedBody(reply.body));
    throw APIError(APIError::Kind::requestFailed);
}

QCoro::Task<> applyToJobTask(CallContext ctx, qint64 jobId, std::optional<qint64> resumeId)
{
    APIRequest request =
        withJsonType(makeRequest(endpointUrl(ctx.config, "/api/apply/" + urlValue(jobId)), "POST"));
    if (resumeId)
        request.body = compactJson(QJsonObject{{QStringLiteral("resume_id"), *resumeId}});
    const RawReply reply = co_await directRequest(ctx, std::move(request));
    if (!reply.isHttp)
        throw APIError(APIError::Kind::requestFailed);
    if (reply.status == 409) {
        // Anything but a JSON object with that code is an ordinary conflict.
        const std::optional<QJsonObject> object = jsonObjectOf(reply.body);
        if (object && object->value(QStringLiteral("code")) ==
                          QJsonValue(QStringLiteral("job_already_applied"))) {
            const QJsonValue detail = object->value(QStringLiteral("detail"));
            throw APIError::alreadyApplied(detail.isString() ? std::optional(detail.toString())
                                                             : std::nullopt);
        }
    }
    if (isSuccess(reply.status))
        co_return;
    throw APIError(APIError::Kind::requestFailed);
}

QCoro::Task<QHash<QString, ApplyStatus>> fetchBatchApplyStatusTask(CallContext ctx,
                                                                   QList<qint64> jobIds)
{
    APIRequest request =
        withJsonType(makeRequest(endpointUrl(ctx.config, "/api/apply/batch-status"), "POST"));
    QJsonArray ids;
    for (qint64 id : jobIds)
        ids.append(id);
    request.body = compactJson(QJsonObject{{QStringLiteral("job_ids"), ids}});
    const RawReply reply = co_await directRequest(ctx, std::move(request));
    if (!reply.isHttp || !isSuccess(reply.status))
        throw APIError(APIError::Kind::requestFailed);
    const QJsonValue value = parseGenericJson(reply.body);
    const std::optional<QHash<QString, ApplyStatus>> statuses = ApplyStatus::mapFromBatchReply(
        value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument());
    if (!statuses)
        throw APIError(APIError::Kind::requestFailed);
    co_return *statuses;
}

QCoro::Task<> markNotInterestedTask(CallContext ctx, qint64 jobId)
{
    APIRequest request = makeRequest(
        endpointUrl(ctx.config, "/api/jobs/" + urlValue(jobId) + "/not-interested"), "POST");
    const RawReply reply = co_await directRequest(ctx, std::move(request));
    if (!reply.isHttp || reply.status != 200)
        throw APIError(APIError::Kind::requestFailed);
}

QCoro::Task<bool> submitSurveyTask(CallContext ctx, QString answer,
                                   std::optional<QString> feedbackText)
{
    APIRequest request =
        withJsonType(makeRequest(endpointUrl(ctx.config, "/api/survey/submit"), "POST"));
    request.body = SurveySubmitRequest{answer, feedbackText, ctx.config.platform}.toJson();
    const RawReply reply = co_await directRequest(ctx, std::move(request));
    if (!reply.isHttp || reply.status != 200)
        throw APIError(APIError::Kind::requestFailed);
    co_return decodeJson<SurveySubmitResponse>(reply.body).permanently_completed;
}

} // namespace

QString feedbackKindText(FeedbackKind kind)
{
    switch (kind) {
    case FeedbackKind::home:
        return QStringLiteral("home");
    case FeedbackKind::application:
        return QStringLiteral("application");
    case FeedbackKind::fillWrong:
        return QStringLiteral("fill_wrong");
    case FeedbackKind::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

APIService::APIService(BuildConfig config, QNetworkAccessManager& network, AuthService& auth)
    : m_config(std::move(config)), m_network(&network), m_auth(&auth)
{
}

QCoro::Task<APIReply> APIService::authorizedData(APIRequest request) const
{
    return authorizedDataTask({m_config, m_network, m_auth}, std::move(request));
}

QCoro::Task<QJsonObject> APIService::fetchCurrentUser() const
{
    return fetchCurrentUserTask({m_config, m_network, m_auth});
}

QCoro::Task<QString> APIService::shareJob(qint64 jobId) const
{
    return shareJobTask({m_config, m_network, m_auth}, jobId);
}

QCoro::Task<JobFeedPage> APIService::fetchJobFeed(int limit, std::optional<QString> cursor) const
{
    return fetchJobFeedTask({m_config, m_network, m_auth}, limit, std::move(cursor));
}

QCoro::Task<ApplicationListPage> APIService::fetchApplications(int limit, int offset) const
{
    return fetchApplicationsTask({m_config, m_network, m_auth}, limit, offset);
}

QCoro::Task<ApplicationsStats> APIService::fetchApplicationsStats() const
{
    return fetchApplicationsStatsTask({m_config, m_network, m_auth});
}

QCoro::Task<bool> APIService::setAutonomousApply(bool enabled) const
{
    return setAutonomousApplyTask({m_config, m_network, m_auth}, enabled);
}

QCoro::Task<> APIService::markNotificationRead(qint64 notificationId) const
{
    return markReadTask({m_config, m_network, m_auth},
                        "/api/notifications/" + urlValue(notificationId) + "/read");
}

QCoro::Task<> APIService::markJobRead(qint64 jobId) const
{
    return markReadTask({m_config, m_network, m_auth}, "/api/jobs/" + urlValue(jobId) + "/read");
}

QCoro::Task<SurveyStatus> APIService::fetchSurveyStatus() const
{
    return fetchSurveyStatusTask({m_config, m_network, m_auth});
}

QCoro::Task<bool> APIService::submitFeedback(QString text, FeedbackKind kind,
                                             QMap<QString, QString> context) const
{
    return submitFeedbackTask({m_config, m_network, m_auth}, std::move(text), kind,
                              std::move(context));
}

QCoro::Task<QList<ResumeItem>> APIService::fetchResumes() const
{
    return fetchResumesTask({m_config, m_network, m_auth});
}

QCoro::Task<> APIService::applyToJob(qint64 jobId, std::optional<qint64> resumeId) const
{
    return applyToJobTask({m_config, m_network, m_auth}, jobId, resumeId);
}

QCoro::Task<QHash<QString, ApplyStatus>>
APIService::fetchBatchApplyStatus(QList<qint64> jobIds) const
{
    return fetchBatchApplyStatusTask({m_config, m_network, m_auth}, std::move(jobIds));
}

QCoro::Task<> APIService::markNotInterested(qint64 jobId) const
{
    return markNotInterestedTask({m_config, m_network, m_auth}, jobId);
}

QCoro::Task<bool> APIService::submitSurvey(QString answer,
                                           std::optional<QString> feedbackText) const
{
    return submitSurveyTask({m_config, m_network, m_auth}, std::move(answer),
                            std::move(feedbackText));
}

} // namespace quorvane
