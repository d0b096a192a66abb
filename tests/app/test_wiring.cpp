// The shell on the real services (AppWiring) against the loopback stand-in service and the test
// session's Secret Service: what start-up, activation and a browser callback reach below the
// shell's interfaces.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "app/Popover.h"
#include "app/RootViewModel.h"
#include "app/ShellFakes.h"
#include "app/Theme.h"
#include "fakeservice/AuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/Jwt.h"
#include "fakeservice/NotificationSocketRoutes.h"
#include "fakeservice/RestRoutes.h"
#include "feed/FeedScreenController.h"
#include "feed/NotificationViewModel.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "session/AuthService.h"
#include "session/AwaitTask.h"
#include "session/KeychainHelper.h"
#include "session/QtKeychainBackend.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <exception>
#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

const QStringList storedAccounts = {QStringLiteral("idToken"), QStringLiteral("userEmail"),
                                    QStringLiteral("ws_device_id")};

// One start-up on the real services. Each run has its own app id, credential-store service,
// preferences and state folder.
struct WiredLaunch {
    WiredLaunch()
        : prefs(dir.filePath(QStringLiteral("prefs.ini"))),
          previousStateHome(qgetenv("XDG_STATE_HOME"))
    {
        qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toUtf8());
        fake.listen();
        auth = installAuthRoutes(fake);
        socket = installNotificationSocketRoutes(fake);
        const QString unique = QUuid::createUuid().toString(QUuid::Id128);
        config.apiOrigin = fake.origin().toString();
        config.webAppOrigin = fake.origin().toString();
        config.hostedAuthOrigin = fake.origin().toString();
        config.keychainService = QStringLiteral("test.quorvane.wiring.") + unique;
        config.appId = QStringLiteral("app.quorvane.WiringTest.u") + unique;
        config.platform = QStringLiteral("linux");
        prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    }

    ~WiredLaunch()
    {
        delegate.reset();
        wiring.reset();
        // Leave nothing behind in the session's credential store.
        QtKeychainBackend store(config.keychainService);
        KeychainHelper keychain(store, prefs);
        for (const QString& account : storedAccounts)
            keychain.deleteItem(account);
        try {
            awaitTask(keychain.flush(), 5000);
        } catch (...) {
        }
        qputenv("XDG_STATE_HOME", previousStateHome);
    }

    QString storeSession(qint64 validForSeconds)
    {
        const QString token =
            mintJwt({{QStringLiteral("sub"), QStringLiteral("user-1")},
                     {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                     {QStringLiteral("exp"), clock.now().toSecsSinceEpoch() + validForSeconds}});
        QtKeychainBackend store(config.keychainService);
        KeychainHelper keychain(store, prefs);
        keychain.save(QStringLiteral("idToken"), token);
        keychain.save(QStringLiteral("userEmail"), QStringLiteral("ada@example.com"));
        awaitTask(keychain.flush(), 5000);
        return token;
    }

    void run()
    {
        wiring = std::make_unique<AppWiring>(config, clock, prefs, events);
        delegate = std::make_unique<AppDelegate>(config, clock, prefs, events,
                                                 [this] { return wiring->services(); });
        delegate->setTerminate([] {});
        delegate->setStatusItemFactory([]() -> std::unique_ptr<StatusItem> {
            return std::make_unique<FakeStatusItem>(true, QRect(1800, 0, 24, 24));
        });
        QCOMPARE(delegate->applicationDidFinishLaunching(), AppDelegate::Launch::running);
    }

    ShellSession& session() const { return *delegate->services().session; }

    QTemporaryDir dir;
    ManualClock clock;
    AppEvents events;
    Preferences prefs;
    QByteArray previousStateHome;
    FakeService fake;
    std::shared_ptr<AuthRoutes> auth;
    NotificationSocketRoutes* socket = nullptr;
    BuildConfig config;
    std::unique_ptr<AppWiring> wiring;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

class WiringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run the tests through scripts/test-env)");
        registerThemeTypes();
    }
    void init() { m_terminate = std::get_terminate(); }
    void cleanup() { std::set_terminate(m_terminate); }

    void restoredSessionRunsOnTheRealServices();
    void signedOutLaunchStaysOffTheSocket();
    void autoApplyTabPollsOnlyWhileThePopoverIsOpen();
    void feedScreenEnableReachesThePushService();
    void quittingFlushesPreferencesAndKeyring();
    void settingsFileIsNamedAfterTheAppId();

private:
    std::terminate_handler m_terminate = nullptr;
};

void WiringTest::restoredSessionRunsOnTheRealServices()
{
    WiredLaunch launch;
    const QString token = launch.storeSession(3600);
    LogCapture log(&launch.clock);
    launch.run();

    // Start-up asks the service for the sign-in back end and installs the crash handler.
    QTRY_COMPARE_WITH_TIMEOUT(launch.fake.requests(QStringLiteral("/api/auth/config")).size(), 1,
                              5000);
    QVERIFY(std::get_terminate() != m_terminate);

    // The session comes back from the credential store.
    QTRY_VERIFY_WITH_TIMEOUT(!launch.session().isLoading(), 5000);
    QVERIFY(launch.session().isAuthenticated());
    QCOMPARE(launch.session().userEmail(), QStringLiteral("ada@example.com"));

    // One second in, the socket opens with the stored token; its log goes to the state folder.
    launch.clock.advance(1000ms);
    QVERIFY(log.contains(QStringLiteral("[APP] Starting WebSocket")));
    QTRY_VERIFY_WITH_TIMEOUT(launch.socket->handshakeCount() >= 1, 5000);
    const RecordedRequest handshake = launch.fake.lastRequest(NotificationSocketRoutes::path);
    QCOMPARE(handshake.queryItem(QStringLiteral("token")), token);
    QFile wsLog(launch.dir.filePath(QStringLiteral("state/quorvane/quorvane_ws.log")));
    QTRY_VERIFY_WITH_TIMEOUT(wsLog.exists() && wsLog.size() > 0, 5000);
    QVERIFY(wsLog.open(QIODevice::ReadOnly));
    // The socket's address is never logged with its token.
    QVERIFY(!wsLog.readAll().contains(token.toUtf8()));
    // The restore and the one-second start both ask; one socket is opened.
    QTest::qWait(100);
    QCOMPARE(launch.socket->handshakeCount(), 1);

    // Becoming active sends one profile request with the session's token.
    launch.fake.route("GET", QStringLiteral("/api/users/me"), [](const RecordedRequest&) {
        return ScriptedReply::json(503,
                                   QJsonObject{{QStringLiteral("detail"), QStringLiteral("down")}});
    });
    launch.delegate->applicationDidBecomeActive();
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.withPrefix(QStringLiteral("[Auth] Session validation error: ")).isEmpty(), 5000);
    const QList<RecordedRequest> profile = launch.fake.requests(QStringLiteral("/api/users/me"));
    QCOMPARE(profile.size(), 1);
    QCOMPARE(profile.constFirst().header("Authorization"), "Bearer " + token.toUtf8());
    QVERIFY(launch.session().isAuthenticated());

    // A callback that no browser sign-in of this run asked for reaches browser sign-in, which
    // turns it away: nothing is exchanged and the session stays as it was.
    StdoutCapture out;
    const int requestsBefore = launch.fake.requests().size();
    launch.delegate->openUrls({QUrl(QStringLiteral("trelvinoscap://callback?code=stale"))});
    QTRY_VERIFY_WITH_TIMEOUT(
        out.contains(
            QStringLiteral("[Auth] Ignoring a sign-in callback: no browser sign-in is pending")),
        5000);
    QCOMPARE(launch.fake.requests().size(), requestsBefore);
    QVERIFY(launch.session().isAuthenticated());
    QVERIFY(launch.session().error().isEmpty());

    // The feed screen's model, as `feedModels` makes it, asks for the feed with the session's
    // token and dies with its screen.
    QObject* feedModels = launch.delegate->services().feedModels;
    QVERIFY(feedModels);
    auto screen = std::make_unique<QObject>();
    QObject* made = nullptr;
    QVERIFY(QMetaObject::invokeMethod(feedModels, "create", Q_RETURN_ARG(QObject*, made),
                                      Q_ARG(QObject*, screen.get())));
    auto* feed = qobject_cast<NotificationViewModel*>(made);
    QVERIFY(feed);
    QCOMPARE(feed->parent(), screen.get());
    feed->loadJobs();
    QTRY_COMPARE_WITH_TIMEOUT(launch.fake.requests(QStringLiteral("/api/jobs/feed")).size(), 1,
                              5000);
    QCOMPARE(launch.fake.lastRequest(QStringLiteral("/api/jobs/feed")).header("Authorization"),
             "Bearer " + token.toUtf8());
    screen.reset();
}

void WiringTest::signedOutLaunchStaysOffTheSocket()
{
    WiredLaunch launch;
    LogCapture log(&launch.clock);
    launch.run();
    QTRY_VERIFY_WITH_TIMEOUT(!launch.session().isLoading(), 5000);
    QVERIFY(!launch.session().isAuthenticated());
    QCOMPARE(launch.delegate->rootView()->screenName(), QStringLiteral("signIn"));

    launch.clock.advance(2s);
    QVERIFY(!log.contains(QStringLiteral("[APP] Starting WebSocket")));
    // Activation while signed out sends nothing.
    launch.delegate->applicationDidBecomeActive();
    QTest::qWait(100);
    QCOMPARE(launch.socket->handshakeCount(), 0);
    QVERIFY(launch.fake.requests(QStringLiteral("/api/users/me")).isEmpty());
}

void WiringTest::autoApplyTabPollsOnlyWhileThePopoverIsOpen()
{
    WiredLaunch launch;
    const auto rest = installRestRoutes(launch.fake);
    rest->now = [&launch] { return launch.clock.now(); };
    launch.storeSession(3600);
    launch.run();
    QTRY_VERIFY_WITH_TIMEOUT(!launch.session().isLoading(), 5000);
    QVERIFY(launch.session().isAuthenticated());
    const auto polls = [&launch] { return launch.fake.count(RestRoutes::applicationsPath); };

    // The signed-in screen, auto-apply tab first, made behind the closed popover: nothing.
    launch.clock.advance(90s);
    QTest::qWait(200);
    QCOMPARE(polls(), 0);

    // Opened: the tab loads, then every 30 s.
    launch.delegate->showPopover();
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 1, 5000);
    QTest::qWait(200);
    const int opened = polls();
    launch.clock.advance(30s);
    QTRY_VERIFY_WITH_TIMEOUT(polls() > opened, 5000);

    // Closed on that tab: nothing for 150 s.
    launch.delegate->popover()->close();
    QTRY_VERIFY(!launch.delegate->popover()->isShown());
    QTest::qWait(200);
    const int closed = polls();
    launch.clock.advance(150s);
    QTest::qWait(300);
    QCOMPARE(polls(), closed);

    // Opened again: the polling comes back.
    launch.delegate->showPopover();
    QTRY_VERIFY_WITH_TIMEOUT(polls() > closed, 5000);
    QTest::qWait(200);
    const int reopened = polls();
    launch.clock.advance(30s);
    QTRY_VERIFY_WITH_TIMEOUT(polls() > reopened, 5000);
}

// The banner's "Enable" on the feed screen's controller, as `feedScreens` makes it, reaches the
// app's push service: once the permission has been asked for, it opens the settings.
void WiringTest::feedScreenEnableReachesThePushService()
{
    WiredLaunch launch;
    LogCapture log(&launch.clock);
    launch.run();
    QObject* push = launch.delegate->services().pushService;
    QVERIFY(push);
    // Start-up asks for the permission itself, shortly after launch; the bus answers.
    launch.clock.advance(AppDelegate::pushRegistrationDelay);
    QTRY_VERIFY_WITH_TIMEOUT(
        push->property("authorizationStatus").toString() != QStringLiteral("notDetermined"), 5000);
    const QString settingsLine =
        QStringLiteral("[Push] This desktop has no standard notification settings to open");
    const qsizetype before = log.withPrefix(settingsLine).size();

    QObject* feedScreens = launch.delegate->services().feedScreens;
    QVERIFY(feedScreens);
    auto screen = std::make_unique<QObject>();
    QObject* made = nullptr;
    QVERIFY(QMetaObject::invokeMethod(feedScreens, "create", Q_RETURN_ARG(QObject*, made),
                                      Q_ARG(QObject*, screen.get())));
    auto* controller = qobject_cast<FeedScreenController*>(made);
    QVERIFY(controller);
    controller->enablePush();
    QCOMPARE(log.withPrefix(settingsLine).size(), before + 1);
}

void WiringTest::quittingFlushesPreferencesAndKeyring()
{
    WiredLaunch launch;
    launch.run();
    QTRY_VERIFY_WITH_TIMEOUT(!launch.session().isLoading(), 5000);
    QVERIFY(!launch.session().isAuthenticated());

    // A sign-in and a preference change right before the app's loop ends: the keyring writes
    // are only queued (nothing has run the event loop since) and the settings only in memory.
    const QString token =
        mintJwt({{QStringLiteral("sub"), QStringLiteral("user-1")},
                 {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                 {QStringLiteral("exp"), launch.clock.now().toSecsSinceEpoch() + 3600}});
    AuthService::shared()->completeSignIn(token, token, QStringLiteral("refresh-1"),
                                          QStringLiteral("ada@example.com"));
    launch.prefs.setString(QStringLiteral("quorvane.test.lastWrite"), QStringLiteral("kept"));

    // What is checked is that the queued writes are taken, not how fast: a loaded machine
    // (sanitizers, a parallel suite) can need more than the quit's own limit for the keyring.
    launch.wiring->finishWrites(10s);
    // Then the services go, as at the end of main: what had not reached the store is lost.
    launch.delegate.reset();
    launch.wiring.reset();

    // The settings file on disk has the value (read as bytes: another QSettings in this process
    // would be served from the same in-memory copy).
    QFile file(launch.prefs.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("quorvane.test.lastWrite=kept"));
    // The keyring has the tokens, read by a store of its own.
    QtKeychainBackend store(launch.config.keychainService);
    QCOMPARE(awaitTask(store.read(QStringLiteral("idToken")), 5000).value, token);
    QCOMPARE(awaitTask(store.read(QStringLiteral("userEmail")), 5000).value,
             QStringLiteral("ada@example.com"));
    QCOMPARE(awaitTask(store.read(QStringLiteral("refreshToken")), 5000).value,
             QStringLiteral("refresh-1"));
    for (const char* account : {"accessToken", "refreshToken"})
        awaitTask(store.erase(QString::fromLatin1(account)), 5000);
}

void WiringTest::settingsFileIsNamedAfterTheAppId()
{
    // A copy built with another app id keeps its own settings.
    const Preferences user;
    QCOMPARE(QFileInfo(user.filePath()).fileName(),
             BuildConfig::fromBuild().appId + QStringLiteral(".conf"));
}

QTEST_MAIN(WiringTest)
#include "test_wiring.moc"
