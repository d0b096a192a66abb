#pragma once

// The stand-in service's e-mail code sign-in, on top of AuthRoutes (whose tokens it mints):
//   POST /api/auth/quick-auth             {"email"}: user-pool tokens for an address in
//                                         quickAuthEmails, else {"requires_otp": true}
//   POST /api/auth/workos/quick-auth      the same with the service's own tokens
//   POST /api/auth/{native,workos}/otp/send     {"email"}: issues a six-digit code
//   POST /api/auth/{native,workos}/otp/verify   {"email","code"}: 200 tokens, 401 wrong code,
//                                         404 no code was ever sent to the address
//   the user pool's SignUp, ConfirmSignUp, ForgotPassword, ConfirmForgotPassword,
//   ResendConfirmationCode and InitiateAuth USER_PASSWORD_AUTH (REFRESH_TOKEN_AUTH is passed on
//   to AuthRoutes), with a small user table that behaves as the provider does.
//
// Every code it issues is recorded in `issuedCodes` and handed to `onCodeIssued`, which the
// quorvane-fakeservice program points at its console as a development mail catcher would.
//
//   FakeService fake;
//   auto auth = installAuthRoutes(fake);
//   auto email = installEmailAuthRoutes(fake, auth);
//   email->addPoolUser("ada@example.com", "Old-password1!");
//   ... client sends a code ...
//   const QString code = email->lastCode("ada@example.com");

#include "fakeservice/AuthRoutes.h"
#include "fakeservice/FakeService.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvane::test {

class EmailAuthRoutes {
public:
    struct IssuedCode {
        QString channel; // "native", "workos" or "pool"
        QString email;
        QString code;
    };

    struct PoolUser {
        QString password;
        bool confirmed = false;
        QString sub;
    };

    // --- Settings
    // Addresses granted a quick sign-in (both quick-auth routes).
    QSet<QString> quickAuthEmails;
    // Domains whose addresses the code and quick sign-in routes refuse as disposable (422).
    QSet<QString> disposableDomains{QStringLiteral("mailinator.com")};
    // Addresses of deactivated accounts: 401 {"detail": "User account is inactive"}.
    QSet<QString> inactiveEmails;
    // The provider's password policy, in short: at least this many characters.
    int minimumPasswordLength = 8;
    std::function<void(const IssuedCode&)> onCodeIssued;

    // --- Users
    void addPoolUser(const QString& email, const QString& password, bool confirmed = true);
    std::optional<PoolUser> poolUser(const QString& email) const;

    // The tokens that a user-pool sign-in of `email` hands out: an ID token the REST routes
    // accept, an access token and a refresh token that REFRESH_TOKEN_AUTH takes.
    struct PoolSession {
        QString idToken;
        QString accessToken;
        QString refreshToken;
    };
    PoolSession issuePoolSession(const QString& email);

    // --- What happened
    QList<IssuedCode> issuedCodes;
    // The last code issued to `email` on any channel; empty when none.
    QString lastCode(const QString& email) const;
    // A code that is certainly not the current one of `email`.
    QString wrongCode(const QString& email) const;

private:
    friend std::shared_ptr<EmailAuthRoutes>
    installEmailAuthRoutes(FakeService& service, std::shared_ptr<AuthRoutes> auth);

    QString issueCode(const QString& channel, const QString& email);
    AuthRoutes::User userFor(const QString& email);
    bool isDisposable(const QString& email) const;

    ScriptedReply quickAuth(const RecordedRequest& request, bool workos);
    ScriptedReply otpSend(const RecordedRequest& request, const QString& channel);
    ScriptedReply otpVerify(const RecordedRequest& request, const QString& channel);

    ScriptedReply signUp(const QJsonObject& body);
    ScriptedReply confirmSignUp(const QJsonObject& body);
    ScriptedReply forgotPassword(const QJsonObject& body);
    ScriptedReply confirmForgotPassword(const QJsonObject& body);
    ScriptedReply resendConfirmationCode(const QJsonObject& body);
    ScriptedReply initiateAuth(const QJsonObject& body);
    ScriptedReply poolSignInResult(const QString& email);

    std::shared_ptr<AuthRoutes> m_auth;
    QHash<QString, QString> m_serviceCodes; // "channel email" -> current code
    QHash<QString, QString> m_poolCodes;    // email -> current confirmation or reset code
    QHash<QString, PoolUser> m_poolUsers;
    QHash<QString, QString> m_subs; // email -> stable user id
};

// Installs the routes on `service` next to `auth`'s; the routes keep the state alive.
std::shared_ptr<EmailAuthRoutes> installEmailAuthRoutes(FakeService& service,
                                                        std::shared_ptr<AuthRoutes> auth);

} // namespace quorvane::test
