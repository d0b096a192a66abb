// The REST client against the stand-in service, with the real session service behind it: the
// requests each call sends, what each reply turns into, the 401 rule, redirects, the feed
// cursor, the feedback report and the log lines.

#include "api/APIService.h"
#include "api/JsonRead.h"
#include "api/LogRedaction.h"
#include "fakeservice/Jwt.h"
#include "fakeservice/RestRoutes.h"
#include "platform/Logging.h"
#include "session/AwaitTask.h"
#include "session/CognitoError.h"
#include "session/SessionHarness.h"
#include "session/UrlLoadingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkReply>
#include <QtTest>

#include <QCoroTask>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Keeps every request the client hands to Qt, to check what the wire cannot show (time-out,
// redirect policy, cache control).
class RecordingNetwork : public QNetworkAccessManager {
public:
    // Holds one entry for each time the client hands a request to the manager, in that order. A
    // second attempt after a 401 adds an entry of its own, which is how
    // sharedRequest_401ThenSuccess can look at index 1.
    QList<QNetworkRequest> sent;

protected:
    // Qt's get, post and the other public calls end up in this protected virtual, so one override
    // sees them whatever the method. The request is noted before it is passed on, so an entry
    // exists even when the transfer later fails or gets no answer.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* data) override
    {
        sent.append(request);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// Every message of every category while it lives.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    // Sets the target before installing the handler, so that handle() finds it from the first
    // message on. The handler does not pass messages on to the previous one, so nothing is printed
    // while a capture lives. Keep to one capture at a time, since s_current has room for one.
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Goes in the reverse order of the constructor: the earlier handler is put back first and the
    // pointer cleared afterwards. A message can therefore not be sent to a capture whose members
    // are about to go.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    // Returns a copy taken under the lock. Callers such as texts() and anyContains() then walk
    // their copy without holding the mutex, so a message logged meanwhile cannot change the list
    // under them.
    QList<Line> lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Both the category and the type must match exactly, and the order of logging is kept. Tests
    // compare the whole list, so an additional line of the same category and type fails them as
    // surely as a missing one.
    QStringList texts(const QString& category, QtMsgType type) const
    {
        QStringList result;
        for (const Line& line : lines()) {
            if (line.category == category && line.type == type)
                result << line.text;
        }
        return result;
    }
    // Looks through the lines of all categories and types, unlike texts(). The search for leaked
    // tokens needs this width, because a token could turn up in a message of Qt or of another part
    // of the program.
    bool anyContains(const QString& fragment) const
    {
        for (const Line& line : lines()) {
            if (line.text.contains(fragment))
                return true;
        }
        return false;
    }

private:
    // Static because qInstallMessageHandler takes a plain function pointer, which cannot carry an
    // object. The instance is reached through s_current instead.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        LogCapture* self = s_current;
        if (!self)
            return;
        // Qt calls a message handler on the thread that logs, so appending is guarded by the same
        // mutex that lines() takes.
        QMutexLocker lock(&self->m_mutex);
        self->m_lines.append({type, QString::fromLatin1(context.category), text});
    }

    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    // Mutable so that the const reader lines() can lock it.
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};

// Must equal the category name the client logs under. A capture filtered by another name would
// give empty lists, and tests expecting no lines would then pass without checking anything.
const QString kApiCategory = u"quorvane.APIService"_s;

// One signed-in session (native back end) against the stand-in service with the REST routes
// and a small data set: job 77 (notification 4242, apply supported), resume 301, two
// applications.
struct Harness {
    // Declared first because the initialiser of rest below uses session.fake. Members are
    // destroyed in reverse order, so the network manager and the harness's hold on the routes go
    // before the session does.
    SessionHarness session;
    RecordingNetwork network;
    std::shared_ptr<RestRoutes> rest = installRestRoutes(session.fake);
    // The ID token as it was right after sign-in. It is not updated by a refresh, so tests can
    // compare it with auth().idToken() to see whether the token was replaced.
    QString idToken;
    QString refreshToken;
    // Read afresh by config() at each api() call. A test can therefore change it after start(), as
    // feedback_unknownVersion does by clearing it, and the next service sees the new value.
    QString appVersion = u"1.2.3"_s;

    bool start()
    {
        if (!session.listen())
            return false;
        // Ties the routes to the session's manual clock, so times in replies and token lifetimes
        // move together. The lambda keeps a pointer to this harness, which is one reason to hold
        // the harness by pointer and not move it.
        rest->now = [this] { return session.clock.now(); };
        session.createAuth();
        // A lifetime other than the refresh's, so that a refreshed ID token differs from this one
        // although the clock stands still.
        refreshToken = session.signInNative(session.defaultUser, 1800);
        idToken = session.auth->idToken();

        // One reading of the clock serves the whole data set. The job lies 600 seconds in the
        // past, the resume three days, and the two applications carry the present moment, so the
        // statistics count them as current.
        const QDateTime now = session.clock.now();
        QJsonObject job = RestRoutes::makeJob(77, u"Engineer"_s, u"Acme"_s, now.addSecs(-600));
        // The same number callMarkNotificationRead sends, just as 77 and 301 are the job and
        // resume the call functions name. Changing an identifier here means changing those
        // functions and the expected paths and bodies with it.
        job.insert(u"notification_id"_s, 4242);
        job.insert(u"is_apply_supported"_s, true);
        rest->jobs = {job};
        rest->resumes = {RestRoutes::makeResume(301, u"CV"_s, true, now.addDays(-3))};
        // These two rows give the expected statistics: two applications at two companies, one
        // submitted (counted as applied) and one failed, hence "total=2 companies=2 applied=1
        // failed=1". Their jobs are 70 and 71, so a batch query for 77 finds nothing and answers
        // an empty object.
        rest->applications = {
            RestRoutes::makeApplication(11, 70, u"submitted"_s, u"Analyst"_s, u"Beta"_s, now),
            RestRoutes::makeApplication(12, 71, u"failed"_s, u"Designer"_s, u"Gamma"_s, now),
        };
        rest->userProfile = QJsonObject{{u"email"_s, u"ada@example.com"_s}};
        // The values come back as "show=true question=Useful? attempt=2 days=14" in the request
        // shape table. The two have to be kept in step.
        rest->surveyStatus = QJsonObject{{u"should_show"_s, true},
                                         {u"question"_s, u"Useful?"_s},
                                         {u"attempt_number"_s, 2},
                                         {u"days_since_signup"_s, 14}};
        return true;
    }

    // Takes the session's configuration, so REST calls and sign-in calls work from the same
    // settings, and replaces just the version.
    BuildConfig config() const
    {
        BuildConfig c = session.config();
        c.appVersion = appVersion;
        return c;
    }
    // Builds a new service at each call. The network manager and the session are QObjects, which
    // cannot be copied, so the service works on the harness's own and the harness has to outlive
    // the calls it starts.
    APIService api() { return APIService(config(), network, *session.auth); }
    FakeService& fake() { return session.fake; }
    AuthService& auth() { return *session.auth; }

    // Requests to the REST endpoints (not the sign-in ones), in order.
    QList<RecordedRequest> restRequests() const
    {
        // Leaves out paths under /api/auth/, so that a refresh does not disturb the counts. In the
        // test with four concurrent calls the result is 8, two attempts for each call, although a
        // refresh request was sent as well.
        QList<RecordedRequest> result;
        for (const RecordedRequest& request : session.fake.requests()) {
            if (!request.decodedPath().startsWith(u"/api/auth/"_s))
                result << request;
        }
        return result;
    }
    // Counts what reached the token path, whether the reply was scripted or came from the routes.
    // It stands at 0 after start(), so a test can compare it directly without noting a starting
    // value.
    int refreshRequests() const { return session.fake.count(u"/api/auth/native/token"_s); }
};

// --- The calls, each reduced to a text of its result so that one table can hold them all.

QString compactText(const QJsonObject& object)
{
    // QJsonObject keeps its members sorted by key, so the text does not depend on the order the
    // service sent them in. Expected texts must list keys alphabetically: "auto_apply_enabled"
    // comes before "email".
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Like the call functions below, it takes the service by value. The coroutine frame then owns it
// until the call ends; a reference to the temporary that h.api() returns would dangle at the first
// suspension.
QCoro::Task<QString> callFetchCurrentUser(APIService api)
{
    co_return compactText(co_await api.fetchCurrentUser());
}
QCoro::Task<QString> callMarkNotificationRead(APIService api)
{
    // This call has no result to show, so a fixed "done" stands for its success. A failure is an
    // exception that leaves the coroutine before that text is returned.
    co_await api.markNotificationRead(4242);
    co_return u"done"_s;
}
QCoro::Task<QString> callFetchSurveyStatus(APIService api)
{
    const SurveyStatus status = co_await api.fetchSurveyStatus();
    co_return u"show=%1 question=%2 attempt=%3 days=%4"_s
        .arg(boolText(status.should_show), status.question)
        .arg(status.attempt_number)
        .arg(status.days_since_signup);
}
QCoro::Task<QString> callSubmitFeedback(APIService api)
{
    // The caller's own app_version is there to be overruled: the expected body carries the
    // configured "1.2.3" in its place, while "screen" is passed through. The text has blanks and a
    // line break at its ends to show the trimming.
    QMap<QString, QString> context;
    context.insert(u"screen"_s, u"feed"_s);
    context.insert(u"app_version"_s, u"from-caller"_s);
    const bool sent =
        co_await api.submitFeedback(u"  Wrong salary shown \n"_s, FeedbackKind::fillWrong, context);
    co_return boolText(sent);
}
QCoro::Task<QString> callShareJob(APIService api)
{
    co_return co_await api.shareJob(77);
}
// Takes an already started fetch, so the two feed calls differ in their arguments alone.
// QCoro::Task can be moved but not copied, hence the moves; a failure of the fetch is thrown again
// at the co_await and travels on to outcomeOf().
QCoro::Task<QString> feedText(QCoro::Task<JobFeedPage> task)
{
    const JobFeedPage page = co_await std::move(task);
    QStringList ids;
    for (const Job& job : page.jobs)
        ids << QString::number(job.id);
    co_return u"jobs=[%1] hasMore=%2 cursor=%3"_s.arg(ids.join(u','), boolText(page.hasMore),
                                                      page.nextCursor.value_or(u"none"_s));
}
QCoro::Task<QString> callFetchJobFeed(APIService api)
{
    co_return co_await feedText(api.fetchJobFeed(50, std::nullopt));
}
QCoro::Task<QString> callFetchJobFeedWithCursor(APIService api)
{
    // The cursor holds ":", "+" and "|", characters that need encoding in a query. Its position
    // lies ahead of job 77 in the feed, so the page still contains that job.
    co_return co_await feedText(api.fetchJobFeed(50, u"2026-01-01T12:00:00+00:00|78"_s));
}
QCoro::Task<QString> callMarkJobRead(APIService api)
{
    co_await api.markJobRead(77);
    co_return u"done"_s;
}
QCoro::Task<QString> callFetchResumes(APIService api)
{
    const QList<ResumeItem> resumes = co_await api.fetchResumes();
    QStringList ids;
    for (const ResumeItem& resume : resumes)
        ids << QString::number(resume.id);
    co_return u"resumes=[%1]"_s.arg(ids.join(u','));
}
// Shows the reply's total next to the identifiers, because the two may differ: a page past the end
// gives "applications=[] total=2", and a scripted reply with one row may say 120.
QCoro::Task<QString> applicationsText(QCoro::Task<ApplicationListPage> task)
{
    const ApplicationListPage page = co_await std::move(task);
    QStringList ids;
    for (const Application& application : page.applications)
        ids << QString::number(application.id);
    co_return u"applications=[%1] total=%2"_s.arg(ids.join(u',')).arg(page.total);
}
QCoro::Task<QString> callFetchApplicationsAll(APIService api)
{
    co_return co_await applicationsText(api.fetchApplications(0, 0));
}
QCoro::Task<QString> callFetchApplicationsNegative(APIService api)
{
    // A negative limit together with an offset of 5. The table expects a request without any
    // query, so the offset is dropped along with the limit and not sent alone.
    co_return co_await applicationsText(api.fetchApplications(-1, 5));
}
QCoro::Task<QString> callFetchApplicationsPage(APIService api)
{
    co_return co_await applicationsText(api.fetchApplications(500, 1000));
}
QCoro::Task<QString> callApplyWithoutResume(APIService api)
{
    // Without a resume the request still announces a JSON body but sends an empty one, whereas the
    // variant with resume 301 sends {"resume_id":301}.
    co_await api.applyToJob(77, std::nullopt);
    co_return u"done"_s;
}
QCoro::Task<QString> callApplyWithResume(APIService api)
{
    co_await api.applyToJob(77, 301);
    co_return u"done"_s;
}
QCoro::Task<QString> callFetchBatchApplyStatus(APIService api)
{
    // The middle identifier is 2^53 + 1, the first whole number a double cannot hold. Written by
    // way of a double it would come out as 9007199254740992, and the expected body would not
    // match.
    const QList<qint64> ids{77, 9007199254740993LL, 3};
    const QHash<QString, ApplyStatus> statuses = co_await api.fetchBatchApplyStatus(ids);
    // QHash gives its keys in an unspecified order that can change between runs, so they are
    // sorted before being joined. The sort is by text: "3", "77", "9".
    QStringList keys = statuses.keys();
    keys.sort();
    QStringList parts;
    for (const QString& key : keys) {
        const ApplyStatus status = statuses.value(key);
        // A step that is null or absent shows as "-", so "77:submitted/-" means a status without a
        // step.
        parts << u"%1:%2/%3"_s.arg(key, status.status, status.step.value_or(u"-"_s));
    }
    co_return u"{%1}"_s.arg(parts.join(u';'));
}
QCoro::Task<QString> callMarkNotInterested(APIService api)
{
    co_await api.markNotInterested(77);
    co_return u"done"_s;
}
QCoro::Task<QString> callSubmitSurvey(APIService api)
{
    co_return boolText(co_await api.submitSurvey(u"yes"_s, std::nullopt));
}
QCoro::Task<QString> callSubmitSurveyWithText(APIService api)
{
    co_return boolText(co_await api.submitSurvey(u"no"_s, u"Too many e-mails"_s));
}
QCoro::Task<QString> callFetchApplicationsStats(APIService api)
{
    // The text holds two of the buckets and the number of days, enough to tell that the nested
    // object and the array were read. The other buckets show up through the decoding failures in
    // the outcome table.
    const ApplicationsStats stats = co_await api.fetchApplicationsStats();
    co_return u"total=%1 companies=%2 applied=%3 failed=%4 days=%5"_s.arg(stats.total)
        .arg(stats.companies)
        .arg(stats.buckets.applied)
        .arg(stats.buckets.failed)
        .arg(stats.activity_30d.size());
}
QCoro::Task<QString> callSetAutonomousOn(APIService api)
{
    // The text is the state the service reports, not the state asked for. A scripted reply can
    // therefore turn this call into "ok: false".
    co_return boolText(co_await api.setAutonomousApply(true));
}
QCoro::Task<QString> callSetAutonomousOff(APIService api)
{
    co_return boolText(co_await api.setAutonomousApply(false));
}

using Call = QCoro::Task<QString> (*)(APIService);

// Lets the data tables name a call by text, which QtTest can print and store in a column. A name
// missing from the table gives a null pointer and stops the whole run through qFatal, so a
// misspelt row cannot pass as some failure that was expected.
Call callNamed(const QString& name)
{
    static const QHash<QString, Call> calls{
        {u"fetchCurrentUser"_s, &callFetchCurrentUser},
        {u"markNotificationRead"_s, &callMarkNotificationRead},
        {u"fetchSurveyStatus"_s, &callFetchSurveyStatus},
        {u"submitFeedback"_s, &callSubmitFeedback},
        {u"shareJob"_s, &callShareJob},
        {u"fetchJobFeed"_s, &callFetchJobFeed},
        {u"fetchJobFeed+cursor"_s, &callFetchJobFeedWithCursor},
        {u"markJobRead"_s, &callMarkJobRead},
        {u"fetchResumes"_s, &callFetchResumes},
        {u"fetchApplications(0,0)"_s, &callFetchApplicationsAll},
        {u"fetchApplications(-1,5)"_s, &callFetchApplicationsNegative},
        {u"fetchApplications(500,1000)"_s, &callFetchApplicationsPage},
        {u"applyToJob"_s, &callApplyWithoutResume},
        {u"applyToJob+resume"_s, &callApplyWithResume},
        {u"fetchBatchApplyStatus"_s, &callFetchBatchApplyStatus},
        {u"markNotInterested"_s, &callMarkNotInterested},
        {u"submitSurvey"_s, &callSubmitSurvey},
        {u"submitSurvey+text"_s, &callSubmitSurveyWithText},
        {u"fetchApplicationsStats"_s, &callFetchApplicationsStats},
        {u"setAutonomousApply(true)"_s, &callSetAutonomousOn},
        {u"setAutonomousApply(false)"_s, &callSetAutonomousOff},
    };
    const Call call = calls.value(name);
    if (!call)
        qFatal("no call named %s", qPrintable(name));
    return call;
}

// "ok: <result>", or the failure as "<type>.<case>".
QString outcomeOf(QCoro::Task<QString> task)
{
    // Runs the task to its end and turns whatever it throws into text. The particular types are
    // caught ahead of std::exception, because a handler for a base class placed earlier would take
    // them and the case name would be lost.
    try {
        return u"ok: "_s + awaitTask(std::move(task));
    } catch (const APIError& error) {
        // A detail is added in brackets when there is one, as in "APIError.alreadyApplied(Applied
        // on 3 May)". Without it the name stands alone, so rows can tell a missing detail from a
        // given one.
        QString text = u"APIError."_s + error.name();
        if (error.detail())
            text += u"("_s + *error.detail() + u")"_s;
        return text;
    } catch (const DecodingError& error) {
        return u"DecodingError."_s + DecodingError::kindName(error.kind());
    } catch (const UrlLoadingError& error) {
        return u"UrlLoadingError."_s + error.text();
    } catch (CognitoError error) {
        return u"CognitoError."_s + cognitoErrorName(error);
    } catch (const std::exception& error) {
        return u"exception: "_s + QString::fromUtf8(error.what());
    }
}

QString outcomeOf(Harness& h, const QString& name)
{
    return outcomeOf(callNamed(name)(h.api()));
}

// The calls that need a token (all but the feedback report), as (call, method, path).
struct Endpoint {
    // Has to be a key of the table in callNamed(). It also serves as the name of the test row.
    const char* call;
    const char* method;
    const char* path;
    // True for calls that follow the 401 rule: one refresh, one second attempt, then sign-out.
    // False for calls that treat 401 like any other reply; directRequest_401IsAnOrdinaryFailure
    // takes its rows from these.
    bool shared;
};
// A new call that needs a token belongs in this list. noToken() then covers it by itself, and so
// does the test of direct requests when it is marked as not shared.
const QList<Endpoint>& tokenEndpoints()
{
    static const QList<Endpoint> endpoints{
        {"fetchCurrentUser", "GET", "/api/users/me", true},
        {"markNotificationRead", "POST", "/api/notifications/4242/read", false},
        {"fetchSurveyStatus", "GET", "/api/survey/status", false},
        {"shareJob", "POST", "/api/jobs/77/share", true},
        {"fetchJobFeed", "GET", "/api/jobs/feed", true},
        {"markJobRead", "POST", "/api/jobs/77/read", false},
        {"fetchResumes", "GET", "/api/apply/resumes", false},
        {"fetchApplications(0,0)", "GET", "/api/apply/applications", true},
        {"applyToJob", "POST", "/api/apply/77", false},
        {"fetchBatchApplyStatus", "POST", "/api/apply/batch-status", false},
        {"markNotInterested", "POST", "/api/jobs/77/not-interested", false},
        {"submitSurvey", "POST", "/api/survey/submit", false},
        {"fetchApplicationsStats", "GET", "/api/apply/applications/stats", true},
        {"setAutonomousApply(true)", "POST", "/api/apply/autonomous/toggle", true},
    };
    return endpoints;
}

} // namespace

// QtTest runs the private slots as tests, in the order declared. A slot ending in _data fills the
// rows of the test it is named after, and init() and cleanup() surround each row, so no row sees
// the tokens, requests or scripted replies of another.
class TestAPIService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestShape_data();
    void requestShape();
    void outcome_data();
    void outcome();

    void noToken_data();
    void noToken();
    void sharedRequest_401ThenSuccess();
    void sharedRequest_401Twice();
    void sharedRequest_401ThenRejectedRefresh();
    void sharedRequest_401ThenTransientRefreshFailure_data();
    void sharedRequest_401ThenTransientRefreshFailure();
    void sharedRequest_401ThenNonTransientRefreshFailure();
    void deadline_data();
    void deadline();
    void bodyCap_data();
    void bodyCap();
    void successWithTransferError_data();
    void successWithTransferError();
    void sharedRequest_otherFailingStatusLeavesSession_data();
    void sharedRequest_otherFailingStatusLeavesSession();
    void directRequest_401IsAnOrdinaryFailure_data();
    void directRequest_401IsAnOrdinaryFailure();
    void sharedRequest_401ForAnEndedSession();
    void sharedRequest_401DuringLogOut();
    void sharedRequest_concurrent401sShareOneRefresh_data();
    void sharedRequest_concurrent401sShareOneRefresh();
    void sharedRequest_late401ForAReplacedToken();
    void transportFailure_passesThrough_data();
    void transportFailure_passesThrough();
    void transferTimeout_passesThrough();
    void serviceMayGoBeforeTheCallEnds();
    void networkGoesWhileRequestIsOut();

    void redirect_toAnotherOrigin_data();
    void redirect_toAnotherOrigin();
    void redirect_withinTheOrigin();

    void cursor_isEncoded_data();
    void cursor_isEncoded();
    void cursor_pagesThroughTheFeed();

    void feedback_emptyTextSendsNothing_data();
    void feedback_emptyTextSendsNothing();
    void feedback_keepsUserPerceivedCharacters_data();
    void feedback_keepsUserPerceivedCharacters();
    void feedback_withoutToken();
    void feedback_failuresLog_data();
    void feedback_failuresLog();
    void feedback_unknownVersion();

    void share_logLines_data();
    void share_logLines();
    void resumes_stdoutLines_data();
    void resumes_stdoutLines();
    void noTokenInAnyLog();
    void redaction_data();
    void redaction();

private:
    // Set by init() and released by cleanup(). It is null while a _data slot runs, since QtTest
    // collects the rows before it calls init(), so rows cannot use tokens or addresses of the
    // running service.
    std::unique_ptr<Harness> h;
};

void TestAPIService::init()
{
    // Switches on all levels of the program's own categories. The tests of log lines expect info
    // messages as well as errors, and should not depend on a category's default level.
    QLoggingCategory::setFilterRules(u"quorvane.*=true"_s);
    h = std::make_unique<Harness>();
    // When a check fails in init(), QtTest does not go on to the test function, so tests may rely
    // on a signed-in session without checking it again.
    QVERIFY(h->start());
}

void TestAPIService::cleanup()
{
    h.reset();
}

// --- Request shapes

void TestAPIService::requestShape_data()
{
    // The columns describe one request completely: what the wire shows (method to body), what only
    // the request object shows (time-out and cache attribute), and the result as outcomeOf() words
    // it.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("present"); // "Name: value"; {token} is the ID token
    QTest::addColumn<QByteArrayList>("absent");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("bypassCache");
    QTest::addColumn<QString>("result");

    // The token does not exist yet when rows are built, so a placeholder stands for it and
    // requestShape() puts the real one in.
    const QString bearer = u"Authorization: Bearer {token}"_s;
    const QString json = u"Content-Type: application/json"_s;
    const QByteArrayList noType{"Content-Type"};
    const QByteArrayList none;

    QTest::newRow("user profile")
        << u"fetchCurrentUser"_s << QByteArray("GET") << QByteArray("/api/users/me") << QByteArray()
        << QStringList{bearer} << noType << QByteArray() << 60000 << true
        << u"ok: {\"auto_apply_enabled\":false,\"email\":\"ada@example.com\"}"_s;
    QTest::newRow("notification read")
        << u"markNotificationRead"_s << QByteArray("POST")
        << QByteArray("/api/notifications/4242/read") << QByteArray() << QStringList{bearer}
        << noType << QByteArray() << 60000 << false << u"ok: done"_s;
    QTest::newRow("survey status")
        << u"fetchSurveyStatus"_s << QByteArray("GET") << QByteArray("/api/survey/status")
        << QByteArray() << QStringList{bearer} << noType << QByteArray() << 60000 << false
        << u"ok: show=true question=Useful? attempt=2 days=14"_s;
    // This call differs from the others in its shorter time-out, 15000 ms against 60000. The body
    // also shows the trimmed text, the keys in alphabetical order and the configured version in
    // place of "from-caller".
    QTest::newRow("feedback")
        << u"submitFeedback"_s << QByteArray("POST") << QByteArray("/api/feedback/report")
        << QByteArray() << QStringList{bearer, json} << none
        << QByteArray(R"({"context":{"app_version":"1.2.3","screen":"feed"},"kind":"fill_wrong",)"
                      R"("source":"linux","text":"Wrong salary shown"})")
        << 15000 << false << u"ok: true"_s;
    QTest::newRow("share") << u"shareJob"_s << QByteArray("POST")
                           << QByteArray("/api/jobs/77/share") << QByteArray()
                           << QStringList{bearer, json} << none << QByteArray() << 60000 << true
                           << u"ok: https://app.quorvane.test/s/shr_77_1"_s;
    // The limit and exclude_processed go out in this fixed order. Without a cursor the parameter
    // is left out altogether, not sent empty.
    QTest::newRow("feed, first page")
        << u"fetchJobFeed"_s << QByteArray("GET") << QByteArray("/api/jobs/feed")
        << QByteArray("limit=50&exclude_processed=true") << QStringList{bearer} << noType
        << QByteArray() << 60000 << true << u"ok: jobs=[77] hasMore=false cursor=none"_s;
    // In the encoded cursor ":" is %3A, "+" is %2B and "|" is %7C. The comparison is with the raw
    // query, since a decoded one would hide a missing encoding.
    QTest::newRow("feed, next page")
        << u"fetchJobFeed+cursor"_s << QByteArray("GET") << QByteArray("/api/jobs/feed")
        << QByteArray(
               "limit=50&exclude_processed=true&cursor=2026-01-01T12%3A00%3A00%2B00%3A00%7C78")
        << QStringList{bearer} << noType << QByteArray() << 60000 << true
        << u"ok: jobs=[77] hasMore=false cursor=none"_s;
    QTest::newRow("job read") << u"markJobRead"_s << QByteArray("POST")
                              << QByteArray("/api/jobs/77/read") << QByteArray()
                              << QStringList{bearer} << noType << QByteArray() << 60000 << false
                              << u"ok: done"_s;
    QTest::newRow("resumes") << u"fetchResumes"_s << QByteArray("GET")
                             << QByteArray("/api/apply/resumes") << QByteArray()
                             << QStringList{bearer, u"Accept: application/json"_s} << noType
                             << QByteArray() << 60000 << false << u"ok: resumes=[301]"_s;
    QTest::newRow("applications, limit 0")
        << u"fetchApplications(0,0)"_s << QByteArray("GET") << QByteArray("/api/apply/applications")
        << QByteArray() << QStringList{bearer} << noType << QByteArray() << 60000 << true
        << u"ok: applications=[11,12] total=2"_s;
    QTest::newRow("applications, negative limit")
        << u"fetchApplications(-1,5)"_s << QByteArray("GET")
        << QByteArray("/api/apply/applications") << QByteArray() << QStringList{bearer} << noType
        << QByteArray() << 60000 << true << u"ok: applications=[11,12] total=2"_s;
    // A positive limit brings both parameters. Offset 1000 is past the two applications, so the
    // list is empty while the total still says 2.
    QTest::newRow("applications, page")
        << u"fetchApplications(500,1000)"_s << QByteArray("GET")
        << QByteArray("/api/apply/applications") << QByteArray("limit=500&offset=1000")
        << QStringList{bearer} << noType << QByteArray() << 60000 << true
        << u"ok: applications=[] total=2"_s;
    QTest::newRow("apply without resume")
        << u"applyToJob"_s << QByteArray("POST") << QByteArray("/api/apply/77") << QByteArray()
        << QStringList{bearer, json} << none << QByteArray() << 60000 << false << u"ok: done"_s;
    QTest::newRow("apply with resume")
        << u"applyToJob+resume"_s << QByteArray("POST") << QByteArray("/api/apply/77")
        << QByteArray() << QStringList{bearer, json} << none << QByteArray(R"({"resume_id":301})")
        << 60000 << false << u"ok: done"_s;
    QTest::newRow("batch apply status")
        << u"fetchBatchApplyStatus"_s << QByteArray("POST") << QByteArray("/api/apply/batch-status")
        << QByteArray() << QStringList{bearer, json} << none
        << QByteArray(R"({"job_ids":[77,9007199254740993,3]})") << 60000 << false << u"ok: {}"_s;
    QTest::newRow("not interested")
        << u"markNotInterested"_s << QByteArray("POST") << QByteArray("/api/jobs/77/not-interested")
        << QByteArray() << QStringList{bearer} << noType << QByteArray() << 60000 << false
        << u"ok: done"_s;
    QTest::newRow("survey answer")
        << u"submitSurvey"_s << QByteArray("POST") << QByteArray("/api/survey/submit")
        << QByteArray() << QStringList{bearer, json} << none
        << QByteArray(R"({"answer":"yes","platform":"linux"})") << 60000 << false << u"ok: true"_s;
    QTest::newRow("survey answer with text")
        << u"submitSurvey+text"_s << QByteArray("POST") << QByteArray("/api/survey/submit")
        << QByteArray() << QStringList{bearer, json} << none
        << QByteArray(R"({"answer":"no","feedback_text":"Too many e-mails","platform":"linux"})")
        << 60000 << false << u"ok: true"_s;
    // The harness's two applications fill the counts, and the activity list has 30 entries, one
    // for each day, whether or not anything happened on it.
    QTest::newRow("statistics") << u"fetchApplicationsStats"_s << QByteArray("GET")
                                << QByteArray("/api/apply/applications/stats") << QByteArray()
                                << QStringList{bearer} << noType << QByteArray() << 60000 << true
                                << u"ok: total=2 companies=2 applied=1 failed=1 days=30"_s;
    QTest::newRow("autonomous on")
        << u"setAutonomousApply(true)"_s << QByteArray("POST")
        << QByteArray("/api/apply/autonomous/toggle") << QByteArray() << QStringList{bearer, json}
        << none << QByteArray(R"({"enabled":true})") << 60000 << true << u"ok: true"_s;
    QTest::newRow("autonomous off")
        << u"setAutonomousApply(false)"_s << QByteArray("POST")
        << QByteArray("/api/apply/autonomous/toggle") << QByteArray() << QStringList{bearer, json}
        << none << QByteArray(R"({"enabled":false})") << 60000 << true << u"ok: false"_s;
}

void TestAPIService::requestShape()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);
    QFETCH(QStringList, present);
    QFETCH(QByteArrayList, absent);
    QFETCH(QByteArray, body);
    QFETCH(int, timeoutMs);
    QFETCH(bool, bypassCache);
    QFETCH(QString, result);

    // The result is checked before the request. If the call failed early, the row then reports the
    // failure's name instead of a bare count of zero requests.
    QCOMPARE(outcomeOf(*h, call), result);

    const QList<RecordedRequest> requests = h->restRequests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest& request = requests.first();
    QCOMPARE(request.method, method);
    // Path and query are compared as raw bytes, separately, so a difference in encoding or a stray
    // "?" content shows up.
    QCOMPARE(request.path, path);
    QCOMPARE(request.rawQuery, query);
    // The loop variable is a copy because the placeholder is replaced in it. The list from the row
    // is left as it was, which matters to the search for listed names further down.
    for (QString header : present) {
        header.replace(u"{token}"_s, h->idToken);
        // Splits at the first ": " so that a value may itself hold a colon. For "Accept:
        // application/json" the index is 6, the name "Accept", and the value starts at 8.
        const qsizetype colon = header.indexOf(u": "_s);
        const QByteArray name = header.left(colon).toUtf8();
        // Compares the full list of values under that name, so a header sent twice fails even when
        // both values are right.
        QCOMPARE(request.headerValues(name), QList<QByteArray>{header.mid(colon + 2).toUtf8()});
    }
    // Besides the listed ones, none of the headers a call may set goes out unless listed.
    QByteArrayList mustBeAbsent = absent;
    // No row lists Cookie, so it is checked as absent in all of them. The other three are checked
    // wherever a row does not name them, which catches, for example, a Content-Type on a call
    // without a body.
    for (const QByteArray& name : {QByteArray("Authorization"), QByteArray("Content-Type"),
                                   QByteArray("Accept"), QByteArray("Cookie")}) {
        const bool listed = std::any_of(present.cbegin(), present.cend(), [&](const QString& h) {
            return h.startsWith(QString::fromLatin1(name + ": "));
        });
        if (!listed)
            mustBeAbsent << name;
    }
    for (const QByteArray& name : std::as_const(mustBeAbsent))
        QVERIFY2(!request.hasHeader(name), name.constData());
    QCOMPARE(request.body, body);

    // One entry here and one on the server together rule out a second attempt. The remaining
    // checks concern settings that leave no trace on the wire.
    QCOMPARE(h->network.sent.size(), 1);
    const QNetworkRequest& sent = h->network.sent.first();
    QCOMPARE(sent.transferTimeout(), timeoutMs);
    QCOMPARE(sent.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
             int(QNetworkRequest::SameOriginRedirectPolicy));
    // An attribute that was not set comes back as an invalid QVariant. Calls that do not bypass
    // the cache must leave it unset and so keep Qt's default, which is stricter than checking that
    // the value is not AlwaysNetwork.
    const QVariant cache = sent.attribute(QNetworkRequest::CacheLoadControlAttribute);
    if (bypassCache)
        QCOMPARE(cache.toInt(), int(QNetworkRequest::AlwaysNetwork));
    else
        QVERIFY(!cache.isValid());
}

// --- Outcomes: status and body to result

void TestAPIService::outcome_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // Lets rows be written with plain literals and converts them to the column types. QtTest
    // checks the type streamed into each column, so a bare const char* would not fit a QString or
    // QByteArray column.
    const auto row = [](const char* name, const char* call, const char* method, const char* path,
                        int status, const QByteArray& body, const QString& expected) {
        QTest::newRow(name) << QString::fromLatin1(call) << QByteArray(method)
                            << QString::fromLatin1(path) << status << body << expected;
    };
    // A job with just the members a job needs here. The row "feed job without attributes" has a
    // similar object minus "attributes" and fails to decode, so that array is required even when
    // empty.
    const QByteArray job77 =
        R"({"id":77,"title":"Engineer","url":"https://x.example/77","created_at":"2026-01-01T10:00:00Z",)"
        R"("company":{"id":1,"name":"Acme","slug":"acme"},"attributes":[]})";

    // User profile: a JSON object, nothing else.
    row("user 200 object", "fetchCurrentUser", "GET", "/api/users/me", 200,
        R"({"auto_apply_enabled":true,"id":5})", u"ok: {\"auto_apply_enabled\":true,\"id\":5}"_s);
    // JSON that reads but is not an object counts as a failed request, while text that is not JSON
    // is a decoding failure. The rows for an array, a bare number and "<html>" hold this line
    // between the two kinds of error.
    row("user 200 array", "fetchCurrentUser", "GET", "/api/users/me", 200, "[1,2]",
        u"APIError.requestFailed"_s);
    row("user 200 bare number", "fetchCurrentUser", "GET", "/api/users/me", 200, "42",
        u"APIError.requestFailed"_s);
    row("user 200 not JSON", "fetchCurrentUser", "GET", "/api/users/me", 200, "<html>",
        u"DecodingError.malformedJson"_s);
    // A 204 has no body to read. It ends as requestFailed and not as the malformedJson of the row
    // above.
    row("user 204", "fetchCurrentUser", "GET", "/api/users/me", 204, "",
        u"APIError.requestFailed"_s);
    row("user 403", "fetchCurrentUser", "GET", "/api/users/me", 403, R"({"detail":"no"})",
        u"APIError.requestFailed"_s);
    row("user 500", "fetchCurrentUser", "GET", "/api/users/me", 500, "",
        u"APIError.requestFailed"_s);

    // Read marks: any reply counts.
    row("notification read 500", "markNotificationRead", "POST", "/api/notifications/4242/read",
        500, "", u"ok: done"_s);
    // Marking as read goes round the 401 rule: the reply counts as done and no refresh follows.
    // The checks at the end of outcome() confirm that the session is untouched.
    row("notification read 401", "markNotificationRead", "POST", "/api/notifications/4242/read",
        401, "", u"ok: done"_s);
    row("job read 500", "markJobRead", "POST", "/api/jobs/77/read", 500, "boom", u"ok: done"_s);
    row("job read 404", "markJobRead", "POST", "/api/jobs/77/read", 404, "", u"ok: done"_s);

    // Survey status.
    row("survey status 200", "fetchSurveyStatus", "GET", "/api/survey/status", 200,
        R"({"should_show":false,"question":"Q","attempt_number":1,"days_since_signup":3,"x":1})",
        u"ok: show=false question=Q attempt=1 days=3"_s);
    row("survey status missing days", "fetchSurveyStatus", "GET", "/api/survey/status", 200,
        R"({"should_show":false,"question":"Q","attempt_number":1})",
        u"DecodingError.keyNotFound"_s);
    // The body is complete and would decode, so the failure can come from the status alone: this
    // call accepts 200 but not 201. The share, applications and survey answer rows with 201 test
    // the same rule.
    row("survey status 201", "fetchSurveyStatus", "GET", "/api/survey/status", 201,
        R"({"should_show":false,"question":"Q","attempt_number":1,"days_since_signup":3})",
        u"APIError.requestFailed"_s);

    // Feedback: true for 2xx, false otherwise, never a failure.
    row("feedback 204", "submitFeedback", "POST", "/api/feedback/report", 204, "", u"ok: true"_s);
    // The upper end of the range that counts as sent. The 302 in feedback_failuresLog is on the
    // other side of it.
    row("feedback 299", "submitFeedback", "POST", "/api/feedback/report", 299, "", u"ok: true"_s);
    row("feedback 400", "submitFeedback", "POST", "/api/feedback/report", 400, "", u"ok: false"_s);
    row("feedback 500", "submitFeedback", "POST", "/api/feedback/report", 500, "", u"ok: false"_s);

    // Share.
    row("share 200", "shareJob", "POST", "/api/jobs/77/share", 200,
        R"({"share_id":"s1","share_url":"https://x.example/s/1"})", u"ok: https://x.example/s/1"_s);
    row("share 200 without url", "shareJob", "POST", "/api/jobs/77/share", 200,
        R"({"share_id":"s1"})", u"DecodingError.keyNotFound"_s);
    row("share 201", "shareJob", "POST", "/api/jobs/77/share", 201,
        R"({"share_id":"s1","share_url":"https://x.example/s/1"})", u"APIError.requestFailed"_s);
    row("share 404", "shareJob", "POST", "/api/jobs/77/share", 404, R"({"detail":"gone"})",
        u"APIError.requestFailed"_s);

    // Job feed.
    row("feed without has_more and cursor", "fetchJobFeed", "GET", "/api/jobs/feed", 200,
        "{\"jobs\":[" + job77 + "]}", u"ok: jobs=[77] hasMore=false cursor=none"_s);
    row("feed with more", "fetchJobFeed", "GET", "/api/jobs/feed", 200,
        "{\"jobs\":[" + job77 + "],\"has_more\":true,\"next_cursor\":\"a+b\",\"total\":9}",
        u"ok: jobs=[77] hasMore=true cursor=a+b"_s);
    // Null and absent mean the same for these two members: has_more becomes false and next_cursor
    // becomes no cursor. "jobs" has no such default, as the row without it shows.
    row("feed with null cursor", "fetchJobFeed", "GET", "/api/jobs/feed", 200,
        R"({"jobs":[],"has_more":null,"next_cursor":null})",
        u"ok: jobs=[] hasMore=false cursor=none"_s);
    row("feed job without attributes", "fetchJobFeed", "GET", "/api/jobs/feed", 200,
        R"({"jobs":[{"id":1,"title":"T","url":"u","created_at":"c","company":{"id":1,"name":"A","slug":"a"}}]})",
        u"DecodingError.keyNotFound"_s);
    row("feed without jobs", "fetchJobFeed", "GET", "/api/jobs/feed", 200, R"({"has_more":true})",
        u"DecodingError.keyNotFound"_s);
    // A 304 is a failure for this call. There is no stored page to fall back on, which fits with
    // the feed being requested past the cache.
    row("feed 304", "fetchJobFeed", "GET", "/api/jobs/feed", 304, "", u"APIError.requestFailed"_s);
    row("feed 500", "fetchJobFeed", "GET", "/api/jobs/feed", 500, "", u"APIError.requestFailed"_s);

    // Resumes.
    row("resumes 201", "fetchResumes", "GET", "/api/apply/resumes", 201,
        R"({"resumes":[{"id":5,"title":"CV","is_default":true,"has_parsed_data":false,"created_at":"x"}]})",
        u"ok: resumes=[5]"_s);
    // The entry lacks is_default, and one unreadable entry fails the whole list; the good part is
    // not returned by itself.
    row("resumes unreadable", "fetchResumes", "GET", "/api/apply/resumes", 200,
        R"({"resumes":[{"id":5,"title":"CV"}]})", u"DecodingError.keyNotFound"_s);
    row("resumes 404", "fetchResumes", "GET", "/api/apply/resumes", 404, R"({"detail":"x"})",
        u"APIError.requestFailed"_s);

    // Applications.
    row("applications 200", "fetchApplications(0,0)", "GET", "/api/apply/applications", 200,
        R"({"applications":[{"id":3,"job_id":4,"status":"submitted","job_title":"T","company_name":"C","created_at":"bad"}],"total":120})",
        u"ok: applications=[3] total=120"_s);
    row("applications without total", "fetchApplications(0,0)", "GET", "/api/apply/applications",
        200, R"({"applications":[]})", u"DecodingError.keyNotFound"_s);
    row("applications 201", "fetchApplications(0,0)", "GET", "/api/apply/applications", 201,
        R"({"applications":[],"total":0})", u"APIError.requestFailed"_s);

    // Apply: 2xx succeeds, 409 is examined.
    row("apply 201", "applyToJob", "POST", "/api/apply/77", 201, "", u"ok: done"_s);
    row("apply 202", "applyToJob", "POST", "/api/apply/77", 202, R"({"status":"queued"})",
        u"ok: done"_s);
    // In a 409 the "code" member decides. This code gives alreadyApplied, and the rows below show
    // the other cases, such as a different code, a number or a body that is not an object, ending
    // as requestFailed.
    row("apply 409 already applied", "applyToJob", "POST", "/api/apply/77", 409,
        R"({"code":"job_already_applied"})", u"APIError.alreadyApplied"_s);
    row("apply 409 already applied with detail", "applyToJob", "POST", "/api/apply/77", 409,
        R"({"code":"job_already_applied","detail":"Applied on 3 May"})",
        u"APIError.alreadyApplied(Applied on 3 May)"_s);
    // A detail that is not a text is dropped, but the case stays alreadyApplied; the optional
    // member does not spoil the meaning of the code.
    row("apply 409 detail not a text", "applyToJob", "POST", "/api/apply/77", 409,
        R"({"code":"job_already_applied","detail":{"at":1}})", u"APIError.alreadyApplied"_s);
    row("apply 409 other code", "applyToJob", "POST", "/api/apply/77", 409,
        R"({"code":"apply_in_progress"})", u"APIError.requestFailed"_s);
    row("apply 409 code not a text", "applyToJob", "POST", "/api/apply/77", 409, R"({"code":409})",
        u"APIError.requestFailed"_s);
    row("apply 409 not JSON", "applyToJob", "POST", "/api/apply/77", 409, "conflict",
        u"APIError.requestFailed"_s);
    row("apply 409 array", "applyToJob", "POST", "/api/apply/77", 409, R"(["job_already_applied"])",
        u"APIError.requestFailed"_s);
    row("apply 401", "applyToJob", "POST", "/api/apply/77", 401, "", u"APIError.requestFailed"_s);
    // The same code under another status has no effect. The body is examined for a 409 and not for
    // failures in general.
    row("apply 422", "applyToJob", "POST", "/api/apply/77", 422,
        R"({"code":"job_already_applied"})", u"APIError.requestFailed"_s);

    // Batch apply status.
    row("batch status 200", "fetchBatchApplyStatus", "POST", "/api/apply/batch-status", 200,
        R"({"77":{"status":"submitted","step":null},"3":{"step":"filling_form"},"9":{"status":5}})",
        u"ok: {3:unknown/filling_form;77:submitted/-;9:unknown/-}"_s);
    row("batch status 201 empty", "fetchBatchApplyStatus", "POST", "/api/apply/batch-status", 201,
        "{}", u"ok: {}"_s);
    row("batch status array", "fetchBatchApplyStatus", "POST", "/api/apply/batch-status", 200, "[]",
        u"APIError.requestFailed"_s);
    // The leniency ends at the member itself. If one value is not an object, the whole reply is
    // refused, so the caller does not get a partial map.
    row("batch status member not an object", "fetchBatchApplyStatus", "POST",
        "/api/apply/batch-status", 200, R"({"77":"submitted"})", u"APIError.requestFailed"_s);
    row("batch status bare text", "fetchBatchApplyStatus", "POST", "/api/apply/batch-status", 200,
        R"("ok")", u"APIError.requestFailed"_s);
    row("batch status not JSON", "fetchBatchApplyStatus", "POST", "/api/apply/batch-status", 200,
        "{", u"DecodingError.malformedJson"_s);
    row("batch status 500", "fetchBatchApplyStatus", "POST", "/api/apply/batch-status", 500, "{}",
        u"APIError.requestFailed"_s);

    // Not interested: exactly 200.
    row("not interested 200", "markNotInterested", "POST", "/api/jobs/77/not-interested", 200, "",
        u"ok: done"_s);
    row("not interested 204", "markNotInterested", "POST", "/api/jobs/77/not-interested", 204, "",
        u"APIError.requestFailed"_s);
    row("not interested 500", "markNotInterested", "POST", "/api/jobs/77/not-interested", 500, "",
        u"APIError.requestFailed"_s);

    // Survey answer: exactly 200.
    row("survey answer 200 false", "submitSurvey", "POST", "/api/survey/submit", 200,
        R"({"permanently_completed":false})", u"ok: false"_s);
    row("survey answer without member", "submitSurvey", "POST", "/api/survey/submit", 200, "{}",
        u"DecodingError.keyNotFound"_s);
    row("survey answer 201", "submitSurvey", "POST", "/api/survey/submit", 201,
        R"({"permanently_completed":true})", u"APIError.requestFailed"_s);

    // Statistics.
    row("statistics without optional buckets", "fetchApplicationsStats", "GET",
        "/api/apply/applications/stats", 200,
        R"({"total":9,"companies":4,"buckets":{"applied":5,"screen":1,"interviewing":1,"offer":0,"rejected":1,"failed":1},"activity_30d":[1,2]})",
        u"ok: total=9 companies=4 applied=5 failed=1 days=2"_s);
    row("statistics without screen", "fetchApplicationsStats", "GET",
        "/api/apply/applications/stats", 200,
        R"({"total":9,"companies":4,"buckets":{"applied":5,"interviewing":1,"offer":0,"rejected":1,"failed":1},"activity_30d":[]})",
        u"DecodingError.keyNotFound"_s);
    row("statistics 503", "fetchApplicationsStats", "GET", "/api/apply/applications/stats", 503, "",
        u"APIError.requestFailed"_s);

    // Autonomous switch: the service's state, whatever was asked.
    row("autonomous answers off", "setAutonomousApply(true)", "POST",
        "/api/apply/autonomous/toggle", 200, R"({"auto_apply_enabled":false})", u"ok: false"_s);
    row("autonomous mistyped", "setAutonomousApply(true)", "POST", "/api/apply/autonomous/toggle",
        200, R"({"auto_apply_enabled":"yes"})", u"DecodingError.typeMismatch"_s);
    row("autonomous 403", "setAutonomousApply(true)", "POST", "/api/apply/autonomous/toggle", 403,
        "", u"APIError.requestFailed"_s);
}

void TestAPIService::outcome()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // A scripted reply is used once, ahead of the normal route for this method and path. A second
    // attempt would therefore reach the route and could succeed, which the count of 1 below rules
    // out.
    h->fake().enqueue(
        method, path,
        ScriptedReply::text(status, body).withHeader("Content-Type", "application/json"));
    QCOMPARE(outcomeOf(*h, call), expected);
    QCOMPARE(h->fake().count(path), 1);
    // No status of these replies touches the session.
    QVERIFY(h->auth().isAuthenticated());
    QCOMPARE(h->refreshRequests(), 0);
}

// --- Without a token nothing is sent

void TestAPIService::noToken_data()
{
    QTest::addColumn<QString>("call");
    for (const Endpoint& endpoint : tokenEndpoints())
        QTest::newRow(endpoint.call) << QString::fromLatin1(endpoint.call);
}

void TestAPIService::noToken()
{
    QFETCH(QString, call);
    // Signing out takes the token away. The list of requests is cleared after it, so the count of
    // 0 covers just the call under test and nothing from the sign-in or sign-out.
    h->auth().signOut();
    h->fake().clearRequests();
    QCOMPARE(outcomeOf(*h, call), u"APIError.notAuthenticated"_s);
    // Checked on both sides: nothing arrived at the service, and nothing was handed to Qt either.
    // The second check also covers a request that was started and then dropped before it was sent.
    QCOMPARE(h->fake().count(), 0);
    QCOMPARE(h->network.sent.size(), 0);
}

// --- The 401 rule of the shared request, with the real session and its refresh

void TestAPIService::sharedRequest_401ThenSuccess()
{
    const QString oldToken = h->idToken;
    // Refuses exactly the token from sign-in. The refreshed one passes because its lifetime
    // differs from the 1800 seconds used in start(), which gives it another text even at the same
    // clock time.
    h->rest->acceptToken = [oldToken](const QString& token) { return token != oldToken; };

    QCOMPARE(outcomeOf(*h, u"fetchCurrentUser"_s),
             u"ok: {\"auto_apply_enabled\":false,\"email\":\"ada@example.com\"}"_s);

    const QList<RecordedRequest> requests = h->fake().requests(RestRoutes::userPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Authorization"), "Bearer " + oldToken.toUtf8());
    // Read after the call, when the refresh has stored its token. Comparing the second request
    // with this value shows that the retry used the session's current token and not a copy made
    // before the refresh.
    const QString newToken = h->auth().idToken();
    QVERIFY(newToken != oldToken);
    QCOMPARE(requests.at(1).header("Authorization"), "Bearer " + newToken.toUtf8());
    // Two views of the same event: the routes carried out one refresh, and one request arrived at
    // the token path. Were a second refresh sent and refused, only the second count would show it.
    QCOMPARE(h->session.routes->nativeRefreshCount, 1);
    QCOMPARE(h->refreshRequests(), 1);
    QVERIFY(h->auth().isAuthenticated());
    QVERIFY(!h->auth().hasError());
    // The second attempt bypasses the cache and keeps the time-out, like the first.
    QCOMPARE(h->network.sent.size(), 2);
    QCOMPARE(h->network.sent.at(1).attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
             int(QNetworkRequest::AlwaysNetwork));
    QCOMPARE(h->network.sent.at(1).transferTimeout(), 60000);
}

void TestAPIService::sharedRequest_401Twice()
{
    // Refuses the refreshed token too, so the single permitted retry meets 401 as well and the
    // session has to end.
    h->rest->acceptToken = [](const QString&) { return false; };
    bool errorSetWhileSignedIn = false;
    // Watches the order of two changes that a check after the call could not tell apart. If the
    // notice were set first, a listener would see an error on a session that still counts as
    // signed in.
    connect(&h->auth(), &AuthService::errorChanged, this, [&] {
        if (h->auth().hasError() && h->auth().isAuthenticated())
            errorSetWhileSignedIn = true;
    });

    QCOMPARE(outcomeOf(*h, u"fetchJobFeed"_s), u"APIError.sessionExpired"_s);

    QCOMPARE(h->fake().count(RestRoutes::feedPath), 2);
    QCOMPARE(h->refreshRequests(), 1);
    QVERIFY(!h->auth().isAuthenticated());
    QCOMPARE(h->auth().error(), AuthService::signedOutNotice());
    QVERIFY(!errorSetWhileSignedIn); // sign-out first, then the notice
    // Exactly one reset and one disconnect show that the forced sign-out ran once, and through the
    // full sign-out path, not just by clearing the tokens.
    QCOMPARE(h->session.analytics.resetCount, 1);
    QCOMPARE(h->session.realtime.disconnectCount, 1);
    QVERIFY(!h->session.stored(u"idToken"_s));
    QVERIFY(!h->session.stored(u"refreshToken"_s));
}

void TestAPIService::sharedRequest_401ThenRejectedRefresh()
{
    h->rest->acceptToken = [](const QString&) { return false; };
    // The first 401 leads to a refresh that the service refuses. That refusal ends the session by
    // itself, so there is no token for a second attempt: one statistics request, and
    // notAuthenticated instead of sessionExpired.
    h->session.routes->revokeAllRefreshTokens();

    QCOMPARE(outcomeOf(*h, u"fetchApplicationsStats"_s), u"APIError.notAuthenticated"_s);

    QCOMPARE(h->fake().count(RestRoutes::statsPath), 1);
    QCOMPARE(h->session.routes->rejectedRefreshCount, 1);
    QVERIFY(!h->auth().isAuthenticated());
    QCOMPARE(h->auth().error(), AuthService::signedOutNotice());
}

void TestAPIService::sharedRequest_401ThenTransientRefreshFailure_data()
{
    QTest::addColumn<QString>("refreshReply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server error") << u"503"_s << u"CognitoError.networkError"_s;
    QTest::newRow("no connection") << u"drop"_s << u"UrlLoadingError.RemoteHostClosedError"_s;
    QTest::newRow("dribbled past its deadline")
        << u"dribble"_s << u"UrlLoadingError.TimeoutError"_s;
}

// A refresh that cannot reach the service says nothing about the session: the call ends with
// the refresh's failure, no second request goes out, and the user stays signed in.
void TestAPIService::sharedRequest_401ThenTransientRefreshFailure()
{
    QFETCH(QString, refreshReply);
    QFETCH(QString, expected);
    h->rest->acceptToken = [](const QString&) { return false; };
    const QString refreshPath = u"/api/auth/native/token"_s;
    // Each variant scripts the refresh, not the shared call. The 503 becomes the session's own
    // networkError, while the other two reach the caller as transport failures from Qt's side.
    if (refreshReply == u"503"_s) {
        h->fake().enqueue("POST", refreshPath, ScriptedReply::text(503, "busy"));
    } else if (refreshReply == u"drop"_s) {
        // Qt sends once more when a connection closes before any reply.
        h->fake().enqueue("POST", refreshPath, ScriptedReply::drop());
        h->fake().enqueue("POST", refreshPath, ScriptedReply::drop());
    } else {
        // One byte every 20 ms keeps Qt's transfer time-out from ever firing.
        h->fake().enqueue("POST", refreshPath,
                          ScriptedReply::dribble(200, QByteArray(100000, ' '), 20));
    }

    // A QCoro::Task starts running at once, so the request is on its way before the task is
    // awaited. That allows the clock to be moved while the call is in progress.
    QCoro::Task<QString> task = callShareJob(h->api());
    if (refreshReply == u"dribble"_s) {
        // Waits until the refresh has arrived before moving the clock, because its 60 seconds
        // start when it is sent. At 59 seconds the call must still be waiting, and the last second
        // ends it.
        QTRY_COMPARE(h->refreshRequests(), 1);
        h->session.clock.advance(59s);
        QTest::qWait(50);
        QVERIFY(!task.isReady());
        h->session.clock.advance(1s);
    }
    QCOMPARE(outcomeOf(std::move(task)), expected);

    QCOMPARE(h->fake().requests(RestRoutes::sharePath(77)).size(), 1);
    // Not an exact count, since the dropped connection makes Qt send the refresh twice. The exact
    // count is on the share request, which must not be repeated.
    QVERIFY(h->refreshRequests() >= 1);
    QVERIFY(h->auth().isAuthenticated());
    QVERIFY(!h->auth().hasError());
    // Both stored tokens are the ones from sign-in, so the next call, or the next start of the
    // program, can try the refresh again.
    QCOMPARE(h->session.stored(u"idToken"_s), std::optional(h->idToken));
    QCOMPARE(h->session.stored(u"refreshToken"_s), std::optional(h->refreshToken));
    QCOMPARE(h->session.analytics.resetCount, 0);
}

// After a refresh that did go through, a second 401 still signs the user out; and a refresh
// that fails for a reason that is not transient (no refresh token) leaves the 401 rule as it is.
void TestAPIService::sharedRequest_401ThenNonTransientRefreshFailure()
{
    h->rest->acceptToken = [](const QString&) { return false; };
    // The refresh token is taken out of both places it may be read from. The refresh then fails
    // before anything is sent, hence 0 refresh requests, yet the second attempt still goes out and
    // its 401 signs the user out.
    h->session.store.items.remove(u"refreshToken"_s);
    h->session.keychain.remove(u"refreshToken"_s);

    QCOMPARE(outcomeOf(*h, u"shareJob"_s), u"APIError.sessionExpired"_s);
    QCOMPARE(h->fake().requests(RestRoutes::sharePath(77)).size(), 2);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(!h->auth().isAuthenticated());
    QCOMPARE(h->auth().error(), AuthService::signedOutNotice());
}

// --- Limits on what a server can make a request cost

void TestAPIService::deadline_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // Time on the session's manual clock, not real time. The two kinds of token request have 60
    // seconds and the feedback report 15, matching the time-outs in the request shape table.
    QTest::addColumn<int>("deadlineSeconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shared request")
        << u"fetchCurrentUser"_s << QByteArray("GET") << RestRoutes::userPath << 60
        << u"UrlLoadingError.TimeoutError"_s;
    QTest::newRow("direct request")
        << u"fetchSurveyStatus"_s << QByteArray("GET") << RestRoutes::surveyStatusPath << 60
        << u"UrlLoadingError.TimeoutError"_s;
    QTest::newRow("feedback report") << u"submitFeedback"_s << QByteArray("POST")
                                     << RestRoutes::feedbackPath << 15 << u"ok: false"_s;
}

// A server that dribbles its reply a byte at a time (Qt's transfer time-out starts again with
// each byte) still ends the request at its time-out.
void TestAPIService::deadline()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, deadlineSeconds);
    QFETCH(QString, expected);
    // At 20 ms a byte, 100000 bytes would take over half an hour, so within the test the reply can
    // end only through the deadline.
    h->fake().enqueue(method, path, ScriptedReply::dribble(200, QByteArray(100000, ' '), 20));

    QCoro::Task<QString> task = callNamed(call)(h->api());
    QTRY_COMPARE(h->fake().count(path), 1);
    QTest::qWait(100); // some bytes are through
    // One second short of the limit: 59 for the token requests, 14 for the report. The wait after
    // it gives the event loop a chance to deliver a deadline that fires too soon.
    h->session.clock.advance(std::chrono::seconds(deadlineSeconds - 1));
    QTest::qWait(50);
    QVERIFY(!task.isReady());
    h->session.clock.advance(1s);
    // The report turns the time-out into false, as it does with other failures, while the other
    // two calls throw it. None of them treats it as a matter for the session.
    QCOMPARE(outcomeOf(std::move(task)), expected);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(h->auth().isAuthenticated());
}

void TestAPIService::bodyCap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("announced 1 GB") << u"announced"_s;
    QTest::newRow("no length, past the cap") << u"unannounced"_s;
    QTest::newRow("compressed, past the cap") << u"compressed"_s;
}

// A body larger than any real reply is not buffered whole: the transfer is aborted as it
// passes the cap and fails as a transport failure.
void TestAPIService::bodyCap()
{
    // Three ways for a reply to grow too large: a declared length, bytes that keep coming without
    // one, and a small looking stream that unpacks past the cap. They need separate cases because
    // the size becomes known at a different moment in each.
    QFETCH(QString, kind);
    const QString path = RestRoutes::feedPath;
    if (kind == u"announced"_s) {
        h->fake().enqueue("GET", path, ScriptedReply::stream(200, qint64(1) << 30, "[1,2,3,4],"));
    } else if (kind == u"unannounced"_s) {
        // Delimited by the close of the connection, so only the bytes say how long it is.
        h->fake().enqueue("GET", path,
                          ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                             "Connection: close\r\n\r\n" +
                                             QByteArray(APIService::maxReplyBytes + 4096, ' ')));
    } else {
        // Random bytes hardly compress, so Qt's own ratio check does not step in first.
        QByteArray plain(APIService::maxReplyBytes + 1024 * 1024, Qt::Uninitialized);
        // A simple generator with a fixed start, so each run sends the same bytes. The unsigned
        // arithmetic wraps by definition, and the top byte is used because the low bits of such a
        // generator repeat after short cycles.
        quint32 x = 12345;
        for (char& c : plain) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        // qCompress puts four bytes of length in front of the zlib stream. mid(4) removes them,
        // leaving the form that HTTP calls "deflate".
        h->fake().enqueue("GET", path,
                          ScriptedReply::text(200, qCompress(plain, 1).mid(4))
                              .withHeader("Content-Encoding", "deflate"));
    }
    // The cap has its own name among the transport failures, so it can be told from a lost
    // connection. No retry or refresh follows.
    QCOMPARE(outcomeOf(*h, u"fetchJobFeed"_s), u"UrlLoadingError.ReplyTooLarge"_s);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(h->auth().isAuthenticated());
}

void TestAPIService::successWithTransferError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("body that does not decompress") << u"garbage"_s;
    QTest::newRow("decompression bomb") << u"bomb"_s;
}

// Qt ends these with status 200, an error and a partial body: a broken transfer, not a reply.
void TestAPIService::successWithTransferError()
{
    QFETCH(QString, kind);
    QByteArray body;
    // The second kind is 64 MiB of zeros, which shrink to a tiny stream. As in bodyCap(), mid(4)
    // strips the length that qCompress adds, and the header names the matching encoding.
    if (kind == u"garbage"_s)
        body = QByteArray("\x1f\x8b\x08\x00 not really gzip at all") + QByteArray(2000, 'x');
    else
        body = qCompress(QByteArray(64 * 1024 * 1024, '\0'), 9).mid(4);
    h->fake().enqueue("GET", RestRoutes::userPath,
                      ScriptedReply::text(200, body).withHeader(
                          "Content-Encoding", kind == u"garbage"_s ? "gzip" : "deflate"));
    const QString outcome = outcomeOf(*h, u"fetchCurrentUser"_s);
    // Checks the kind of failure and not the exact error, which is Qt's choice. What matters is
    // that status 200 does not lead to a decoding failure or a result made from part of a body.
    QVERIFY2(outcome.startsWith(u"UrlLoadingError."_s), qPrintable(outcome));
    QVERIFY(h->auth().isAuthenticated());
}

void TestAPIService::sharedRequest_otherFailingStatusLeavesSession_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("403") << 403;
    QTest::newRow("500") << 500;
}

void TestAPIService::sharedRequest_otherFailingStatusLeavesSession()
{
    QFETCH(int, status);
    // The scripted reply covers one attempt, and the normal route would accept another, so a
    // wrongly repeated request would end in success and fail the comparison below.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::empty(status));
    QCOMPARE(outcomeOf(*h, u"fetchCurrentUser"_s), u"APIError.requestFailed"_s);
    QCOMPARE(h->fake().count(RestRoutes::userPath), 1);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(h->auth().isAuthenticated());
    QVERIFY(!h->auth().hasError());
}

void TestAPIService::directRequest_401IsAnOrdinaryFailure_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("expected");
    for (const Endpoint& endpoint : tokenEndpoints()) {
        if (endpoint.shared)
            continue;
        // The two read marks are the direct calls that succeed on any reply, and both of their
        // paths end in "/read". The rest report requestFailed.
        const bool readMark = QByteArray(endpoint.path).endsWith("/read");
        QTest::newRow(endpoint.call) << QString::fromLatin1(endpoint.call)
                                     << (readMark ? u"ok: done"_s : u"APIError.requestFailed"_s);
    }
}

void TestAPIService::directRequest_401IsAnOrdinaryFailure()
{
    QFETCH(QString, call);
    QFETCH(QString, expected);
    h->rest->acceptToken = [](const QString&) { return false; };

    QCOMPARE(outcomeOf(*h, call), expected);
    // One request and no refresh, although the service refuses whatever token it gets: a direct
    // call neither renews the session nor ends it.
    QCOMPARE(h->restRequests().size(), 1);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(h->auth().isAuthenticated());
    QVERIFY(!h->auth().hasError());
}

// A 401 that arrives after the session it was sent for has ended (here: sign-out and another
// sign-in while the request was out) must neither refresh nor end the new session.
void TestAPIService::sharedRequest_401ForAnEndedSession()
{
    const AuthRoutes::User other{u"grace@example.com"_s, u"user-2"_s};
    // The handler runs when the request has arrived and before its answer leaves, so the session
    // changes exactly while the call waits. The 401 then belongs to a token of the first user,
    // although the second is signed in.
    h->fake().route("GET", RestRoutes::userPath, [this, other](const RecordedRequest&) {
        h->auth().signOut();
        h->session.signInNative(other, 3600);
        return ScriptedReply::json(401, QJsonObject{{u"detail"_s, u"expired"_s}});
    });

    QCOMPARE(outcomeOf(*h, u"fetchCurrentUser"_s), u"APIError.sessionExpired"_s);

    QCOMPARE(h->fake().count(RestRoutes::userPath), 1);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(h->auth().isAuthenticated());
    // The second user is still signed in and no notice is set. Had the late 401 been applied to
    // the current session, this user would have been refreshed or signed out for another's expired
    // token.
    QCOMPARE(h->auth().userEmail(), other.email);
    QVERIFY(!h->auth().hasError());
}

// The user's Log Out is under way (the push token's unregistration is still out) when a shared
// request meets 401: the Log Out ends the session, so the call neither refreshes it nor signs
// out by force with the notice.
void TestAPIService::sharedRequest_401DuringLogOut()
{
    h->rest->acceptToken = [](const QString&) { return false; };
    // Keeps the log-out from finishing, so that the shared call can meet its 401 in the middle of
    // it. finishUnregister() further down lets it go on.
    h->session.push.holdUnregister = true;
    QStringList errors;
    // Collects each error as it is set, because a notice that was shown and then cleared would be
    // gone by the final check.
    connect(&h->auth(), &AuthService::errorChanged, this, [&] { errors << h->auth().error(); });
    QCoro::Task<> logOut = h->auth().signOutAndUnregisterDevice();
    QVERIFY(h->auth().isSigningOut());

    // The call ends at once as sessionExpired without waiting for the log-out, which is still held
    // up. One feed request and no refresh show that it did nothing else.
    QCOMPARE(outcomeOf(*h, u"fetchJobFeed"_s), u"APIError.sessionExpired"_s);
    QCOMPARE(h->fake().count(RestRoutes::feedPath), 1);
    QCOMPARE(h->refreshRequests(), 0);

    h->session.push.finishUnregister();
    QTRY_VERIFY_WITH_TIMEOUT(!h->auth().isSigningOut(), 5000);
    QVERIFY(!h->auth().isAuthenticated());
    // One reset in total: the log-out did its work once, and the 401 did not add a forced sign-out
    // to it.
    QCOMPARE(h->session.analytics.resetCount, 1);
    QVERIFY2(!errors.contains(AuthService::signedOutNotice()), qPrintable(errors.join(u'|')));
}

void TestAPIService::sharedRequest_concurrent401sShareOneRefresh_data()
{
    QTest::addColumn<bool>("renewedAccepted");
    QTest::newRow("renewed token accepted") << true;
    QTest::newRow("renewed token refused too") << false;
}

// Calls that meet 401 together while the refresh is out all wait for that one refresh, then
// each sends once more with the renewed token. When those meet 401 as well, the first to see it
// signs out with the notice; the others find the session ended and leave it as it is.
void TestAPIService::sharedRequest_concurrent401sShareOneRefresh()
{
    QFETCH(bool, renewedAccepted);
    const QString oldToken = h->idToken;
    h->rest->acceptToken = [oldToken, renewedAccepted](const QString& token) {
        return renewedAccepted && token != oldToken;
    };
    // Made in the test so that the exact text is known for both variants. Its expiry is an hour
    // ahead on the session's clock; otherwise the session could take it for expired.
    const QString renewed =
        mintJwt(QJsonObject{{u"sub"_s, u"user-1"_s},
                            {u"email"_s, u"ada@example.com"_s},
                            {u"exp"_s, double(h->session.clock.now().toSecsSinceEpoch() + 3600)}});
    // Slow enough that every first attempt has its 401 before the refresh ends.
    h->fake().enqueue("POST", u"/api/auth/native/token"_s,
                      ScriptedReply::json(200, QJsonObject{{u"access_token"_s, renewed},
                                                           {u"refresh_token"_s, u"rt-2"_s}})
                          .withDelay(300));

    // All four calls are started before the event loop runs again, so they take the same old
    // token. They are then awaited one by one, while the loop serves the others in the background.
    std::vector<QCoro::Task<QString>> calls;
    calls.push_back(callFetchCurrentUser(h->api()));
    calls.push_back(callFetchApplicationsStats(h->api()));
    calls.push_back(callFetchApplicationsAll(h->api()));
    calls.push_back(callSetAutonomousOn(h->api()));
    QStringList outcomes;
    for (QCoro::Task<QString>& call : calls)
        outcomes << outcomeOf(std::move(call));

    for (const QString& outcome : std::as_const(outcomes)) {
        QVERIFY2(renewedAccepted ? outcome.startsWith(u"ok: "_s)
                                 : outcome == u"APIError.sessionExpired"_s,
                 qPrintable(outcome));
    }
    QCOMPARE(h->refreshRequests(), 1);
    // Four first attempts and four second ones. The refused requests are the first four when the
    // renewed token is accepted and all eight when it is not.
    QCOMPARE(h->restRequests().size(), 8);
    QCOMPARE(h->rest->rejectedTokenCount, renewedAccepted ? 4 : 8);
    QCOMPARE(h->fake().lastRequest(RestRoutes::statsPath).header("Authorization"),
             "Bearer " + renewed.toUtf8());
    QCOMPARE(h->auth().isAuthenticated(), renewedAccepted);
    QCOMPARE(h->auth().error(), renewedAccepted ? QString() : AuthService::signedOutNotice());
    // Four calls meet a second 401 in the refused variant, yet there is one reset, so the later
    // ones did not sign out again.
    QCOMPARE(h->session.analytics.resetCount, renewedAccepted ? 0 : 1);
}

// Two calls sent with the same old token: the first meets 401 and refreshes; the 401 of the
// second comes only once that refresh is over. Its token has been replaced meanwhile, so it is
// sent again with the renewed token, and no second refresh rotates the refresh token once more.
void TestAPIService::sharedRequest_late401ForAReplacedToken()
{
    const QString oldToken = h->idToken;
    h->rest->acceptToken = [oldToken](const QString& token) { return token != oldToken; };
    // Half a second keeps this 401 back until the other call has been refused, has refreshed and
    // has finished. Without the delay the two calls would share one refresh, which is the case
    // tested above.
    h->fake().enqueue("GET", RestRoutes::statsPath,
                      ScriptedReply::detail(401, u"Token expired"_s).withDelay(500));

    QCoro::Task<QString> first = callFetchCurrentUser(h->api());
    QCoro::Task<QString> second = callFetchApplicationsStats(h->api());
    const QString firstOutcome = outcomeOf(std::move(first));
    QVERIFY2(firstOutcome.startsWith(u"ok: "_s), qPrintable(firstOutcome));
    QCOMPARE(h->refreshRequests(), 1);
    // Makes sure the intended order really came about. If the second attempt had already been sent
    // by now, the rest would not test a late 401.
    QCOMPARE(h->fake().count(RestRoutes::statsPath), 1); // its 401 is still on the way
    const QString secondOutcome = outcomeOf(std::move(second));
    QVERIFY2(secondOutcome.startsWith(u"ok: "_s), qPrintable(secondOutcome));

    // Still one refresh after both calls. The second call saw that the session's token differs
    // from the one it had sent and went straight to its second attempt.
    QCOMPARE(h->refreshRequests(), 1);
    QCOMPARE(h->session.routes->nativeRefreshCount, 1);
    const QList<RecordedRequest> stats = h->fake().requests(RestRoutes::statsPath);
    QCOMPARE(stats.size(), 2);
    QCOMPARE(stats.at(0).header("Authorization"), "Bearer " + oldToken.toUtf8());
    QCOMPARE(stats.at(1).header("Authorization"), "Bearer " + h->auth().idToken().toUtf8());
    QVERIFY(h->auth().idToken() != oldToken);
    QVERIFY(h->auth().isAuthenticated());
    QVERIFY(!h->auth().hasError());
}

void TestAPIService::transportFailure_passesThrough_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("replyKind");
    QTest::addColumn<QString>("expected");

    const QString closed = u"UrlLoadingError.RemoteHostClosedError"_s;
    QTest::newRow("shared, dropped")
        << u"fetchJobFeed"_s << QByteArray("GET") << RestRoutes::feedPath << u"drop"_s << closed;
    QTest::newRow("shared, truncated body") << u"fetchJobFeed"_s << QByteArray("GET")
                                            << RestRoutes::feedPath << u"truncated"_s << closed;
    QTest::newRow("direct, dropped") << u"fetchSurveyStatus"_s << QByteArray("GET")
                                     << RestRoutes::surveyStatusPath << u"drop"_s << closed;
    // For a read mark any reply counts, but there has to be one. A dropped connection or a cut-off
    // body is reported as a transport failure, even where the status line said 200.
    QTest::newRow("read mark, dropped") << u"markJobRead"_s << QByteArray("POST")
                                        << RestRoutes::jobReadPath(77) << u"drop"_s << closed;
    QTest::newRow("read mark, truncated")
        << u"markNotificationRead"_s << QByteArray("POST") << RestRoutes::notificationReadPath(4242)
        << u"truncated"_s << closed;
    QTest::newRow("apply, truncated") << u"applyToJob"_s << QByteArray("POST")
                                      << RestRoutes::applyPath(77) << u"truncated"_s << closed;
    QTest::newRow("feedback, dropped") << u"submitFeedback"_s << QByteArray("POST")
                                       << RestRoutes::feedbackPath << u"drop"_s << u"ok: false"_s;
}

void TestAPIService::transportFailure_passesThrough()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, replyKind);
    QFETCH(QString, expected);

    if (replyKind == u"drop"_s) {
        // Qt sends once more when a connection closes before any reply.
        h->fake().enqueue(method, path, ScriptedReply::drop());
        h->fake().enqueue(method, path, ScriptedReply::drop());
    } else {
        // Declares 400 bytes, sends a few and closes. The status and the start of the body look
        // fine, so only the missing rest shows that the transfer broke.
        h->fake().enqueue(method, path,
                          ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                             "Content-Length: 400\r\n\r\n{\"jobs\":[{\"id\":"));
    }
    QCOMPARE(outcomeOf(*h, call), expected);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(h->auth().isAuthenticated());
    QVERIFY(!h->auth().hasError());
}

void TestAPIService::transferTimeout_passesThrough()
{
    // Calls authorizedData() directly because the named calls have fixed time-outs. This one is
    // 200 ms of real time, enforced by Qt; the session's clock is not moved.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::noAnswer());
    APIRequest request;
    request.url = h->fake().url(RestRoutes::userPath);
    request.timeoutMs = 200;
    // Stays empty if the call succeeds. Another kind of exception is not caught here and fails the
    // test by itself.
    std::optional<QNetworkReply::NetworkError> code;
    try {
        awaitTask(h->api().authorizedData(request));
    } catch (const UrlLoadingError& error) {
        code = error.code;
    }
    // Qt ends a timed-out transfer as cancelled; it reaches the caller as the time-out it is.
    QVERIFY(code);
    QCOMPARE(*code, QNetworkReply::TimeoutError);
    QCOMPARE(h->network.sent.first().transferTimeout(), 200);
    QCOMPARE(h->refreshRequests(), 0);
    QVERIFY(h->auth().isAuthenticated());
}

// A call started from an APIService that is dropped at once still ends normally.
void TestAPIService::serviceMayGoBeforeTheCallEnds()
{
    // The 401 arrives 20 ms later, long after the temporary service has been destroyed. The
    // refresh and the second attempt then have to work from what the coroutine itself keeps; the
    // count of 2 shows that they ran.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::empty(401).withDelay(20));
    QCoro::Task<QJsonObject> task =
        APIService(h->config(), h->network, h->auth()).fetchCurrentUser();
    QCOMPARE(awaitTask(std::move(task)).value(u"email"_s).toString(), u"ada@example.com"_s);
    QCOMPARE(h->fake().count(RestRoutes::userPath), 2);
}

// The network access manager going while a request is out ends the call with a transport
// failure instead of leaving it waiting for a reply that was deleted.
void TestAPIService::networkGoesWhileRequestIsOut()
{
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::noAnswer());
    // A manager of its own, so that it can be destroyed while the harness and the session live on.
    auto network = std::make_unique<QNetworkAccessManager>();
    QCoro::Task<QJsonObject> task = APIService(h->config(), *network, h->auth()).fetchCurrentUser();
    // The request must have arrived first. Destroying the manager sooner would test a request that
    // was not yet under way.
    QTRY_COMPARE_WITH_TIMEOUT(h->fake().count(RestRoutes::userPath), 1, 5000);
    network.reset();

    QString outcome;
    try {
        // The limit turns a call that hangs into a test failure with a readable outcome instead of
        // blocking the run.
        awaitTask(std::move(task), 5000);
        outcome = u"ok"_s;
    } catch (const UrlLoadingError& error) {
        outcome = error.text();
    } catch (const std::exception& error) {
        outcome = QString::fromUtf8(error.what());
    }
    QCOMPARE(outcome, u"OperationCanceledError"_s);
    QVERIFY(h->auth().isAuthenticated());
    QCOMPARE(h->refreshRequests(), 0);
}

// --- Redirects: the token never leaves the API origin

void TestAPIService::redirect_toAnotherOrigin_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("shared GET, 302")
        << u"fetchCurrentUser"_s << QByteArray("GET") << RestRoutes::userPath << 302;
    QTest::newRow("shared POST, 307")
        << u"setAutonomousApply(true)"_s << QByteArray("POST") << RestRoutes::autonomousPath << 307;
    QTest::newRow("direct GET, 301")
        << u"fetchResumes"_s << QByteArray("GET") << RestRoutes::resumesPath << 301;
    QTest::newRow("direct POST, 308")
        << u"applyToJob+resume"_s << QByteArray("POST") << RestRoutes::applyPath(77) << 308;
    QTest::newRow("feedback, 307")
        << u"submitFeedback"_s << QByteArray("POST") << RestRoutes::feedbackPath << 307;
}

void TestAPIService::redirect_toAnotherOrigin()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);

    // A second service on the same machine has another port and therefore another origin. The
    // check on the two origins makes that a condition of the test and not an assumption.
    FakeService foreign;
    QVERIFY(foreign.listen());
    QVERIFY(foreign.origin() != h->fake().origin());
    // Answers whatever it is asked with success, so a redirect that was followed would be visible
    // in the count as well as in the result.
    foreign.routePrefix("*", u"/"_s, [](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{u"share_url"_s, u"x"_s}});
    });
    h->fake().enqueue(method, path, ScriptedReply::redirect(status, foreign.url(path)));

    const QString outcome = outcomeOf(*h, call);
    // The refused redirect ends differently from call to call: the report gives "ok: false" and
    // the others throw. The test therefore excludes the successful texts of its five rows instead
    // of fixing one outcome.
    QVERIFY2(!outcome.startsWith(u"ok: true"_s) && outcome != u"ok: done"_s &&
                 !outcome.startsWith(u"ok: {"_s) && !outcome.startsWith(u"ok: resumes"_s),
             qPrintable(outcome));
    // The central check: not even a request without the token went to the other origin.
    QCOMPARE(foreign.count(), 0);
    QCOMPARE(h->fake().count(path), 1);
}

void TestAPIService::redirect_withinTheOrigin()
{
    // The positive control of the test above: a redirect that stays on the origin is followed,
    // with the token.
    h->fake().enqueue("GET", RestRoutes::userPath,
                      ScriptedReply::redirect(302, h->fake().url(u"/api/users/me/v2"_s)));
    h->fake().route("GET", u"/api/users/me/v2"_s, [](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{u"moved"_s, true}});
    });

    QCOMPARE(outcomeOf(*h, u"fetchCurrentUser"_s), u"ok: {\"moved\":true}"_s);
    QCOMPARE(h->fake().lastRequest(u"/api/users/me/v2"_s).header("Authorization"),
             "Bearer " + h->idToken.toUtf8());
}

// --- The feed cursor

void TestAPIService::cursor_isEncoded_data()
{
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QByteArray>("encoded");
    // Letters and digits stay as they are. The rows below go through the characters that have a
    // meaning in a query, up to the four unreserved signs that must not be encoded.
    QTest::newRow("plain") << u"abc123"_s << QByteArray("abc123");
    QTest::newRow("plus") << u"a+b"_s << QByteArray("a%2Bb");
    QTest::newRow("offset time") << u"2026-01-01T11:59:00+00:00|480271"_s
                                 << QByteArray("2026-01-01T11%3A59%3A00%2B00%3A00%7C480271");
    QTest::newRow("base64") << u"eyJpZCI6MX0+/w=="_s << QByteArray("eyJpZCI6MX0%2B%2Fw%3D%3D");
    QTest::newRow("query delimiters") << u"x&limit=1#frag"_s << QByteArray("x%26limit%3D1%23frag");
    // A blank becomes %20 and not "+", and the percent sign itself becomes %25. Left alone, "50%
    // off" could be read as the start of an escape.
    QTest::newRow("blank and percent") << u" 50% off "_s << QByteArray("%2050%25%20off%20");
    QTest::newRow("non-ASCII") << u"café/?"_s << QByteArray("caf%C3%A9%2F%3F");
    QTest::newRow("unreserved kept") << u"A-z_0.9~"_s << QByteArray("A-z_0.9~");
    // An empty cursor is still a cursor: the query ends in "cursor=" with nothing after it. Only
    // std::nullopt leaves the parameter out.
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestAPIService::cursor_isEncoded()
{
    QFETCH(QString, cursor);
    QFETCH(QByteArray, encoded);
    // The made-up cursors mean nothing to the feed route, so an empty page is scripted and the
    // request alone is examined.
    h->fake().enqueue("GET", RestRoutes::feedPath,
                      ScriptedReply::json(200, QJsonObject{{u"jobs"_s, QJsonArray()}}));

    awaitTask(h->api().fetchJobFeed(50, cursor));

    const RecordedRequest request = h->fake().lastRequest(RestRoutes::feedPath);
    // Compared twice: the raw query for the exact encoding, and the decoded item to show that the
    // service gets back the text that was passed in.
    QCOMPARE(request.rawQuery, "limit=50&exclude_processed=true&cursor=" + encoded);
    QCOMPARE(request.queryItem(u"cursor"_s), cursor);
}

void TestAPIService::cursor_pagesThroughTheFeed()
{
    // 120 jobs, two of them in each minute: every page ends in a cursor with "+00:00" in it,
    // which the service reads as a blank unless it is encoded.
    QList<QJsonObject> jobs;
    const QDateTime start = h->session.clock.now();
    // i / 2 puts jobs 1000 and 1001 in the first minute, 1002 and 1003 in the next, and so on over
    // 60 minutes. The equal times make the order depend on the identifier, which the cursor
    // therefore has to carry as well.
    for (int i = 0; i < 120; ++i)
        jobs << RestRoutes::makeJob(1000 + i, u"Job %1"_s.arg(i), u"Acme"_s,
                                    start.addSecs(-60 * (i / 2)));
    h->rest->jobs = jobs;

    QList<qint64> seen;
    std::optional<QString> cursor;
    QList<bool> hasMore;
    // 120 jobs in pages of 50 give 50, 50 and 20. Each page's cursor is handed to the next
    // request, and the third page must come without one.
    for (int page = 0; page < 3; ++page) {
        const JobFeedPage result = awaitTask(h->api().fetchJobFeed(50, cursor));
        for (const Job& job : result.jobs)
            seen << job.id;
        hasMore << result.hasMore;
        cursor = result.nextCursor;
        if (page < 2)
            QVERIFY(cursor && cursor->contains(u'+'));
    }
    QCOMPARE(hasMore, (QList<bool>{true, true, false}));
    QVERIFY(!cursor);
    QCOMPARE(seen.size(), 120);
    QList<qint64> expected;
    // The order the feed should have: 1001, 1000, 1003, 1002 and so on. Comparing the full list
    // finds a job that is skipped, repeated or out of place at the seam between two pages.
    for (int i = 119; i >= 0; --i)
        expected << 1000 + i;
    // Same minute: larger id first; otherwise newest first.
    std::sort(expected.begin(), expected.end(), [](qint64 a, qint64 b) {
        const qint64 ma = (a - 1000) / 2;
        const qint64 mb = (b - 1000) / 2;
        return ma != mb ? ma < mb : a > b;
    });
    QCOMPARE(seen, expected);
}

// --- Feedback

void TestAPIService::feedback_emptyTextSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << u"    "_s;
    QTest::newRow("line breaks and tabs") << u"\n\t \r\n"_s;
    // Blanks beyond ASCII: a no-break space, an ideographic space and a paragraph separator.
    // Trimming has to know Unicode white space for this text to count as empty.
    QTest::newRow("no-break and ideographic spaces") << u"\u00A0\u3000\u2029"_s;
}

void TestAPIService::feedback_emptyTextSendsNothing()
{
    QFETCH(QString, text);
    // An empty text is not an error: the call returns false without sending, the same value it
    // gives when sending fails.
    const bool sent = awaitTask(h->api().submitFeedback(text, FeedbackKind::home, {}));
    QVERIFY(!sent);
    QCOMPARE(h->fake().count(RestRoutes::feedbackPath), 0);
}

void TestAPIService::feedback_keepsUserPerceivedCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");

    const QString a4000 = QString(4000, u'a');
    QTest::newRow("5000 letters") << u"  "_s + QString(5000, u'a') + u"\n"_s << a4000;
    QTest::newRow("exactly 4000") << a4000 << a4000;
    // After trimming exactly 4000 characters are left, ending in "c". If the limit were applied to
    // the untrimmed text, the line breaks would use up two places and the "c" would be lost.
    QTest::newRow("trimmed before counting")
        << u"\n\n"_s + QString(3999, u'b') + u"c   "_s << QString(3999, u'b') + u"c"_s;
    // A thumbs-up with a skin tone is one character of four UTF-16 units.
    const QString thumbs = u"\U0001F44D\U0001F3FD"_s;
    // 3999 letters and one thumb make 4000 characters but 4003 UTF-16 units. Cutting by units
    // would split the first emoji, and cutting by code points would separate it from its skin
    // tone.
    QTest::newRow("emoji with modifier at the cut")
        << QString(3999, u'a') + thumbs + thumbs << QString(3999, u'a') + thumbs;
    // A flag is a pair of regional indicators, four UTF-16 units in all. The 4000 flags kept are
    // thus 16000 units, and a cut between the two halves of a pair would leave a stray letter
    // symbol.
    const QString flag = u"\U0001F1E9\U0001F1EA"_s;
    QString flags;
    for (int i = 0; i < 4001; ++i)
        flags += flag;
    QTest::newRow("4001 flags") << flags << flags.left(flag.size() * 4000);
    // A letter followed by a combining accent: two units, one character. 4002 of them are cut to
    // 4000, which is 8000 units.
    const QString accented = u"e\u0301"_s;
    QString accents;
    for (int i = 0; i < 4002; ++i)
        accents += accented;
    QTest::newRow("combining accents") << accents << accents.left(accented.size() * 4000);
}

void TestAPIService::feedback_keepsUserPerceivedCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QVERIFY(awaitTask(h->api().submitFeedback(text, FeedbackKind::other, {})));
    const QJsonObject body = h->fake().lastRequest(RestRoutes::feedbackPath).json().toObject();
    QCOMPARE(body.value(u"text"_s).toString(), sent);
    QCOMPARE(body.value(u"kind"_s).toString(), u"other"_s);
}

void TestAPIService::feedback_withoutToken()
{
    h->auth().signOut();
    // A report does not need a session, in contrast to the calls in tokenEndpoints(). It goes out
    // without the Authorization header and otherwise looks the same.
    h->fake().enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::empty(204));

    QVERIFY(awaitTask(h->api().submitFeedback(u"Hello"_s, FeedbackKind::home, {})));

    const RecordedRequest request = h->fake().lastRequest(RestRoutes::feedbackPath);
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.header("Content-Type"), "application/json");
    QCOMPARE(request.body, QByteArray(R"({"context":{"app_version":"1.2.3"},"kind":"home",)"
                                      R"("source":"linux","text":"Hello"})"));
}

void TestAPIService::feedback_failuresLog_data()
{
    QTest::addColumn<QString>("replyKind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::newRow("400") << u"status"_s << 400 << u"[Feedback] POST /api/feedback/report -> 400"_s;
    // A redirect that gives no target is left as a plain 302. It falls outside 2xx, so it is
    // logged with its status like the 400.
    QTest::newRow("302 to nowhere")
        << u"status"_s << 302 << u"[Feedback] POST /api/feedback/report -> 302"_s;
    QTest::newRow("dropped")
        << u"drop"_s << 0
        << u"[Feedback] POST /api/feedback/report failed: RemoteHostClosedError"_s;
}

void TestAPIService::feedback_failuresLog()
{
    QFETCH(QString, replyKind);
    QFETCH(int, status);
    QFETCH(QString, line);
    if (replyKind == u"drop"_s) {
        h->fake().enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::drop());
        h->fake().enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::drop());
    } else {
        h->fake().enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::empty(status));
    }
    // Installed after the reply is set up and just before the call, so the list holds what the
    // call logs. The comparison expects exactly one error line, with either the status or the
    // transport failure in it.
    LogCapture log;
    QVERIFY(!awaitTask(h->api().submitFeedback(u"Hi"_s, FeedbackKind::application, {})));
    QCOMPARE(log.texts(kApiCategory, QtCriticalMsg), QStringList{line});
}

void TestAPIService::feedback_unknownVersion()
{
    // With no version configured the report says "unknown". The caller's "9.9" is not used as a
    // substitute, so the field reflects the program's own knowledge.
    h->appVersion.clear();
    QVERIFY(awaitTask(
        h->api().submitFeedback(u"Hi"_s, FeedbackKind::home, {{u"app_version"_s, u"9.9"_s}})));
    const QJsonObject body = h->fake().lastRequest(RestRoutes::feedbackPath).json().toObject();
    QCOMPARE(body.value(u"context"_s).toObject().value(u"app_version"_s).toString(), u"unknown"_s);
}

// --- Log lines

void TestAPIService::share_logLines_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("info");
    QTest::addColumn<QStringList>("errors");

    // On success the reply is logged at the error level too, but with its texts replaced: the
    // share address and identifier do not reach the log.
    QTest::newRow("200") << 200
                         << QByteArray(R"({"share_id":"s1","share_url":"https://x.example/s/1"})")
                         << QStringList{u"[Share] POST /api/jobs/77/share -> 200"_s}
                         << QStringList{u"[Share] Raw response: {\"share_id\":\"<private>\","
                                        u"\"share_url\":\"<private>\"}"_s};
    QTest::newRow("404 with detail")
        << 404 << QByteArray(R"({"detail":"Job not found"})")
        << QStringList{u"[Share] POST /api/jobs/77/share -> 404"_s}
        << QStringList{u"[Share] Error body: {\"detail\":\"Job not found\"}"_s};
    // "<html>oops</html>" is 17 bytes long. A body that is not JSON cannot be redacted member by
    // member, so its size is all that is logged.
    QTest::newRow("500 HTML") << 500 << QByteArray("<html>oops</html>")
                              << QStringList{u"[Share] POST /api/jobs/77/share -> 500"_s}
                              << QStringList{u"[Share] Error body: <private: 17 bytes>"_s};
    // The length is given because the bytes end in a zero, which would otherwise end the literal
    // early. A body that is not UTF-8 gets the status line but no body line.
    QTest::newRow("502 not UTF-8")
        << 502 << QByteArray("\xff\xfe\x00", 3)
        << QStringList{u"[Share] POST /api/jobs/77/share -> 502"_s} << QStringList{};
}

void TestAPIService::share_logLines()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, info);
    QFETCH(QStringList, errors);
    h->fake().enqueue("POST", RestRoutes::sharePath(77), ScriptedReply::text(status, body));
    LogCapture log;
    outcomeOf(*h, u"shareJob"_s);
    QCOMPARE(log.texts(kApiCategory, QtInfoMsg), info);
    QCOMPARE(log.texts(kApiCategory, QtCriticalMsg), errors);
}

void TestAPIService::resumes_stdoutLines_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");

    // The line gives the number of resumes and not the title, which here contains a person's name.
    QTest::newRow("loaded")
        << 200
        << QByteArray(R"({"resumes":[{"id":5,"title":"Ada Lovelace CV","is_default":true,)"
                      R"("has_parsed_data":false,"created_at":"x"}]})")
        << QStringList{u"[Resumes] Loaded 1 resumes"_s};
    QTest::newRow("decode error")
        << 200 << QByteArray(R"({"resumes":[{"id":5,"title":"Ada Lovelace CV"}]})")
        << QStringList{
               u"[Resumes] Decode error: {reader}, raw: {\"resumes\":[{\"id\":5,\"title\":\"<private>\"}]}"_s};
    QTest::newRow("API error") << 403 << QByteArray(R"({"detail":"Forbidden","email":"a@b.c"})")
                               << QStringList{u"[Resumes] API error: {\"detail\":\"Forbidden\","
                                              u"\"email\":\"<private>\"}"_s};
}

void TestAPIService::resumes_stdoutLines()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    // {reader}: the reader's own text form of its failure on this body.
    for (QString& line : lines) {
        // The failure's text belongs to the JSON reader, so it is obtained by reading the same
        // body with the same type. The check on its beginning still fixes the part that matters,
        // the missing key and where it is.
        if (!line.contains(u"{reader}"_s))
            continue;
        try {
            decodeJson<ResumeListResponse>(body);
            QFAIL("the body was expected not to read");
        } catch (const DecodingError& error) {
            QVERIFY(error.message().startsWith(u"keyNotFound at resumes[0].is_default"_s));
            line.replace(u"{reader}"_s, error.message());
        }
    }
    h->fake().enqueue("GET", RestRoutes::resumesPath, ScriptedReply::text(status, body));
    StdoutCapture out;
    LogCapture log;
    outcomeOf(*h, u"fetchResumes"_s);
    QCOMPARE(out.lines(), lines);
    // These lines go to standard output. The check makes sure that they are not also logged as
    // errors.
    QVERIFY(log.texts(kApiCategory, QtCriticalMsg).isEmpty());
}

void TestAPIService::noTokenInAnyLog()
{
    // A full 401 round with a refresh, a share and failing bodies that echo the token.
    LogCapture log;
    StdoutCapture out;
    const QString oldToken = h->idToken;
    h->rest->acceptToken = [oldToken](const QString& token) { return token != oldToken; };
    // Puts the token into a reply twice, once under "detail", a key whose text is normally kept,
    // and once under an ordinary key. The first has to be caught by its content, the second by the
    // general rule.
    const QByteArray echo = R"({"detail":"bad token )" + oldToken.toUtf8() + R"(","token":")" +
                            oldToken.toUtf8() + R"("})";
    h->fake().enqueue("POST", RestRoutes::sharePath(77), ScriptedReply::text(400, echo));
    h->fake().enqueue("GET", RestRoutes::resumesPath, ScriptedReply::text(401, echo));

    // This call comes first because it causes the refresh. The later ones then use the new token,
    // so both old and new tokens have been in use by the time the output is searched.
    outcomeOf(*h, u"fetchCurrentUser"_s);
    outcomeOf(*h, u"shareJob"_s);
    outcomeOf(*h, u"fetchResumes"_s);
    outcomeOf(*h, u"submitFeedback"_s);

    QVERIFY(h->session.routes->nativeRefreshCount == 1);
    // Gathered after the calls, so that it includes the tokens the refresh brought: both ID tokens
    // and both refresh tokens.
    const QStringList secrets{oldToken, h->auth().idToken(), h->refreshToken,
                              h->session.routes->lastNativeRefreshToken};
    for (const QString& secret : secrets) {
        // An empty text is contained in any string, so an empty entry would make the searches
        // below meaningless. It is reported here as what it is.
        QVERIFY(!secret.isEmpty());
        QVERIFY2(!log.anyContains(secret), "a token reached the log");
        for (const QString& line : out.lines())
            QVERIFY2(!line.contains(secret), "a token reached standard output");
    }
    // Shows that the capture worked and that error lines were written; an empty log would pass the
    // search without proving anything.
    QVERIFY(!log.texts(kApiCategory, QtCriticalMsg).isEmpty());
}

void TestAPIService::redaction_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");

    // Texts are replaced, while numbers, booleans and null stay, as they help to find a fault. The
    // expected members are in alphabetical order because the body is parsed and written again.
    QTest::newRow("texts become private")
        << QByteArray(R"({"share_id":"s1","share_url":"https://x/s/1","n":3,"ok":true,"x":null})")
        << uR"({"n":3,"ok":true,"share_id":"<private>","share_url":"<private>","x":null})"_s;
    QTest::newRow("diagnostic texts stay")
        << QByteArray(R"({"code":"job_already_applied","detail":"Applied on 3 May","status":"x"})")
        << uR"({"code":"job_already_applied","detail":"Applied on 3 May","status":"x"})"_s;
    // Being under "detail" protects a text directly in that member, not what is nested below it.
    // Even "msg" and the entries of "loc" become private, since such lists can repeat what the
    // user typed.
    QTest::newRow("nested and in arrays")
        << QByteArray(R"({"detail":[{"msg":"bad","loc":["body","text"],"input":"secret"}]})")
        << uR"({"detail":[{"input":"<private>","loc":["<private>","<private>"],"msg":"<private>"}]})"_s;
    // A diagnostic key does not help if the text looks like a credential. The whole text is
    // replaced, not just the token inside it. The next two rows do the same for a bearer
    // credential and a long unbroken run.
    QTest::newRow("a JWT under a diagnostic key")
        << QByteArray(R"({"detail":"token eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.sig was refused"})")
        << uR"({"detail":"<private>"})"_s;
    QTest::newRow("a bearer credential")
        << QByteArray(R"({"error":"Bearer abc"})") << uR"({"error":"<private>"})"_s;
    QTest::newRow("a long key-like run")
        << QByteArray(R"({"message":"rt_)" + QByteArray(48, 'k') + R"("})")
        << uR"({"message":"<private>"})"_s;
    QTest::newRow("top-level array") << QByteArray(R"(["a",1])") << uR"(["<private>",1])"_s;
    QTest::newRow("plain text") << QByteArray("Service Unavailable") << u"<private: 19 bytes>"_s;
    QTest::newRow("empty") << QByteArray() << u"<private: 0 bytes>"_s;
    // A bare text is valid JSON but neither an object nor an array, so it is treated like plain
    // text. The 7 bytes include the two quotation marks.
    QTest::newRow("bare JSON text") << QByteArray(R"("hello")") << u"<private: 7 bytes>"_s;
}

void TestAPIService::redaction()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    QCOMPARE(redactedBody(body), logged);
}

// Runs the tests with a QCoreApplication, so there is an event loop for the network and the timers
// but no display is needed. The class is declared in a .cpp file, which is why its moc output has
// to be included at the end.
QTEST_GUILESS_MAIN(TestAPIService)
#include "test_api_service.moc"
