#pragma once

// The stand-in service's browser sign-in routes. Each start answers like a browser in which the
// user consents at once: a 302 straight back to the app's callback address.
//   GET  /api/auth/workos/social/start?provider=&redirect_uri=
//   GET  /api/auth/native/google/start?redirect_uri=
//        -> <redirect_uri>#access_token=<native token>&refresh_token=<native refresh token>
//   GET  /oauth2/authorize?client_id=&response_type=code&scope=&redirect_uri=&identity_provider=
//        [&prompt=]&code_challenge=&code_challenge_method=S256[&state=]
//        -> <redirect_uri>?code=<one-time code>[&state=<state>]
//   POST /oauth2/token (form: grant_type, client_id, code, redirect_uri, code_verifier)
//        -> 200 token response; 400 {"error": "invalid_grant"} for an unknown or used code, a
//           verifier that does not match the challenge or another redirect address
// With `deniedError` set, every start answers <redirect_uri>?error=<deniedError>[&state=].
// Tokens come from the AuthRoutes, so the session's refresh accepts them later.
//
//   auto tokens = installAuthRoutes(fake);
//   auto browser = installBrowserAuthRoutes(fake, tokens);
//   browser->user = {"ada@example.com", "user-1"};

#include "fakeservice/AuthRoutes.h"
#include "fakeservice/FakeService.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace quorvane::test {

class BrowserAuthRoutes {
public:
    // --- Settings
    AuthRoutes::User user{QStringLiteral("ada@example.com"), QStringLiteral("user-1")};
    QString redirectAddress = QStringLiteral("trelvinoscap://callback");
    QString expectedClientId; // when set, /oauth2/authorize and /oauth2/token check it
    QString deniedError;      // when set, the starts answer with this OAuth2 error
    qint64 tokenLifetimeSeconds = 3600;

    // --- What happened
    int issuedCodeCount = 0;
    int exchangedCodeCount = 0;
    int rejectedExchangeCount = 0;
    QStringList identityProviders; // of /oauth2/authorize, in order
    QStringList socialProviders;   // of the WorkOS start, in order
    QString lastCode;              // the latest code handed out

private:
    friend std::shared_ptr<BrowserAuthRoutes>
    installBrowserAuthRoutes(FakeService& service, std::shared_ptr<AuthRoutes> tokens);

    struct IssuedCode {
        QString challenge;
        QString redirectUri;
        QString clientId;
        AuthRoutes::User user;
    };

    ScriptedReply serviceStart(const RecordedRequest& request);
    ScriptedReply authorize(const RecordedRequest& request);
    ScriptedReply token(const RecordedRequest& request);
    ScriptedReply denied(const QString& state) const;

    std::shared_ptr<AuthRoutes> m_tokens;
    QHash<QString, IssuedCode> m_codes; // not yet exchanged
};

std::shared_ptr<BrowserAuthRoutes> installBrowserAuthRoutes(FakeService& service,
                                                            std::shared_ptr<AuthRoutes> tokens);

} // namespace quorvane::test
