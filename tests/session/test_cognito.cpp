// The user-pool client: the provider request, its error mapping, the user-visible message and
// the capped "Auth Error" events.

#include "session/SessionHarness.h"

#include "session/AwaitTask.h"
#include "session/CognitoAuthClient.h"

#include <QJsonDocument>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

Q_DECLARE_METATYPE(std::optional<CognitoError>)

namespace {

std::optional<CognitoError> failureOf(QCoro::Task<QByteArray>&& task, QByteArray* body = nullptr)
{
    try {
        const QByteArray result = awaitTask(std::move(task));
        if (body)
            *body = result;
    } catch (CognitoError e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class TestCognito : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestCarriesProviderHeaders();
    void errorMapping_data();
    void errorMapping();
    void eventsStopAfterTen();
    void transportFailureIsPassedOn();
    void missingEndpointFailsWithoutRequest();
    void errorNamesAreCaseNames();

private:
    std::unique_ptr<SessionHarness> h;
};

void TestCognito::init()
{
    h = std::make_unique<SessionHarness>();
    QVERIFY(h->listen());
    h->createAuth();
}

void TestCognito::cleanup()
{
    h.reset();
}

void TestCognito::requestCarriesProviderHeaders()
{
    h->routes->setPoolAction("ForgotPassword", [](const QJsonObject&) {
        return ScriptedReply::json(200, QJsonObject{{"CodeDeliveryDetails", QJsonObject{}}});
    });
    const QJsonObject body{{"ClientId", h->config().clientId}, {"Username", "ada@example.com"}};

    QByteArray reply;
    QCOMPARE(failureOf(h->auth->cognitoRequest("ForgotPassword", body), &reply), std::nullopt);

    QCOMPARE(QJsonDocument::fromJson(reply).object(),
             (QJsonObject{{"CodeDeliveryDetails", QJsonObject{}}}));
    const RecordedRequest request = h->fake.lastRequest("/");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-amz-json-1.1"));
    QCOMPARE(request.header("X-Amz-Target"),
             QByteArray("AWSCognitoIdentityProviderService.ForgotPassword"));
    QCOMPARE(request.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QVERIFY(h->capture.events.isEmpty());
}

void TestCognito::errorMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<CognitoError>>("expected");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("errorText"); // null: `error` unchanged
    QTest::addColumn<QString>("eventMessage");

    using E = CognitoError;
    QTest::newRow("user not found")
        << 400
        << QByteArray(R"({"__type":"UserNotFoundException","message":"User does not exist."})")
        << std::optional(E::userNotFound) << false << QString() << QString();
    QTest::newRow("user not found with prefix")
        << 400
        << QByteArray(R"({"__type":"com.amazonaws.cognito#UserNotFoundException","message":"x"})")
        << std::optional(E::userNotFound) << false << QString() << QString();
    QTest::newRow("user not confirmed")
        << 400 << QByteArray(R"({"__type":"UserNotConfirmedException","message":"x"})")
        << std::optional(E::userNotConfirmed) << false << QString() << QString();
    QTest::newRow("not authorized")
        << 400
        << QByteArray(
               R"({"__type":"NotAuthorizedException","message":"Incorrect username or password."})")
        << std::optional(E::notAuthorized) << true << QString()
        << "Incorrect username or password.";
    QTest::newRow("mistyped code")
        << 400
        << QByteArray(
               R"({"__type":"CodeMismatchException","message":"Invalid verification code provided, please try again."})")
        << std::optional(E::requestFailed) << true
        << "Invalid verification code provided, please try again."
        << "Invalid verification code provided, please try again.";
    QTest::newRow("no message") << 400 << QByteArray(R"({"__type":"LimitExceededException"})")
                                << std::optional(E::requestFailed) << true << "unknown"
                                << "unknown";
    QTest::newRow("message not text")
        << 400 << QByteArray(R"({"__type":"LimitExceededException","message":7})")
        << std::optional(E::requestFailed) << true << "unknown"
        << "unknown";
    QTest::newRow("HTML server error")
        << 500 << QByteArray("<html>Internal error</html>") << std::optional(E::requestFailed)
        << false << QString() << QString();
    QTest::newRow("no __type") << 400 << QByteArray(R"({"message":"x"})")
                               << std::optional(E::requestFailed) << false << QString()
                               << QString();
    QTest::newRow("__type not text")
        << 400 << QByteArray(R"({"__type":3})") << std::optional(E::requestFailed) << false
        << QString() << QString();
}

void TestCognito::errorMapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<CognitoError>, expected);
    QFETCH(bool, reported);
    QFETCH(QString, errorText);
    QFETCH(QString, eventMessage);
    h->routes->setPoolAction("ConfirmForgotPassword", [status, body](const QJsonObject&) {
        return ScriptedReply::text(status, body)
            .withHeader("Content-Type", "application/x-amz-json-1.1");
    });
    h->auth->setError("before");

    QCOMPARE(failureOf(h->auth->cognitoRequest("ConfirmForgotPassword", {{"Username", "a"}})),
             expected);

    QCOMPARE(h->auth->error(), errorText.isNull() ? QString("before") : errorText);
    QCOMPARE(h->capture.events.size(), reported ? 1 : 0);
    QCOMPARE(h->auth->authErrorEventCount(), reported ? 1 : 0);
    if (reported) {
        const QVariantMap properties = h->capture.events.first().second;
        QCOMPARE(h->capture.events.first().first, QString("Auth Error"));
        QCOMPARE(properties.value("stage").toString(), QString("cognito_ConfirmForgotPassword"));
        QCOMPARE(properties.value("error_type").toString(),
                 QJsonDocument::fromJson(body).object().value("__type").toString());
        QCOMPARE(properties.value("error_message").toString(), eventMessage);
        QCOMPARE(properties.value("status_code"), QVariant(status));
        QCOMPARE(properties.size(), 4);
    }
}

void TestCognito::eventsStopAfterTen()
{
    h->routes->setPoolAction("SignUp", [](const QJsonObject&) {
        return AuthRoutes::poolError("InvalidPasswordException", "Password did not conform");
    });
    for (int i = 0; i < 11; ++i) {
        h->auth->clearError();
        QCOMPARE(failureOf(h->auth->cognitoRequest("SignUp", {})),
                 std::optional(CognitoError::requestFailed));
        // The message is set on every failure, the event only while the budget lasts.
        QCOMPARE(h->auth->error(), QString("Password did not conform"));
    }
    QCOMPARE(h->capture.events.size(), 10);
    QCOMPARE(h->auth->authErrorEventCount(), 10);
}

void TestCognito::transportFailureIsPassedOn()
{
    h->fake.route("POST", "/", [](const RecordedRequest&) { return ScriptedReply::drop(); });
    try {
        awaitTask(h->auth->cognitoRequest("ForgotPassword", {}));
        QFAIL("no failure");
    } catch (const UrlLoadingError& e) {
        QCOMPARE(e.code, QNetworkReply::RemoteHostClosedError);
    }
    QVERIFY(h->capture.events.isEmpty());
}

void TestCognito::missingEndpointFailsWithoutRequest()
{
    BuildConfig config = h->config();
    config.identityEndpoint.clear();
    AuthErrorReporter reporter;
    CognitoAuthClient client(config, h->network, reporter, {});
    QCOMPARE(failureOf(client.request("ForgotPassword", {})),
             std::optional(CognitoError::requestFailed));
    QCOMPARE(h->fake.count(), 0);
}

void TestCognito::errorNamesAreCaseNames()
{
    QCOMPARE(cognitoErrorName(CognitoError::userNotConfirmed), QString("userNotConfirmed"));
    QCOMPARE(cognitoErrorName(CognitoError::rateLimited), QString("rateLimited"));
    QCOMPARE(errorText(std::make_exception_ptr(CognitoError::tokenExchangeFailed)),
             QString("tokenExchangeFailed"));
    QCOMPARE(errorText(std::make_exception_ptr(UrlLoadingError{QNetworkReply::TimeoutError})),
             QString("TimeoutError"));
}

QTEST_GUILESS_MAIN(TestCognito)
#include "test_cognito.moc"
