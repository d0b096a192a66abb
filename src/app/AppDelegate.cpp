/*
 * Runs the application's life from launch on: it settles which instance stays, creates the
 * services, builds the tray item and popover, and then reacts to signals and timers. Clicks,
 * activation requests, sign-in callbacks and the first launch all end in togglePopover or
 * showPopover. Slow work runs in coroutines that are started and not awaited, so each catches its
 * own exceptions. Entry points that can be reached before the services exist check servicesStarted
 * first.
 */
#include "app/AppDelegate.h"

#include "app/Popover.h"
#include "app/RootViewModel.h"
#include "app/SingleInstance.h"
#include "app/StatusItem.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

namespace quorvane {

using namespace std::chrono_literals;

AppDelegate::AppDelegate(BuildConfig config, Clock& clock, Preferences& preferences,
                         AppEvents& events, ShellServiceFactory makeServices, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock), m_preferences(preferences),
      m_events(events), m_makeServices(std::move(makeServices)),
      m_bus(QDBusConnection::sessionBus()),
      m_rootViewSource(QStringLiteral("qrc:/quorvane/qml/ContentView.qml"))
{
}

// Defaulted here, where the headers of the classes held by unique_ptr are included, since
// destroying such a member needs the complete type.
AppDelegate::~AppDelegate() = default;

// Has to be called before applicationDidFinishLaunching, which builds the SingleInstance from this
// connection.
void AppDelegate::setBusConnection(QDBusConnection connection)
{
    m_bus = std::move(connection);
}

// Looked up when terminate runs, so it can be set at any time before that; without one, terminate
// quits the Qt application.
void AppDelegate::setTerminate(std::function<void()> terminate)
{
    m_terminate = std::move(terminate);
}

// Used once, in setupStatusBar during launch; a factory set later has no effect. Without one, a
// TrayStatusItem is made.
void AppDelegate::setStatusItemFactory(std::function<std::unique_ptr<StatusItem>()> factory)
{
    m_statusItemFactory = std::move(factory);
}

// The order of the steps matters. The instance check comes before the services, so a process that
// hands over never creates them. The services come before the status bar, whose popover content is
// built from their pointers, and the signal connections come after it, so that their handlers find
// a popover to show.
AppDelegate::Launch AppDelegate::applicationDidFinishLaunching(const QList<QUrl>& urls)
{
    qCInfo(lcApp) << "[APP] App launched";
    checkFonts();
    if (!passSingleInstanceRule(urls))
        return Launch::handingOver;

    m_services = m_makeServices();
    m_services.analytics->initialize();
    // Not awaited: the coroutine runs to its first suspension and launch then carries on, so the
    // configuration may still be missing in the steps below.
    fetchAuthConfig();
    m_services.crashReporting->install();
    reportLaunch();

    setupStatusBar();
    if (m_services.popoverRequests)
        // Queued: a clicked notification's handler finishes before the popover opens.
        connect(m_services.popoverRequests, &PopoverRequests::popoverRequested, this,
                &AppDelegate::showPopover, Qt::QueuedConnection);

    connect(m_instance.get(), &SingleInstance::activateRequested, this,
            &AppDelegate::handleActivationRequest);
    connect(m_instance.get(), &SingleInstance::openRequested, this, &AppDelegate::openUrls);
    connect(m_instance.get(), &SingleInstance::actionRequested, this, [](const QString& name) {
        // The name comes from another program; the logging layer escapes its control
        // characters.
        qCInfo(lcApp).noquote() << "[APP] Ignoring unknown action" << name;
    });
    // With a plain QCoreApplication the cast gives null and the activation hook is left out; the
    // rest of the launch is unaffected.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        applicationDidBecomeActive();
                });
    }

    // The flag is stored before the timer fires, so a run that ends during the delay still counts
    // as the first launch. If the popover is already open by then, as it can be on a desktop
    // without a tray, showPopover returns without doing anything.
    if (!m_preferences.boolValue(hasLaunchedBeforeKey)) {
        qCInfo(lcApp) << "[APP] First launch detected - showing popover";
        m_preferences.setBool(hasLaunchedBeforeKey, true);
        m_clock.singleShot(firstLaunchPopoverDelay, this, [this] { showPopover(); });
    }

    // Notification responses come to this object once notifications are presented (the
    // notification layer calls it); nothing else needs registering here.
    qCInfo(lcApp) << "[APP] Notification delegate set";

    qCInfo(lcApp) << "[APP] Scheduling push registration";
    m_clock.singleShot(pushRegistrationDelay, this, [this] {
        qCInfo(lcNotif) << "[NOTIF] DispatchQueue block executing";
        registerForPush();
    });
    qCInfo(lcApp) << "[APP] Push registration scheduled";

    // Sign-in is checked when the timer fires, not now, so a session that finishes loading during
    // the delay still gets its socket. A later sign-in through a callback connects in
    // handleCallback instead.
    m_clock.singleShot(webSocketStartDelay, this, [this] { startWebSocketIfSignedIn(); });

    // Handled last, because a callback may open the popover and connect the socket, which need the
    // services and the status bar set up above.
    if (!urls.isEmpty())
        openUrls(urls);
    return Launch::running;
}

void AppDelegate::checkFonts()
{
    FontLibrary::instance().logShippedFaceCheck();
}

// Returns true when this process should go on, either as the primary instance or because there is
// no bus to ask. A secondary instance forwards its URLs, or a bare activation if it has none, and
// returns false.
bool AppDelegate::passSingleInstanceRule(const QList<QUrl>& urls)
{
    m_instance = std::make_unique<SingleInstance>(m_config.appId, m_bus);
    switch (m_instance->claim()) {
    case SingleInstance::Role::primary:
        return true;
    case SingleInstance::Role::alone:
        qCWarning(lcApp).noquote() << "[APP] No session bus (" + m_instance->aloneReason() +
                                          "): running without the single-instance check";
        return true;
    case SingleInstance::Role::secondary:
        break;
    }
    qCInfo(lcApp) << "[APP] Another instance already running — signaling it and terminating";
    if (urls.isEmpty())
        m_instance->sendActivate();
    else
        m_instance->sendOpen(urls);
    // Ending from a timer lets this call return first, so the caller gets handingOver before the
    // process goes down.
    m_clock.singleShot(terminateDelay, this, [this] { terminate(); });
    return false;
}

void AppDelegate::terminate()
{
    if (m_terminate)
        m_terminate();
    else
        QCoreApplication::quit();
}

// The session pointer is copied to a local so that nothing after the suspension reads this object,
// which may be gone when the coroutine resumes. registerForPush, recheckPushAuthorization and
// validateSession follow the same pattern; code added after their co_await must keep to it or
// guard itself as handleCallback does.
QCoro::Task<> AppDelegate::fetchAuthConfig()
{
    ShellSession* session = m_services.session;
    try {
        co_await session->fetchAuthConfig();
    } catch (...) {
        qCWarning(lcApp) << "[APP] Fetching the sign-in configuration failed unexpectedly";
    }
}

void AppDelegate::reportLaunch()
{
    // A timer of this object rather than a sleeping coroutine: a delegate that goes (or a
    // process that quits) while the session still loads leaves nothing suspended behind.
    const auto track = [this] {
        m_services.analytics->track(QStringLiteral("App Opened"),
                                    {{QStringLiteral("platform"), m_config.platform}});
    };
    // A session that has already loaded is reported at once, with no timer.
    if (!m_services.session->isLoading()) {
        track();
        return;
    }
    m_launchPolls = 0;
    m_launchPoll = m_clock.createTimer();
    connect(m_launchPoll.get(), &Timer::timeout, this, [this, track] {
        ++m_launchPolls;
        // Reports on the first tick that finds loading finished, or on tick number
        // loadingPollLimit even if it is not. Stopping the timer before track keeps it to one
        // event per launch.
        if (m_services.session->isLoading() && m_launchPolls < loadingPollLimit)
            return;
        m_launchPoll->stop();
        track();
    });
    m_launchPoll->start(loadingPollInterval, true);
}

QCoro::Task<> AppDelegate::registerForPush()
{
    qCInfo(lcNotif) << "[NOTIF] Task started - requesting permission";
    PushPermissions* push = m_services.push;
    try {
        co_await push->requestPermission();
    } catch (...) {
        qCWarning(lcNotif) << "[NOTIF] Push registration failed unexpectedly";
    }
    qCInfo(lcNotif) << "[NOTIF] Push registration complete";
}

QCoro::Task<> AppDelegate::recheckPushAuthorization()
{
    PushPermissions* push = m_services.push;
    try {
        co_await push->checkAuthorizationStatus();
    } catch (...) {
        qCWarning(lcNotif) << "[NOTIF] Reading the notification permission failed unexpectedly";
    }
}

void AppDelegate::startWebSocketIfSignedIn()
{
    if (!m_services.session->isAuthenticated())
        return;
    qCInfo(lcApp) << "[APP] Starting WebSocket";
    m_services.socket->connectRealtime();
}

// Takes only the first URL of the list and drops the rest. URLs that arrive before the services
// are started are dropped as well, not queued.
void AppDelegate::openUrls(const QList<QUrl>& urls)
{
    if (urls.isEmpty() || !servicesStarted())
        return;
    handleCallback(urls.constFirst());
}

// The URL is taken by value because the coroutine outlives the caller's list once it suspends; a
// reference could dangle on resumption.
QCoro::Task<> AppDelegate::handleCallback(QUrl url)
{
    // Unlike the other coroutines, this one uses the delegate after its co_await, so it tracks it
    // with a QPointer and stops if it was destroyed meanwhile.
    QPointer<AppDelegate> self(this);
    ShellSession* session = m_services.session;
    bool taken = false;
    try {
        taken = co_await session->handleCallback(url);
    } catch (...) {
        qCWarning(lcApp) << "[APP] The sign-in callback failed unexpectedly";
    }
    // A callback the session ignored (any program can open one) changes nothing here: no
    // popover, no socket.
    if (!self || !taken)
        co_return;
    // A callback that signed the user in opens the popover and connects the socket. One that was
    // taken but failed opens the popover only if the session has an error text; otherwise nothing
    // visible happens.
    if (session->isAuthenticated()) {
        showPopover();
        m_services.socket->connectRealtime();
    } else if (!session->error().isEmpty()) {
        showPopover();
    }
}

void AppDelegate::applicationDidBecomeActive()
{
    if (servicesStarted())
        validateSession();
}

// Runs each time the application becomes active, and does nothing for a user who is signed out.
// The outcome is only logged here; this method changes no session state itself.
QCoro::Task<> AppDelegate::validateSession()
{
    if (!servicesStarted() || !m_services.session->isAuthenticated())
        co_return;
    qCInfo(lcApp) << "[Auth] App became active, validating session...";
    SessionValidator::Result result;
    SessionValidator* validator = m_services.validator;
    try {
        result = co_await validator->fetchCurrentUser();
    } catch (...) {
        // An exception is turned into an ordinary otherError result, so the switch below logs it
        // like any other failure.
        result = {SessionValidator::Outcome::otherError, QStringLiteral("unexpected error")};
    }
    switch (result.outcome) {
    case SessionValidator::Outcome::valid:
        break;
    case SessionValidator::Outcome::notAuthenticated:
        qCInfo(lcApp) << "[Auth] No valid token, session expired";
        break;
    case SessionValidator::Outcome::sessionExpired:
        qCInfo(lcApp) << "[Auth] Session invalidated (401 after refresh), session cleared";
        break;
    case SessionValidator::Outcome::otherError:
        qCInfo(lcApp).noquote() << "[Auth] Session validation error: " + result.description;
        break;
    }
}

// Tokens and registration errors that arrive before the services are started are ignored, since
// there is no push service to take them yet.
void AppDelegate::didRegisterForRemoteNotifications(const QByteArray& deviceToken)
{
    if (servicesStarted())
        m_services.push->handleDeviceToken(deviceToken);
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const QString& error)
{
    if (servicesStarted())
        m_services.push->handleRegistrationError(error);
}

// Creates the status item, then the root view model, then the popover content that refers to it.
// The tray state is read once into hasButton and acted on at the end, because the popover can only
// be shown after its content is set.
void AppDelegate::setupStatusBar()
{
    qCInfo(lcMenubar) << "[MENUBAR] Setting up status bar item";
    m_statusItem = m_statusItemFactory ? m_statusItemFactory() : std::make_unique<TrayStatusItem>();
    // Also without a tray now: one that comes up later shows the button, and its clicks count.
    connect(m_statusItem.get(), &StatusItem::clicked, this, &AppDelegate::togglePopover);
    connect(m_statusItem.get(), &StatusItem::openRequested, this, &AppDelegate::showPopover);
    // Also for a user who is not signed in (the popover offers Quit only when signed in).
    connect(m_statusItem.get(), &StatusItem::quitRequested, this, [this] { terminate(); });
    const bool hasButton = m_statusItem->hasButton();
    if (hasButton) {
        qCInfo(lcMenubar) << "[MENUBAR] Status bar button configured";
    } else {
        qCWarning(lcMenubar) << "[MENUBAR] ERROR: Could not get status bar button";
        qCWarning(lcMenubar) << "[MENUBAR] This desktop shows no system tray, so the popover "
                                "opens now and whenever Quorvane is started again (the icon "
                                "appears if a tray comes up later)";
    }

    // The updater factory is optional; without one the popover gets a null updater.
    QObject* updater = m_services.updater ? m_services.updater() : nullptr;
    m_popover = std::make_unique<Popover>(m_clock, m_events);
    m_rootView = std::make_unique<RootViewModel>(*m_services.session, *m_services.socket,
                                                 [this] { terminate(); });
    m_popover->setContent(
        m_rootViewSource,
        {
            {QStringLiteral("authService"), QVariant::fromValue<QObject*>(m_services.session)},
            {QStringLiteral("signInControllers"),
             QVariant::fromValue<QObject*>(m_services.signInControllers)},
            {QStringLiteral("rootView"), QVariant::fromValue<QObject*>(m_rootView.get())},
            {QStringLiteral("updater"), QVariant::fromValue<QObject*>(updater)},
            {QStringLiteral("keyringNotice"),
             QVariant::fromValue<QObject*>(m_services.keyringNotice)},
            // Null until the signed-in screen first shows (below).
            {QStringLiteral("launchAtLogin"), QVariant::fromValue<QObject*>(nullptr)},
            {QStringLiteral("pushService"), QVariant::fromValue<QObject*>(m_services.pushService)},
            {QStringLiteral("feedModels"), QVariant::fromValue<QObject*>(m_services.feedModels)},
            {QStringLiteral("feedScreens"), QVariant::fromValue<QObject*>(m_services.feedScreens)},
            {QStringLiteral("tovrakModels"),
             QVariant::fromValue<QObject*>(m_services.tovrakModels)},
            {QStringLiteral("tovrakState"), QVariant::fromValue<QObject*>(m_services.tovrakState)},
        });
    if (m_services.launchAtLogin) {
        // Calls the launchAtLogin factory the first time the signed-in screen shows, and not
        // again: the flag survives later sign-outs and sign-ins.
        const auto publish = [this] {
            if (m_rootView->screen() != RootViewModel::Screen::signedIn || m_launchAtLoginPublished)
                return;
            m_launchAtLoginPublished = true;
            m_popover->setContextProperty(QStringLiteral("launchAtLogin"),
                                          QVariant::fromValue(m_services.launchAtLogin()));
        };
        connect(m_rootView.get(), &RootViewModel::screenChanged, this, publish);
        // Covers a session that is already signed in at this point, for which no screenChanged may
        // follow.
        publish();
    }
    qCInfo(lcMenubar) << "[MENUBAR] Popover configured";

    if (!hasButton)
        showPopover();
}

// Needs a visible button, because it opens the popover at the button's geometry. showPopover has
// no such condition.
void AppDelegate::togglePopover()
{
    if (!m_statusItem || !m_statusItem->hasButton() || !m_popover) {
        qCWarning(lcMenubar) << "[MENUBAR] ERROR: Cannot toggle - missing button or popover";
        return;
    }
    if (m_popover->isShown()) {
        m_popover->close();
        return;
    }
    // A click on the icon can itself dismiss an open popover before this handler runs; without the
    // check, the same click would open it again.
    if (m_popover->wasJustDismissed())
        return;
    m_popover->show(m_statusItem->buttonGeometry());
    // Permission may have changed in the system settings since the last look. It is read again
    // only when a click opens the popover, not in showPopover.
    recheckPushAuthorization();
}

void AppDelegate::showPopover()
{
    // Without a tray the popover is still shown (at the cursor): it is the only way in.
    if (!m_statusItem || !m_popover) {
        qCWarning(lcMenubar) << "[MENUBAR] ERROR: Cannot show - missing button or popover";
        return;
    }
    // Makes repeated requests harmless: a second activation or callback leaves an open popover as
    // it is and never closes it.
    if (m_popover->isShown())
        return;
    m_popover->show(m_statusItem->buttonGeometry());
}

// The popover opens from the event loop after this handler has returned, not inside the delivery
// of the other instance's request.
void AppDelegate::handleActivationRequest()
{
    qCInfo(lcApp) << "[APP] Received activation request from duplicate instance";
    QMetaObject::invokeMethod(this, &AppDelegate::showPopover, Qt::QueuedConnection);
}

} // namespace quorvane
