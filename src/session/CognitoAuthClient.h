#pragma once

// The identity provider's user-pool JSON API: one generic request that sends an action and maps
// the provider's errors to CognitoError, and the calls built on it.
//
//   CognitoAuthClient client(config, network, reporter, [&](QString m) { auth.setError(m); });
//   QByteArray body = co_await client.request("ForgotPassword", {{"Username", email}});
//
// Failures are thrown: CognitoError, or UrlLoadingError for a transport failure.

#include "platform/BuildConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace quorvane {

class AuthErrorReporter;
class Clock;

class CognitoAuthClient : public QObject {
    Q_OBJECT
public:
    using ErrorTextSink = std::function<void(const QString&)>;

    // `setErrorText` receives the provider's message for unexpected provider errors (it goes to
    // AuthService.error). `network`, `clock` (request deadlines), `reporter` and the sink must
    // outlive the client.
    CognitoAuthClient(BuildConfig config, QNetworkAccessManager& network, Clock& clock,
                      AuthErrorReporter& reporter, ErrorTextSink setErrorText,
                      QObject* parent = nullptr);

    // AuthService.cognitoRequest: POST to the regional endpoint with "X-Amz-Target"
    // "AWSCognitoIdentityProviderService.<action>"; the body bytes of the 200 reply.
    QCoro::Task<QByteArray> request(QString action, QJsonObject body);

    struct RefreshedTokens {
        QString idToken;
        QString accessToken;
    };
    // "InitiateAuth" with REFRESH_TOKEN_AUTH. The provider's "RefreshToken", if any, is not read:
    // the stored one stays in use. A reply without both tokens: authenticationFailed.
    QCoro::Task<RefreshedTokens> refreshTokens(QString refreshToken);

    // The e-mail code flow's actions; each reply body is ignored and every failure is passed on.
    QCoro::Task<> forgotPassword(QString username);
    QCoro::Task<> confirmForgotPassword(QString username, QString code, QString newPassword);
    // The user name is the e-mail address, which also goes in as the "email" attribute.
    QCoro::Task<> signUp(QString username, QString password);
    QCoro::Task<> confirmSignUp(QString username, QString code);
    QCoro::Task<> resendConfirmationCode(QString username);

    struct SignInTokens {
        QString idToken;
        QString accessToken;
        std::optional<QString> refreshToken;
    };
    // "InitiateAuth" with USER_PASSWORD_AUTH. A reply without both tokens (a further challenge,
    // say): authenticationFailed.
    QCoro::Task<SignInTokens> signInWithPassword(QString username, QString password);

private:
    BuildConfig m_config;
    QNetworkAccessManager& m_network;
    Clock& m_clock;
    AuthErrorReporter& m_reporter;
    ErrorTextSink m_setErrorText;
};

} // namespace quorvane
