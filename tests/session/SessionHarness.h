#pragma once

// A complete session for tests: the stand-in service with its sign-in routes, a ManualClock,
// temporary preferences, an in-memory credential store, recording collaborators, a TovrakState
// and the AuthService over all of them. Tests of parts built on the session (REST client,
// socket, push) can use it too.
//
//   SessionHarness h;
//   QVERIFY(h.listen());
//   h.createAuth();
//   h.storeNativeSession(h.defaultUser, /*expiresIn=*/3600);
//   awaitTask(h.auth->restoreSession());   // session/AwaitTask.h

#include "autoapply/TovrakState.h"
#include "fakeservice/AuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/Jwt.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "session/AuthService.h"
#include "session/KeychainHelper.h"
#include "session/MemoryCredentialBackend.h"
#include "session/OutstandingReplies.h"
#include "session/SessionFakes.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <QCoroTask>

#include <memory>

namespace quorvane::test {

struct SessionHarness {
    FakeService fake;
    std::shared_ptr<AuthRoutes> routes = installAuthRoutes(fake);
    ManualClock clock;
    QTemporaryDir dir;
    Preferences preferences;
    MemoryCredentialBackend store;
    KeychainHelper keychain;
    QNetworkAccessManager network;
    RecordingAnalytics analytics;
    RecordingCapture capture;
    RecordingRealtime realtime;
    RecordingPush push;
    RecordingLaunchAtLogin launchAtLogin;
    std::unique_ptr<TovrakState> tovrak;
    std::unique_ptr<AuthService> auth;

    AuthRoutes::User defaultUser{QStringLiteral("ada@example.com"), QStringLiteral("user-1")};

    // `backend` stands in for `store` (a keyring that behaves in its own way), and `prefsFile`
    // for the harness's own preferences (a file that the next run of the session reads again).
    explicit SessionHarness(CredentialBackend* backend = nullptr, const QString& prefsFile = {})
        : preferences(prefsFile.isEmpty() ? dir.filePath(QStringLiteral("prefs.ini")) : prefsFile),
          keychain(backend ? *backend : store, preferences)
    {
        routes->now = [this] { return clock.now(); };
    }
    // While the session's parts are still here, so that the calls they wait for end cleanly.
    ~SessionHarness() { endOutstandingReplies(network); }
    SessionHarness(const SessionHarness&) = delete;
    SessionHarness& operator=(const SessionHarness&) = delete;

    bool listen() { return fake.listen(); }

    BuildConfig config() const
    {
        BuildConfig c;
        c.apiOrigin = fake.origin().toString();
        c.identityEndpoint = fake.origin().toString();
        c.clientId = QStringLiteral("testclient0123456789abcdef");
        c.keychainService = QStringLiteral("app.quorvane.test");
        c.platform = QStringLiteral("linux");
        return c;
    }

    // Builds the TovrakState and the AuthService; the store's items must be in place first
    // when the test restores a session.
    AuthService& createAuth()
    {
        tovrak = std::make_unique<TovrakState>(preferences);
        SessionCollaborators collaborators;
        collaborators.analytics = &analytics;
        collaborators.capture = &capture;
        collaborators.realtime = &realtime;
        collaborators.push = &push;
        collaborators.launchAtLogin = &launchAtLogin;
        collaborators.tovrak = tovrak.get();
        auth = std::make_unique<AuthService>(config(), clock, preferences, keychain, network,
                                             collaborators);
        return *auth;
    }

    // A session as an earlier run left it in the credential store (native back end). Returns
    // the refresh token.
    QString storeNativeSession(const AuthRoutes::User& user, qint64 expiresIn,
                               bool storeEmail = true)
    {
        const QString refresh = routes->issueNativeRefreshToken(user);
        store.items.insert(QStringLiteral("idToken"), routes->mintNativeToken(user, expiresIn));
        store.items.insert(QStringLiteral("accessToken"), QStringLiteral("old-access"));
        store.items.insert(QStringLiteral("refreshToken"), refresh);
        if (storeEmail)
            store.items.insert(QStringLiteral("userEmail"), user.email);
        return refresh;
    }

    QString storePoolSession(const AuthRoutes::User& user, qint64 expiresIn)
    {
        const QString refresh = routes->issuePoolRefreshToken(user);
        store.items.insert(QStringLiteral("idToken"), routes->mintPoolIdToken(user, expiresIn));
        store.items.insert(QStringLiteral("accessToken"), QStringLiteral("old-access"));
        store.items.insert(QStringLiteral("refreshToken"), refresh);
        store.items.insert(QStringLiteral("userEmail"), user.email);
        return refresh;
    }

    // Signs in as every sign-in path ends (native tokens). Returns the refresh token.
    QString signInNative(const AuthRoutes::User& user, qint64 expiresIn)
    {
        const QString refresh = routes->issueNativeRefreshToken(user);
        const QString token = routes->mintNativeToken(user, expiresIn);
        auth->completeSignIn(token, token, refresh, user.email);
        return refresh;
    }

    // The same through the user pool. Returns the refresh token.
    QString signInPool(const AuthRoutes::User& user, qint64 expiresIn)
    {
        const QString refresh = routes->issuePoolRefreshToken(user);
        auth->completeSignIn(routes->mintPoolIdToken(user, expiresIn),
                             QStringLiteral("pool-access-0"), refresh, user.email);
        return refresh;
    }

    std::optional<QString> stored(const QString& account) { return keychain.loadCurrent(account); }
};

} // namespace quorvane::test
