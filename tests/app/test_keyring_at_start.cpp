// The app at login, on the real services and the real Secret Service: a keyring daemon of the
// test's own, on a bus of its own with no service activation, that starts two seconds after the
// app, or starts locked, or never starts. The app runs in a child process (the Secret Service
// client binds to the session bus of its process), seeded by another child while the daemon ran.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "app/KeyringNotice.h"
#include "app/ProbeProcess.h"
#include "app/RootViewModel.h"
#include "app/ShellFakes.h"
#include "app/Theme.h"
#include "fakeservice/AuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/Jwt.h"
#include "fakeservice/NotificationSocketRoutes.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "session/AwaitTask.h"
#include "session/KeychainHelper.h"
#include "session/QtKeychainBackend.h"
#include "support/PrivateBus.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

const QString childModeVariable = QStringLiteral("QUORVANE_KEYRING_CHILD");
const QString serviceVariable = QStringLiteral("QUORVANE_KEYRING_SERVICE");
const QString keyringPassword = QStringLiteral("quorvane-keyring-at-start");
const QString email = QStringLiteral("ada@example.com");

// Scratch XDG folders, a private bus and the keyring daemon the children share.
struct KeyringHome {
    KeyringHome()
    {
        for (const char* sub : {"home", "config", "data", "state", "cache", "runtime"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner |
                                                                           QFileDevice::WriteOwner |
                                                                           QFileDevice::ExeOwner);
    }
    ~KeyringHome()
    {
        stopDaemon();
        QDBusConnection::disconnectFromBus(watch.name());
    }

    bool start()
    {
        if (!bus.start())
            return false;
        static int connections = 0;
        watch = bus.connect(QStringLiteral("keyring-at-start-watch-%1").arg(++connections));
        return watch.isConnected();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(serviceVariable, service);
        return env;
    }

    bool secretServiceRuns() const
    {
        return watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }

    // Unlocked with the password (the login keyring is made on the first start), or locked.
    void startDaemon(bool unlocked)
    {
        QStringList arguments{QStringLiteral("--foreground"),
                              QStringLiteral("--components=secrets")};
        if (unlocked)
            arguments << QStringLiteral("--unlock");
        daemon = std::make_unique<ProbeProcess>();
        daemon->start(QStringLiteral("gnome-keyring-daemon"), arguments, environment());
        if (unlocked) {
            daemon->process().write(keyringPassword.toUtf8());
            // Sent now: the test may block on another process next, with no event loop running.
            daemon->process().waitForBytesWritten(5000);
        }
        daemon->process().closeWriteChannel();
    }

    void stopDaemon() { daemon.reset(); }

    // A child process of this test in one of its modes.
    std::unique_ptr<ProbeProcess> startChild(const QString& mode) const
    {
        QProcessEnvironment env = environment();
        env.insert(childModeVariable, mode);
        auto child = std::make_unique<ProbeProcess>();
        child->start(QCoreApplication::applicationFilePath(), {}, env);
        return child;
    }

    QTemporaryDir dir;
    PrivateBus bus;
    QDBusConnection watch{QString()};
    std::unique_ptr<ProbeProcess> daemon;
    const QString service = QStringLiteral("test.quorvane.keyringAtStart.") +
                            QUuid::createUuid().toString(QUuid::Id128);
};

// The value of the line "key=value" the finished child printed, empty if none.
QString valueOf(ProbeProcess& child, const QString& key)
{
    const QString line = child.waitForLine(key + QLatin1Char('='), 0);
    return line.mid(key.size() + 1);
}

QString outputOf(ProbeProcess& child)
{
    return child.lines().join(QLatin1Char('\n')) + QLatin1Char('\n') + child.errorOutput();
}

enum class Keyring { startsLate, startsLocked, neverStarts };

} // namespace

Q_DECLARE_METATYPE(Keyring)

class KeyringAtStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void launchWithTheKeyringComingLate_data();
    void launchWithTheKeyringComingLate();
};

void KeyringAtStartTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("needs gnome-keyring-daemon and dbus-daemon");
}

void KeyringAtStartTest::launchWithTheKeyringComingLate_data()
{
    QTest::addColumn<Keyring>("keyring");
    QTest::newRow("keyring daemon starts two seconds after the app") << Keyring::startsLate;
    QTest::newRow("keyring daemon runs, locked") << Keyring::startsLocked;
    QTest::newRow("no keyring daemon starts") << Keyring::neverStarts;
}

void KeyringAtStartTest::launchWithTheKeyringComingLate()
{
    QFETCH(Keyring, keyring);
    KeyringHome home;
    QVERIFY(home.start());

    // An earlier run's session, in the keyring while it ran.
    home.startDaemon(true);
    QTRY_VERIFY_WITH_TIMEOUT(home.secretServiceRuns(), 10000);
    {
        const auto seed = home.startChild(QStringLiteral("seed"));
        QVERIFY(seed->waitForExit(30000));
        QVERIFY2(valueOf(*seed, QStringLiteral("seeded")) == QLatin1String("1"),
                 qPrintable(outputOf(*seed)));
    }
    home.stopDaemon();
    QTRY_VERIFY_WITH_TIMEOUT(!home.secretServiceRuns(), 10000);

    if (keyring == Keyring::startsLocked) {
        home.startDaemon(false);
        QTRY_VERIFY_WITH_TIMEOUT(home.secretServiceRuns(), 10000);
    }
    const auto launched = home.startChild(QStringLiteral("launch"));
    ProbeProcess& app = *launched;
    QVERIFY2(!app.waitForLine(QStringLiteral("launched"), 30000).isEmpty(),
             qPrintable(outputOf(app)));
    if (keyring == Keyring::startsLate) {
        QTest::qWait(2000);
        home.startDaemon(true);
    }
    QVERIFY(app.waitForExit(60000));
    QVERIFY2(app.process().exitCode() == 0, qPrintable(outputOf(app)));

    const QString restoredMs = valueOf(app, QStringLiteral("restoredMs"));
    switch (keyring) {
    case Keyring::startsLate:
        // Meanwhile the popover shows its loading state; then the session is back, and nothing
        // is said about the keyring.
        QCOMPARE(valueOf(app, QStringLiteral("screenAt1s")), QStringLiteral("loading"));
        QCOMPARE(valueOf(app, QStringLiteral("authenticated")), QStringLiteral("1"));
        QCOMPARE(valueOf(app, QStringLiteral("email")), email);
        QCOMPARE(valueOf(app, QStringLiteral("screen")), QStringLiteral("signedIn"));
        QVERIFY2(restoredMs.toInt() >= 2000, qPrintable(outputOf(app)));
        QCOMPARE(valueOf(app, QStringLiteral("reason")), QString());
        // The keyring keeps the session: no "not kept" notice in the popover.
        QCOMPARE(valueOf(app, QStringLiteral("notKeptNotice")), QStringLiteral("0"));
        break;
    case Keyring::startsLocked:
        // Running but locked (no prompter on this bus answers): not waited for, explained.
        QCOMPARE(valueOf(app, QStringLiteral("authenticated")), QStringLiteral("0"));
        QCOMPARE(valueOf(app, QStringLiteral("screen")), QStringLiteral("signIn"));
        QCOMPARE(valueOf(app, QStringLiteral("reason")), KeyringNotice::lockedReason());
        QVERIFY2(restoredMs.toInt() < int(QtKeychainBackend::serviceStartWait.count()),
                 qPrintable(outputOf(app)));
        break;
    case Keyring::neverStarts:
        // Waited for, a bounded time past start, then explained.
        QCOMPARE(valueOf(app, QStringLiteral("screenAt1s")), QStringLiteral("loading"));
        QCOMPARE(valueOf(app, QStringLiteral("authenticated")), QStringLiteral("0"));
        QCOMPARE(valueOf(app, QStringLiteral("screen")), QStringLiteral("signIn"));
        QCOMPARE(valueOf(app, QStringLiteral("reason")), KeyringNotice::missingReason());
        QVERIFY2(restoredMs.toInt() >= int(QtKeychainBackend::serviceStartWait.count()) - 200,
                 qPrintable(outputOf(app)));
        QVERIFY2(restoredMs.toInt() < int(QtKeychainBackend::serviceStartWait.count()) + 10000,
                 qPrintable(outputOf(app)));
        break;
    }
}

namespace {

QString sessionToken(const Clock& clock)
{
    return mintJwt({{QStringLiteral("sub"), QStringLiteral("user-1")},
                    {QStringLiteral("email"), email},
                    {QStringLiteral("exp"), clock.now().toSecsSinceEpoch() + 3600}});
}

// Child: writes a session into the keyring, as a signed-in run leaves it.
int seed()
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
    QtKeychainBackend store(qEnvironmentVariable(qPrintable(serviceVariable)));
    KeychainHelper keychain(store, prefs);
    awaitTask(keychain.loadAll(), 20000);
    keychain.save(QStringLiteral("idToken"), sessionToken(SystemClock::instance()));
    keychain.save(QStringLiteral("userEmail"), email);
    awaitTask(keychain.flush(), 20000);
    std::printf("seeded=%d\n", keychain.isStoreAvailable() ? 1 : 0);
    return 0;
}

// Child: the app's start-up on the real services; reports what the user would see once the
// session is restored (or not).
int launch()
{
    registerThemeTypes();
    QTemporaryDir dir;
    ManualClock clock(QDateTime::currentDateTimeUtc());
    AppEvents events;
    Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
    prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    FakeService fake;
    fake.listen();
    const auto auth = installAuthRoutes(fake);
    installNotificationSocketRoutes(fake);
    BuildConfig config;
    config.apiOrigin = fake.origin().toString();
    config.webAppOrigin = fake.origin().toString();
    config.hostedAuthOrigin = fake.origin().toString();
    config.keychainService = qEnvironmentVariable(qPrintable(serviceVariable));
    config.appId = QStringLiteral("app.quorvane.KeyringAtStartTest");
    config.platform = QStringLiteral("linux");

    AppWiring wiring(config, clock, prefs, events);
    AppDelegate delegate(config, clock, prefs, events, [&wiring] { return wiring.services(); });
    delegate.setTerminate([] {});
    delegate.setStatusItemFactory([]() -> std::unique_ptr<StatusItem> {
        return std::make_unique<FakeStatusItem>(true, QRect(1800, 0, 24, 24));
    });
    QElapsedTimer started;
    started.start();
    if (delegate.applicationDidFinishLaunching() != AppDelegate::Launch::running)
        return 2;
    std::printf("launched\n");
    std::fflush(stdout);
    const ShellServices services = delegate.services();
    const auto screen = [&delegate] {
        return delegate.rootView() ? delegate.rootView()->screenName() : QStringLiteral("none");
    };
    QTimer::singleShot(1000, [&] {
        std::printf("screenAt1s=%s\n", qPrintable(screen()));
        std::fflush(stdout);
    });
    QDeadlineTimer limit(40000);
    while (services.session->isLoading() && !limit.hasExpired())
        QTest::qWait(20);
    // The root view follows the session through its signals.
    QCoreApplication::processEvents();
    auto* notice = qobject_cast<KeyringNotice*>(services.keyringNotice);
    std::printf("restoredMs=%lld\nauthenticated=%d\nemail=%s\nscreen=%s\nreason=%s\n"
                "notKeptNotice=%d\n",
                static_cast<long long>(started.elapsed()),
                services.session->isAuthenticated() ? 1 : 0,
                qPrintable(services.session->userEmail()), qPrintable(screen()),
                qPrintable(notice ? notice->signInReason() : QStringLiteral("?")),
                notice && notice->isShown() ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = qEnvironmentVariable(qPrintable(childModeVariable));
    if (mode == QLatin1String("seed")) {
        QCoreApplication app(argc, argv);
        return seed();
    }
    QApplication app(argc, argv);
    if (mode == QLatin1String("launch"))
        return launch();
    KeyringAtStartTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_keyring_at_start.moc"
