/*
 * Answers the signed-in app's REST calls from lists and flags held in memory, so that tests can
 * set them up beforehand and inspect them afterwards. installRestRoutes binds the handlers to a
 * FakeService, and all but the feedback report pass through the token check of refuseToken first.
 * Handlers check the query or body, note the request in a record list where there is one, then
 * read or change the shared state. Applying spans several calls: apply queues a run, each
 * batchStatus poll moves it on through statusOf, and finishApply adds the result to the
 * applications that the list and the statistics serve. The feed pages by a cursor of time and id,
 * so its sort order, cursor text and comparison have to agree.
 */
#include "fakeservice/RestRoutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>

namespace quorvane::test {

namespace {

// The query as the service's framework reads it: "+" is a blank, first value of a key wins.
QHash<QString, QString> formQuery(const QByteArray& rawQuery)
{
    QHash<QString, QString> items;
    const FormFields fields = parseForm(rawQuery);
    for (const auto& [key, value] : fields) {
        if (!items.contains(key))
            items.insert(key, value);
    }
    return items;
}

// An integer query value within [min, max]; `fallback` when absent, none when malformed.
std::optional<qint64> intItem(const QHash<QString, QString>& query, const QString& key,
                              qint64 fallback, qint64 min, qint64 max)
{
    // The fallback is returned as it is, without the range check: the application list passes its
    // size, which may be 0 although the smallest limit a client may send is 1.
    if (!query.contains(key))
        return fallback;
    bool ok = false;
    const qint64 value = query.value(key).toLongLong(&ok);
    // A value out of range counts as malformed: with a range of 1 to 100, "0", "101" and "ten" all
    // give none.
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// The whole number in a JSON value, else none. A fraction must survive the trip through qint64
// unchanged, so 3 and 3.0 are taken while 3.5 and the text "3" are refused.
std::optional<qint64> jsonInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(qint64(number)))
        return std::nullopt;
    return value.toInteger();
}

// The id from the first group of the route's pattern. The patterns let only digits with an
// optional minus through, so the conversion can fail only on a number too large for qint64, which
// gives 0.
qint64 idFromPath(const RecordedRequest& request)
{
    return request.captures.value(1).toLongLong();
}

// Gives an invalid QDateTime for a missing key, a value that is not text, or text that is not an
// ISO time; callers test isValid() and fall back.
QDateTime parseTime(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// The time a job is shown and ordered by, in whole seconds: display_at, else created_at.
qint64 shownSeconds(const QJsonObject& job)
{
    QDateTime time = parseTime(job.value(QStringLiteral("display_at")));
    if (!time.isValid())
        time = parseTime(job.value(QStringLiteral("created_at")));
    // A job without a readable time counts as second 0, so it sorts behind every job dated after
    // 1970 instead of being dropped.
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

// An object without a numeric "id" gives 0.
qint64 idOf(const QJsonObject& object)
{
    return object.value(QStringLiteral("id")).toInteger();
}

// Newest first; jobs of the same second by larger id first.
bool feedBefore(const QJsonObject& a, const QJsonObject& b)
{
    // Compares whole seconds because the cursor holds no milliseconds: a finer order here could
    // make a page boundary skip or repeat jobs of the same second.
    const qint64 ta = shownSeconds(a);
    const qint64 tb = shownSeconds(b);
    if (ta != tb)
        return ta > tb;
    return idOf(a) > idOf(b);
}

// The sort key of one job, as feedBefore orders by it: the page after a cursor starts at the first
// job that sorts behind this pair.
struct FeedPosition {
    qint64 seconds = 0;
    qint64 id = 0;
};

// Reads back the text that cursorAfter writes, and gives none for any other form. The "+" is
// required, so a cursor sent unencoded, whose "+" formQuery has turned into a blank, fails here
// and the feed answers 400.
std::optional<FeedPosition> parseCursor(const QString& cursor)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+00:00)\\|(-?\\d+)$"));
    const QRegularExpressionMatch match = form.match(cursor);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(match.captured(1), Qt::ISODate);
    // The expression checks only the digits' places, so a month 13 gets this far and is refused
    // here.
    if (!time.isValid())
        return std::nullopt;
    return FeedPosition{time.toSecsSinceEpoch(), match.captured(2).toLongLong()};
}

// Bucket names of the statistics reply, by the service's placement rule.
QString bucketOf(const QJsonObject& application)
{
    const QString status = application.value(QStringLiteral("status")).toString();
    const QJsonValue stage = application.value(QStringLiteral("pipeline_stage"));
    // The first match wins, so the order of the checks matters: an expired application that is
    // also ineligible counts as expired, and a failed one that is also closed counts as failed.
    // The stage is looked at only when none of the earlier checks applies.
    if (status == QLatin1String("expired"))
        return QStringLiteral("expired");
    if (application.value(QStringLiteral("is_ineligible")).toBool())
        return QStringLiteral("ineligible");
    if (status == QLatin1String("failed") || status == QLatin1String("timeout"))
        return QStringLiteral("failed");
    if (application.value(QStringLiteral("is_closed")).toBool())
        return QStringLiteral("rejected");
    if (!stage.isString())
        return QStringLiteral("applied");
    const QString name = stage.toString();
    if (name == QLatin1String("rejected") || name == QLatin1String("offer") ||
        name == QLatin1String("interviewing") || name == QLatin1String("screen"))
        return name;
    // A stage with an unlisted name counts as applied, which keeps the result within the eight
    // names that statistics() fills in beforehand.
    return QStringLiteral("applied");
}

// The outcomes that count as a real application: finishApply marks the job applied for these, and
// apply then refuses another try. After any other outcome, such as "timeout", the job can be
// queued again.
bool isSubmittedStatus(const QString& status)
{
    return status == QLatin1String("submitted") || status == QLatin1String("confirmed") ||
           status == QLatin1String("submitted_unconfirmed");
}

} // namespace

// This and the next four builders write the paths that installRestRoutes registers as patterns; a
// change to one side needs the same change on the other.
QString RestRoutes::jobReadPath(qint64 jobId)
{
    return QStringLiteral("/api/jobs/%1/read").arg(jobId);
}

QString RestRoutes::notificationReadPath(qint64 notificationId)
{
    return QStringLiteral("/api/notifications/%1/read").arg(notificationId);
}

QString RestRoutes::notInterestedPath(qint64 jobId)
{
    return QStringLiteral("/api/jobs/%1/not-interested").arg(jobId);
}

QString RestRoutes::sharePath(qint64 jobId)
{
    return QStringLiteral("/api/jobs/%1/share").arg(jobId);
}

QString RestRoutes::applyPath(qint64 jobId)
{
    return QStringLiteral("/api/apply/%1").arg(jobId);
}

const QStringList& RestRoutes::applySteps()
{
    // Built once and shared. apply() copies the list and removes "uploading_resume" by its text
    // when no resume was sent, so renaming that step means changing it there too.
    static const QStringList steps{
        QStringLiteral("authenticating"),   QStringLiteral("discovering_fields"),
        QStringLiteral("mapping_fields"),   QStringLiteral("filling_form"),
        QStringLiteral("uploading_resume"), QStringLiteral("answering_questions"),
        QStringLiteral("submitting"),
    };
    return steps;
}

// The job carries no "is_apply_supported", so apply answers 422 for it until the test sets that
// key to true.
QJsonObject RestRoutes::makeJob(qint64 id, const QString& title, const QString& company,
                                const QDateTime& createdAt)
{
    QString slug = company.toLower();
    // Each run of other characters becomes one hyphen, also at the ends: "Acme & Co." gives
    // "acme-co-". The company id is a hash of this slug, from 0 to 99999, so jobs of the same
    // company get the same id.
    slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("url"),
         QStringLiteral("https://careers.%1.example/jobs/%2").arg(slug).arg(id)},
        {QStringLiteral("created_at"), isoMs(createdAt)},
        {QStringLiteral("company"),
         QJsonObject{{QStringLiteral("id"), qint64(qHash(slug) % 100000)},
                     {QStringLiteral("name"), company},
                     {QStringLiteral("slug"), slug}}},
        {QStringLiteral("attributes"), QJsonArray()},
    };
}

QJsonObject RestRoutes::makeResume(qint64 id, const QString& title, bool isDefault,
                                   const QDateTime& createdAt)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("is_default"), isDefault},
        {QStringLiteral("resume_source"), QStringLiteral("upload")},
        {QStringLiteral("has_parsed_data"), true},
        {QStringLiteral("created_at"), isoMs(createdAt)},
    };
}

// Leaves out "submitted_at", which finishApply adds for a submitted outcome; without it the
// statistics date the application by its "created_at".
QJsonObject RestRoutes::makeApplication(qint64 id, qint64 jobId, const QString& status,
                                        const QString& jobTitle, const QString& companyName,
                                        const QDateTime& createdAt)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("job_id"), jobId},
        {QStringLiteral("status"), status},
        {QStringLiteral("job_title"), jobTitle},
        {QStringLiteral("company_name"), companyName},
        {QStringLiteral("created_at"), isoMs(createdAt)},
    };
}

QString RestRoutes::cursorAfter(const QJsonObject& job)
{
    // The time is written in UTC with a literal "+00:00", the only offset parseCursor accepts. A
    // job with id 7 gives its time followed by "+00:00|7".
    const QDateTime time = QDateTime::fromSecsSinceEpoch(shownSeconds(job), Qt::UTC);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00|") +
           QString::number(idOf(job));
}

QJsonObject RestRoutes::statistics() const
{
    QHash<QString, qint64> buckets;
    // Every bucket starts at 0 so that the reply names all eight even when there are no
    // applications.
    for (const char* name : {"applied", "screen", "interviewing", "offer", "rejected", "failed",
                             "ineligible", "expired"})
        buckets.insert(QString::fromLatin1(name), 0);
    QSet<QString> companies;
    QList<qint64> activity(30, 0);
    // Both dates are taken in UTC, so an application moves to the next slot at midnight UTC
    // whatever the time zone of the machine.
    const QDate today = now().toUTC().date();
    for (const QJsonObject& application : applications) {
        ++buckets[bucketOf(application)];
        companies.insert(application.value(QStringLiteral("company_name")).toString());
        QDateTime when = parseTime(application.value(QStringLiteral("submitted_at")));
        if (!when.isValid())
            when = parseTime(application.value(QStringLiteral("created_at")));
        // -1 marks an application without a readable time. The range check below skips it along
        // with times on future days, but it still counts in the total, its bucket and the
        // companies.
        const qint64 daysAgo = when.isValid() ? when.toUTC().date().daysTo(today) : -1;
        if (daysAgo >= 0 && daysAgo < 30)
            ++activity[29 - daysAgo];
    }
    QJsonObject bucketObject;
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        bucketObject.insert(it.key(), it.value());
    QJsonArray activityArray;
    for (qint64 count : activity)
        activityArray.append(count);
    return QJsonObject{
        {QStringLiteral("total"), qint64(applications.size())},
        {QStringLiteral("companies"), qint64(companies.size())},
        {QStringLiteral("buckets"), bucketObject},
        {QStringLiteral("activity_30d"), activityArray},
    };
}

// The pointer leads into `jobs`, so changes through it are what the feed serves next; it must not
// be kept across a change to the list itself.
QJsonObject* RestRoutes::findJob(qint64 id)
{
    for (QJsonObject& job : jobs) {
        if (idOf(job) == id)
            return &job;
    }
    return nullptr;
}

// None means the request may go on; otherwise the 401 to send. An empty token is refused without
// asking acceptToken, so a test's own function is called only with text in hand.
std::optional<ScriptedReply> RestRoutes::refuseToken(const RecordedRequest& request)
{
    const QByteArray header = request.header("Authorization");
    const QByteArray prefix = QByteArrayLiteral("Bearer ");
    const QString token =
        header.startsWith(prefix) ? QString::fromUtf8(header.mid(prefix.size())) : QString();
    if (!token.isEmpty() && acceptToken(token))
        return std::nullopt;
    ++rejectedTokenCount;
    return ScriptedReply::detail(401, QStringLiteral("Not authenticated"));
}

ScriptedReply RestRoutes::user(const RecordedRequest&)
{
    QJsonObject profile = userProfile;
    // Set on a copy and last, so the current switch replaces any value of that key in userProfile
    // and a toggle shows up in the next profile reply.
    profile.insert(QStringLiteral("auto_apply_enabled"), autonomousEnabled);
    return ScriptedReply::json(200, profile);
}

ScriptedReply RestRoutes::feed(const RecordedRequest& request)
{
    // Comes before the query is read, so even a malformed limit or cursor gets 503 while this is
    // set.
    if (feedUnavailable)
        return ScriptedReply::detail(503, QStringLiteral("Service unavailable"));
    const QHash<QString, QString> query = formQuery(request.rawQuery);
    const std::optional<qint64> limit = intItem(query, QStringLiteral("limit"), 20, 1, 100);
    if (!limit)
        return ScriptedReply::detail(422, QStringLiteral("limit must be an integer from 1 to 100"));
    // Only the exact text "true" turns this on; "1" or "True" leaves the processed jobs in.
    const bool excludeProcessed =
        query.value(QStringLiteral("exclude_processed")) == QLatin1String("true");
    std::optional<FeedPosition> after;
    if (query.contains(QStringLiteral("cursor"))) {
        after = parseCursor(query.value(QStringLiteral("cursor")));
        if (!after)
            return ScriptedReply::detail(400, QStringLiteral("Invalid cursor"));
    }

    QList<QJsonObject> eligible;
    for (const QJsonObject& job : std::as_const(jobs)) {
        if (!excludeProcessed || !processedJobIds.contains(idOf(job)))
            eligible.append(job);
    }
    // Sorted anew for each request, so tests may add or change jobs between two pages.
    std::stable_sort(eligible.begin(), eligible.end(), feedBefore);

    QJsonArray page;
    qsizetype index = 0;
    if (after) {
        while (index < eligible.size()) {
            const qint64 seconds = shownSeconds(eligible.at(index));
            const qint64 id = idOf(eligible.at(index));
            // Stops at the first job strictly behind the cursor in feedBefore's order. The
            // cursor's own job need not exist any more: the comparison uses only its second and
            // id, so removing it or adding newer jobs does not shift the next page.
            if (seconds < after->seconds || (seconds == after->seconds && id < after->id))
                break;
            ++index;
        }
    }
    // With 5 jobs and a limit of 2 the first page ends at 2 and its cursor names the job at index
    // 1; the next page starts at index 2. The third starts at 4, ends at 5 and has no cursor.
    const qsizetype end = std::min<qsizetype>(eligible.size(), index + *limit);
    for (qsizetype i = index; i < end; ++i)
        page.append(eligible.at(i));
    const bool hasMore = end < eligible.size();

    QJsonObject reply{
        {QStringLiteral("jobs"), page},
        {QStringLiteral("total"), qint64(eligible.size())},
        {QStringLiteral("has_more"), hasMore},
    };
    if (hasMore && end > index)
        reply.insert(QStringLiteral("next_cursor"), cursorAfter(eligible.at(end - 1)));
    return ScriptedReply::json(200, reply);
}

QJsonObject* RestRoutes::jobInPath(const RecordedRequest& request, QList<qint64>& seen)
{
    const qint64 id = idFromPath(request);
    // Noted before the lookup, so requests for unknown jobs are on record too, although they get
    // 404.
    seen.append(id);
    return findJob(id);
}

ScriptedReply RestRoutes::markRead(QJsonObject& job)
{
    // The first read time is kept: reading again answers the same but leaves "read_at" alone. A
    // null value counts as unread.
    if (!job.value(QStringLiteral("read_at")).isString())
        job.insert(QStringLiteral("read_at"), isoMs(now()));
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("ok"), true}});
}

ScriptedReply RestRoutes::jobRead(const RecordedRequest& request)
{
    QJsonObject* job = jobInPath(request, readJobIds);
    if (!job)
        return ScriptedReply::detail(404, QStringLiteral("Job not found"));
    return markRead(*job);
}

ScriptedReply RestRoutes::notificationRead(const RecordedRequest& request)
{
    const qint64 id = idFromPath(request);
    readNotificationIds.append(id);
    for (QJsonObject& job : jobs) {
        const QJsonValue notification = job.value(QStringLiteral("notification_id"));
        // The type check matters because toInteger() gives 0 for a missing key: without it,
        // notification 0 would match a job that has no notification.
        if (notification.isDouble() && notification.toInteger() == id)
            return markRead(job);
    }
    return ScriptedReply::detail(404, QStringLiteral("Notification not found"));
}

ScriptedReply RestRoutes::notInterested(const RecordedRequest& request)
{
    QJsonObject* job = jobInPath(request, notInterestedJobIds);
    if (!job)
        return ScriptedReply::detail(404, QStringLiteral("Job not found"));
    // A missing key counts as false, so the first request sets the flag and a second one clears
    // it.
    const bool value = !job->value(QStringLiteral("is_not_interested")).toBool();
    job->insert(QStringLiteral("is_not_interested"), value);
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("is_not_interested"), value}});
}

ScriptedReply RestRoutes::share(const RecordedRequest& request)
{
    if (!jobInPath(request, sharedJobIds))
        return ScriptedReply::detail(404, QStringLiteral("Job not found"));
    const qint64 id = idFromPath(request);
    // The serial runs across all jobs and grows with each share that succeeds, so sharing job 7
    // twice on a fresh state gives "shr_7_1" and "shr_7_2".
    const QString shareId = QStringLiteral("shr_%1_%2").arg(id).arg(++m_shareSerial);
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("share_id"), shareId},
                                                {QStringLiteral("share_url"),
                                                 shareOrigin + QStringLiteral("/s/") + shareId}});
}

ScriptedReply RestRoutes::resumeList(const RecordedRequest&)
{
    QJsonArray list;
    for (const QJsonObject& resume : std::as_const(resumes))
        list.append(resume);
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("resumes"), list}});
}

ScriptedReply RestRoutes::apply(const RecordedRequest& request)
{
    const qint64 id = idFromPath(request);
    ApplyRequest record{id, std::nullopt};
    // An empty body means applying without a resume. Once there is a body it must name a resume
    // held in `resumes`, so "{}" is refused as well.
    if (!request.body.isEmpty()) {
        const QJsonValue body = request.json();
        const std::optional<qint64> resumeId =
            jsonInt(body.toObject().value(QStringLiteral("resume_id")));
        if (!body.isObject() || !resumeId)
            return ScriptedReply::detail(422, QStringLiteral("resume_id must be an integer"));
        const bool known = std::any_of(resumes.cbegin(), resumes.cend(),
                                       [&](const QJsonObject& r) { return idOf(r) == *resumeId; });
        if (!known)
            return ScriptedReply::detail(422, QStringLiteral("Unknown resume"));
        record.resumeId = resumeId;
    }
    // Requests with a bad resume never get here, while those refused below with 404, 409 or 422
    // are recorded.
    applyRequests.append(record);

    QJsonObject* job = findJob(id);
    if (!job)
        return ScriptedReply::detail(404, QStringLiteral("Job not found"));
    const auto run = applyRuns.constFind(id);
    // A queued run has position -1 and so counts as running before its first poll.
    const bool running = run != applyRuns.cend() && run->position < run->steps.size();
    // Catches a run that ended as submitted even if the job's own "is_applied" was changed since.
    const bool submitted = run != applyRuns.cend() && run->position >= run->steps.size() &&
                           isSubmittedStatus(run->outcome);
    if (job->value(QStringLiteral("is_applied")).toBool() || running || submitted) {
        return ScriptedReply::json(
            409, QJsonObject{{QStringLiteral("code"), QStringLiteral("job_already_applied")},
                             {QStringLiteral("detail"),
                              QStringLiteral("You have already applied to this job.")}});
    }
    if (!job->value(QStringLiteral("is_apply_supported")).toBool()) {
        return ScriptedReply::json(
            422, QJsonObject{{QStringLiteral("code"), QStringLiteral("apply_not_supported")},
                             {QStringLiteral("detail"),
                              QStringLiteral("This job cannot be applied to automatically.")}});
    }

    ApplyRun newRun;
    newRun.steps = applySteps();
    if (!record.resumeId)
        newRun.steps.removeAll(QStringLiteral("uploading_resume"));
    // The outcome is fixed when the run is queued; changing applyOutcomes later affects only later
    // requests.
    newRun.outcome = applyOutcomes.value(id, QStringLiteral("submitted"));
    // Replaces an earlier run of this job that ended without being submitted, so the new one
    // starts at its first step.
    applyRuns.insert(id, newRun);
    return ScriptedReply::json(202,
                               QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")},
                                           {QStringLiteral("job_id"), id}});
}

QJsonObject RestRoutes::statusOf(qint64 jobId)
{
    // operator[] would create an empty run for an unknown job, so batchStatus checks contains()
    // first. The reference stays good across finishApply, which does not touch applyRuns.
    ApplyRun& run = applyRuns[jobId];
    if (run.position < run.steps.size()) {
        // Moves on before reporting. With a resume there are 7 steps: the first poll goes from -1
        // to 0 and reports "authenticating", the seventh reports "submitting", and the eighth
        // reaches 7 and reports the outcome. Later polls repeat the outcome without finishing the
        // run again.
        ++run.position;
        if (run.position == run.steps.size())
            finishApply(jobId, run);
    }
    if (run.position < run.steps.size())
        return QJsonObject{{QStringLiteral("status"), QStringLiteral("in_progress")},
                           {QStringLiteral("step"), run.steps.at(run.position)}};
    return QJsonObject{{QStringLiteral("status"), run.outcome},
                       {QStringLiteral("step"), QJsonValue::Null}};
}

void RestRoutes::finishApply(qint64 jobId, const ApplyRun& run)
{
    QJsonObject* job = findJob(jobId);
    // If the test has removed the job meanwhile, no application is added, but the run still ends
    // with its outcome.
    if (!job)
        return;
    const bool submitted = isSubmittedStatus(run.outcome);
    if (submitted)
        job->insert(QStringLiteral("is_applied"), true);
    // One more than the largest id held, and at least 1, so the new application cannot share an id
    // with an existing one.
    qint64 nextId = 1;
    for (const QJsonObject& application : std::as_const(applications))
        nextId = std::max(nextId, idOf(application) + 1);
    const QJsonObject company = job->value(QStringLiteral("company")).toObject();
    QJsonObject application =
        makeApplication(nextId, jobId, run.outcome, job->value(QStringLiteral("title")).toString(),
                        company.value(QStringLiteral("name")).toString(), now());
    for (const char* key : {"salary_min", "salary_max", "salary_currency"}) {
        const QJsonValue value = job->value(QLatin1String(key));
        // Missing and null salary values are both left out of the application instead of being
        // copied as null.
        if (!value.isUndefined() && !value.isNull())
            application.insert(QLatin1String(key), value);
    }
    application.insert(QStringLiteral("job_url"), job->value(QStringLiteral("url")));
    if (company.value(QStringLiteral("logo_url")).isString())
        application.insert(QStringLiteral("company_logo_url"),
                           company.value(QStringLiteral("logo_url")));
    if (submitted)
        application.insert(QStringLiteral("submitted_at"), isoMs(now()));
    // Put first because the list is served in the order held. Runs that failed are added too, only
    // without "submitted_at" and without marking the job applied.
    applications.prepend(application);
}

ScriptedReply RestRoutes::batchStatus(const RecordedRequest& request)
{
    const QJsonValue ids = request.json().toObject().value(QStringLiteral("job_ids"));
    if (!ids.isArray())
        return ScriptedReply::detail(422, QStringLiteral("job_ids must be a list of integers"));
    QJsonObject reply;
    for (const QJsonValue& value : ids.toArray()) {
        const std::optional<qint64> id = jsonInt(value);
        if (!id)
            return ScriptedReply::detail(422, QStringLiteral("job_ids must be a list of integers"));
        // Jobs that were never queued are simply absent from the reply. An id listed twice moves
        // its run on twice, and the second status replaces the first.
        if (applyRuns.contains(*id))
            reply.insert(QString::number(*id), statusOf(*id));
    }
    return ScriptedReply::json(200, reply);
}

ScriptedReply RestRoutes::applicationList(const RecordedRequest& request)
{
    const QHash<QString, QString> query = formQuery(request.rawQuery);
    const std::optional<qint64> limit =
        intItem(query, QStringLiteral("limit"), applications.size(), 1, 1000);
    const std::optional<qint64> offset =
        intItem(query, QStringLiteral("offset"), 0, 0, std::numeric_limits<int>::max());
    // An absent limit gives the number held, so only a limit that was sent can be wrong here.
    if ((query.contains(QStringLiteral("limit")) && !limit) || !offset)
        return ScriptedReply::detail(
            422, QStringLiteral("limit and offset must be non-negative integers"));
    const qint64 held = applications.size();
    const qint64 end = *offset + limit.value_or(0);
    QJsonArray page;
    // The past-end modes apply only when the page starts at or past the end. With 3 held, offset 2
    // and limit 5 give the one remaining application in every mode.
    if (*offset < held || pagesPastEnd == PastEnd::nothing) {
        for (qint64 i = *offset; i < held && i < end; ++i)
            page.append(applications.at(i));
    } else if (pagesPastEnd == PastEnd::repeat) {
        for (qint64 i = 0; i < held && i < limit.value_or(0); ++i)
            page.append(applications.at(i));
    } else {
        const QDateTime createdAt = now().addDays(-1);
        // With 3 held, offset 5 and limit 2 give ids 6 and 7 for jobs 100005 and 100006. Both come
        // from the offset, so asking for the same page again gives the same ids.
        for (qint64 i = *offset; i < end; ++i)
            page.append(makeApplication(i + 1, 100000 + i, QStringLiteral("submitted"),
                                        QStringLiteral("Role %1").arg(i + 1),
                                        QStringLiteral("Company"), createdAt));
    }
    return ScriptedReply::json(
        200, QJsonObject{{QStringLiteral("applications"), page},
                         {QStringLiteral("total"), claimedApplicationsTotal.value_or(held)}});
}

ScriptedReply RestRoutes::stats(const RecordedRequest&)
{
    return ScriptedReply::json(200, statistics());
}

ScriptedReply RestRoutes::autonomous(const RecordedRequest& request)
{
    const QJsonValue enabled = request.json().toObject().value(QStringLiteral("enabled"));
    if (!enabled.isBool())
        return ScriptedReply::detail(422, QStringLiteral("enabled must be a boolean"));
    // Only well-formed requests are recorded, including those that leave the switch as it was.
    autonomousRequests.append(enabled.toBool());
    autonomousEnabled = enabled.toBool();
    return ScriptedReply::json(
        200, QJsonObject{{QStringLiteral("auto_apply_enabled"), autonomousEnabled}});
}

ScriptedReply RestRoutes::survey(const RecordedRequest&)
{
    return ScriptedReply::json(200, surveyStatus);
}

ScriptedReply RestRoutes::surveySubmit(const RecordedRequest& request)
{
    const QJsonObject body = request.json().toObject();
    const QJsonValue feedbackText = body.value(QStringLiteral("feedback_text"));
    // "feedback_text" may be absent, null or text; the other two must be texts, though empty ones
    // pass.
    if (!body.value(QStringLiteral("answer")).isString() ||
        !body.value(QStringLiteral("platform")).isString() ||
        !(feedbackText.isUndefined() || feedbackText.isNull() || feedbackText.isString()))
        return ScriptedReply::detail(422, QStringLiteral("answer and platform are required texts"));
    surveyAnswers.append(body);
    // The next status request reports that the survey need not be shown, until the test sets the
    // key again.
    surveyStatus.insert(QStringLiteral("should_show"), false);
    return ScriptedReply::json(
        200, QJsonObject{{QStringLiteral("permanently_completed"), surveyCompletesPermanently}});
}

ScriptedReply RestRoutes::feedback(const RecordedRequest& request)
{
    // A report without the header is accepted, but one that sends a token is held to it: a refused
    // token gets 401 and counts in rejectedTokenCount.
    if (request.hasHeader("Authorization")) {
        if (std::optional<ScriptedReply> refusal = refuseToken(request))
            return *refusal;
    }
    static const QSet<QString> kinds{QStringLiteral("home"), QStringLiteral("application"),
                                     QStringLiteral("fill_wrong"), QStringLiteral("other")};
    const QJsonObject body = request.json().toObject();
    const QJsonValue context = body.value(QStringLiteral("context"));
    // An empty context object passes, but a single value in it that is not text refuses the
    // report.
    bool contextOk = context.isObject();
    for (const QJsonValue& value : context.toObject())
        contextOk = contextOk && value.isString();
    // toString() gives an empty text for a missing or non-text value, so those fail here like an
    // empty "text".
    if (body.value(QStringLiteral("text")).toString().isEmpty() ||
        !kinds.contains(body.value(QStringLiteral("kind")).toString()) ||
        !body.value(QStringLiteral("source")).isString() || !contextOk)
        return ScriptedReply::detail(422,
                                     QStringLiteral("text, kind, source and context are required"));
    feedbackReports.append(body);
    return ScriptedReply::json(201, QJsonObject{{QStringLiteral("id"), ++m_feedbackSerial}});
}

std::shared_ptr<RestRoutes> installRestRoutes(FakeService& service)
{
    auto routes = std::make_shared<RestRoutes>();
    using Handler = ScriptedReply (RestRoutes::*)(const RecordedRequest&);
    // Every route but the feedback report needs an accepted token first.
    const auto guarded = [routes](Handler handler) {
        // The lambda holds its own shared_ptr, so the state stays alive for as long as the service
        // keeps the route, even if the test drops the returned pointer.
        return [routes, handler](const RecordedRequest& request) {
            if (std::optional<ScriptedReply> refusal = routes->refuseToken(request))
                return *refusal;
            // shared_ptr has no "->*", hence the dereference before the member call.
            return ((*routes).*handler)(request);
        };
    };
    const auto pattern = [](const char* text) {
        return QRegularExpression(QString::fromLatin1(text));
    };

    service.route("GET", RestRoutes::userPath, guarded(&RestRoutes::user));
    service.route("GET", RestRoutes::feedPath, guarded(&RestRoutes::feed));
    service.routePattern("POST", pattern("/api/jobs/(-?\\d+)/read"), guarded(&RestRoutes::jobRead));
    service.routePattern("POST", pattern("/api/notifications/(-?\\d+)/read"),
                         guarded(&RestRoutes::notificationRead));
    service.routePattern("POST", pattern("/api/jobs/(-?\\d+)/not-interested"),
                         guarded(&RestRoutes::notInterested));
    service.routePattern("POST", pattern("/api/jobs/(-?\\d+)/share"), guarded(&RestRoutes::share));
    service.route("GET", RestRoutes::resumesPath, guarded(&RestRoutes::resumeList));
    service.route("POST", RestRoutes::batchStatusPath, guarded(&RestRoutes::batchStatus));
    // Only a number matches after "/api/apply/", so this pattern does not take the POST to the
    // batch-status path.
    service.routePattern("POST", pattern("/api/apply/(-?\\d+)"), guarded(&RestRoutes::apply));
    service.route("GET", RestRoutes::applicationsPath, guarded(&RestRoutes::applicationList));
    service.route("GET", RestRoutes::statsPath, guarded(&RestRoutes::stats));
    service.route("POST", RestRoutes::autonomousPath, guarded(&RestRoutes::autonomous));
    service.route("GET", RestRoutes::surveyStatusPath, guarded(&RestRoutes::survey));
    service.route("POST", RestRoutes::surveySubmitPath, guarded(&RestRoutes::surveySubmit));
    // Not wrapped in guarded(), since feedback() checks the token itself and only when one is
    // sent.
    service.route("POST", RestRoutes::feedbackPath,
                  [routes](const RecordedRequest& request) { return routes->feedback(request); });
    return routes;
}

} // namespace quorvane::test
