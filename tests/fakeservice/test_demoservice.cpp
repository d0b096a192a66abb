// The demo program's service: signed-in only with the tokens its sign-in hands out, seed data
// that the client's readers accept and that cover every screen, and new jobs that appear at the
// top of the feed and are announced on the notification socket.

#include "api/APIResponses.h"
#include "api/Application.h"
#include "api/JsonRead.h"
#include "api/SurveyModels.h"
#include "fakeservice/AuthRoutes.h"
#include "fakeservice/DemoService.h"
#include "fakeservice/Jwt.h"
#include "fakeservice/NotificationSocketRoutes.h"
#include "fakeservice/PushRoutes.h"
#include "fakeservice/RestRoutes.h"
#include "platform/AppEvents.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Preferences.h"
#include "realtime/WebSocketService.h"
#include "session/KeychainHelper.h"
#include "session/MemoryCredentialBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// An upper bound, not a delay: the waits built on it return as soon as their condition holds, so a
// larger value slows only failing runs.
constexpr int kWaitMs = 5000;

// What send() copies out of a finished request. A status of 0 means that no HTTP answer came, as
// on a timeout or a refused connection. An answer such as 401 sets both status and error, so the
// tests compare status.
struct Reply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray location;
    QByteArray body;
};

const AuthRoutes::User kDemoUser{u"demo@quorvane.test"_s, u"demo-user"_s};

// The socket client's token, as a signed-in session would hand it over.
class FixedToken final : public IdTokenSource {
public:
    explicit FixedToken(QString token) : m_token(std::move(token)) {}
    // Hands out the same token on each call and never renews it. The co_return makes this a
    // coroutine although it awaits nothing. The token from issuedToken() is minted for 3600
    // seconds, far longer than a test runs.
    QCoro::Task<QString> validIdToken() override
    {
        const QString token = m_token;
        co_return token;
    }

private:
    QString m_token;
};

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one, and
// for a data-driven test around each row. So each row gets a fresh demo service, and state changed
// by one, such as the autonomous switch, does not reach the next.
class TestDemoService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signedInOnly_data();
    void signedInOnly();
    void browserSignInTokenIsAccepted();
    void feedPagesNewestFirstThroughEveryJob();
    void seedCoversTheOtherScreens();
    void newJobsAppearOnTopAndAreAnnounced();
    void newJobsCanBeTurnedOff();
    void theAppsSocketClientHearsNewJobs();
    void announcementCarriesThePushPayload();
    void deviceTokenRoutesTakeIssuedTokensOnly();

private:
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QString& token,
               const QByteArray& body = {});
    QByteArray getOk(const QString& pathAndQuery);
    // Mints a new token on each call from the current m_demo. A test that replaces m_demo has to
    // ask again afterwards, since the token must come from the service that will check it.
    QString issuedToken() { return m_demo->tokens().mintNativeToken(kDemoUser, 3600); }

    std::unique_ptr<DemoService> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

void TestDemoService::init()
{
    // No timed jobs unless a test asks for them.
    m_demo = std::make_unique<DemoService>(DemoService::Settings{0, 0});
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port is
    // known only after this call, which is why addresses are built from origin() later and not
    // kept.
    QVERIFY(m_demo->listen(0));
    m_nam = std::make_unique<QNetworkAccessManager>();
}

void TestDemoService::cleanup()
{
    // The client side goes first, so its open connections are dropped while the server they lead
    // to still exists.
    m_nam.reset();
    m_demo.reset();
}

// Sends one request to the current demo and blocks in a local event loop until it ends. The
// service lives in the same thread, so that loop also lets it answer. Path and query must already
// be percent-encoded, because the address is read with fromEncoded(). An empty token sends no
// Authorization header at all, which is how the tests ask as a signed-out client.
Reply TestDemoService::send(const QByteArray& method, const QString& pathAndQuery,
                            const QString& token, const QByteArray& body)
{
    QNetworkRequest request(
        QUrl::fromEncoded(m_demo->service().origin().toEncoded() + pathAndQuery.toUtf8()));
    request.setTransferTimeout(kWaitMs);
    // Without this Qt would try to follow a redirect itself. The browser sign-in test needs the
    // 302 and its Location header as they were sent.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(m_nam->sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The isFinished() check covers a reply that ended before the spy was attached, whose signal
    // would never be seen. The extra second lets the request's own transfer timeout fire first, so
    // this branch is a last resort.
    if (!reply->isFinished() && !finished.wait(kWaitMs + 1000))
        return Reply{QNetworkReply::TimeoutError, 0, {}, {}};
    return Reply{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 reply->rawHeader("Location"), reply->readAll()};
}

// Fetches with a newly issued token. A status other than 200 is logged and turned into an empty
// body, because the QVERIFY macros return without a value and cannot be used in a function that
// returns one. The caller's own checks then have to notice the empty body.
QByteArray TestDemoService::getOk(const QString& pathAndQuery)
{
    const Reply reply = send("GET", pathAndQuery, issuedToken());
    if (reply.status != 200)
        qWarning("GET %s -> %d", qPrintable(pathAndQuery), reply.status);
    return reply.status == 200 ? reply.body : QByteArray();
}

// --- Signed in only

void TestDemoService::signedInOnly_data()
{
    // The rows hold a kind of token and not the token itself: Qt Test calls this function before
    // init(), when there is no demo yet to issue one.
    QTest::addColumn<QString>("tokenKind");
    QTest::addColumn<int>("status");
    QTest::newRow("issued") << u"issued"_s << 200;
    QTest::newRow("none") << u"none"_s << 401;
    QTest::newRow("made up text") << u"made up"_s << 401;
    QTest::newRow("well-formed JWT not issued here") << u"forged"_s << 401;
    QTest::newRow("issued, run out") << u"expired"_s << 401;
}

void TestDemoService::signedInOnly()
{
    QFETCH(QString, tokenKind);
    QFETCH(int, status);
    QString token;
    // The row "none" matches no branch and leaves the token empty. The forged token has a
    // plausible issuer, user and an expiry one hour ahead, so only its not having been issued here
    // can get it refused. The expired one is minted with a lifetime of -60 seconds, which puts its
    // end a minute in the past without any waiting.
    if (tokenKind == u"issued"_s)
        token = issuedToken();
    else if (tokenKind == u"made up"_s)
        token = u"abc"_s;
    else if (tokenKind == u"forged"_s)
        token = mintJwt(QJsonObject{{u"iss"_s, AuthRoutes::nativeIssuer},
                                    {u"sub"_s, kDemoUser.sub},
                                    {u"email"_s, kDemoUser.email},
                                    {u"exp"_s, double(QDateTime::currentSecsSinceEpoch() + 3600)}});
    else if (tokenKind == u"expired"_s)
        token = m_demo->tokens().mintNativeToken(kDemoUser, -60);

    for (const auto& [method, path] : QList<QPair<QByteArray, QString>>{
             {"GET", RestRoutes::userPath},
             {"GET", RestRoutes::feedPath + u"?limit=50&exclude_processed=true"_s},
             {"GET", RestRoutes::applicationsPath},
             {"GET", RestRoutes::statsPath},
             {"GET", RestRoutes::resumesPath},
             {"GET", RestRoutes::surveyStatusPath}}) {
        const Reply reply = send(method, path, token);
        QVERIFY2(reply.status == status, qPrintable(path + u" -> %1"_s.arg(reply.status)));
    }
    const Reply toggle = send("POST", RestRoutes::autonomousPath, token, R"({"enabled":true})");
    QCOMPARE(toggle.status, status);
    // A refused request must also leave the state alone. This relies on the switch being off in a
    // fresh demo: after a 401 it is still false, after a 200 it is true.
    QCOMPARE(m_demo->rest().autonomousEnabled, status == 200);
}

void TestDemoService::browserSignInTokenIsAccepted()
{
    const Reply start = send(
        "GET", u"/api/auth/native/google/start?redirect_uri=trelvinoscap%3A%2F%2Fcallback"_s, {});
    QCOMPARE(start.status, 302);
    const QUrl callback(QString::fromUtf8(start.location));
    QCOMPARE(callback.scheme(), u"trelvinoscap"_s);
    // The token comes back in the fragment, after the #, and not in the query. The fragment has
    // the same key=value form, so QUrlQuery can take it apart.
    const QString token =
        QUrlQuery(callback.fragment()).queryItemValue(u"access_token"_s, QUrl::FullyDecoded);
    QVERIFY(!token.isEmpty());

    const Reply user = send("GET", RestRoutes::userPath, token);
    QCOMPARE(user.status, 200);
    // The default of true makes a missing or non-boolean field fail the comparison, where a
    // default of false would let it pass.
    QCOMPARE(QJsonDocument::fromJson(user.body)[u"auto_apply_enabled"_s].toBool(true), false);
}

// --- Seed data, read by the client's own readers

void TestDemoService::feedPagesNewestFirstThroughEveryJob()
{
    // Follows next_cursor from page to page as the client would, collecting ids and times across
    // all pages so that order and repeats are also checked over page borders.
    QList<qint64> ids;
    QList<qint64> shownAt; // seconds, the order the feed promises
    std::optional<QString> cursor;
    int pages = 0;
    bool hasMore = true;
    // The limit of 20 pages keeps a cursor that never ends from looping forever; hasMore is then
    // still true and the check after the loop fails. At 50 jobs a page, 20 pages hold 1000 jobs,
    // the upper bound accepted below.
    while (hasMore && pages < 20) {
        QString query = u"?limit=50&exclude_processed=true"_s;
        // A cursor is opaque text and may hold characters with a meaning of their own in a query,
        // such as & or +, so it is encoded before it joins the address.
        if (cursor)
            query += u"&cursor="_s + QString::fromLatin1(QUrl::toPercentEncoding(*cursor));
        const QByteArray body = getOk(RestRoutes::feedPath + query);
        QVERIFY(!body.isEmpty());
        const JobFeedResponse page = decodeJson<JobFeedResponse>(body);
        ++pages;
        for (const APIJob& job : page.jobs) {
            ids << job.id;
            const QString shown = job.display_at.value_or(job.created_at);
            shownAt << QDateTime::fromString(shown, Qt::ISODateWithMs).toSecsSinceEpoch();
        }
        hasMore = page.has_more.value_or(false);
        cursor = page.next_cursor;
        // A page has a cursor exactly when more pages follow. A cursor on the last page, or none
        // on an earlier one, fails here.
        QCOMPARE(cursor.has_value(), hasMore);
    }
    QVERIFY2(!hasMore, "the feed did not end");
    QVERIFY(ids.size() >= 200 && ids.size() <= 1000);
    // The set drops repeats, so equal sizes prove that no job was served on two pages.
    QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size());
    for (qsizetype i = 1; i < shownAt.size(); ++i)
        QVERIFY2(shownAt.at(i - 1) >= shownAt.at(i), qPrintable(u"at %1"_s.arg(i)));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVERIFY(shownAt.first() <= now);
    // The oldest job shown must be more than 7 * 86400 = 604800 seconds old, so the seed spans
    // over a week.
    QVERIFY(now - shownAt.last() > 7 * 86400);

    // Some of every kind the feed screen tells apart.
    int unread = 0, read = 0, applied = 0, applicable = 0, withNotification = 0, withSalary = 0;
    // Counts over the service's own list and not the pages read above, since those were asked for
    // with exclude_processed=true. The flags are added as 0 or 1, and isString() and isDouble()
    // count a null or missing field as not there.
    for (const QJsonObject& job : std::as_const(m_demo->rest().jobs)) {
        job.value(u"read_at"_s).isString() ? ++read : ++unread;
        applied += job.value(u"is_applied"_s).toBool();
        applicable += job.value(u"is_apply_supported"_s).toBool();
        withNotification += job.value(u"notification_id"_s).isDouble();
        withSalary += job.value(u"salary_min"_s).isDouble();
        const QJsonObject company = job.value(u"company"_s).toObject();
        QVERIFY(!company.value(u"name"_s).toString().isEmpty());
    }
    QVERIFY(unread > 0 && read > 0 && applied > 0 && applicable > 0 && withNotification > 0 &&
            withSalary > 0);
}

void TestDemoService::seedCoversTheOtherScreens()
{
    const ResumeListResponse resumes =
        decodeJson<ResumeListResponse>(getOk(RestRoutes::resumesPath));
    QVERIFY(resumes.resumes.size() >= 2);
    QCOMPARE(std::count_if(resumes.resumes.cbegin(), resumes.resumes.cend(),
                           [](const ResumeItem& r) { return r.is_default; }),
             1);

    // The status tab's two requests: the first page and then the rest.
    const ApplicationsResponse first = decodeJson<ApplicationsResponse>(
        getOk(RestRoutes::applicationsPath + u"?limit=50&offset=0"_s));
    // A full first page means at least 50 applications. The second request starts at offset 50 and
    // takes up to 500, so the sum below can match the total only up to 550.
    QCOMPARE(first.applications.size(), 50);
    const ApplicationsResponse rest = decodeJson<ApplicationsResponse>(
        getOk(RestRoutes::applicationsPath + u"?limit=500&offset=50"_s));
    QCOMPARE(first.applications.size() + rest.applications.size(), first.total);
    QSet<ApplicationBadgeState> badges;
    QSet<QString> stages;
    for (const QList<APIApplication>* list : {&first.applications, &rest.applications}) {
        for (const APIApplication& api : *list) {
            // Uses the client's own conversion, so the badges counted are those the client derives
            // from the seed and not values read from the JSON.
            const Application application = Application::fromAPIApplication(api);
            badges.insert(application.badgeState());
            stages.insert(application.pipelineStage.value_or(u"none"_s));
        }
    }
    QCOMPARE(badges.size(), 6); // applied, failed, ineligible, rejected, interview, offer
    QVERIFY(stages.contains(u"screen"_s) && stages.contains(u"interviewing"_s) &&
            stages.contains(u"offer"_s) && stages.contains(u"rejected"_s));

    const ApplicationsStats stats = decodeJson<ApplicationsStats>(getOk(RestRoutes::statsPath));
    QCOMPARE(stats.total, first.total);
    const ApplicationsStats::Buckets& b = stats.buckets;
    // Two buckets are optional. Reading a missing one as 0 makes it fail here, before the sum
    // below dereferences both.
    for (qint64 count : {b.applied, b.screen, b.interviewing, b.offer, b.rejected, b.failed,
                         b.ineligible.value_or(0), b.expired.value_or(0)})
        QVERIFY(count > 0);
    QCOMPARE(b.applied + b.screen + b.interviewing + b.offer + b.rejected + b.failed +
                 *b.ineligible + *b.expired,
             stats.total);
    QCOMPARE(stats.activity_30d.size(), 30);
    QVERIFY(stats.companies > 1);

    const SurveyStatus survey = decodeJson<SurveyStatus>(getOk(RestRoutes::surveyStatusPath));
    QVERIFY(survey.should_show);
    QVERIFY(!survey.question.isEmpty());

    const QJsonObject profile = QJsonDocument::fromJson(getOk(RestRoutes::userPath)).object();
    QVERIFY(!profile.value(u"email"_s).toString().isEmpty());
    QCOMPARE(profile.value(u"auto_apply_enabled"_s), QJsonValue(false));
    const Reply toggle =
        send("POST", RestRoutes::autonomousPath, issuedToken(), R"({"enabled":true})");
    QCOMPARE(decodeJson<autonomous_toggle::R>(toggle.body).auto_apply_enabled, true);
    // Asks for the profile again, to show that the switch was kept by the service and not only
    // echoed in the reply to the toggle.
    QCOMPARE(QJsonDocument::fromJson(getOk(RestRoutes::userPath))[u"auto_apply_enabled"_s],
             QJsonValue(true));
}

// --- New jobs

void TestDemoService::newJobsAppearOnTopAndAreAnnounced()
{
    // Replaces the demo from init() with one that makes jobs on its own. It listens on a new port,
    // so the socket's address is taken from origin() after listen().
    m_demo.reset();
    m_demo = std::make_unique<DemoService>(DemoService::Settings{40, 80});
    QVERIFY(m_demo->listen(0));
    const qint64 seedSize = m_demo->rest().jobs.size();

    QWebSocket socket;
    QStringList frames;
    connect(&socket, &QWebSocket::textMessageReceived, this,
            [&frames](const QString& text) { frames << text; });
    QUrl address = m_demo->service().origin();
    address.setScheme(u"ws"_s);
    address.setPath(NotificationSocketRoutes::path);
    address.setQuery(u"token="_s + issuedToken() + u"&device_id=demo-device"_s);
    socket.open(address);

    // Parses all frames again on each call and keeps the data of notification frames only, which
    // leaves out the greeting frame that comes first.
    const auto notifications = [&frames] {
        QList<QJsonObject> data;
        for (const QString& text : frames) {
            const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
            if (frame.value(u"type"_s) == u"notification"_s)
                data << frame.value(u"data"_s).toObject();
        }
        return data;
    };
    QTRY_VERIFY_WITH_TIMEOUT(notifications().size() >= 2, kWaitMs);
    QCOMPARE(frames.first(), NotificationSocketRoutes::connectedFrame());

    // A copy taken once: frames can keep growing whenever the event loop runs, as it does inside
    // getOk() below.
    const QList<QJsonObject> announced = notifications();
    const QJsonObject latest = announced.at(1);
    const qint64 latestId = latest.value(u"job_id"_s).toInteger();
    QVERIFY(latestId > announced.at(0).value(u"job_id"_s).toInteger());
    QVERIFY(!latest.value(u"title"_s).toString().isEmpty());
    QVERIFY(!latest.value(u"company_name"_s).toString().isEmpty());
    QVERIFY(latest.value(u"notification_id"_s).isDouble());
    QVERIFY(latest.value(u"url"_s).toString().startsWith(u"https://"_s));
    QVERIFY(
        QDateTime::fromString(latest.value(u"sent_at"_s).toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(m_demo->rest().jobs.size() >= seedSize + 2);

    // The feed's first page now starts with the new jobs, newest first, unread. (More may be
    // added while the page is asked for; those come after it.)
    qint64 maxSeedId = 0;
    // New jobs are appended to the list, so its first seedSize entries are still the seed,
    // whatever was added since. Any id above their maximum belongs to a new job.
    for (qsizetype i = 0; i < seedSize; ++i)
        maxSeedId = std::max(maxSeedId, m_demo->rest().jobs.at(i).value(u"id"_s).toInteger());
    const JobFeedResponse page = decodeJson<JobFeedResponse>(
        getOk(RestRoutes::feedPath + u"?limit=50&exclude_processed=true"_s));
    qsizetype lead = 0;
    // Counts the new jobs at the head of the page. With a highest seed id of 300 and a page of
    // 303, 302, 301, 300, lead ends at 3. The loop after it then makes sure that no new job is
    // mixed in among the seeded ones.
    while (lead < page.jobs.size() && page.jobs.at(lead).id > maxSeedId) {
        QVERIFY(!page.jobs.at(lead).read_at);
        if (lead > 0)
            QVERIFY(page.jobs.at(lead - 1).id > page.jobs.at(lead).id);
        ++lead;
    }
    QVERIFY(lead >= 2);
    for (qsizetype i = lead; i < page.jobs.size(); ++i)
        QVERIFY(page.jobs.at(i).id <= maxSeedId);
    const auto inFeed = std::find_if(page.jobs.cbegin(), page.jobs.cend(),
                                     [&](const APIJob& job) { return job.id == latestId; });
    QVERIFY(inFeed != page.jobs.cend());
    QCOMPARE(inFeed->title, latest.value(u"title"_s).toString());
    QCOMPARE(inFeed->notification_id, latest.value(u"notification_id"_s).toInteger());
    QCOMPARE(inFeed->company.name, latest.value(u"company_name"_s).toString());
    // Ends the connection while frames still exists. It is declared after the socket and so
    // destroyed before it, and the lambda holds a reference to it.
    socket.abort();
}

void TestDemoService::newJobsCanBeTurnedOff()
{
    // init() made the demo with new jobs off.
    QSignalSpy announced(m_demo.get(), &DemoService::jobAnnounced);
    const qsizetype seedSize = m_demo->rest().jobs.size();
    // Runs the event loop, so a job timer would get its chance to fire. The wait is well beyond
    // the 40 and 80 that the other tests set for timed jobs.
    QTest::qWait(200);
    QCOMPARE(announced.count(), 0);
    QCOMPARE(m_demo->rest().jobs.size(), seedSize);

    // A job added by hand still goes to the top, with the next ids.
    const QJsonObject data = m_demo->addNewJob();
    // No event loop runs between the call and this check, so addNewJob() has to emit the signal
    // before it returns.
    QCOMPARE(announced.count(), 1);
    qint64 maxSeedId = 0;
    for (qsizetype i = 0; i < seedSize; ++i)
        maxSeedId = std::max(maxSeedId, m_demo->rest().jobs.at(i).value(u"id"_s).toInteger());
    QCOMPARE(data.value(u"job_id"_s).toInteger(), maxSeedId + 1);
    const JobFeedResponse page = decodeJson<JobFeedResponse>(
        getOk(RestRoutes::feedPath + u"?limit=1&exclude_processed=true"_s));
    QCOMPARE(page.jobs.size(), 1);
    QCOMPARE(page.jobs.first().id, maxSeedId + 1);
}

// The app's own socket client against the demo: every new job reaches the feed's observers
// with the data as announced.
void TestDemoService::theAppsSocketClientHearsNewJobs()
{
    m_demo.reset();
    m_demo = std::make_unique<DemoService>(DemoService::Settings{40, 80});
    QVERIFY(m_demo->listen(0));
    // Attached before the event loop runs again, so that it records the announcements made before
    // the client connects as well. The matching below needs that full list.
    QSignalSpy announced(m_demo.get(), &DemoService::jobAnnounced);

    QTemporaryDir dir;
    ManualClock clock;
    AppEvents events;
    DebugLog log(u"quorvane_ws.log"_s, dir.path());
    Preferences prefs(dir.filePath(u"prefs.ini"_s));
    MemoryCredentialBackend backend;
    KeychainHelper keychain(backend, prefs);
    FixedToken token(issuedToken());
    BuildConfig config;
    config.apiOrigin = m_demo->service().origin().toString();
    config.platform = u"linux"_s;
    QSignalSpy received(&events, &AppEvents::wsNotificationReceived);
    // Declared after everything it is given, so it is the first of them to be destroyed.
    WebSocketService ws(config, clock, token, keychain, events, log);
    ws.connect();
    QTRY_VERIFY_WITH_TIMEOUT(ws.isConnected(), kWaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(received.count() >= 2, kWaitMs);
    // Jobs announced before the socket was open were not heard; the rest were, in order (the
    // latest may still be on its way).
    qsizetype first = 0;
    // Finds where the client began to hear. With four jobs announced and two received, the first
    // of which equals announced job 1, first becomes 1 and jobs 1 and 2 are compared. If nothing
    // matches, first reaches announced.count() and the next check fails, as at least two were
    // received.
    while (first < announced.count() &&
           announced.at(first).first().toJsonObject() != received.at(0).first().toJsonObject())
        ++first;
    QVERIFY(first + received.count() <= announced.count());
    for (qsizetype i = 0; i < received.count(); ++i)
        QCOMPARE(received.at(i).first().toJsonObject(),
                 announced.at(first + i).first().toJsonObject());
    ws.disconnect();
}

// --- Push

void TestDemoService::announcementCarriesThePushPayload()
{
    const QJsonObject data = m_demo->addNewJob();
    // isDouble() is true for any JSON number, so an id sent as text or left out fails.
    for (const QString& key : {u"notification_id"_s, u"job_id"_s, u"company_id"_s})
        QVERIFY2(data.value(key).isDouble(), qPrintable(key));
    for (const QString& key :
         {u"company_name"_s, u"title"_s, u"subtitle"_s, u"body"_s, u"sent_at"_s, u"logo_url"_s})
        QVERIFY2(data.value(key).isString(), qPrintable(key));
    // The logo comes from the program's own logo route.
    const QUrl logo(data.value(u"logo_url"_s).toString());
    QCOMPARE(logo.host(), m_demo->service().origin().host());
    QVERIFY(logo.path().startsWith(u"/logos/"_s));
    // Fetched without a token: the logo must load for a client that sends no Authorization header.
    QCOMPARE(send("GET", logo.path(), QString()).status, 200);
    // The dot shows that the time is sent with fractions of a second.
    QVERIFY(data.value(u"sent_at"_s).toString().contains(u'.'));
}

void TestDemoService::deviceTokenRoutesTakeIssuedTokensOnly()
{
    const QByteArray body = R"({"token":"00ab10","device_type":"linux","device_name":"box"})";
    QCOMPARE(send("POST", PushRoutes::registerPath, u"made up"_s, body).status, 401);
    QCOMPARE(send("POST", PushRoutes::registerPath, issuedToken(), body).status, 201);
    QCOMPARE(m_demo->push().registeredTokens, QSet<QString>{u"00ab10"_s});
    QCOMPARE(send("DELETE", PushRoutes::unregisterPrefix + u"00ab10"_s, issuedToken()).status,
             204);
    // The same request again: the first one removed the token, so now there is nothing to remove
    // and the answer is 404.
    QCOMPARE(send("DELETE", PushRoutes::unregisterPrefix + u"00ab10"_s, issuedToken()).status,
             404);
    QCOMPARE(m_demo->push().registrations.size(), 2);
}

// Runs on a QCoreApplication, so no display is needed, while sockets and timers still get their
// event loop.
QTEST_GUILESS_MAIN(TestDemoService)
#include "test_demoservice.moc"
