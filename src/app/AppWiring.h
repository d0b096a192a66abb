#pragma once

#include "app/ShellServices.h"
#include "platform/BuildConfig.h"

#include <chrono>
#include <memory>

namespace quorvane {

class AppEvents;
class AuthService;
class BrowserSignIn;
class Clock;
class Preferences;

// The session service as the shell sees it. Browser sign-in callbacks go to `browser`; without
// one no browser sign-in can be pending, so a callback is ignored.
class AuthServiceSession final : public ShellSession {
    Q_OBJECT
public:
    explicit AuthServiceSession(AuthService& auth, BrowserSignIn* browser = nullptr,
                                QObject* parent = nullptr);

    bool isLoading() const override;
    bool isAuthenticated() const override;
    QString userEmail() const override;
    QString error() const override;
    bool isSigningOut() const override;

    QCoro::Task<> fetchAuthConfig() override;
    QCoro::Task<bool> handleCallback(QUrl url) override;
    QCoro::Task<> signOutAndUnregisterDevice() override;

private:
    AuthService& m_auth;
    BrowserSignIn* m_browser;
};

// The real services of the app, made when start-up has passed the single-instance rule and
// alive until the process ends: the network access manager, the credential store, the session
// with its browser sign-in, the socket, the two analytics clients, and the shared instances they
// publish.
class AppWiring {
public:
    AppWiring(BuildConfig config, Clock& clock, Preferences& preferences, AppEvents& events);
    ~AppWiring();
    AppWiring(const AppWiring&) = delete;
    AppWiring& operator=(const AppWiring&) = delete;

    // Builds everything (once) and starts the session's restore.
    ShellServices services();

    // The end of the run: waits up to `limit` for the credential-store writes still queued
    // and writes the preferences file. Runs its own event loop; call after the app's loop has
    // ended.
    void finishWrites(std::chrono::milliseconds limit = quitWriteLimit);
    static constexpr std::chrono::milliseconds quitWriteLimit{400};

private:
    struct Parts;
    BuildConfig m_config;
    Clock& m_clock;
    Preferences& m_preferences;
    AppEvents& m_events;
    std::unique_ptr<Parts> m_parts;
};

} // namespace quorvane
