#include "app/AppWiring.h"

#include "api/APIError.h"
#include "api/APIService.h"
#include "app/AuthSignInActions.h"
#include "app/SignInController.h"
#include "autoapply/TovrakState.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "realtime/WebSocketService.h"
#include "services/AnalyticsService.h"
#include "services/LaunchAtLoginManager.h"
#include "services/PostHogService.h"
#include "session/AuthService.h"
#include "session/BrowserSignIn.h"
#include "session/KeychainHelper.h"
#include "session/QtKeychainBackend.h"
#include "session/UrlLoadingError.h"

#include <QNetworkAccessManager>

namespace quorvane {

AuthServiceSession::AuthServiceSession(AuthService& auth, BrowserSignIn* browser, QObject* parent)
    : ShellSession(parent), m_auth(auth), m_browser(browser)
{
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

QCoro::Task<> AuthServiceSession::handleCallback(QUrl url)
{
    if (!m_browser) {
        // The address carries a sign-in code or tokens: it is never logged.
        qCInfo(lcApp) << "[APP] Ignoring a sign-in callback: no browser sign-in is pending";
        co_return;
    }
    co_await m_browser->handleCallback(std::move(url));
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
    void touch() override { LaunchAtLoginManager::shared(); }
};

// This desktop has no remote-push provider: permission and registration have nothing to ask.
class NoPushService final : public PushPermissions, public PushRegistration {
public:
    QCoro::Task<> requestPermission() override
    {
        qCInfo(lcPush) << "[Push] No push provider on this desktop: nothing to register";
        co_return;
    }
    QCoro::Task<> checkAuthorizationStatus() override { co_return; }
    void handleDeviceToken(QByteArray) override {}
    void handleRegistrationError(QString) override {}
    QCoro::Task<> registerTokenWithBackend(QString) override { co_return; }
    QCoro::Task<> unregisterToken(std::shared_ptr<CancellationToken>) override { co_return; }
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
        try {
            co_await api.fetchCurrentUser();
        } catch (const APIError& error) {
            if (error.kind() == APIError::Kind::notAuthenticated)
                co_return Result{Outcome::notAuthenticated, {}};
            if (error.kind() == APIError::Kind::sessionExpired)
                co_return Result{Outcome::sessionExpired, {}};
            co_return Result{Outcome::otherError, error.name()};
        } catch (...) {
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
          analyticsAdapter(analytics), profileCheck(config, network, auth)
    {
    }

    QNetworkAccessManager network;
    QtKeychainBackend credentials;
    KeychainHelper keychain;
    TovrakState tovrak;
    PostHogService postHog;
    AnalyticsService analytics;
    AuthService auth;
    DesktopUrlOpener opener;
    BrowserSignIn browser;
    DebugLog wsLog;
    WebSocketService socket;
    AuthServiceSession session;
    AuthSignInActions signInActions;
    SignInControllerFactory signInControllers;
    AnalyticsAdapter analyticsAdapter;
    CaptureAdapter captureAdapter;
    LaunchAtLoginAdapter launchAtLogin;
    NoPushService push;
    ProfileCheck profileCheck;
};

AppWiring::AppWiring(BuildConfig config, Clock& clock, Preferences& preferences, AppEvents& events)
    : m_config(std::move(config)), m_clock(clock), m_preferences(preferences), m_events(events)
{
}

AppWiring::~AppWiring()
{
    if (!m_parts)
        return;
    AuthService::setShared(nullptr);
    WebSocketService::setShared(nullptr);
    AnalyticsService::setShared(nullptr);
    PostHogService::setShared(nullptr);
    TovrakState::setShared(nullptr);
}

ShellServices AppWiring::services()
{
    if (!m_parts) {
        m_parts = std::make_unique<Parts>(m_config, m_clock, m_preferences, m_events);
        Parts& p = *m_parts;
        TovrakState::setShared(&p.tovrak);
        PostHogService::setShared(&p.postHog);
        AnalyticsService::setShared(&p.analytics);
        AuthService::setShared(&p.auth);
        WebSocketService::setShared(&p.socket);
        SessionCollaborators collaborators;
        collaborators.analytics = &p.analytics;
        collaborators.capture = &p.postHog;
        collaborators.realtime = &p.socket;
        collaborators.push = &p.push;
        collaborators.launchAtLogin = &p.launchAtLogin;
        collaborators.tovrak = &p.tovrak;
        p.auth.setCollaborators(collaborators);
        p.auth.start();
    }
    Parts& p = *m_parts;
    ShellServices services;
    services.session = &p.session;
    services.socket = &p.socket;
    services.analytics = &p.analyticsAdapter;
    services.crashReporting = &p.captureAdapter;
    services.push = &p.push;
    services.validator = &p.profileCheck;
    services.signInControllers = &p.signInControllers;
    return services;
}

} // namespace quorvane
