#pragma once

// The stand-in service's REST endpoints of the signed-in app, behaving like the service over the
// data held here:
//   GET  /api/users/me                     the profile, with "auto_apply_enabled"
//   GET  /api/jobs/feed                    ?limit=&exclude_processed=&cursor=, newest first,
//                                          paged by a keyset cursor (it contains "+", so a
//                                          client that does not encode it gets 400)
//   POST /api/jobs/{id}/read               sets the job's read_at
//   POST /api/notifications/{id}/read      sets read_at of the job with that notification_id
//   POST /api/jobs/{id}/not-interested     toggles is_not_interested
//   POST /api/jobs/{id}/share              a share link under shareOrigin
//   GET  /api/apply/resumes
//   POST /api/apply/{jobId}                queues an apply (202); 409 job_already_applied
//   POST /api/apply/batch-status           each poll moves a running apply one step on; at the
//                                          end the job is applied and joins `applications`
//   GET  /api/apply/applications           ?limit=&offset=, in the order held (a hostile
//                                          list: a `total` above what it holds, and pages
//                                          past its end that repeat or never end)
//   GET  /api/apply/applications/stats     computed from `applications`
//   POST /api/apply/autonomous/toggle
//   GET  /api/survey/status, POST /api/survey/submit
//   POST /api/feedback/report              the only route that takes a request without a token
// Every other route answers 401 {"detail":"Not authenticated"} unless "Authorization" is
// "Bearer <token>" and acceptToken(token) holds. Queries are read as the service's framework
// reads them ("+" is a blank). Malformed bodies get 422 with a "detail".
//
// Tests change the data or the settings, read what the routes recorded, and queue one-off
// replies on the FakeService (a queued reply wins over these routes):
//
//   FakeService fake;
//   auto rest = installRestRoutes(fake);
//   rest->jobs = {RestRoutes::makeJob(1, "Engineer", "Acme", clock.now())};
//   rest->acceptToken = [&](const QString& token) { return token == current; };
//   fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::text(500, "boom"));

#include "fakeservice/FakeService.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvane::test {

class RestRoutes {
public:
    static inline const QString userPath = QStringLiteral("/api/users/me");
    static inline const QString feedPath = QStringLiteral("/api/jobs/feed");
    static inline const QString resumesPath = QStringLiteral("/api/apply/resumes");
    static inline const QString applicationsPath = QStringLiteral("/api/apply/applications");
    static inline const QString statsPath = QStringLiteral("/api/apply/applications/stats");
    static inline const QString batchStatusPath = QStringLiteral("/api/apply/batch-status");
    static inline const QString autonomousPath = QStringLiteral("/api/apply/autonomous/toggle");
    static inline const QString surveyStatusPath = QStringLiteral("/api/survey/status");
    static inline const QString surveySubmitPath = QStringLiteral("/api/survey/submit");
    static inline const QString feedbackPath = QStringLiteral("/api/feedback/report");
    static QString jobReadPath(qint64 jobId);
    static QString notificationReadPath(qint64 notificationId);
    static QString notInterestedPath(qint64 jobId);
    static QString sharePath(qint64 jobId);
    static QString applyPath(qint64 jobId);

    // The steps a running apply reports, in order ("uploading_resume" only with a resume).
    static const QStringList& applySteps();

    // --- Settings
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Default: any non-empty bearer token.
    std::function<bool(const QString& token)> acceptToken = [](const QString& token) {
        return !token.isEmpty();
    };
    QString shareOrigin = QStringLiteral("https://app.quorvane.test");
    // While set, the feed answers 503 (after the token check), as a service in trouble does.
    bool feedUnavailable = false;

    // --- Data, as JSON objects with the service's keys
    QList<QJsonObject> jobs;         // any order: the feed sorts them newest first
    QSet<qint64> processedJobIds;    // left out while "exclude_processed" is true
    QList<QJsonObject> resumes;      // ResumeItem objects
    QList<QJsonObject> applications; // APIApplication objects, served in this order
    // The "total" the list replies report instead of the number held (the statistics keep
    // counting what is held).
    std::optional<qint64> claimedApplicationsTotal;
    // What a page that starts at or past the end of `applications` holds.
    enum class PastEnd {
        nothing, // an empty page, as the service answers
        repeat,  // the list from its start again, as if the offset were ignored
        endless, // made-up applications, each with an id of its own (the offset + 1 onwards)
    };
    PastEnd pagesPastEnd = PastEnd::nothing;
    QJsonObject userProfile; // served with "auto_apply_enabled" = autonomousEnabled
    bool autonomousEnabled = false;
    QJsonObject surveyStatus; // should_show, question, attempt_number, days_since_signup
    bool surveyCompletesPermanently = true;
    // How a queued apply ends, by job id; "submitted" when not set. Any other status (for
    // example "bot_blocked" or "timeout") ends it without applying.
    QHash<qint64, QString> applyOutcomes;

    // --- Builders
    // A job with every required key; created_at is `createdAt` in UTC with milliseconds.
    static QJsonObject makeJob(qint64 id, const QString& title, const QString& company,
                               const QDateTime& createdAt);
    static QJsonObject makeResume(qint64 id, const QString& title, bool isDefault,
                                  const QDateTime& createdAt);
    static QJsonObject makeApplication(qint64 id, qint64 jobId, const QString& status,
                                       const QString& jobTitle, const QString& companyName,
                                       const QDateTime& createdAt);
    // The cursor that asks for the jobs after `job` in feed order.
    static QString cursorAfter(const QJsonObject& job);
    // The statistics reply for `applications`, with activity over the 30 days up to now().
    QJsonObject statistics() const;
    QJsonObject* findJob(qint64 id);

    // --- What happened
    int rejectedTokenCount = 0;
    QList<qint64> readJobIds;
    QList<qint64> readNotificationIds;
    QList<qint64> notInterestedJobIds;
    QList<qint64> sharedJobIds;
    struct ApplyRequest {
        qint64 jobId = 0;
        std::optional<qint64> resumeId;
    };
    QList<ApplyRequest> applyRequests;
    QList<QJsonObject> feedbackReports;
    QList<QJsonObject> surveyAnswers;
    QList<bool> autonomousRequests;

    // The state of a queued apply, as the batch-status route reports it next.
    struct ApplyRun {
        QStringList steps;
        int position = -1; // -1: queued, no step yet; steps.size(): ended
        QString outcome;
    };
    QHash<qint64, ApplyRun> applyRuns;

private:
    friend std::shared_ptr<RestRoutes> installRestRoutes(FakeService& service);

    std::optional<ScriptedReply> refuseToken(const RecordedRequest& request);
    ScriptedReply user(const RecordedRequest& request);
    ScriptedReply feed(const RecordedRequest& request);
    ScriptedReply jobRead(const RecordedRequest& request);
    ScriptedReply notificationRead(const RecordedRequest& request);
    ScriptedReply notInterested(const RecordedRequest& request);
    ScriptedReply share(const RecordedRequest& request);
    ScriptedReply resumeList(const RecordedRequest& request);
    ScriptedReply apply(const RecordedRequest& request);
    ScriptedReply batchStatus(const RecordedRequest& request);
    ScriptedReply applicationList(const RecordedRequest& request);
    ScriptedReply stats(const RecordedRequest& request);
    ScriptedReply autonomous(const RecordedRequest& request);
    ScriptedReply survey(const RecordedRequest& request);
    ScriptedReply surveySubmit(const RecordedRequest& request);
    ScriptedReply feedback(const RecordedRequest& request);

    // The job whose id the path names (noted in `seen` first); none when there is no such job.
    QJsonObject* jobInPath(const RecordedRequest& request, QList<qint64>& seen);
    ScriptedReply markRead(QJsonObject& job);
    QJsonObject statusOf(qint64 jobId);
    void finishApply(qint64 jobId, const ApplyRun& run);

    int m_shareSerial = 0;
    int m_feedbackSerial = 0;
};

// Installs the routes on `service` and returns their state; the routes keep it alive.
std::shared_ptr<RestRoutes> installRestRoutes(FakeService& service);

} // namespace quorvane::test
