/*
 * Applies in the demo feed progress by elapsed time, but only when a client polls. A POST is first
 * seen through the service's request signal, where the outcome and start time are stored before
 * the apply route answers. Each later batch-status poll turns the elapsed time into a step, and
 * the poll that reaches the last step closes the run and adds an application. Runs, outcomes, jobs
 * and applications live in the shared RestRoutes; only the start times are kept here.
 */
#include "fakeservice/FeedDemoRoutes.h"

#include "fakeservice/RestRoutes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace quorvane::test {

using namespace Qt::Literals::StringLiterals;

namespace {

// Group 1 of each pattern is the job id; the anchors keep longer paths such as /api/jobs/12/read/x
// from matching.
const QRegularExpression kReadPath(u"^/api/jobs/(\\d+)/read$"_s);
const QRegularExpression kNotInterestedPath(u"^/api/jobs/(\\d+)/not-interested$"_s);
const QRegularExpression kApplyPath(u"^/api/apply/(\\d+)$"_s);

// Decides whether an ended run marks its job as applied. outcomeFor() yields only the first of
// these three; the others have to come from outcomes set elsewhere.
bool isSubmitted(const QString& status)
{
    return status == "submitted"_L1 || status == "confirmed"_L1 ||
           status == "submitted_unconfirmed"_L1;
}

} // namespace

QString FeedDemoRoutes::outcomeFor(qint64 jobId)
{
    // The second modulo keeps negative ids in 0 to 4: -1 % 5 is -1, which becomes 4, while 12
    // gives 2, expired.
    switch (((jobId % 5) + 5) % 5) {
    case 0:
        return u"submitted"_s;
    case 1:
        return u"failed"_s;
    case 2:
        return u"expired"_s;
    case 3:
        return u"skipped"_s;
    default:
        return u"already_applied"_s;
    }
}

void FeedDemoRoutes::say(const QString& line) const
{
    // Calling an empty std::function would throw, so without a log the line is dropped.
    if (log)
        log(line);
}

void FeedDemoRoutes::noteRequest(const RecordedRequest& request)
{
    if (request.method != "POST")
        return;
    const QString path = request.decodedPath();
    if (const QRegularExpressionMatch read = kReadPath.match(path); read.hasMatch()) {
        say(u"[feed] job %1 marked read"_s.arg(read.captured(1)));
        return;
    }
    if (const QRegularExpressionMatch toggle = kNotInterestedPath.match(path); toggle.hasMatch()) {
        const QJsonObject* job = m_rest->findJob(toggle.captured(1).toLongLong());
        // The route flips the flag after this look.
        const bool willBe = job && !job->value(u"is_not_interested"_s).toBool();
        say(u"[feed] job %1 marked %2"_s.arg(toggle.captured(1), willBe ? u"not interested"_s
                                                                        : u"interesting again"_s));
        return;
    }
    const QRegularExpressionMatch apply = kApplyPath.match(path);
    if (!apply.hasMatch())
        return;
    const qint64 jobId = apply.captured(1).toLongLong();
    // everyApplySubmits overrides even an outcome already chosen for the job; otherwise that one
    // wins over the id's default.
    QString outcome = everyApplySubmits
                          ? u"submitted"_s
                          : m_rest->applyOutcomes.value(jobId, outcomeFor(jobId));
    if (outcome == "already_applied"_L1) {
        // A finished, submitted run makes the apply route answer 409 job_already_applied,
        // although the feed never showed the job as applied.
        RestRoutes::ApplyRun done;
        done.steps = RestRoutes::applySteps();
        // With the position past the last step, statusOf() reports the outcome at once and never
        // calls finish(), so no application is added.
        done.position = int(done.steps.size());
        done.outcome = u"submitted"_s;
        m_rest->applyRuns.insert(jobId, done);
        say(u"[apply] job %1: the service has applied to it already"_s.arg(jobId));
        return;
    }
    m_rest->applyOutcomes.insert(jobId, outcome);
    m_startedAt.insert(jobId, now());
    say(u"[apply] job %1 queued; it will end %2 in about %3 s"_s.arg(jobId).arg(outcome).arg(
        applyRunMs / 1000));
}

ScriptedReply FeedDemoRoutes::batchStatus(const RecordedRequest& request)
{
    const QByteArray header = request.header("Authorization");
    const QByteArray prefix = QByteArrayLiteral("Bearer ");
    const QString token =
        header.startsWith(prefix) ? QString::fromUtf8(header.mid(prefix.size())) : QString();
    // A missing header or another scheme leaves the token empty, which is refused without asking
    // acceptToken().
    if (token.isEmpty() || !m_rest->acceptToken(token)) {
        ++m_rest->rejectedTokenCount;
        return ScriptedReply::detail(401, u"Not authenticated"_s);
    }
    const QJsonValue ids = request.json().toObject().value(u"job_ids"_s);
    if (!ids.isArray())
        return ScriptedReply::detail(422, u"job_ids must be a list of integers"_s);
    QJsonObject reply;
    for (const QJsonValue& value : ids.toArray()) {
        // The fractional default makes a non-number fail the whole-number test too: 7.0 passes,
        // 2.5 becomes 2 and is refused.
        const double number = value.toDouble(-1.5);
        if (!value.isDouble() || number != double(qint64(number)))
            return ScriptedReply::detail(422, u"job_ids must be a list of integers"_s);
        const qint64 jobId = qint64(number);
        // Ids without a run are left out of the reply. The check also matters because statusOf()
        // uses operator[], which would insert an empty run.
        if (m_rest->applyRuns.contains(jobId))
            reply.insert(QString::number(jobId), statusOf(jobId));
    }
    return ScriptedReply::json(200, reply);
}

QJsonObject FeedDemoRoutes::statusOf(qint64 jobId)
{
    // This reference, and the outcome passed on to finish(), point into the hash, so nothing may
    // be added to or removed from applyRuns while they are in use.
    RestRoutes::ApplyRun& run = m_rest->applyRuns[jobId];
    const int steps = int(run.steps.size());
    if (run.position < steps) {
        // A run with no noted start begins its clock at its first poll.
        const QDateTime started = m_startedAt.value(jobId, now());
        m_startedAt.insert(jobId, started);
        const qint64 elapsed = std::max<qint64>(0, started.msecsTo(now()));
        // Multiplying first keeps the fraction: with 5 steps, 9000 ms gives 45000 / 20000, so step
        // index 2. From 20000 ms on, the result is capped at the step count.
        const int reached = int(std::min<qint64>(steps, elapsed * steps / applyRunMs));
        // The position never goes back, even if the clock does or the start time is renewed.
        run.position = std::max(run.position, reached);
        // Later polls skip this block because the position stays at the end, so a run is finished
        // once.
        if (run.position >= steps)
            finish(jobId, run.outcome);
        else
            return QJsonObject{{u"status"_s, u"in_progress"_s},
                               {u"step"_s, run.steps.at(run.position)}};
    }
    return QJsonObject{{u"status"_s, run.outcome}, {u"step"_s, QJsonValue::Null}};
}

void FeedDemoRoutes::finish(qint64 jobId, const QString& outcome)
{
    m_startedAt.remove(jobId);
    say(u"[apply] job %1 ended: %2"_s.arg(jobId).arg(outcome));
    QJsonObject* job = m_rest->findJob(jobId);
    if (!job)
        return;
    const bool submitted = isSubmitted(outcome);
    if (submitted)
        job->insert(u"is_applied"_s, true);
    // One above the highest id in use: 3 and 7 give 8, an empty list gives 1.
    qint64 nextId = 1;
    for (const QJsonObject& application : std::as_const(m_rest->applications))
        nextId = std::max(nextId, application.value(u"id"_s).toInteger() + 1);
    const QJsonObject company = job->value(u"company"_s).toObject();
    QJsonObject application =
        RestRoutes::makeApplication(nextId, jobId, outcome, job->value(u"title"_s).toString(),
                                    company.value(u"name"_s).toString(), now());
    application.insert(u"job_url"_s, job->value(u"url"_s));
    if (company.value(u"logo_url"_s).isString())
        application.insert(u"company_logo_url"_s, company.value(u"logo_url"_s));
    if (submitted)
        application.insert(u"submitted_at"_s, isoMs(now()));
    m_rest->applications.prepend(application);
}

std::shared_ptr<FeedDemoRoutes> installFeedDemoRoutes(FakeService& service,
                                                      std::shared_ptr<RestRoutes> rest)
{
    auto routes = std::make_shared<FeedDemoRoutes>();
    routes->m_rest = std::move(rest);
    // Before the route answers (the recorder reports a request first), so an apply finds its
    // outcome in place.
    QObject::connect(&service, &FakeService::requestReceived, &service,
                     [routes](const RecordedRequest& request) { routes->noteRequest(request); });
    // A later registration replaces an earlier one, so `rest` must have its routes installed
    // before this call. Both lambdas share ownership of the object, which therefore outlives a
    // caller that drops the returned pointer.
    service.route("POST", RestRoutes::batchStatusPath, [routes](const RecordedRequest& request) {
        return routes->batchStatus(request);
    });
    return routes;
}

} // namespace quorvane::test
