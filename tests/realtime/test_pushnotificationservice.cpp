// PushNotificationService against the stand-in service's device-token routes: the permission
// mapping, the device token, the registration's attempts and waits on the fake clock with every
// kind of answer, unregistration and its race against the session's 6 s, the log lines and the
// analytics events.

#include "fakeservice/FakeService.h"
#include "fakeservice/PushRoutes.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "realtime/PushNotificationService.h"
#include "realtime/WebSocketService.h"
#include "session/AwaitTask.h"
#include "session/KeychainHelper.h"
#include "session/MemoryCredentialBackend.h"
#include "session/SessionFakes.h"
#include "session/SessionHarness.h"
#include "session/WaitList.h"
#include "support/RecordingNotifications.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/MessageCapture.h"

using namespace std::chrono_literals;
using namespace quorvane;
using namespace quorvane::test;

namespace {

// Runs a real PushNotificationService over local HTTP while the clock, the id token, the
// permission answer and the push transport are objects that the test controls. Each test and each
// data row gets a new Fixture, which connects the service to those objects and keeps what it sent,
// stored and recorded. A test scripts the replies, starts a coroutine and lets the event loop run
// until the request has arrived; only then does it move the ManualClock, since network traffic
// runs in real time and the waits do not. The captured log is static and shared between tests, so
// it is cleared before each one.
QStringList pushLines()
{
    return MessageCapture::startingWith(QStringLiteral("[Push]"));
}


// Answers at once with whatever the member holds. A test switches between signed in and no session
// by changing the string, an empty one meaning that no token is available.
class FixedTokens final : public IdTokenSource {
public:
    QString token = QStringLiteral("id-token-1");
    int calls = 0;
    QCoro::Task<QString> validIdToken() override
    {
        ++calls;
        // Returns a temporary copy so that the member keeps its value for the next call; QCoro may
        // move out of an lvalue that is co_returned.
        co_return QString(token);
    }
};

// Counts the requests for remote registration but answers none of them by itself, so a device
// token arrives only when a test emits one.
class FakeTransport final : public RemotePushTransport {
public:
    int requests = 0;
    void registerForRemoteNotifications() override { ++requests; }
    // Tests read the stored token right after this call without running the event loop, so they
    // rely on the service handling the signal synchronously.
    void deliver(const QByteArray& token) { emit deviceTokenReceived(token); }
    void fail(const RemotePushError& error) { emit registrationFailed(error); }
};

// A reply whose body breaks off: a transport failure that the client does not send again.
ScriptedReply cutShort()
{
    // The header promises 40 bytes but only the five of {"tok follow. The client therefore sees
    // status 200 and still ends with RemoteHostClosedError, which shows that a good status alone
    // does not make the attempt a success.
    return ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"tok");
}

// Member order matters: members are built from top to bottom and destroyed in reverse. The
// directory exists before the preferences file inside it, and the push service, declared last,
// goes away before the objects it was given.
struct Fixture {
    QTemporaryDir dir;
    FakeService fake;
    std::shared_ptr<PushRoutes> routes = installPushRoutes(fake);
    ManualClock clock;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
    MemoryCredentialBackend backend;
    KeychainHelper keychain{backend, prefs};
    FixedTokens tokens;
    QNetworkAccessManager network;
    RecordingNotifications notifications;
    FakeTransport transport;
    RecordingCapture capture;
    BuildConfig config;
    std::unique_ptr<PushNotificationService> push;

    Fixture()
    {
        // The order of these steps counts: the origin is read from a service that is already
        // listening, and the configuration is filled in before the push service is built with it.
        fake.listen();
        config.apiOrigin = fake.origin().toString();
        config.platform = QStringLiteral("linux");
        push = std::make_unique<PushNotificationService>(
            config, clock, prefs, keychain, tokens, network, notifications, transport, capture);
    }

    // Keeps the order of recording, so last() on the result is the latest event of that name and
    // size() tells how often it was sent.
    QList<QVariantMap> events(const QString& name) const
    {
        QList<QVariantMap> found;
        for (const auto& [event, properties] : capture.events) {
            if (event == name)
                found << properties;
        }
        return found;
    }

    // Gives an empty map when no result was recorded, so a comparison fails with a readable
    // difference instead of calling last() on an empty list.
    QVariantMap lastRegisterResult() const
    {
        const QList<QVariantMap> results =
            events(QStringLiteral("linux_push_backend_register_result"));
        return results.isEmpty() ? QVariantMap() : results.last();
    }

    // Counts requests that reached the fake service, whatever the reply to them was, so it equals
    // the number of attempts rather than of successes.
    int registerCount() const { return fake.count(PushRoutes::registerPath); }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// one it is named after. The functions init() and cleanup() run around every single row, so no row
// sees the state of another.
class TestPushNotificationService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MessageCapture::install(); }
    void init()
    {
        MessageCapture::clear();
        f = std::make_unique<Fixture>();
    }
    void cleanup() { f.reset(); }

    void tokenHexString();
    void registrationTable_data();
    void registrationTable();
    void registrationWithoutIdToken();
    void concurrentRegistrationIsSkipped();
    void deviceTokenStartsRegistration();
    void authorizationFollowsTheNotificationServer_data();
    void authorizationFollowsTheNotificationServer();
    void checkRetriesPendingRegistration();
    void checkClearsPendingWithoutStoredToken();
    void requestPermission_data();
    void requestPermission();
    void desktopWithoutPushProviderReportsOnce();
    void openNotificationSettingsOnlyCounts();
    void unregistration_data();
    void unregistration();
    void unregistrationEscapesTheToken();
    void unregistrationCancelled();
    void signOutWaitsAtMostForTheUnregisterTimeOut();

private:
    std::unique_ptr<Fixture> f;
};

void TestPushNotificationService::tokenHexString()
{
    // The leading zero byte must stay as two digits and the letters must be lower case, because
    // this text is what gets stored and sent.
    QCOMPARE(PushNotificationService::tokenHexString(QByteArray::fromHex("00ab10")),
             QStringLiteral("00ab10"));
    // Where char is signed, 0xff is a negative value, and a conversion that widened it would give
    // more than two digits. 32 bytes must give exactly 64.
    QCOMPARE(PushNotificationService::tokenHexString(QByteArray(32, '\xff')).size(), 64);
}

using ReplyList = QList<ScriptedReply>;

// Each row lists the scripted replies in order, then the number of requests they should cause, the
// one analytics result, whether the service counts as registered afterwards and the last log line.
// In these rows only 200 and 201 succeed, 400, 401 and 404 stop the run, and the rest is tried
// again up to four attempts.
void TestPushNotificationService::registrationTable_data()
{
    QTest::addColumn<ReplyList>("replies");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QVariantMap>("result");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("lastLine");

    const auto success = [](int attempt) {
        return QVariantMap{{"result", "success"}, {"attempt", attempt}};
    };
    // A run that uses up its attempts reports their total under "attempts" and the cause of the
    // last failure, while the other two results give the number of the deciding attempt under
    // "attempt".
    const auto exhausted = [](const QString& last) {
        return QVariantMap{{"result", "exhausted"}, {"attempts", 4}, {"last_failure", last}};
    };
    const auto terminal = [](int status) {
        return QVariantMap{
            {"result", QStringLiteral("http_%1").arg(status)}, {"attempt", 1}, {"terminal", true}};
    };
    const ScriptedReply s503 = ScriptedReply::empty(503);

    QTest::newRow("201 at once") << ReplyList{ScriptedReply::empty(201)} << 1 << success(1) << true
                                 << "[Push] Token registered with backend (attempt 1)";
    QTest::newRow("200 at once") << ReplyList{ScriptedReply::empty(200)} << 1 << success(1) << true
                                 << "[Push] Token registered with backend (attempt 1)";
    QTest::newRow("503 then 200") << ReplyList{s503, ScriptedReply::empty(200)} << 2 << success(2)
                                  << true << "[Push] Token registered with backend (attempt 2)";
    QTest::newRow("503 four times")
        << ReplyList{s503, s503, s503, s503} << 4 << exhausted("http_503") << false
        << "[Push] Backend register HTTP 503 (attempt 4)";
    QTest::newRow("429 is retried")
        << ReplyList{ScriptedReply::empty(429), ScriptedReply::empty(201)} << 2 << success(2)
        << true << "[Push] Token registered with backend (attempt 2)";
    // A 204 is a success when unregistering, but here it counts as a failed attempt like a 503.
    QTest::newRow("204 is retried")
        << ReplyList{ScriptedReply::empty(204), ScriptedReply::empty(204),
                     ScriptedReply::empty(204), ScriptedReply::empty(204)}
        << 4 << exhausted("http_204") << false << "[Push] Backend register HTTP 204 (attempt 4)";
    // The second reply is taken by another request to the register route. registerCount() counts
    // only that path, so the two attempts show that the redirect itself is treated as a failure.
    QTest::newRow("302 is retried")
        << ReplyList{ScriptedReply::redirect(302, QUrl("http://127.0.0.1:1/elsewhere")),
                     ScriptedReply::empty(201)}
        << 2 << success(2) << true << "[Push] Token registered with backend (attempt 2)";
    QTest::newRow("401 ends at once") << ReplyList{ScriptedReply::empty(401)} << 1 << terminal(401)
                                      << false << "[Push] Backend register HTTP 401 (attempt 1)";
    QTest::newRow("404 ends at once") << ReplyList{ScriptedReply::empty(404)} << 1 << terminal(404)
                                      << false << "[Push] Backend register HTTP 404 (attempt 1)";
    QTest::newRow("400 ends at once") << ReplyList{ScriptedReply::empty(400)} << 1 << terminal(400)
                                      << false << "[Push] Backend register HTTP 400 (attempt 1)";
    QTest::newRow("transport failure then 201")
        << ReplyList{cutShort(), ScriptedReply::empty(201)} << 2 << success(2) << true
        << "[Push] Token registered with backend (attempt 2)";
    // Three 503s come before the broken reply, so the expected "network_error" proves that the
    // result names the last failure and not the first or the most frequent one.
    QTest::newRow("ends on a transport failure")
        << ReplyList{s503, s503, s503, cutShort()} << 4 << exhausted("network_error") << false
        << "[Push] Backend register network error (attempt 4): RemoteHostClosedError";
}

// Steps through the attempts one at a time. For a row with two attempts the loop sees request 1,
// waits for its log line and the back-off timer, checks that nothing is sent 1 ms early, releases
// the wait and then sees request 2.
void TestPushNotificationService::registrationTable()
{
    QFETCH(ReplyList, replies);
    QFETCH(int, attempts);
    QFETCH(QVariantMap, result);
    QFETCH(bool, registered);
    QFETCH(QString, lastLine);

    f->routes->registerReplies = replies;
    // Set beforehand so that the later check can tell a flag cleared by success from one that was
    // never set.
    f->prefs.setBool(PushNotificationService::pendingRegistrationKey, true);
    QCoro::Task<> task = f->push->registerTokenWithBackend(QStringLiteral("00ab10"));

    std::chrono::milliseconds waited{0};
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        QTRY_COMPARE(f->registerCount(), attempt);
        if (attempt == attempts)
            break;
        // The answer is in (so the request's own deadline no longer runs on the clock), and
        // nothing goes out a moment before the wait is over.
        QTRY_COMPARE(MessageCapture::count(QStringLiteral("(attempt %1)").arg(attempt)), 1);
        // The wait is looked up by the attempt it comes before, so the pause after attempt 1 is
        // registrationWait(2).
        const std::chrono::milliseconds wait =
            PushNotificationService::registrationWait(attempt + 1);
        // The back-off timer must exist before the clock moves. Time advanced earlier would not
        // count towards it, and the next request would come later than the test expects.
        QTRY_COMPARE(f->clock.activeTimerCount(), 1);
        f->clock.advance(wait - 1ms);
        // A short real wait with the event loop running, so that a request sent too early would
        // have time to reach the fake service and be counted.
        QTest::qWait(20);
        QCOMPARE(f->registerCount(), attempt);
        f->clock.advance(1ms);
        waited += wait;
    }
    awaitTask(std::move(task));

    QCOMPARE(f->registerCount(), attempts);
    // Four attempts have three waits between them, because the loop breaks before adding one for
    // the last. Together they make 155 s; shorter runs skip this check.
    if (attempts == 4)
        QCOMPARE(waited, std::chrono::milliseconds(155s));
    QCOMPARE(f->lastRegisterResult(), result);
    // One result is recorded for the whole run, not one for each attempt.
    QCOMPARE(f->events(QStringLiteral("linux_push_backend_register_result")).size(), 1);
    QCOMPARE(f->push->isBackendRegistered(), registered);
    // Only success clears the pending flag.
    QCOMPARE(f->push->pendingRegistration(), !registered);
    QVERIFY(!f->push->isRegistering());
    QCOMPARE(pushLines().last(), lastLine);

    const RecordedRequest request = f->fake.lastRequest(PushRoutes::registerPath);
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer id-token-1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = request.json().toObject();
    QCOMPARE(body.value("token").toString(), QStringLiteral("00ab10"));
    QCOMPARE(body.value("device_type").toString(), QStringLiteral("linux"));
    // The name depends on the machine running the test, so only its presence is checked.
    QVERIFY(!body.value("device_name").toString().isEmpty());
    // Neither a request deadline nor a back-off may stay on the clock once the run has ended.
    QCOMPARE(f->clock.activeTimerCount(), 0);
}

// Without an id token the run ends before any request is made. The pending flag must survive this,
// since it is what makes a later authorization check try again.
void TestPushNotificationService::registrationWithoutIdToken()
{
    f->tokens.token.clear();
    f->prefs.setBool(PushNotificationService::pendingRegistrationKey, true);
    awaitTask(f->push->registerTokenWithBackend(QStringLiteral("00ab10")));

    QCOMPARE(f->registerCount(), 0);
    QCOMPARE(f->lastRegisterResult(), (QVariantMap{{"result", "no_id_token"}}));
    QVERIFY(f->push->pendingRegistration());
    QVERIFY(pushLines().contains("[Push] No idToken available; will retry after sign-in"));
    QVERIFY(!f->push->isRegistering());
}

void TestPushNotificationService::concurrentRegistrationIsSkipped()
{
    // The 503 puts the first run into its back-off, which leaves it in progress while the second
    // token arrives.
    f->routes->registerReplies = {ScriptedReply::empty(503), ScriptedReply::empty(201)};
    QCoro::Task<> first = f->push->registerTokenWithBackend(QStringLiteral("aa"));
    QTRY_COMPARE(f->registerCount(), 1);
    QVERIFY(f->push->isRegistering());

    // A token that arrives meanwhile is stored and flagged, but does not start a second run.
    f->transport.deliver(QByteArray::fromHex("bb"));
    QCOMPARE(f->keychain.load("apnsDeviceToken"), std::optional<QString>("bb"));
    QVERIFY(f->push->pendingRegistration());
    QVERIFY(pushLines().contains(
        "[Push] Registration already in progress, skipping concurrent attempt"));

    QTRY_COMPARE(f->clock.activeTimerCount(), 1);
    f->clock.advance(5s);
    awaitTask(std::move(first));
    QCOMPARE(f->registerCount(), 2);
    QVERIFY(f->push->isBackendRegistered());
    QVERIFY(!f->push->pendingRegistration());
}

void TestPushNotificationService::deviceTokenStartsRegistration()
{
    QSignalSpy tokenChanges(f->push.get(), &PushNotificationService::deviceTokenChanged);
    f->transport.deliver(QByteArray::fromHex("00ab10ff"));

    QCOMPARE(f->push->deviceTokenText(), QStringLiteral("00ab10ff"));
    QCOMPARE(tokenChanges.count(), 1);
    QCOMPARE(f->keychain.load("apnsDeviceToken"), std::optional<QString>("00ab10ff"));
    QVERIFY(pushLines().contains("[Push] Device token received: 00ab10ff..."));
    // The token is stored synchronously, but the registration needs a network round trip, so this
    // check has to wait for it.
    QTRY_VERIFY(f->push->isBackendRegistered());
    QCOMPARE(f->routes->registeredTokens, QSet<QString>{"00ab10ff"});
    QVERIFY(!f->push->pendingRegistration());
}

void TestPushNotificationService::authorizationFollowsTheNotificationServer_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("status");
    QTest::newRow("server answers") << true << "authorized";
    QTest::newRow("no server") << false << "denied";
}

// Runs the check twice to separate what happens on every check from what happens once. With a
// server there are two status events but only one transport request and one log line; without a
// server there are still two events, and no request.
void TestPushNotificationService::authorizationFollowsTheNotificationServer()
{
    QFETCH(bool, server);
    QFETCH(QString, status);
    f->notifications.available = server;
    QCOMPARE(f->push->authorizationStatusText(), QStringLiteral("notDetermined"));

    awaitTask(f->push->checkAuthorizationStatusAsync());
    awaitTask(f->push->checkAuthorizationStatusAsync());

    QCOMPARE(f->push->authorizationStatusText(), status);
    QCOMPARE(f->push->isAuthorized(), server);
    // Remote registration is asked for once per run by the check.
    QCOMPARE(f->transport.requests, server ? 1 : 0);
    QCOMPARE(
        pushLines().count("[Push] Permission now granted, calling registerForRemoteNotifications"),
        server ? 1 : 0);
    const QList<QVariantMap> checks = f->events("linux_push_auth_status");
    QCOMPARE(checks.size(), 2);
    QCOMPARE(checks.last(),
             (QVariantMap{
                 {"status", status}, {"is_authorized", server}, {"pending_registration", false}}));
}

// The token comes from the credential store and not from a delivery in this run. The count is read
// straight after the await, so the check must finish the registration before it completes.
void TestPushNotificationService::checkRetriesPendingRegistration()
{
    f->keychain.save("apnsDeviceToken", "cafe");
    f->prefs.setBool(PushNotificationService::pendingRegistrationKey, true);
    awaitTask(f->push->checkAuthorizationStatusAsync());
    QCOMPARE(f->registerCount(), 1);
    QCOMPARE(f->routes->registrations.last().value("token").toString(), QStringLiteral("cafe"));
    QVERIFY(!f->push->pendingRegistration());
}

// A pending flag without a stored token leaves nothing to send, so the check drops the flag and
// makes no request.
void TestPushNotificationService::checkClearsPendingWithoutStoredToken()
{
    f->prefs.setBool(PushNotificationService::pendingRegistrationKey, true);
    awaitTask(f->push->checkAuthorizationStatusAsync());
    QCOMPARE(f->registerCount(), 0);
    QVERIFY(!f->push->pendingRegistration());
}

void TestPushNotificationService::requestPermission_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("granted") << true;
    QTest::newRow("denied") << false;
}

void TestPushNotificationService::requestPermission()
{
    QFETCH(bool, server);
    f->notifications.available = server;
    awaitTask(f->push->requestPermissionAsync());
    awaitTask(f->push->requestPermissionAsync());

    QCOMPARE(f->push->isAuthorized(), server);
    QCOMPARE(f->push->authorizationStatusText(), server ? "authorized" : "denied");
    // Every granted answer asks again.
    QCOMPARE(f->transport.requests, server ? 2 : 0);
    QCOMPARE(f->push->requestedRemoteRegistration(), server);
    QCOMPARE(f->events("linux_push_permission_result").last(),
             (QVariantMap{{"granted", server}, {"status", server ? "authorized" : "denied"}}));
    QVERIFY(pushLines().contains(server ? "[Push] Permission granted, calling "
                                          "registerForRemoteNotifications"
                                        : "[Push] Permission denied by user"));
}

// Uses a second service on the fixture's objects, because the fixture's own transport never
// reports a failure by itself here. Permission is requested twice, yet the error may be recorded
// and logged only once.
void TestPushNotificationService::desktopWithoutPushProviderReportsOnce()
{
    NoRemotePushTransport none;
    PushNotificationService push(f->config, f->clock, f->prefs, f->keychain, f->tokens, f->network,
                                 f->notifications, none, f->capture);
    awaitTask(push.requestPermissionAsync());
    awaitTask(push.requestPermissionAsync());
    QTRY_COMPARE(f->events("linux_apns_registration_error").size(), 1);
    // The error arrives through the event loop. This pause gives a second one time to appear,
    // which the wait above would miss as it stops at the first.
    QTest::qWait(20);
    QCOMPARE(f->events("linux_apns_registration_error"),
             (QList<QVariantMap>{{{"domain", "quorvane.push"},
                                  {"code", 1},
                                  {"description", "no remote push service on this desktop"}}}));
    QCOMPARE(pushLines().count(
                 "[Push] APNs registration FAILED: no remote push service on this desktop"),
             1);
    QVERIFY(push.deviceTokenText().isEmpty());
}

void TestPushNotificationService::openNotificationSettingsOnlyCounts()
{
    f->push->openNotificationSettings();
    QCOMPARE(f->events("linux_push_settings_opened"), (QList<QVariantMap>{QVariantMap()}));
}

// The expected line is the only one the call may write. Without a session the reason is logged and
// nothing is sent; without a stored token there is neither a request nor a line.
void TestPushNotificationService::unregistration_data()
{
    QTest::addColumn<QString>("storedToken");
    QTest::addColumn<QString>("idToken");
    QTest::addColumn<ReplyList>("replies");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("line");

    QTest::newRow("204") << "abc123"
                         << "id" << ReplyList{ScriptedReply::empty(204)} << 1
                         << "[Push] Token unregistered from backend";
    QTest::newRow("200") << "abc123"
                         << "id" << ReplyList{ScriptedReply::empty(200)} << 1
                         << "[Push] Token unregistered from backend";
    QTest::newRow("404") << "abc123"
                         << "id" << ReplyList{ScriptedReply::empty(404)} << 1
                         << "[Push] Token was not registered to this account";
    QTest::newRow("500") << "abc123"
                         << "id" << ReplyList{ScriptedReply::empty(500)} << 1
                         << "[Push] Token unregister HTTP 500";
    QTest::newRow("transport failure") << "abc123"
                                       << "id" << ReplyList{cutShort()} << 1
                                       << "[Push] Token unregister error: RemoteHostClosedError";
    QTest::newRow("302 without Location")
        << "abc123"
        << "id" << ReplyList{ScriptedReply::raw("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n")}
        << 1 << "[Push] Token unregister HTTP 302";
    // The status line is the service's answer; the delete's body is not needed.
    QTest::newRow("200 whose body does not decompress")
        << "abc123"
        << "id"
        << ReplyList{ScriptedReply::text(200, QByteArray("\x1f\x8b\x08\x00 not gzip") +
                                                  QByteArray(2000, 'x'))
                         .withHeader("Content-Encoding", "gzip")}
        << 1 << "[Push] Token unregistered from backend";
    QTest::newRow("no session") << "abc123"
                                << "" << ReplyList{} << 0
                                << "[Push] No valid session; cannot unregister token";
    QTest::newRow("no token") << ""
                              << "id" << ReplyList{} << 0 << "";
}

void TestPushNotificationService::unregistration()
{
    QFETCH(QString, storedToken);
    QFETCH(QString, idToken);
    QFETCH(ReplyList, replies);
    QFETCH(int, requests);
    QFETCH(QString, line);

    if (!storedToken.isEmpty())
        f->keychain.save("apnsDeviceToken", storedToken);
    f->tokens.token = idToken;
    f->routes->unregisterReplies = replies;
    f->prefs.setBool(PushNotificationService::pendingRegistrationKey, true);
    // Registered first, so that the reset is seen.
    f->routes->registerReplies = {ScriptedReply::empty(201)};
    // The registration that prepares the test needs a token even in the row without a session, so
    // the row's own value is put back only afterwards.
    f->tokens.token = QStringLiteral("id");
    awaitTask(f->push->registerTokenWithBackend(QStringLiteral("abc123")));
    QVERIFY(f->push->isBackendRegistered());
    f->tokens.token = idToken;
    // Set again because the successful registration has just cleared it; otherwise the reset by
    // the unregistration could not be seen.
    f->prefs.setBool(PushNotificationService::pendingRegistrationKey, true);
    MessageCapture::clear();

    awaitTask(f->push->unregisterToken(std::make_shared<CancellationToken>()));

    QCOMPARE(f->routes->unregistrations.size(), requests);
    if (requests > 0) {
        QCOMPARE(f->routes->unregistrations.last(), storedToken);
        const RecordedRequest request = f->fake.lastRequest();
        QCOMPARE(request.method, QByteArray("DELETE"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer id"));
    }
    const QStringList lines = pushLines();
    if (line.isEmpty())
        QVERIFY(lines.isEmpty());
    else
        QCOMPARE(lines, QStringList{line});
    // These two hold for every row: the local state is reset whether the service agreed, refused,
    // broke off or was never asked.
    QVERIFY(!f->push->isBackendRegistered());
    QVERIFY(!f->push->pendingRegistration());
    // The token stays for the next sign-in.
    if (!storedToken.isEmpty())
        QCOMPARE(f->keychain.load("apnsDeviceToken"), std::optional<QString>(storedToken));
}

void TestPushNotificationService::unregistrationEscapesTheToken()
{
    // Every character other than a letter or digit reaches the service escaped, the unreserved
    // "-", "_", "." and "~" included.
    f->keychain.save("apnsDeviceToken", "a b/c?+-_.~\u00e9");
    f->routes->unregisterReplies = {ScriptedReply::empty(204)};
    awaitTask(f->push->unregisterToken(std::make_shared<CancellationToken>()));
    // The raw path is compared because decoding would hide a missing escape. An unescaped slash
    // would split the token into two path segments, and the accented letter becomes %C3%A9, its
    // two UTF-8 bytes.
    QCOMPARE(f->routes->unregisterRawPaths,
             QStringList{"/api/devices/tokens/value/a%20b%2Fc%3F%2B%2D%5F%2E%7E%C3%A9"});
    QCOMPARE(f->routes->unregistrations, QStringList{"a b/c?+-_.~\u00e9"});
    QCOMPARE(pushLines(), QStringList{"[Push] Token unregistered from backend"});
}

void TestPushNotificationService::unregistrationCancelled()
{
    f->keychain.save("apnsDeviceToken", "abc123");
    // The request stays open without a reply, so only the cancellation can end the task. It then
    // finishes normally, with the error logged and the pending flag cleared.
    f->routes->unregisterReplies = {ScriptedReply::noAnswer()};
    f->prefs.setBool(PushNotificationService::pendingRegistrationKey, true);
    auto cancel = std::make_shared<CancellationToken>();
    QCoro::Task<> task = f->push->unregisterToken(cancel);
    QTRY_COMPARE(f->routes->unregistrations.size(), 1);
    QVERIFY(!task.isReady());

    cancel->cancel();
    awaitTask(std::move(task));
    QCOMPARE(pushLines().last(), QStringLiteral("[Push] Token unregister error: "
                                                "OperationCanceledError"));
    QVERIFY(!f->push->pendingRegistration());
}

void TestPushNotificationService::signOutWaitsAtMostForTheUnregisterTimeOut()
{
    // The real session: its sign-out gives the unregistration 6 s; the request's own 5 s
    // time-out ends it first, and the local state is reset either way.
    SessionHarness h;
    QVERIFY(h.listen());
    auto routes = installPushRoutes(h.fake);
    routes->unregisterReplies = {ScriptedReply::noAnswer()};
    AuthService& auth = h.createAuth();
    AuthServiceTokenSource tokens(auth);
    BuildConfig config = h.config();
    PushNotificationService push(config, h.clock, h.preferences, h.keychain, tokens, h.network,
                                 f->notifications, f->transport, h.capture);
    SessionCollaborators collaborators;
    collaborators.push = &push;
    // The push service takes its tokens from the session, and the session calls the push service
    // on sign-out. Neither can receive the other at construction, so this link is made afterwards.
    auth.setCollaborators(collaborators);
    h.signInNative(h.defaultUser, 3600);
    h.keychain.save("apnsDeviceToken", "abc123");
    h.preferences.setBool(PushNotificationService::pendingRegistrationKey, true);

    QCoro::Task<> logOut = auth.signOutAndUnregisterDevice();
    QTRY_COMPARE(routes->unregistrations.size(), 1);
    // One millisecond short of the 5 s: the sign-out is still waiting and the user still signed
    // in. The next millisecond ends the request with TimeoutError, a full second before the
    // session's own limit.
    h.clock.advance(4999ms);
    QTest::qWait(20);
    QVERIFY(!logOut.isReady());
    QVERIFY(auth.isAuthenticated());

    h.clock.advance(1ms);
    QTRY_VERIFY(logOut.isReady());
    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(pushLines().last(), QStringLiteral("[Push] Token unregister error: TimeoutError"));
    QVERIFY(!push.pendingRegistration());
    QVERIFY(!push.isBackendRegistered());
    awaitTask(std::move(logOut));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPushNotificationService)
#include "test_pushnotificationservice.moc"
