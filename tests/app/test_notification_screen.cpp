// A job notification as a real notification server draws it: Xvfb with Debian's dunst as the
// server on the private session bus, the presenter posting a pushed job with the logo from the
// stand-in service, a screenshot of the corner it appears in (<build>/screens/
// job_notification.png), and a real mouse click on it.

#include "api/ImageLoader.h"
#include "app/ProbeProcess.h"
#include "app/ScreenRenderer.h"
#include "app/ShellFakes.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/LogoRoutes.h"
#include "notifications/NotificationPresenter.h"
#include "platform/AppEvents.h"
#include "platform/DebugLog.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/UrlOpener.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Xvfb is started with this size, and the screenshot must come back with exactly the same size.
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
// This and the width below repeat the values written out in dunstConfig, which is plain text and
// doesn't follow the constants. Change both together, or the crop and the click position will miss
// the notification.
constexpr int offset = 16;
constexpr int width = 380;

// Our palette and fonts; a left click runs the notification's default action.
const char* dunstConfig = R"([global]
    monitor = 0
    follow = none
    width = 380
    height = 160
    origin = top-right
    offset = 16x16
    notification_limit = 0
    padding = 12
    horizontal_padding = 14
    text_icon_padding = 14
    frame_width = 1
    frame_color = "#DDD8E0"
    separator_color = frame
    font = Inter 11
    line_height = 2
    markup = full
    show_indicators = no
    format = "<b>%s</b>\n%b"
    alignment = left
    vertical_alignment = center
    show_age_threshold = -1
    word_wrap = yes
    icon_position = left
    min_icon_size = 0
    max_icon_size = 56
    corner_radius = 10
    mouse_left_click = do_action, close_current
    mouse_right_click = close_current
[urgency_low]
    background = "#FFFFFF"
    foreground = "#1B1523"
    timeout = 0
[urgency_normal]
    background = "#FFFFFF"
    foreground = "#1B1523"
    timeout = 0
[urgency_critical]
    background = "#FFFFFF"
    foreground = "#1B1523"
    timeout = 0
)";

} // namespace

// initTestCase brings up the bus, then Xvfb, then dunst, each needing the one before. The test
// then posts through m_client and drives the tools through run(), so both ends meet on the same
// private bus and virtual display.
class TestNotificationScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void jobNotificationOnARealServer();

private:
    QProcessEnvironment displayEnvironment() const;
    int run(const QString& program, const QStringList& arguments);

    QString m_xvfb;
    QString m_dunst;
    QString m_import;
    QString m_xdotool;
    // Stays -1 until Xvfb has reported its number; displayEnvironment() is of use only after that.
    int m_display = -1;
    std::unique_ptr<ProbeProcess> m_server;
    std::unique_ptr<ProbeProcess> m_daemon;
    QTemporaryDir m_dir;
    PrivateBus m_bus;
    // QDBusConnection has no default constructor, so this starts as an unconnected placeholder
    // that initTestCase replaces.
    QDBusConnection m_client{QString()};
};

void TestNotificationScreen::initTestCase()
{
    m_xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    m_dunst = QStandardPaths::findExecutable(QStringLiteral("dunst"));
    m_import = QStandardPaths::findExecutable(QStringLiteral("import"));
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // A skip here in initTestCase skips the test function as well, so a machine without the tools
    // doesn't report a failure.
    if (m_xvfb.isEmpty() || m_dunst.isEmpty() || m_import.isEmpty() || m_xdotool.isEmpty())
        QSKIP("Xvfb, dunst, ImageMagick's import or xdotool is missing (scripts/setup installs "
              "them)");
    // dunst gets a bus of its own: other tests run their notification servers meanwhile.
    QVERIFY(m_bus.start());
    m_client = m_bus.connect(QStringLiteral("client"));

    m_server = std::make_unique<ProbeProcess>();
    // With -displayfd 1 Xvfb picks a free display number itself and writes it to standard output,
    // so parallel runs don't collide. -noreset keeps the server from resetting when its last
    // client disconnects.
    m_server->start(m_xvfb, {QStringLiteral("-noreset"), QStringLiteral("-displayfd"),
                             QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(m_server->process().waitForStarted(10000));
    bool ok = false;
    // Only text that parses as a number sets ok: "99" gives display 99, later used as ":99".
    m_display = m_server->waitForLine(QString(), 20000).trimmed().toInt(&ok);
    QVERIFY2(ok, "Xvfb did not report its display");

    const QString config = m_dir.filePath(QStringLiteral("dunstrc"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(dunstConfig);
    // Closing flushes the text to disk, which has to happen before dunst starts and reads it.
    file.close();
    m_daemon = std::make_unique<ProbeProcess>();
    m_daemon->start(m_dunst, {QStringLiteral("-config"), config}, displayEnvironment());
    QVERIFY(m_daemon->process().waitForStarted(10000));
    // A started process hasn't necessarily claimed its bus name yet. Waiting for the name ensures
    // a server is there to take the notification the test posts.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_client.interface()->isServiceRegistered(FreedesktopNotifications::serviceName), 15000);
}

void TestNotificationScreen::cleanupTestCase()
{
    // dunst is a client of the X server, so it goes first; the other way round it would lose its
    // display while running. After a skip both pointers are still null and reset() does nothing.
    m_daemon.reset();
    m_server.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

QProcessEnvironment TestNotificationScreen::displayEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // insert() replaces inherited values, so child processes reach the virtual display and the
    // private bus instead of the desktop the tests are run from.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_display));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    return environment;
}

// Gives the program's exit code, or -1 if it isn't on the PATH, fails to start or takes over 20
// seconds. Callers compare with 0, so each of these fails the test.
int TestNotificationScreen::run(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return -1;
    QProcess process;
    process.setProcessEnvironment(displayEnvironment());
    process.start(path, arguments);
    if (!process.waitForFinished(20000))
        return -1;
    return process.exitCode();
}

void TestNotificationScreen::jobNotificationOnARealServer()
{
    FakeService fake;
    QVERIFY(fake.listen());
    auto logos = installLogoRoutes(fake);
    ManualClock clock;
    AppEvents events;
    QNetworkAccessManager network;
    ImageLoader loader(network);
    DebugLog log(QStringLiteral("quorvane_debug.log"), m_dir.path());
    FreedesktopNotifications notifications(m_client, QStringLiteral("Quorvane"),
                                           QStringLiteral("app.quorvane.Quorvane"));
    FakeAnalytics analytics(clock);
    RecordingUrlOpener opener;
    BuildConfig config;
    config.platform = QStringLiteral("linux");
    NotificationPresenter presenter(
        config, clock, events,
        {&notifications, &loader, &log, &analytics, &opener, nullptr, nullptr}, QString(),
        m_dir.filePath(QStringLiteral("runtime")));

    // The id returns in two forms below: as "notif-900321" among the delivered notifications and
    // as a plain number in the analytics after the click. sent_at comes from the same manual clock
    // the presenter uses.
    const QJsonObject payload{
        {"notification_id", 900321},
        {"job_id", 480321},
        {"company_id", 12},
        {"company_name", "Northwind Robotics"},
        {"title", "Senior Robotics Software Engineer"},
        {"subtitle", "Northwind Robotics"},
        {"body", "Berlin · Hybrid · €95k – €120k"},
        {"logo_url", fake.url(LogoRoutes::logoPath("northwind-robotics")).toString()},
        {"sent_at", isoMs(clock.now())}};
    emit events.wsNotificationReceived(payload);
    // The wait keeps the event loop running, which the logo download and the bus traffic need.
    QTRY_VERIFY_WITH_TIMEOUT(notifications.delivered() == QStringList{"notif-900321"}, 10000);

    // dunst draws on its own; give it a moment before taking the picture.
    QTest::qWait(1500);
    const QString full = m_dir.filePath(QStringLiteral("root.png"));
    QCOMPARE(run(QStringLiteral("import"),
                 {QStringLiteral("-display"), QStringLiteral(":%1").arg(m_display),
                  QStringLiteral("-window"), QStringLiteral("root"), full}),
             0);
    const QImage root(full);
    // An unreadable file gives a null image of size 0 x 0, so this also catches a failed load.
    QCOMPARE(root.size(), QSize(screenWidth, screenHeight));
    // The notification's box in the top right corner, with a margin of the desktop around it.
    const QRect corner(screenWidth - width - 2 * offset, 0, width + 2 * offset, 300);
    const QImage area = root.copy(corner);
    // Grows to the bounding box of all pixels that aren't black, relying on the bare root window
    // being black. If nothing was drawn it stays empty and the size check fails.
    QRect box;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (area.pixelColor(x, y) != QColor(Qt::black))
                box |= QRect(x, y, 1, 1);
    QVERIFY2(box.width() > width / 2 && box.height() > 40, "no notification on the screen");
    const QImage shot = area.copy(box.adjusted(-8, -8, 8, 8));
    QDir().mkpath(screensDirectory());
    const QString path = screensDirectory() + QStringLiteral("/job_notification.png");
    QVERIFY(shot.save(path));
    qInfo().noquote() << "Wrote" << path;

    // The logo's colour is on the screen, inside the notification.
    const QColor logoColour = LogoRoutes::colourOf(QStringLiteral("northwind-robotics"));
    // Only exact matches count, so blended edge pixels are left out. The icon is at most 56 x 56 =
    // 3136 pixels, which makes 200 a modest threshold.
    int logoPixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            logoPixels += shot.pixelColor(x, y) == logoColour ? 1 : 0;
    QVERIFY2(logoPixels > 200, qPrintable(QStringLiteral("%1 logo pixels").arg(logoPixels)));

    // A left click on it runs the default action: the popover is asked for.
    QSignalSpy popover(&presenter, &PopoverRequests::popoverRequested);
    // Both spies must exist before the click, as a spy records only signals emitted after its
    // construction.
    QSignalSpy tapped(&events, &AppEvents::notificationTapped);
    // The pointer goes to x = 1280 - 16 - 190 = 1074, y = 46: the middle of the notification's
    // width and 30 pixels below its top, within the height of over 40 checked above.
    QCOMPARE(run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QString::number(screenWidth - offset - width / 2),
                  QString::number(offset + 30), QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(popover.count(), 1, 10000);
    // Compared without waiting, so the tap has to be announced no later than the popover request.
    QCOMPARE(tapped.count(), 1);
    QCOMPARE(analytics.lastProperties.value("notification_id").toLongLong(), 900321);
    // dunst closes it after the action.
    QTRY_VERIFY_WITH_TIMEOUT(notifications.delivered().isEmpty(), 10000);
}

QTEST_MAIN(TestNotificationScreen)
#include "test_notification_screen.moc"
