// A pushed job from end to end: the stand-in service announces a new demo job over the
// notification socket, the socket client hands it on, the presenter downloads the company logo
// from the logo route and posts the notification to a notification server on the private
// session bus; clicking it there opens the popover and marks the service's notification read.

#include "api/ImageLoader.h"
#include "app/AppDelegate.h"
#include "app/Popover.h"
#include "app/ShellFakes.h"
#include "app/Theme.h"
#include "fakeservice/DemoData.h"
#include "fakeservice/LogoRoutes.h"
#include "fakeservice/NotificationSocketRoutes.h"
#include "fakeservice/RestRoutes.h"
#include "notifications/NotificationPresenter.h"
#include "platform/AppEvents.h"
#include "platform/DebugLog.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/UrlOpener.h"
#include "realtime/WebSocketService.h"
#include "session/SessionHarness.h"
#include "support/NotificationServer.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

using namespace std::chrono_literals;
using namespace quorvane;
using namespace quorvane::test;

class TestJobNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerThemeTypes(); }
    void pushedJobIsShownAndClickOpensThePopover_data();
    void pushedJobIsShownAndClickOpensThePopover();
};

void TestJobNotifications::pushedJobIsShownAndClickOpensThePopover_data()
{
    // Ids to put in the announcement in place of the demo job's (0: the demo's own).
    QTest::addColumn<qint64>("notificationId");
    QTest::addColumn<qint64>("jobId");
    QTest::newRow("demo ids") << qint64(0) << qint64(0);
    QTest::newRow("ids past 2^53")
        << qint64(9'007'199'254'740'993) << std::numeric_limits<qint64>::max();
}

void TestJobNotifications::pushedJobIsShownAndClickOpensThePopover()
{
    QFETCH(qint64, notificationId);
    QFETCH(qint64, jobId);
    // The stand-in service: sign-in, the demo REST data with its logo route, the socket.
    SessionHarness h;
    QVERIFY(h.listen());
    // The demo routes take only tokens that have not run out by the wall clock.
    h.clock.setNow(QDateTime::currentDateTimeUtc());
    std::shared_ptr<RestRoutes> rest = installDemoRestRoutes(h.fake, h.routes);
    NotificationSocketRoutes socket(h.fake);
    AuthService& auth = h.createAuth();
    h.signInNative(h.defaultUser, 3600);

    // A bus of its own, so that no other test's notification server answers.
    PrivateBus bus;
    QVERIFY(bus.start());
    NotificationServer server(bus.address());
    QVERIFY(server.start());

    BuildConfig config = h.config();
    config.webAppOrigin = QStringLiteral("https://app.quorvane.test");
    config.appId = QStringLiteral("app.quorvane.JobNotificationsTest.p%1")
                       .arg(QCoreApplication::applicationPid());
    AppEvents events;
    QTemporaryDir dir;
    DebugLog wsLog(QStringLiteral("quorvane_ws.log"), dir.path());
    DebugLog debugLog(QStringLiteral("quorvane_debug.log"), dir.path());
    WebSocketService ws(config, h.clock, auth, h.keychain, events, wsLog);

    // Connections are named per row: a name already taken hands back the earlier row's
    // connection, to a bus that is gone.
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    FreedesktopNotifications notifications(bus.connect(QStringLiteral("app ") + row),
                                           QStringLiteral("Quorvane"), config.appId);
    ImageLoader loader(h.network);
    FakeAnalytics analytics(h.clock);
    RecordingUrlOpener opener;
    APINotificationReadMarker marker(config, h.network, auth);
    NotificationPresenter presenter(
        config, h.clock, events,
        {&notifications, &loader, &debugLog, &analytics, &opener, &marker, nullptr},
        QStringLiteral("/usr/share/quorvane/sounds/job-chime.oga"), dir.filePath("runtime"));

    // The shell, with its popover closed.
    Preferences shellPrefs(dir.filePath(QStringLiteral("shell.ini")));
    shellPrefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    FakeShell shell(h.clock);
    shell.session.setLoading(false);
    AppDelegate delegate(config, h.clock, shellPrefs, events, [&] {
        ShellServices services = shell.services();
        services.popoverRequests = &presenter;
        return services;
    });
    delegate.setBusConnection(bus.connect(QStringLiteral("shell ") + row));
    delegate.setStatusItemFactory([]() -> std::unique_ptr<StatusItem> {
        return std::make_unique<FakeStatusItem>(true, QRect(1000, 0, 24, 24));
    });
    QCOMPARE(delegate.applicationDidFinishLaunching(), AppDelegate::Launch::running);
    QVERIFY(!delegate.popover()->isShown());

    ws.connect();
    QTRY_VERIFY(ws.isConnected());

    // A new job appears and is announced, as the stand-in program does every minute or so.
    QRandomGenerator random(7);
    const QJsonObject job =
        addFreshDemoJob(*rest, h.clock.now(), h.fake.origin().toString(), random);
    QJsonObject data = demoJobAnnouncement(job, h.clock.now());
    if (notificationId != 0) {
        data.insert("notification_id", notificationId);
        data.insert("job_id", jobId);
    }
    QVERIFY(data.value("logo_url").toString().contains("/logos/"));
    socket.sendNotification(data);

    QTRY_COMPARE(server.calls.size(), 1);
    const NotificationServer::Call call = server.calls.constFirst();
    const QString companyName = data.value("company_name").toString();
    QCOMPARE(call.summary, companyName);
    QVERIFY(call.body.startsWith(data.value("title").toString() + "\n"));
    QCOMPARE(call.actions.value(0), QStringLiteral("default"));
    QCOMPARE(call.hints.value("desktop-entry").toString(), config.appId);
    QCOMPARE(call.hints.value("sound-file").toString(),
             QStringLiteral("/usr/share/quorvane/sounds/job-chime.oga"));
    // The logo from the logo route, on the white disc.
    // What crosses the bus is as large as servers draw it: 128 x 128 RGBA, 64 KiB.
    const NotificationImageData image = NotificationServer::imageHintOf(call);
    QCOMPARE(QSize(image.width, image.height), QSize(128, 128));
    QCOMPARE(image.rowStride, 128 * 4);
    QCOMPARE(image.data.size(), 128 * 128 * 4);
    const QImage disc = NotificationServer::imageOf(call);
    QCOMPARE(disc.size(), QSize(128, 128));
    const QString logoPath = QUrl(data.value("logo_url").toString()).path();
    QCOMPARE(h.fake.count(logoPath), 1);
    const QString slug = logoPath.section('/', -1).section('.', 0, 0);
    const QColor logoColour = LogoRoutes::colourOf(slug);
    const QColor left = disc.pixelColor(9, 64);
    QVERIFY2(std::abs(left.red() - logoColour.red()) < 12 &&
                 std::abs(left.green() - logoColour.green()) < 12 &&
                 std::abs(left.blue() - logoColour.blue()) < 12,
             qPrintable(left.name() + " is not " + logoColour.name()));

    // The user clicks it in the notification server.
    QStringList answeredPaths;
    QObject::connect(&h.network, &QNetworkAccessManager::finished, &h.network,
                     [&answeredPaths](QNetworkReply* reply) {
                         answeredPaths.append(reply->url().path());
                     });
    QSignalSpy tapped(&events, &AppEvents::notificationTapped);
    server.invokeAction(call.id);
    QTRY_VERIFY(delegate.popover()->isShown());
    QCOMPARE(tapped.count(), 1);
    QCOMPARE(analytics.events, QStringList{"Job Opened"});
    QCOMPARE(analytics.lastProperties.value("job_id").toLongLong(),
             data.value("job_id").toInteger());
    const qint64 readId = data.value("notification_id").toInteger();
    QTRY_COMPARE(rest->readNotificationIds, QList<qint64>{readId});
    QVERIFY(h.fake.lastRequest(RestRoutes::notificationReadPath(readId))
                .header("Authorization")
                .startsWith("Bearer "));
    // The presenter's read call ends with its answer rather than being cut off by the teardown.
    QTRY_VERIFY(answeredPaths.contains(RestRoutes::notificationReadPath(readId)));
    QCoreApplication::processEvents();

    ws.disconnect();
}

QTEST_MAIN(TestJobNotifications)
#include "test_job_notifications.moc"
