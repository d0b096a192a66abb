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

class QNetworkAccessManager;

namespace quorvane {

class AuthErrorReporter;

class CognitoAuthClient : public QObject {
    Q_OBJECT
public:
    using ErrorTextSink = std::function<void(const QString&)>;

    // `setErrorText` receives the provider's message for unexpected provider errors (it goes to
    // AuthService.error). `network`, `reporter` and the sink must outlive the client.
    CognitoAuthClient(BuildConfig config, QNetworkAccessManager& network,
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

    QString clientId() const { return m_config.clientId; }

private:
    BuildConfig m_config;
    QNetworkAccessManager& m_network;
    AuthErrorReporter& m_reporter;
    ErrorTextSink m_setErrorText;
};

} // namespace quorvane
