/*
 * Runs AppDelegate through start-up and checks what it logs, which services it calls and at which
 * millisecond. A Launch bundles the delegate with fake services, a hand-driven clock and temporary
 * preferences; a test prepares these, calls run() and then advances the clock in exact steps.
 * Effects are read back from counters and lists in the fakes, from signal spies and from a log
 * capture. Whatever must be in place at start-up, such as a stored preference or a signed-in
 * session, has to be set before run(). D-Bus traffic and the deferred opening of the popover do
 * not follow the fake clock, so those tests wait on the real event loop.
 */
#include "app/AppDelegate.h"
#include "app/Popover.h"
#include "app/ShellFakes.h"
#include "app/SingleInstance.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

// The validateSession table has a column of this enum, and test columns pass through Qt's
// meta-type system. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(quorvane::SessionValidator::Outcome)

namespace {

// Joins the process id and a counter, so neither two launches in one run nor two test runs side by
// side claim the same bus name. In process 4321 the first call ends in "p4321.n1" and the second
// in "p4321.n2". The letters matter: an element of a D-Bus name may not begin with a digit.
QString uniqueAppId()
{
    static int counter = 0;
    return QStringLiteral("app.quorvane.StartupTest.p%1.n%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

// One start-up: fake services, a fake clock, temporary preferences and a status item whose
// button the test clicks.
struct Launch {
    // Builds the delegate but does not start it, which leaves a test room to change preferences,
    // session state or the bus before run(). Passing an id makes this launch compete for a name
    // that is already taken.
    explicit Launch(bool hasButton = true, QString id = uniqueAppId())
        : appId(std::move(id)), prefs(dir.path() + QStringLiteral("/prefs.ini")), shell(clock),
          startedAt(clock.now())
    {
        BuildConfig config;
        config.appId = appId;
        config.platform = QStringLiteral("linux");
        // Counts how often the services are requested, so a test can show that a second instance
        // never asked for them. The lambda captures this, so a Launch has to stay where it was
        // constructed.
        delegate = std::make_unique<AppDelegate>(config, clock, prefs, events, [this] {
            ++factoryCalls;
            return shell.services();
        });
        // Replaces the real quit with a counter; otherwise the hand-over would end the test
        // process.
        delegate->setTerminate([this] { ++terminations; });
        // hasButton is captured by value because the factory runs later, when the constructor's
        // parameter is gone. The raw pointer is taken before ownership passes to the caller: it is
        // null until the factory has run and valid only while the returned item lives.
        delegate->setStatusItemFactory([this, hasButton]() -> std::unique_ptr<StatusItem> {
            auto item = std::make_unique<FakeStatusItem>(hasButton, QRect(1800, 0, 24, 24));
            statusItem = item.get();
            return item;
        });
    }

    // Performs only the synchronous part of start-up. Anything on a timer waits until the test
    // advances the clock.
    AppDelegate::Launch run(const QList<QUrl>& urls = {})
    {
        return delegate->applicationDidFinishLaunching(urls);
    }
    qint64 elapsedMs() const { return startedAt.msecsTo(clock.now()); }
    // The null check matters for a launch that hands over to another instance: it has no popover
    // at all.
    bool popoverShown() const { return delegate->popover() && delegate->popover()->isShown(); }

    // The order of these fields is the order of construction. dir precedes prefs, which needs its
    // path, and clock precedes shell and startedAt, which are made from it. delegate comes after
    // the objects it was given, so it is destroyed before them.
    QString appId;
    ManualClock clock;
    AppEvents events;
    QTemporaryDir dir;
    Preferences prefs;
    FakeShell shell;
    QDateTime startedAt;
    std::unique_ptr<AppDelegate> delegate;
    FakeStatusItem* statusItem = nullptr;
    int factoryCalls = 0;
    int terminations = 0;
};

const QString anotherInstanceLine =
    QStringLiteral("[APP] Another instance already running — signaling it and terminating");

} // namespace

// Every test builds its own Launch, so clock, preferences and services start afresh. A slot ending
// in _data fills the table for the slot of the same name, which then runs once per row.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Called once before the first test, so the theme types are registered before a delegate sets
    // up a popover.
    void initTestCase() { registerThemeTypes(); }

    void firstLaunchRunsStepsInOrder();
    void laterLaunchOpensNoPopover();
    void appOpenedWaitsAtMostFiftyPolls();
    void signedInAtLaunchConnectsSocketAfterOneSecond();
    void signedOutAtLaunchConnectsOnlyAtSignIn();
    void secondInstanceSignalsFirstAndStartsNothing();
    void secondInstanceHandsOverItsUrl();
    void withoutSessionBusRunsAlone();
    void withoutTrayOpensPopoverAtStartAndOnActivation();
    void callbackOutcome_data();
    void callbackOutcome();
    void ignoredCallbackChangesNothing();
    void urlArgumentOfFirstInstanceIsOpened();
    void validateSession_data();
    void validateSession();
    void validateSessionSignedOutSendsNothing();
    void becomingActiveValidatesSession();
    void activationRequestShowsPopoverOnce();
    void unknownActionIsLoggedOnOneLine();
    void toggleRechecksPushPermissionShowDoesNot();
    void remoteNotificationCallbacksReachPushService();
};

// Walks one signed-out first launch along the clock: synchronous steps at 0 ms, "App Opened" at
// 300 ms, popover and push permission at 500 ms, and the socket check passed by 1100 ms.
void StartupTest::firstLaunchRunsStepsInOrder()
{
    Launch launch;
    // Tied to the launch's clock, the capture can tell at what fake time a line came; timeOf()
    // relies on this further down.
    LogCapture log(&launch.clock);
    QSignalSpy shown(&launch.events, &AppEvents::popoverDidShow);

    QCOMPARE(launch.run(), AppDelegate::Launch::running);

    // The complete log of run(), in order. Comparing whole lists means that an extra, missing or
    // swapped line fails the test.
    QStringList expected = {QStringLiteral("[APP] App launched")};
    for (const QString& face : FontLibrary::shippedFaces())
        expected << QStringLiteral("[FONT] OK: %1 → %1").arg(face);
    expected << QStringLiteral("[MENUBAR] Setting up status bar item")
             << QStringLiteral("[MENUBAR] Status bar button configured")
             << QStringLiteral("[MENUBAR] Popover configured")
             << QStringLiteral("[APP] First launch detected - showing popover")
             << QStringLiteral("[APP] Notification delegate set")
             << QStringLiteral("[APP] Scheduling push registration")
             << QStringLiteral("[APP] Push registration scheduled");
    // The clock has not moved yet, so these lines all came from inside run(). The last one reports
    // only that the registration is scheduled; its own lines follow at 500 ms.
    QCOMPARE(log.texts(), expected);
    QCOMPARE(launch.shell.calls.calls, QStringList({QStringLiteral("analytics.initialize"),
                                                    QStringLiteral("session.fetchAuthConfig"),
                                                    QStringLiteral("crashReporting.install")}));
    // The flag is stored during run(), well before the popover opens at 500 ms.
    QVERIFY(launch.prefs.boolValue(AppDelegate::hasLaunchedBeforeKey));
    // Nothing is tracked yet, because the fake session still counts as loading.
    QVERIFY(launch.shell.analytics.events.isEmpty());

    // The restore finishes at 250 ms: "App Opened" goes at the next 100 ms step.
    launch.clock.advance(250ms);
    launch.shell.session.setLoading(false);
    // 250 + 49 = 299 ms: the session has been ready for a while, but the delegate looks only every
    // 100 ms and last looked at 200 ms. One more millisecond reaches the check at 300 ms.
    launch.clock.advance(49ms);
    QVERIFY(launch.shell.analytics.events.isEmpty());
    launch.clock.advance(1ms);
    QCOMPARE(launch.shell.analytics.events, QStringList{QStringLiteral("App Opened")});
    QCOMPARE(launch.shell.analytics.lastProperties,
             QVariantMap({{QStringLiteral("platform"), QStringLiteral("linux")}}));

    // 300 + 199 = 499 ms, the last moment before the delayed block. The next millisecond opens the
    // popover and asks for push permission together.
    launch.clock.advance(199ms);
    QVERIFY(!launch.popoverShown());
    QCOMPARE(launch.shell.push.permissionRequests, 0);
    launch.clock.advance(1ms);
    QVERIFY(launch.popoverShown());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(launch.shell.push.permissionRequests, 1);
    QCOMPARE(log.timeOf(QStringLiteral("[NOTIF] DispatchQueue block executing")), 500);
    const QStringList notif = log.withPrefix(QStringLiteral("[NOTIF]"));
    QCOMPARE(notif, QStringList({QStringLiteral("[NOTIF] DispatchQueue block executing"),
                                 QStringLiteral("[NOTIF] Task started - requesting permission"),
                                 QStringLiteral("[NOTIF] Push registration complete")}));

    // Moves to 1100 ms, past the one-second point at which a signed-in launch would start its
    // socket.
    launch.clock.advance(600ms);
    QCOMPARE(launch.shell.socket.connects, 0);
    QVERIFY(!log.contains(QStringLiteral("[APP] Starting WebSocket")));
    // No timer is left behind: the poll for "App Opened" stopped once the event was sent, and the
    // one-shot delays have run out.
    QCOMPARE(launch.clock.activeTimerCount(), 0);
}

void StartupTest::laterLaunchOpensNoPopover()
{
    Launch launch;
    // Has to come before run(), which decides there whether this is a first launch.
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    LogCapture log(&launch.clock);
    QSignalSpy shown(&launch.events, &AppEvents::popoverDidShow);
    launch.run();
    // Goes well past 500 ms, when a first launch would have opened its popover.
    launch.clock.advance(2s);
    QVERIFY(!launch.popoverShown());
    QCOMPARE(shown.count(), 0);
    QVERIFY(!log.contains(QStringLiteral("[APP] First launch detected - showing popover")));
}

// Sets the upper limit of the wait: 50 polls 100 ms apart make 5000 ms, after which the event goes
// out even though the session is still loading.
void StartupTest::appOpenedWaitsAtMostFiftyPolls()
{
    Launch launch;
    launch.run();
    // The restore never finishes.
    launch.clock.advance(4999ms);
    QVERIFY(launch.shell.analytics.events.isEmpty());
    launch.clock.advance(1ms);
    QCOMPARE(launch.shell.analytics.events, QStringList{QStringLiteral("App Opened")});
    QCOMPARE(launch.startedAt.msecsTo(launch.shell.analytics.trackedAt.constFirst()), 5000);
    // Ten more seconds show that the event is sent once and that polling has ended.
    launch.clock.advance(10s);
    QCOMPARE(launch.shell.analytics.events.size(), 1);
}

void StartupTest::signedInAtLaunchConnectsSocketAfterOneSecond()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    // Both values are set before run(), so the delegate finds a finished restore and a signed-in
    // user from its first check on.
    launch.shell.session.setLoading(false);
    launch.shell.session.setAuthenticated(true);
    LogCapture log(&launch.clock);
    launch.run();
    // Already signed in when the root view appears: it does not connect by itself.
    launch.clock.advance(999ms);
    QCOMPARE(launch.shell.socket.connects, 0);
    // 999 + 1 = 1000 ms: exactly one connect, made by the delayed start, as the log time below
    // confirms.
    launch.clock.advance(1ms);
    QCOMPARE(launch.shell.socket.connects, 1);
    QCOMPARE(log.timeOf(QStringLiteral("[APP] Starting WebSocket")), 1000);
    // "App Opened" went at the first check, the restore having finished.
    QCOMPARE(launch.startedAt.msecsTo(launch.shell.analytics.trackedAt.constFirst()), 0);
}

void StartupTest::signedOutAtLaunchConnectsOnlyAtSignIn()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    launch.shell.session.setLoading(false);
    LogCapture log(&launch.clock);
    launch.run();
    // The one-second check comes and goes while the user is signed out, so it connects nothing.
    launch.clock.advance(2s);
    QCOMPARE(launch.shell.socket.connects, 0);
    launch.shell.session.setAuthenticated(true);
    // The connect happens within setAuthenticated(), with no step of the clock. The delayed
    // start's log line is therefore still absent.
    QCOMPARE(launch.shell.socket.connects, 1);
    QVERIFY(!log.contains(QStringLiteral("[APP] Starting WebSocket")));
}

void StartupTest::secondInstanceSignalsFirstAndStartsNothing()
{
    const QString appId = uniqueAppId();
    // Stands for the other process. D-Bus gives a name to a connection, not to a process, so the
    // two copies need separate connections to compete for it here.
    QDBusConnection firstBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first-copy-a"));
    QVERIFY(firstBus.isConnected());
    {
        // The block ends the life of this object and its spies before the connection under them is
        // closed.
        SingleInstance first(appId, firstBus);
        QCOMPARE(first.claim(), SingleInstance::Role::primary);
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        QSignalSpy opened(&first, &SingleInstance::openRequested);

        Launch launch(true, appId);
        LogCapture log(&launch.clock);
        QCOMPARE(launch.run(), AppDelegate::Launch::handingOver);

        QVERIFY(log.contains(anotherInstanceLine));
        // The hand-over is decided before services, status item or popover are made, so none of
        // them exists.
        QCOMPARE(launch.factoryCalls, 0);
        QVERIFY(!launch.delegate->servicesStarted());
        QVERIFY(log.withPrefix(QStringLiteral("[MENUBAR]")).isEmpty());
        QVERIFY(!launch.delegate->popover());
        // The request travels over the real bus, which the manual clock does not drive; hence a
        // real wait of up to five seconds.
        QVERIFY(activated.wait(5000));
        // Without a URL the first copy is only asked to activate, not to open something.
        QCOMPARE(opened.count(), 0);

        // The second copy stays for 300 ms after signaling and then terminates: nothing at 299 ms,
        // one call at 300 ms, and no repeat in the ten seconds after.
        launch.clock.advance(299ms);
        QCOMPARE(launch.terminations, 0);
        launch.clock.advance(1ms);
        QCOMPARE(launch.terminations, 1);
        launch.clock.advance(10s);
        QCOMPARE(launch.terminations, 1);
        QCOMPARE(log.texts().last(), anotherInstanceLine);
        // A copy that hands over leaves the first-launch flag unwritten.
        QVERIFY(!launch.prefs.contains(AppDelegate::hasLaunchedBeforeKey));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("first-copy-a"));
}

void StartupTest::secondInstanceHandsOverItsUrl()
{
    const QString appId = uniqueAppId();
    QDBusConnection firstBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first-copy-b"));
    {
        SingleInstance first(appId, firstBus);
        QCOMPARE(first.claim(), SingleInstance::Role::primary);
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        QSignalSpy opened(&first, &SingleInstance::openRequested);

        // The encoded plus sign is there on purpose: a hand-over that decoded the query on the way
        // would deliver a different URL and fail the comparison below.
        const QUrl callback(QStringLiteral("trelvinoscap://callback?code=a%2Bb&state=s1"));
        Launch launch(true, appId);
        QCOMPARE(launch.run({callback}), AppDelegate::Launch::handingOver);
        QVERIFY(opened.wait(5000));
        QCOMPARE(opened.constFirst().constFirst().value<QList<QUrl>>(), QList<QUrl>{callback});
        // A URL replaces the plain activation request; the first copy does not get both.
        QCOMPARE(activated.count(), 0);
        // The second copy passes the URL on and does not give it to its own session.
        QVERIFY(launch.shell.session.callbacks.isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("first-copy-b"));
}

void StartupTest::withoutSessionBusRunsAlone()
{
    // Nothing listens at this path, so the connection object exists but is not connected. It must
    // reach the delegate before run(), where the single-instance check takes place.
    const QDBusConnection noBus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/quorvane-test-bus"), QStringLiteral("no-bus"));
    QVERIFY(!noBus.isConnected());
    Launch launch;
    launch.delegate->setBusConnection(noBus);
    LogCapture log(&launch.clock);
    QCOMPARE(launch.run(), AppDelegate::Launch::running);
    // The text inside the parentheses is left open; the test fixes only the start and the end of
    // the line.
    QCOMPARE(log.withPrefix(QStringLiteral("[APP] No session bus (")).size(), 1);
    QVERIFY(log.withPrefix(QStringLiteral("[APP] No session bus ("))
                .constFirst()
                .endsWith(QStringLiteral("): running without the single-instance check")));
    QVERIFY(launch.delegate->servicesStarted());
    QVERIFY(log.contains(QStringLiteral("[MENUBAR] Popover configured")));
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

void StartupTest::withoutTrayOpensPopoverAtStartAndOnActivation()
{
    // The status item exists but has no button, so the user has nothing to click to reach the
    // popover.
    Launch launch(false);
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    LogCapture log(&launch.clock);
    QSignalSpy shown(&launch.events, &AppEvents::popoverDidShow);
    launch.run();
    QVERIFY(log.contains(QStringLiteral("[MENUBAR] ERROR: Could not get status bar button")));
    QCOMPARE(log.withPrefix(QStringLiteral("[MENUBAR] This desktop shows no system tray")).size(),
             1);
    // Shown although the flag marks a later launch and the clock has not moved: without a button
    // the popover opens during run().
    QVERIFY(launch.popoverShown());
    QCOMPARE(shown.count(), 1);

    launch.delegate->popover()->close();
    launch.delegate->handleActivationRequest();
    // An activation request opens the popover on a later turn of the event loop, so the check has
    // to keep trying.
    QTRY_VERIFY(launch.popoverShown());
    QCOMPARE(shown.count(), 2);
    // No button: nothing to toggle.
    launch.delegate->togglePopover();
    QVERIFY(
        log.contains(QStringLiteral("[MENUBAR] ERROR: Cannot toggle - missing button or popover")));
    QVERIFY(launch.popoverShown());
}

// Each row gives the URLs, what the fake session does with a callback, and the expected popover
// state and number of connect calls.
void StartupTest::callbackOutcome_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("popoverShown");
    QTest::addColumn<int>("connects");

    const QUrl code(QStringLiteral("trelvinoscap://callback?code=c1&state=s1"));
    const QUrl later(QStringLiteral("trelvinoscap://callback?code=c2"));
    const QUrl denied(QStringLiteral("trelvinoscap://callback?error=denied"));
    const QUrl stale(QStringLiteral("trelvinoscap://callback?code=stale"));
    // Only the first URL goes to the session. The root view saw the sign-in and the callback
    // asks too; the socket skips the second.
    QTest::newRow("signs in") << QList<QUrl>{code, later} << "signIn" << true << 2;
    QTest::newRow("fails with a text") << QList<QUrl>{denied} << "error" << true << 0;
    // The session takes the callback but neither signs in nor sets an error, so there is nothing
    // to show the user.
    QTest::newRow("no outcome") << QList<QUrl>{stale} << "none" << false << 0;
    // The session would sign in if called, but an empty list never reaches it; popover and socket
    // stay untouched.
    QTest::newRow("no URL") << QList<QUrl>{} << "signIn" << false << 0;
}

void StartupTest::callbackOutcome()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, outcome);
    QFETCH(bool, popoverShown);
    QFETCH(int, connects);

    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    launch.shell.session.setLoading(false);
    launch.run();
    // Plays the row's outcome while the callback is being handled, so the delegate finds the
    // changed session state when it goes on.
    launch.shell.session.onCallback = [&](const QUrl&) {
        if (outcome == QLatin1String("signIn"))
            launch.shell.session.setAuthenticated(true);
        else if (outcome == QLatin1String("error"))
            launch.shell.session.setError(QStringLiteral("Sign-in failed"));
    };
    launch.delegate->openUrls(urls);
    // mid(0, 1) is the first URL, or an empty list when there is none: {code, later} gives {code},
    // and {} gives {}.
    QCOMPARE(launch.shell.session.callbacks, urls.mid(0, 1));
    QCOMPARE(launch.popoverShown(), popoverShown);
    QCOMPARE(launch.shell.socket.connects, connects);
}

// Any program can open a callback address. One the session ignores, while signed in with the
// socket up, neither shows the popover nor touches the socket, and adds no line of its own.
void StartupTest::ignoredCallbackChangesNothing()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    launch.shell.session.setLoading(false);
    launch.shell.session.setAuthenticated(true);
    launch.run();
    // Lets the one-second socket start pass first, so the count taken next is final.
    launch.clock.advance(2s);
    const int connects = launch.shell.socket.connects;
    launch.shell.session.acceptCallbacks = false;
    // Created after start-up, so that only lines caused by the callback are captured.
    LogCapture log;

    launch.delegate->openUrls({QUrl(QStringLiteral("trelvinoscap://callback"))});
    // A popover would open on a later turn of the event loop, so its absence means something only
    // after a few turns.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QCOMPARE(launch.shell.session.callbacks.size(), 1);
    QVERIFY(!launch.popoverShown());
    QCOMPARE(launch.shell.socket.connects, connects);
    QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join(u'\n')));
}

void StartupTest::urlArgumentOfFirstInstanceIsOpened()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    const QUrl callback(QStringLiteral("trelvinoscap://callback?code=c1"));
    // The URL reaches the session within run(), without a step of the clock.
    QCOMPARE(launch.run({callback}), AppDelegate::Launch::running);
    QCOMPARE(launch.shell.session.callbacks, QList<QUrl>{callback});
}

// The last column is the line expected after the opening one; where it is empty, as for a valid
// session, nothing more may be logged.
void StartupTest::validateSession_data()
{
    QTest::addColumn<SessionValidator::Outcome>("outcome");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("line");
    QTest::newRow("valid") << SessionValidator::Outcome::valid << QString() << QString();
    QTest::newRow("not authenticated") << SessionValidator::Outcome::notAuthenticated << QString()
                                       << QStringLiteral("[Auth] No valid token, session expired");
    QTest::newRow("session expired")
        << SessionValidator::Outcome::sessionExpired << QString()
        << QStringLiteral("[Auth] Session invalidated (401 after refresh), session cleared");
    QTest::newRow("other") << SessionValidator::Outcome::otherError
                           << QStringLiteral("networkError")
                           << QStringLiteral("[Auth] Session validation error: networkError");
}

void StartupTest::validateSession()
{
    QFETCH(SessionValidator::Outcome, outcome);
    QFETCH(QString, description);
    QFETCH(QString, line);
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    launch.shell.session.setLoading(false);
    launch.shell.session.setAuthenticated(true);
    launch.run();
    launch.shell.validator.result = {outcome, description};
    // Taken after start-up, so the test counts only the call made by validateSession() below.
    const int before = launch.shell.validator.calls;
    LogCapture log;
    launch.delegate->validateSession();
    QCOMPARE(launch.shell.validator.calls, before + 1);
    QStringList expected = {QStringLiteral("[Auth] App became active, validating session...")};
    if (!line.isEmpty())
        expected << line;
    QCOMPARE(log.withPrefix(QStringLiteral("[Auth]")), expected);
}

void StartupTest::validateSessionSignedOutSendsNothing()
{
    Launch launch;
    launch.shell.session.setLoading(false);
    launch.run();
    LogCapture log;
    // Signed out, becoming active stops before the first log line: no request, and no "validating
    // session" message either.
    launch.delegate->applicationDidBecomeActive();
    QCOMPARE(launch.shell.validator.calls, 0);
    QVERIFY(log.withPrefix(QStringLiteral("[Auth]")).isEmpty());
}

void StartupTest::becomingActiveValidatesSession()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    launch.shell.session.setLoading(false);
    launch.shell.session.setAuthenticated(true);
    launch.run();
    // Start-up alone does not validate; only activation does.
    QCOMPARE(launch.shell.validator.calls, 0);
    // The platform reports activation (a window of ours got the focus) through the application
    // state; each activation checks the session once.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Emitting the signal by hand imitates a focus change without needing a window manager.
    emit app->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(launch.shell.validator.calls, 1);
    // Losing the focus leaves the count at 1, so the delegate looks at the state and not just at
    // the signal.
    emit app->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(launch.shell.validator.calls, 1);
    emit app->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(launch.shell.validator.calls, 2);
}

void StartupTest::activationRequestShowsPopoverOnce()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    launch.run();
    QSignalSpy shown(&launch.events, &AppEvents::popoverDidShow);
    LogCapture log;
    launch.delegate->handleActivationRequest();
    QVERIFY(
        log.contains(QStringLiteral("[APP] Received activation request from duplicate instance")));
    // The popover opens on the next turn of the event loop.
    QVERIFY(!launch.popoverShown());
    QTRY_VERIFY(launch.popoverShown());
    // The popover is already open now. Once the deferred work has had its turns, the spy must
    // still hold a single show.
    launch.delegate->handleActivationRequest();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(shown.count(), 1);
}

// Another program names the action: its line breaks cannot start a line of their own.
void StartupTest::unknownActionIsLoggedOnOneLine()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    // This launch must be the primary one: the call below is addressed to its application id as a
    // bus name.
    QCOMPARE(launch.run(), AppDelegate::Launch::running);
    LogCapture log;
    // As main has it: the logging layer's escaping in front of the output (here the capture).
    installLogEscaping();
    QDBusMessage call = QDBusMessage::createMethodCall(
        launch.appId, SingleInstance::objectPath(launch.appId),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    // The arguments ActivateAction takes: action name, parameter list, platform data. The name
    // carries a line break followed by text that looks like a real log line.
    call << QStringLiteral("x\n[APP] App launched") << QVariant::fromValue(QVariantList())
         << QVariantMap();
    // The receiver lives in this same process. BlockWithGui keeps the event loop turning during
    // the wait, so the delegate can answer.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 5000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The expected text holds a backslash and the letter n, not a line break.
    QTRY_VERIFY(
        log.contains(QStringLiteral("[APP] Ignoring unknown action x\\n[APP] App launched")));
}

void StartupTest::toggleRechecksPushPermissionShowDoesNot()
{
    Launch launch;
    launch.prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
    launch.run();
    launch.delegate->showPopover();
    QCOMPARE(launch.shell.push.statusChecks, 0);
    // Closed first, so that the click below opens the popover instead of closing it.
    launch.delegate->popover()->close();
    // The click goes through the toggle path, which checks the push permission once; showPopover()
    // above did not.
    launch.statusItem->clicked();
    QVERIFY(launch.popoverShown());
    QCOMPARE(launch.shell.push.statusChecks, 1);
}

void StartupTest::remoteNotificationCallbacksReachPushService()
{
    Launch launch;
    launch.run();
    // The token is two raw bytes and has to arrive unchanged, not as hex text.
    launch.delegate->didRegisterForRemoteNotifications(QByteArray::fromHex("0a0b"));
    launch.delegate->didFailToRegisterForRemoteNotifications(QStringLiteral("no provider"));
    QCOMPARE(launch.shell.push.deviceTokens, QList<QByteArray>{QByteArray::fromHex("0a0b")});
    QCOMPARE(launch.shell.push.registrationErrors, QStringList{QStringLiteral("no provider")});
}

// Supplies a main() with a GUI application, which becomingActiveValidatesSession casts to. The moc
// file is included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
