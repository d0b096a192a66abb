/*
 * Builds the service graph on the first call of AppWiring::services(), publishes the shared
 * instances, starts the session and returns a ShellServices made mostly of raw pointers into that
 * graph. The objects live in one heap-allocated Parts, whose member order decides construction and
 * teardown, so those pointers hold only as long as the AppWiring does. Small adapters turn the
 * shell's interfaces into calls on the services and store no results of their own. At the end of a
 * run finishWrites() has to come before the destructor, because the queued credential writes
 * belong to Parts.
 */
#include "app/AppWiring.h"

#include "api/APIError.h"
#include "api/APIService.h"
#include "api/CachedAsyncImage.h"
#include "api/ImageCache.h"
#include "api/ImageLoader.h"
#include "app/AuthSignInActions.h"
#include "app/BrowserOpener.h"
#include "app/KeyringNotice.h"
#include "app/SignInController.h"
#include "autoapply/TovrakState.h"
#include "autoapply/TovrakStatusViewModel.h"
#include "feed/FeedScreenController.h"
#include "feed/NotificationViewModel.h"
#include "notifications/NotificationPresenter.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "platform/WakeEvents.h"
#include "realtime/PushNotificationService.h"
#include "realtime/WebSocketService.h"
#include "services/AnalyticsService.h"
#include "services/LaunchAtLoginManager.h"
#include "services/PostHogService.h"
#include "services/UpdateWindows.h"
#include "services/UpdaterService.h"
#include "session/AuthService.h"
#include "session/BrowserSignIn.h"
#include "session/KeychainHelper.h"
#include "session/QtKeychainBackend.h"
#include "session/UrlLoadingError.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

namespace quorvane {

AuthServiceSession::AuthServiceSession(AuthService& auth, BrowserSignIn* browser, QObject* parent)
    : ShellSession(parent), m_auth(auth), m_browser(browser)
{
    // Each change signal of the service is chained straight to the shell's signal of the same
    // meaning. The getters below read through to the service and cache nothing, so a listener that
    // asks again on a signal gets the current value.
    connect(&auth, &AuthService::isLoadingChanged, this, &ShellSession::isLoadingChanged);
    connect(&auth, &AuthService::isAuthenticatedChanged, this,
            &ShellSession::isAuthenticatedChanged);
    connect(&auth, &AuthService::userEmailChanged, this, &ShellSession::userEmailChanged);
    connect(&auth, &AuthService::errorChanged, this, &ShellSession::errorChanged);
    connect(&auth, &AuthService::isSigningOutChanged, this, &ShellSession::isSigningOutChanged);
}

bool AuthServiceSession::isLoading() const
{
    return m_auth.isLoading();
}
bool AuthServiceSession::isAuthenticated() const
{
    return m_auth.isAuthenticated();
}
QString AuthServiceSession::userEmail() const
{
    return m_auth.userEmail();
}
QString AuthServiceSession::error() const
{
    return m_auth.error();
}
bool AuthServiceSession::isSigningOut() const
{
    return m_auth.isSigningOut();
}

QCoro::Task<> AuthServiceSession::fetchAuthConfig()
{
    co_await m_auth.fetchAuthConfig();
}

// The address is taken by value because this is a coroutine: the copy lives in its frame across
// the suspension, where a reference to a caller's temporary would dangle.
QCoro::Task<bool> AuthServiceSession::handleCallback(QUrl url)
{
    if (!m_browser) {
        // The address carries a sign-in code or tokens: it is never logged.
        qCInfo(lcApp) << "[APP] Ignoring a sign-in callback: no browser sign-in is pending";
        co_return false;
    }
    co_return co_await m_browser->handleCallback(std::move(url));
}

QCoro::Task<> AuthServiceSession::signOutAndUnregisterDevice()
{
    co_await m_auth.signOutAndUnregisterDevice();
}

namespace {

class AnalyticsAdapter final : public LaunchAnalytics {
public:
    explicit AnalyticsAdapter(AnalyticsService& analytics) : m_analytics(analytics) {}
    void initialize() override { m_analytics.initialize(); }
    void track(const QString& event, const QVariantMap& properties) override
    {
        m_analytics.track(event, properties);
    }

private:
    AnalyticsService& m_analytics;
};

// The client itself is made and published as the shared instance by AppWiring::services(),
// before the shell installs the handler.
class CaptureAdapter final : public CrashReporting {
public:
    void install() override { PostHogService::installUncaughtExceptionHandler(); }
};

class LaunchAtLoginAdapter final : public LaunchAtLoginTouch {
public:
    // Only the call to shared() matters here; the reference it returns is dropped.
    void touch() override { LaunchAtLoginManager::shared(); }
};

// The shell's permission calls and the provider's answers, on the push service.
class PushPermissionsAdapter final : public PushPermissions {
public:
    explicit PushPermissionsAdapter(PushNotificationService& push) : m_push(push) {}
    // The service's task is handed on as it is, so the caller awaits the service directly and this
    // adapter needs no coroutine of its own.
    QCoro::Task<> requestPermission() override { return m_push.requestPermissionAsync(); }
    QCoro::Task<> checkAuthorizationStatus() override
    {
        return m_push.checkAuthorizationStatusAsync();
    }
    void handleDeviceToken(QByteArray token) override { m_push.handleDeviceToken(token); }
    void handleRegistrationError(QString error) override
    {
        // The shell passes on only a text, so the error domain and the code 0 are filled in here.
        m_push.handleRegistrationError({NoRemotePushTransport::errorDomain, 0, error});
    }

private:
    PushNotificationService& m_push;
};

// The profile request; its result is not used, only how it failed.
class ProfileCheck final : public SessionValidator {
public:
    ProfileCheck(BuildConfig config, QNetworkAccessManager& network, AuthService& auth)
        : m_config(std::move(config)), m_network(network), m_auth(auth)
    {
    }

    QCoro::Task<Result> fetchCurrentUser() override
    {
        // The REST client has no shared instance: one per call, alive for the call.
        const APIService api(m_config, m_network, m_auth);
        // The co_await has to stand inside the try block: a failed request is rethrown at that
        // point, and the handlers turn it into a Result. The two session failures get their own
        // outcome with an empty text, while any other APIError becomes otherError with its name as
        // the text.
        try {
            co_await api.fetchCurrentUser();
        } catch (const APIError& error) {
            if (error.kind() == APIError::Kind::notAuthenticated)
                co_return Result{Outcome::notAuthenticated, {}};
            if (error.kind() == APIError::Kind::sessionExpired)
                co_return Result{Outcome::sessionExpired, {}};
            co_return Result{Outcome::otherError, error.name()};
        } catch (...) {
            // Catches what is not an APIError, so a failure of another type also reaches the
            // caller as otherError and not as an exception. std::current_exception() has to be
            // called inside the handler, where the exception is still current.
            co_return Result{Outcome::otherError, errorText(std::current_exception())};
        }
        co_return Result{};
    }

private:
    BuildConfig m_config;
    QNetworkAccessManager& m_network;
    AuthService& m_auth;
};

} // namespace

// Owns the objects of the graph. C++ builds members in the order they are declared, whatever the
// order of the initializer list, and destroys them in reverse. A member whose constructor uses
// another one must therefore stay below it: keychain below credentials, socket below auth,
// keychain and wsLog. Moving a line here can hand a constructor an object that does not exist yet.
struct AppWiring::Parts {
    Parts(const BuildConfig& config, Clock& clock, Preferences& preferences, AppEvents& events)
        : credentials(config.keychainService), keychain(credentials, preferences),
          tovrak(preferences), postHog(config, clock, preferences, network),
          analytics(config, clock, network, postHog),
          auth(config, clock, preferences, keychain, network),
          browser(auth, keychain, config, clock, network, opener),
          wsLog(QStringLiteral("quorvane_ws.log")),
          socket(config, clock, auth, keychain, events, wsLog), session(auth, &browser),
          signInActions(auth, browser), signInControllers(signInActions, clock),
          analyticsAdapter(analytics), profileCheck(config, network, auth),
          keyringNotice(keychain, auth, preferences),
          notifications(QDBusConnection::sessionBus(), QStringLiteral("Quorvane"), config.appId),
          pushTokens(auth), pushService(config, clock, preferences, keychain, pushTokens, network,
                                        notifications, pushTransport, postHog),
          pushPermissions(pushService), readMarker(config, network, auth),
          presenter(
              config, clock, events,
              {&notifications, &imageLoader, &debugLog, &analyticsAdapter,
               &DesktopUrlOpener::instance(), &readMarker, &userUpdateCheck},
              NotificationFiles::notificationSoundFile(NotificationFiles::defaultImageFolder()),
              NotificationFiles::defaultImageFolder())
    {
    }

    // First, and so destroyed last: the clients, the session and the image loader below all hold a
    // reference to it.
    QNetworkAccessManager network;
    QtKeychainBackend credentials;
    KeychainHelper keychain;
    TovrakState tovrak;
    PostHogService postHog;
    AnalyticsService analytics;
    AuthService auth;
    // A browser that cannot be opened shows its error on the sign-in screen.
    BrowserOpener opener{[this] { auth.setError(BrowserOpener::failureText()); }};
    BrowserSignIn browser;
    DebugLog wsLog;
    WebSocketService socket;
    // After a sleep or a network change the socket is most likely dead: it is replaced at once.
    WakeEvents wake{QDBusConnection::systemBus()};
    AuthServiceSession session;
    AuthSignInActions signInActions;
    SignInControllerFactory signInControllers;
    AnalyticsAdapter analyticsAdapter;
    CaptureAdapter captureAdapter;
    LaunchAtLoginAdapter launchAtLogin;
    ProfileCheck profileCheck;
    // Its constructor connects to the session's signals, which happens before services() calls
    // auth.start(), so it is already listening when the restore ends.
    KeyringNotice keyringNotice;
    // Company logos: one cache for the run, fetched on the app's network access manager.
    ImageCache imageCache;
    ImageLoader imageLoader{network};
    // Job notifications: the notification server on the session bus, no remote-push provider
    // (the socket brings the pushes), and the presentation and clicks of each pushed job.
    FreedesktopNotifications notifications;
    NoRemotePushTransport pushTransport;
    AuthServiceTokenSource pushTokens;
    PushNotificationService pushService;
    PushPermissionsAdapter pushPermissions;
    DebugLog debugLog{QStringLiteral("quorvane_debug.log")};
    APINotificationReadMarker readMarker;
    NotificationPresenter presenter;
    // The update checker and its windows, made when the popover is set up; a click on the
    // update notification reaches the checker through `userUpdateCheck`.
    std::unique_ptr<UpdaterService> updater;
    // Built on the updater's controller, so it stays below `updater` and is destroyed before it.
    std::unique_ptr<UpdateWindows> updateWindows;
    SharedUpdaterCheck userUpdateCheck;
    // Makes the feed screen's model (`feedModels` in the views).
    std::unique_ptr<NotificationViewModelFactory> feedModels;
    // Makes the feed screen's own controller (`feedScreens` in the views).
    std::unique_ptr<FeedScreenFactory> feedScreens;
    // Makes the auto-apply tab's model (`tovrakModels` in the views).
    std::unique_ptr<TovrakStatusViewModelFactory> tovrakModels;
};

AppWiring::AppWiring(BuildConfig config, Clock& clock, Preferences& preferences, AppEvents& events)
    : m_config(std::move(config)), m_clock(clock), m_preferences(preferences), m_events(events)
{
}

AppWiring::~AppWiring()
{
    // Without Parts, services() was never called and nothing was published.
    if (!m_parts)
        return;
    // The shared pointers are cleared while the objects behind them still exist, since m_parts is
    // destroyed only after this body. Code that asks for one of these instances during the
    // teardown of Parts then finds null and not a half-destroyed object.
    AuthService::setShared(nullptr);
    WebSocketService::setShared(nullptr);
    AnalyticsService::setShared(nullptr);
    PostHogService::setShared(nullptr);
    TovrakState::setShared(nullptr);
    PushNotificationService::setShared(nullptr);
}

void AppWiring::finishWrites(std::chrono::milliseconds limit)
{
    // With no write pending the event loop is not entered at all, so the usual quit does not wait.
    if (m_parts && m_parts->keychain.hasPendingWrites()) {
        // The keyring is on D-Bus: its replies need an event loop. A store that hangs is left
        // behind after `limit`; what it had not taken is lost either way.
        const QDeadlineTimer deadline(limit);
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(5);
        // The tick is the only thing that ends the loop, so both conditions are checked every 5
        // ms. With the default limit of 400 ms that makes about 80 checks at most, and a limit of
        // zero ends the loop on the first tick. The captured locals outlive the handler because
        // exec() returns before they go out of scope.
        QObject::connect(&tick, &QTimer::timeout, &loop, [this, &deadline, &loop] {
            if (!m_parts->keychain.hasPendingWrites() || deadline.hasExpired())
                loop.quit();
        });
        tick.start();
        loop.exec();
        // The loop ends for either of two reasons, so the store is asked once more to tell a
        // timeout from a finished queue.
        if (m_parts->keychain.hasPendingWrites())
            qCWarning(lcApp) << "[APP] The credential store did not take every write before quit";
    }
    // Runs in every case, even without Parts or after a timeout. It comes after the loop because
    // handlers that run there can still change preferences, as KeyringNotice does when the store
    // becomes unavailable.
    m_preferences.sync();
}

ShellServices AppWiring::services()
{
    // Only the first call builds and starts anything. A later call skips this block and fills a
    // new ShellServices with the same pointers.
    if (!m_parts) {
        m_parts = std::make_unique<Parts>(m_config, m_clock, m_preferences, m_events);
        Parts& p = *m_parts;
        TovrakState::setShared(&p.tovrak);
        PostHogService::setShared(&p.postHog);
        AnalyticsService::setShared(&p.analytics);
        AuthService::setShared(&p.auth);
        WebSocketService::setShared(&p.socket);
        // The socket is the context object, so the connection ends with it. Capturing `p` by
        // reference is sound because Parts sits on the heap and does not move.
        QObject::connect(&p.wake, &WakeEvents::resumed, &p.socket,
                         [&p] { p.socket.reconnectNow(QStringLiteral("Resumed from sleep")); });
        QObject::connect(&p.wake, &WakeEvents::networkReturned, &p.socket,
                         [&p] { p.socket.reconnectNow(QStringLiteral("Network is back")); });
        // Called after both connections are made, so no signal that the watch brings about can be
        // lost.
        p.wake.watchNetwork();
        PushNotificationService::setShared(&p.pushService);
        // The socket and the push service are themselves built on the session, so they cannot be
        // arguments of its constructor. This setter closes the circle, and it must run before
        // start(), which may already need them.
        SessionCollaborators collaborators;
        collaborators.analytics = &p.analytics;
        collaborators.capture = &p.postHog;
        collaborators.realtime = &p.socket;
        collaborators.push = &p.pushService;
        collaborators.launchAtLogin = &p.launchAtLogin;
        collaborators.tovrak = &p.tovrak;
        p.auth.setCollaborators(collaborators);
        p.auth.start();
        registerImageTypes(p.imageCache, p.imageLoader);
        FeedServices feed;
        // Makes a new client on each call, with its own copy of the configuration but the shared
        // network manager and session.
        feed.api = [&p, config = m_config] { return APIService(config, p.network, p.auth); };
        feed.clock = &m_clock;
        feed.events = &m_events;
        feed.tovrakState = &p.tovrak;
        feed.track = [&p](const QString& event, const QVariantMap& properties) {
            p.analytics.track(event, properties);
        };
        // A function and not a number, so that each call reads the generation of that moment.
        feed.sessionGeneration = [&p] { return p.auth.sessionGeneration(); };
        p.feedModels = std::make_unique<NotificationViewModelFactory>(std::move(feed));
        FeedScreenServices screen;
        screen.api = [&p, config = m_config] { return APIService(config, p.network, p.auth); };
        screen.clock = &m_clock;
        screen.preferences = &m_preferences;
        // The desktop opener, not Parts::opener: a failure of that one would write a browser
        // sign-in error into the session.
        screen.opener = &DesktopUrlOpener::instance();
        screen.push = &p.pushService;
        screen.track = [&p](const QString& event, const QVariantMap& properties) {
            p.analytics.track(event, properties);
        };
        screen.copyText = [](const QString& text) {
            // Without a clipboard the text is dropped silently.
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        };
        screen.webAppOrigin = m_config.webAppOrigin;
        screen.platform = m_config.platform;
        p.feedScreens = std::make_unique<FeedScreenFactory>(std::move(screen));
        // TovrakState is built before the session exists, with the preferences alone, and gets its
        // network and session here.
        p.tovrak.setService(m_config, p.network, p.auth);
        TovrakStatusDependencies tovrakDeps;
        tovrakDeps.config = m_config;
        tovrakDeps.network = &p.network;
        tovrakDeps.auth = &p.auth;
        tovrakDeps.clock = &m_clock;
        tovrakDeps.events = &m_events;
        tovrakDeps.preferences = &m_preferences;
        tovrakDeps.tovrak = &p.tovrak;
        tovrakDeps.opener = &DesktopUrlOpener::instance();
        p.tovrakModels = std::make_unique<TovrakStatusViewModelFactory>(std::move(tovrakDeps));
    }
    Parts& p = *m_parts;
    ShellServices services;
    services.session = &p.session;
    services.socket = &p.socket;
    services.analytics = &p.analyticsAdapter;
    services.crashReporting = &p.captureAdapter;
    services.push = &p.pushPermissions;
    services.pushService = &p.pushService;
    services.popoverRequests = &p.presenter;
    services.validator = &p.profileCheck;
    services.signInControllers = &p.signInControllers;
    services.keyringNotice = &p.keyringNotice;
    // shared() runs when the shell calls this function, not when services() returns. The cast
    // gives the lambda the return type QObject*.
    services.launchAtLogin = [] { return static_cast<QObject*>(&LaunchAtLoginManager::shared()); };
    // The factories stay owned by Parts; the shell gets plain pointers.
    services.feedModels = p.feedModels.get();
    services.feedScreens = p.feedScreens.get();
    services.tovrakModels = p.tovrakModels.get();
    services.tovrakState = &p.tovrak;
    // Made on the first call and reused afterwards, so a run in which the shell never asks has no
    // updater. It captures `this` and looks Parts up again, and must not be called after the
    // AppWiring is gone.
    services.updater = [this]() -> QObject* {
        Parts& parts = *m_parts;
        if (!parts.updater) {
            UpdateBackend::Settings settings;
            settings.appcastUrl = m_config.appcastUrl;
            settings.currentVersion = m_config.appVersion;
            parts.updater = std::make_unique<UpdaterService>(
                settings, m_clock, m_preferences, parts.network, DesktopUrlOpener::instance(),
                &parts.notifications);
            parts.updateWindows =
                std::make_unique<UpdateWindows>(*parts.updater->updaterController());
            // Published once the windows exist, so code that finds the shared updater finds it
            // with its windows attached.
            UpdaterService::setShared(parts.updater.get());
        }
        return parts.updater.get();
    };
    return services;
}

} // namespace quorvane
