/*
 * Sends user-pool actions as JSON to the configured endpoint and turns the answer into tokens,
 * plain completion or a thrown CognitoError. request() is the one way out: the other calls build a
 * body with the client id, await it and let its exceptions pass to their caller. The two
 * InitiateAuth calls also run the reply through authenticationResult(), because a 200 alone does
 * not prove that tokens came back. No tokens are kept here, so storing them is left to the caller.
 * After the network wait, members are reached only through a guarded pointer.
 */
#include "session/CognitoAuthClient.h"

#include "session/AuthErrorReporter.h"
#include "session/CognitoError.h"
#include "session/HttpExchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

namespace quorvane {

namespace {

// "AuthenticationResult" of an "InitiateAuth" reply: both tokens as texts, else none.
std::optional<QJsonObject> authenticationResult(const QByteArray& reply)
{
    const std::optional<QJsonObject> object = jsonObjectOf(reply);
    if (!object)
        return std::nullopt;
    const QJsonValue result = object->value(QStringLiteral("AuthenticationResult"));
    if (!result.isObject())
        return std::nullopt;
    const QJsonObject tokens = result.toObject();
    // A missing key yields an undefined value, so the one isString() test covers absent and
    // wrongly typed tokens alike. An empty string still passes.
    if (!tokens.value(QStringLiteral("IdToken")).isString() ||
        !tokens.value(QStringLiteral("AccessToken")).isString())
        return std::nullopt;
    return tokens;
}

} // namespace

CognitoAuthClient::CognitoAuthClient(BuildConfig config, QNetworkAccessManager& network,
                                     Clock& clock, AuthErrorReporter& reporter,
                                     ErrorTextSink setErrorText, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_network(network), m_clock(clock),
      m_reporter(reporter), m_setErrorText(std::move(setErrorText))
{
}

// Errors are sorted in order: no HTTP answer, a body without a "__type" text, the two user-state
// errors, then everything else. Only that last group reaches the reporter, and within it only
// errors other than NotAuthorizedException reach the error text. With action "SignUp" and status
// 400, a "UsernameExistsException" is reported at stage "cognito_SignUp", its message goes to the
// sink and requestFailed is thrown.
QCoro::Task<QByteArray> CognitoAuthClient::request(QString action, QJsonObject body)
{
    QUrl url(m_config.identityEndpoint);
    // A setting written without a scheme can parse as a valid URL that is all path, so the host is
    // tested as well.
    if (m_config.identityEndpoint.isEmpty() || !url.isValid() || url.host().isEmpty())
        throw CognitoError::requestFailed;
    // Replaces whatever path the setting has, since each action goes to the root and is told apart
    // by the X-Amz-Target header.
    url.setPath(QStringLiteral("/"));

    QNetworkRequest request = sessionRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-amz-json-1.1"));
    request.setRawHeader("X-Amz-Target", "AWSCognitoIdentityProviderService." + action.toUtf8());

    // The client can be destroyed while the reply is awaited; the pointer then turns null, and the
    // steps below that need members are skipped while the error is still thrown.
    QPointer<CognitoAuthClient> self(this);
    const HttpReply reply =
        co_await sendHttp(&m_network, request, QByteArrayLiteral("POST"),
                          QJsonDocument(body).toJson(QJsonDocument::Compact), &m_clock);
    if (!reply.isHttp)
        throw CognitoError::networkError;
    if (reply.status == 200)
        co_return reply.body;

    const std::optional<QJsonObject> error = jsonObjectOf(reply.body);
    if (!error || !error->value(QStringLiteral("__type")).isString())
        throw CognitoError::requestFailed;
    // The type may come with a namespace in front, ending in "#UserNotFoundException", hence
    // contains() rather than equality below.
    const QString type = error->value(QStringLiteral("__type")).toString();
    // This case and the next leave before the report, so they are neither recorded nor put into
    // the error text.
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
    // Comes after the report but before the sink: a refused sign-in or refresh is recorded, but
    // the provider's message is not set as the error text.
    if (type.contains(QLatin1String("NotAuthorizedException")))
        throw CognitoError::notAuthorized;
    // Calling an empty std::function would throw std::bad_function_call and hide the provider's
    // error.
    if (self && self->m_setErrorText)
        self->m_setErrorText(message);
    throw CognitoError::requestFailed;
}

// Parameters are taken by value here and in the calls below, so the coroutine frame owns them
// across the wait.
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

    const std::optional<QJsonObject> tokens = authenticationResult(reply);
    if (!tokens)
        throw CognitoError::authenticationFailed;
    RefreshedTokens result{tokens->value(QStringLiteral("IdToken")).toString(),
                           tokens->value(QStringLiteral("AccessToken")).toString()};
    co_return result;
}

QCoro::Task<> CognitoAuthClient::forgotPassword(QString username)
{
    const QJsonObject body{{QStringLiteral("ClientId"), m_config.clientId},
                           {QStringLiteral("Username"), username}};
    co_await request(QStringLiteral("ForgotPassword"), body);
}

QCoro::Task<> CognitoAuthClient::confirmForgotPassword(QString username, QString code,
                                                       QString newPassword)
{
    const QJsonObject body{{QStringLiteral("ClientId"), m_config.clientId},
                           {QStringLiteral("Username"), username},
                           {QStringLiteral("ConfirmationCode"), code},
                           {QStringLiteral("Password"), newPassword}};
    co_await request(QStringLiteral("ConfirmForgotPassword"), body);
}

QCoro::Task<> CognitoAuthClient::signUp(QString username, QString password)
{
    const QJsonArray attributes{QJsonObject{{QStringLiteral("Name"), QStringLiteral("email")},
                                            {QStringLiteral("Value"), username}}};
    const QJsonObject body{{QStringLiteral("ClientId"), m_config.clientId},
                           {QStringLiteral("Username"), username},
                           {QStringLiteral("Password"), password},
                           {QStringLiteral("UserAttributes"), attributes}};
    co_await request(QStringLiteral("SignUp"), body);
}

QCoro::Task<> CognitoAuthClient::confirmSignUp(QString username, QString code)
{
    const QJsonObject body{{QStringLiteral("ClientId"), m_config.clientId},
                           {QStringLiteral("Username"), username},
                           {QStringLiteral("ConfirmationCode"), code}};
    co_await request(QStringLiteral("ConfirmSignUp"), body);
}

QCoro::Task<> CognitoAuthClient::resendConfirmationCode(QString username)
{
    const QJsonObject body{{QStringLiteral("ClientId"), m_config.clientId},
                           {QStringLiteral("Username"), username}};
    co_await request(QStringLiteral("ResendConfirmationCode"), body);
}

QCoro::Task<CognitoAuthClient::SignInTokens> CognitoAuthClient::signInWithPassword(QString username,
                                                                                   QString password)
{
    const QJsonObject body{
        {QStringLiteral("AuthFlow"), QStringLiteral("USER_PASSWORD_AUTH")},
        {QStringLiteral("ClientId"), m_config.clientId},
        {QStringLiteral("AuthParameters"), QJsonObject{{QStringLiteral("USERNAME"), username},
                                                       {QStringLiteral("PASSWORD"), password}}},
    };
    const QByteArray reply = co_await request(QStringLiteral("InitiateAuth"), body);

    const std::optional<QJsonObject> tokens = authenticationResult(reply);
    if (!tokens)
        throw CognitoError::authenticationFailed;
    SignInTokens result{tokens->value(QStringLiteral("IdToken")).toString(),
                        tokens->value(QStringLiteral("AccessToken")).toString(), std::nullopt};
    // A missing refresh token is no failure: the field stays empty, and the caller can see which
    // case it has.
    if (const QJsonValue refresh = tokens->value(QStringLiteral("RefreshToken"));
        refresh.isString())
        result.refreshToken = refresh.toString();
    co_return result;
}

} // namespace quorvane
