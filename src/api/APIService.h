#pragma once

// APIService: the client of the service's REST API, one asynchronous call per endpoint. It keeps
// nothing between calls; create one where a call is made and drop it once the call has started:
//
//   APIService api(config, network, auth);
//   JobFeedPage page = co_await api.fetchJobFeed(50, cursor);
//
// Every request carries "Authorization: Bearer <ID token>" from AuthService::validIdToken() and
// follows redirects only within the API origin. Six calls go through the shared authorized
// request (authorizedData): on a first 401 it refreshes the session and sends once more, on a
// second it signs the user out with the signed-out notice and throws sessionExpired. A 401 for a
// token that another request's refresh replaced while it was out is sent once more with the
// current token, without a refresh of its own. A 401 for a session that ended meanwhile, or while the user's Log Out is under way, throws sessionExpired
// and leaves the session to that sign-out. The other calls send once and treat 401 like any
// failing status.
//
// Failures: APIError for what the client decides itself; UrlLoadingError for transport
// failures (time-out as TimeoutError, also when the request's time-out passes while the body is
// still trickling in; refused connection, dropped or truncated reply, a body over maxReplyBytes,
// a success status that Qt ended with an error such as a failed decompression, a redirect
// to another origin, the network access manager gone mid-request as OperationCanceledError),
// DecodingError for a body that does not read, both passed on as they come. A 3xx reply that cannot
// be followed (no "Location") is an HTTP reply like any other.

#include "api/APIError.h"
#include "api/APIResponses.h"
#include "api/Application.h"
#include "api/Job.h"
#include "api/SurveyModels.h"
#include "platform/BuildConfig.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class QNetworkAccessManager;

namespace quorvane {

class AuthService;

// The kind of a feedback report, sent as "kind".
enum class FeedbackKind { home, application, fillWrong, other };
QString feedbackKindText(FeedbackKind kind);

using RawHeaderList = QList<QPair<QByteArray, QByteArray>>;

// A request prepared for the shared authorized request. The token and the cache bypass are
// added to a copy at each attempt; the caller's value stays as it is.
struct APIRequest {
    QUrl url;
    QByteArray method = "GET";
    RawHeaderList headers;
    std::optional<QByteArray> body; // none: the request has no body at all
    int timeoutMs = 60000;
};

// An HTTP reply: its status, headers and body.
struct APIReply {
    int status = 0;
    RawHeaderList headers;
    QByteArray body;
};

class APIService {
public:
    static constexpr int requestTimeoutMs = 60000;
    static constexpr int feedbackTimeoutMs = 15000;
    // The largest reply body taken (bytes), far above any real reply; past it the transfer is
    // aborted and fails as UrlLoadingError (replyTooLarge).
    static constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;
    // User-perceived characters of a feedback text that are sent; the rest is cut off.
    static constexpr int feedbackMaxCharacters = 4000;

    // `network` and `auth` live on the main thread and outlive the calls in practice; a call
    // that finds either gone fails instead of touching it.
    APIService(BuildConfig config, QNetworkAccessManager& network, AuthService& auth);

    // The shared authorized request. Returns any status but 401; throws notAuthenticated,
    // sessionExpired, networkError or a transport failure. A refresh after a first 401 that
    // fails for a transient reason (UrlLoadingError, CognitoError::networkError) ends the call
    // with that failure and leaves the session as it is.
    QCoro::Task<APIReply> authorizedData(APIRequest request) const;

    // --- Through the shared authorized request
    // GET /api/users/me: the profile object (callers read "auto_apply_enabled").
    QCoro::Task<QJsonObject> fetchCurrentUser() const;
    // POST /api/jobs/{id}/share: the share link.
    QCoro::Task<QString> shareJob(qint64 jobId) const;
    // GET /api/jobs/feed?limit=&exclude_processed=true[&cursor=]; the cursor is percent-encoded.
    QCoro::Task<JobFeedPage> fetchJobFeed(int limit, std::optional<QString> cursor) const;
    // GET /api/apply/applications[?limit=&offset=] (the query only when limit > 0).
    QCoro::Task<ApplicationListPage> fetchApplications(int limit, int offset) const;
    QCoro::Task<ApplicationsStats> fetchApplicationsStats() const;
    // POST /api/apply/autonomous/toggle: the state the service now holds, whatever was asked.
    QCoro::Task<bool> setAutonomousApply(bool enabled) const;

    // --- Sent once, directly
    // The read marks never judge the reply: they fail only without a token or in transport.
    QCoro::Task<> markNotificationRead(qint64 notificationId) const;
    QCoro::Task<> markJobRead(qint64 jobId) const;
    QCoro::Task<SurveyStatus> fetchSurveyStatus() const;
    // Trimmed, cut to 4000 user-perceived characters, "app_version" set in the context; sent
    // without a token when there is none. True for a 2xx reply; never throws.
    QCoro::Task<bool> submitFeedback(QString text, FeedbackKind kind,
                                     QMap<QString, QString> context) const;
    QCoro::Task<QList<ResumeItem>> fetchResumes() const;
    // Throws APIError::alreadyApplied (with the reply's "detail") for a 409 that says so.
    QCoro::Task<> applyToJob(qint64 jobId, std::optional<qint64> resumeId) const;
    // Keyed by the job identifier as the service wrote it.
    QCoro::Task<QHash<QString, ApplyStatus>> fetchBatchApplyStatus(QList<qint64> jobIds) const;
    // Only status 200 succeeds.
    QCoro::Task<> markNotInterested(qint64 jobId) const;
    // The reply's permanently_completed.
    QCoro::Task<bool> submitSurvey(QString answer, std::optional<QString> feedbackText) const;

private:
    BuildConfig m_config;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<AuthService> m_auth;
};

} // namespace quorvane
