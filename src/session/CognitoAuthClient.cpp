#include "session/CognitoAuthClient.h"

#include "session/AuthErrorReporter.h"
#include "session/CognitoError.h"
#include "session/HttpExchange.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

namespace quorvane {

namespace {

std::optional<QJsonObject> parseObject(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

CognitoAuthClient::CognitoAuthClient(BuildConfig config, QNetworkAccessManager& network,
                                     AuthErrorReporter& reporter, ErrorTextSink setErrorText,
                                     QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_network(network), m_reporter(reporter),
      m_setErrorText(std::move(setErrorText))
{
}

QCoro::Task<QByteArray> CognitoAuthClient::request(QString action, QJsonObject body)
{
    QUrl url(m_config.identityEndpoint);
    if (m_config.identityEndpoint.isEmpty() || !url.isValid() || url.host().isEmpty())
        throw CognitoError::requestFailed;
    url.setPath(QStringLiteral("/"));

    QNetworkRequest request = sessionRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-amz-json-1.1"));
    request.setRawHeader("X-Amz-Target", "AWSCognitoIdentityProviderService." + action.toUtf8());

    QPointer<CognitoAuthClient> self(this);
    const HttpReply reply = co_await sendHttp(&m_network, request, QByteArrayLiteral("POST"),
                                              QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply.isHttp)
        throw CognitoError::networkError;
    if (reply.status == 200)
        co_return reply.body;

    const std::optional<QJsonObject> error = parseObject(reply.body);
    if (!error || !error->value(QStringLiteral("__type")).isString())
        throw CognitoError::requestFailed;
    const QString type = error->value(QStringLiteral("__type")).toString();
    if (type.contains(QLatin1String("UserNotFoundException")))
        throw CognitoError::userNotFound;
    if (type.contains(QLatin1String("UserNotConfirmedException")))
        throw CognitoError::userNotConfirmed;

    const QJsonValue messageValue = error->value(QStringLiteral("message"));
    const QString message =
        messageValue.isString() ? messageValue.toString() : QStringLiteral("unknown");
    if (self) {
        self->m_reporter.send({
            {QStringLiteral("stage"), QString(QStringLiteral("cognito_") + action)},
            {QStringLiteral("error_type"), type},
            {QStringLiteral("error_message"), message},
            {QStringLiteral("status_code"), reply.status},
        });
    }
    if (type.contains(QLatin1String("NotAuthorizedException")))
        throw CognitoError::notAuthorized;
    if (self && self->m_setErrorText)
        self->m_setErrorText(message);
    throw CognitoError::requestFailed;
}

QCoro::Task<CognitoAuthClient::RefreshedTokens>
CognitoAuthClient::refreshTokens(QString refreshToken)
{
    const QJsonObject body{
        {QStringLiteral("AuthFlow"), QStringLiteral("REFRESH_TOKEN_AUTH")},
        {QStringLiteral("ClientId"), m_config.clientId},
        {QStringLiteral("AuthParameters"),
         QJsonObject{{QStringLiteral("REFRESH_TOKEN"), refreshToken}}},
    };
    const QByteArray reply = co_await request(QStringLiteral("InitiateAuth"), body);

    const std::optional<QJsonObject> object = parseObject(reply);
    if (!object)
        throw CognitoError::authenticationFailed;
    const QJsonValue result = object->value(QStringLiteral("AuthenticationResult"));
    if (!result.isObject())
        throw CognitoError::authenticationFailed;
    const QJsonValue idToken = result.toObject().value(QStringLiteral("IdToken"));
    const QJsonValue accessToken = result.toObject().value(QStringLiteral("AccessToken"));
    if (!idToken.isString() || !accessToken.isString())
        throw CognitoError::authenticationFailed;
    co_return RefreshedTokens{idToken.toString(), accessToken.toString()};
}

} // namespace quorvane
