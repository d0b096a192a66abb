// The user-pool client: the provider request, its error mapping, the user-visible message and
// the capped "Auth Error" events.

#include "session/SessionHarness.h"

#include "session/AwaitTask.h"
#include "session/CognitoAuthClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

// Drives the user-pool client against a scripted HTTP server, so requests, replies and stored
// tokens are checked end to end rather than through mocks. Each test scripts the reply for one
// provider action, runs a client coroutine to its end, then compares the recorded request, the
// thrown error, the `error` text and the captured events. The harness is rebuilt around every test
// and every data row, so counters start from zero and nothing carries over. Table-driven tests get
// their rows from the matching `_data` slot, which Qt Test runs before `init()`, when no harness
// exists.
Q_DECLARE_METATYPE(std::optional<CognitoError>)

namespace {

// Turns the outcome of a provider call into a value that QCOMPARE can check: nullopt for success,
// the enum value for a thrown CognitoError. Any other exception, such as UrlLoadingError, passes
// through to the caller. `body` is written only on success, so after a failure it still holds what
// the caller put there.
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
    void operationBodies_data();
    void operationBodies();
    void signInWithPasswordReplies_data();
    void signInWithPasswordReplies();

private:
    // Owned per test run: set in `init()`, destroyed in `cleanup()`. It is null inside the `_data`
    // slots, so they must not use it.
    std::unique_ptr<SessionHarness> h;
};

void TestCognito::init()
{
    h = std::make_unique<SessionHarness>();
    // QVERIFY returns from `init()` on failure, so the client is not created without a listening
    // server, and Qt Test then skips the test body.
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
    // nullopt here means that nothing was thrown, which is also what guarantees that `reply` has
    // been filled for the next check.
    QCOMPARE(failureOf(h->auth->cognitoRequest("ForgotPassword", body), &reply), std::nullopt);

    QCOMPARE(QJsonDocument::fromJson(reply).object(),
             (QJsonObject{{"CodeDeliveryDetails", QJsonObject{}}}));
    // All pool actions are posted to the same path; the action is told apart by the X-Amz-Target
    // header, not by the URL.
    const RecordedRequest request = h->fake.lastRequest("/");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-amz-json-1.1"));
    QCOMPARE(request.header("X-Amz-Target"),
             QByteArray("AWSCognitoIdentityProviderService.ForgotPassword"));
    // A byte comparison works because QJsonObject keeps its keys sorted, so the same object always
    // serialises to the same compact text.
    QCOMPARE(request.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QVERIFY(h->capture.events.isEmpty());
}

void TestCognito::errorMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // A std::optional can be a column type only because it is declared as a metatype at the top;
    // QFETCH must name exactly the same type.
    QTest::addColumn<std::optional<CognitoError>>("expected");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("errorText"); // null: `error` unchanged
    // Read only for rows with `reported` true; the others leave it null.
    QTest::addColumn<QString>("eventMessage");

    using E = CognitoError;
    QTest::newRow("user not found")
        << 400
        << QByteArray(R"({"__type":"UserNotFoundException","message":"User does not exist."})")
        << std::optional(E::userNotFound) << false << QString() << QString();
    // The namespace in front of `#` must not affect the mapping: this row expects the same result
    // as the bare type name above.
    QTest::newRow("user not found with prefix")
        << 400
        << QByteArray(R"({"__type":"com.amazonaws.cognito#UserNotFoundException","message":"x"})")
        << std::optional(E::userNotFound) << false << QString() << QString();
    QTest::newRow("user not confirmed")
        << 400 << QByteArray(R"({"__type":"UserNotConfirmedException","message":"x"})")
        << std::optional(E::userNotConfirmed) << false << QString() << QString();
    // The one row where the two outputs differ: an event is sent, but `error` keeps its earlier
    // text.
    QTest::newRow("not authorized")
        << 400
        << QByteArray(
               R"({"__type":"NotAuthorizedException","message":"Incorrect username or password."})")
        << std::optional(E::notAuthorized) << true << QString()
        << "Incorrect username or password.";
    // A type without a case of its own becomes requestFailed, and the provider's message goes
    // unchanged to both the user and the event.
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
    // A message of the wrong JSON type counts as absent, so the number 7 is not converted to text
    // but replaced by "unknown".
    QTest::newRow("message not text")
        << 400 << QByteArray(R"({"__type":"LimitExceededException","message":7})")
        << std::optional(E::requestFailed) << true << "unknown"
        << "unknown";
    // Without a readable `__type` the failure is still requestFailed, but it is neither reported
    // nor shown. The two rows below hold the same rule for a body that is JSON: the message "x"
    // alone is not enough.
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
    // A marker value: it tells "left alone" apart from "cleared", which an empty starting text
    // could not do.
    h->auth->setError("before");

    QCOMPARE(failureOf(h->auth->cognitoRequest("ConfirmForgotPassword", {{"Username", "a"}})),
             expected);

    // The test is on null, not on empty, so a row expecting an empty text would have to use ""
    // rather than QString().
    QCOMPARE(h->auth->error(), errorText.isNull() ? QString("before") : errorText);
    QCOMPARE(h->capture.events.size(), reported ? 1 : 0);
    QCOMPARE(h->auth->authErrorEventCount(), reported ? 1 : 0);
    if (reported) {
        const QVariantMap properties = h->capture.events.first().second;
        QCOMPARE(h->capture.events.first().first, QString("Auth Error"));
        QCOMPARE(properties.value("stage").toString(), QString("cognito_ConfirmForgotPassword"));
        // The expected type is read from the scripted body itself, so a new reported row needs no
        // extra column.
        QCOMPARE(properties.value("error_type").toString(),
                 QJsonDocument::fromJson(body).object().value("__type").toString());
        QCOMPARE(properties.value("error_message").toString(), eventMessage);
        QCOMPARE(properties.value("status_code"), QVariant(status));
        // Pins the property set to the four checked above, so an added property, for example one
        // carrying the user name, fails here.
        QCOMPARE(properties.size(), 4);
    }
}

void TestCognito::eventsStopAfterTen()
{
    h->routes->setPoolAction("SignUp", [](const QJsonObject&) {
        return AuthRoutes::poolError("InvalidPasswordException", "Password did not conform");
    });
    // One round more than the cap: rounds 1 to 10 each send an event, round 11 only throws and
    // sets the message.
    for (int i = 0; i < 11; ++i) {
        // Without this the text from the previous round would satisfy the check below even if the
        // current failure set nothing.
        h->auth->clearError();
        QCOMPARE(failureOf(h->auth->cognitoRequest("SignUp", {})),
                 std::optional(CognitoError::requestFailed));
        // The message is set on every failure, the event only while the budget lasts.
        QCOMPARE(h->auth->error(), QString("Password did not conform"));
    }
    QCOMPARE(h->capture.events.size(), 10);
    // The counter stops with the events: after eleven failures it reads 10, not 11.
    QCOMPARE(h->auth->authErrorEventCount(), 10);
}

// A dropped connection yields no provider reply to map, so the caller must see the network layer's
// own UrlLoadingError with its code. `failureOf` is no help here, since it catches only
// CognitoError. No event may be sent either.
void TestCognito::transportFailureIsPassedOn()
{
    h->fake.route("POST", "/", [](const RecordedRequest&) { return ScriptedReply::drop(); });
    try {
        awaitTask(h->auth->cognitoRequest("ForgotPassword", {}));
        // Reached only if the call returns normally; a drop that went unnoticed would otherwise
        // pass the test.
        QFAIL("no failure");
    } catch (const UrlLoadingError& e) {
        QCOMPARE(e.code, QNetworkReply::RemoteHostClosedError);
    }
    QVERIFY(h->capture.events.isEmpty());
}

void TestCognito::missingEndpointFailsWithoutRequest()
{
    BuildConfig config = h->config();
    // Changes a local copy, so a separate client is built from it below; the harness's own client
    // keeps its endpoint.
    config.identityEndpoint.clear();
    AuthErrorReporter reporter;
    CognitoAuthClient client(config, h->network, h->clock, reporter, {});
    QCOMPARE(failureOf(client.request("ForgotPassword", {})),
             std::optional(CognitoError::requestFailed));
    // Shows that the failure comes before any network traffic: the listening server has seen
    // nothing.
    QCOMPARE(h->fake.count(), 0);
}

void TestCognito::errorNamesAreCaseNames()
{
    QCOMPARE(cognitoErrorName(CognitoError::userNotConfirmed), QString("userNotConfirmed"));
    QCOMPARE(cognitoErrorName(CognitoError::rateLimited), QString("rateLimited"));
    // `errorText` takes an exception_ptr so that one function can name both error kinds: the enum
    // case for a CognitoError, the QNetworkReply key for a transport error.
    QCOMPARE(errorText(std::make_exception_ptr(CognitoError::tokenExchangeFailed)),
             QString("tokenExchangeFailed"));
    QCOMPARE(errorText(std::make_exception_ptr(UrlLoadingError{QNetworkReply::TimeoutError})),
             QString("TimeoutError"));
}

// The e-mail code flow's six provider calls, each with its action and body.
void TestCognito::operationBodies_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("body");
    // A temporary harness, as `h` is still null here. The rows hold only if every harness has the
    // same client id, because the request is sent later by a different one.
    const QString client = SessionHarness().config().clientId;
    const QString user = "ada@example.com";

    QTest::newRow("forgot password")
        << "ForgotPassword" << QJsonObject{{"ClientId", client}, {"Username", user}};
    QTest::newRow("confirm forgot password") << "ConfirmForgotPassword"
                                             << QJsonObject{{"ClientId", client},
                                                            {"Username", user},
                                                            {"ConfirmationCode", "123456"},
                                                            {"Password", "New-password1!"}};
    QTest::newRow("sign up") << "SignUp"
                             << QJsonObject{
                                    {"ClientId", client},
                                    {"Username", user},
                                    {"Password", "New-password1!"},
                                    {"UserAttributes",
                                     QJsonArray{QJsonObject{{"Name", "email"}, {"Value", user}}}}};
    QTest::newRow("confirm sign up")
        << "ConfirmSignUp"
        << QJsonObject{{"ClientId", client}, {"Username", user}, {"ConfirmationCode", "123456"}};
    QTest::newRow("resend confirmation")
        << "ResendConfirmationCode" << QJsonObject{{"ClientId", client}, {"Username", user}};
    // The password flow nests its credentials under AuthParameters with upper-case keys, unlike
    // the top-level Username and Password of the other calls.
    QTest::newRow("password sign-in")
        << "InitiateAuth"
        << QJsonObject{
               {"AuthFlow", "USER_PASSWORD_AUTH"},
               {"ClientId", client},
               {"AuthParameters", QJsonObject{{"USERNAME", user}, {"PASSWORD", "New-password1!"}}}};
}

void TestCognito::operationBodies()
{
    QFETCH(QString, action);
    QFETCH(QJsonObject, body);
    const QString idToken = h->routes->mintPoolIdToken(h->defaultUser, 3600);
    h->routes->setPoolAction(action, [idToken](const QJsonObject&) {
        // The five code-flow calls ignore their reply; the sign-in reads the tokens.
        return ScriptedReply::json(
            200, QJsonObject{{"AuthenticationResult",
                              QJsonObject{{"IdToken", idToken}, {"AccessToken", "access-1"}}}});
    });

    // These three values must equal the literals in the rows, as the bodies are compared in full.
    const QString user = "ada@example.com";
    const QString code = "123456";
    const QString password = "New-password1!";
    // The last branch takes every action not listed, so a new row without its own branch would run
    // the password sign-in and fail on the X-Amz-Target check.
    QCoro::Task<> task =
        action == "ForgotPassword"           ? h->auth->forgotPassword(user)
        : action == "ConfirmForgotPassword"  ? h->auth->confirmForgotPassword(user, code, password)
        : action == "SignUp"                 ? h->auth->signUp(user, password)
        : action == "ConfirmSignUp"          ? h->auth->confirmSignUp(user, code)
        : action == "ResendConfirmationCode" ? h->auth->resendConfirmationCode(user)
                                             : h->auth->signInWithPassword(user, password);
    awaitTask(std::move(task));

    // Exactly one provider call per operation: a retry or a follow-up request would make this 2.
    QCOMPARE(h->fake.count("/"), 1);
    const RecordedRequest request = h->fake.lastRequest("/");
    QCOMPARE(request.header("X-Amz-Target"),
             "AWSCognitoIdentityProviderService." + action.toUtf8());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-amz-json-1.1"));
    // Whole objects are compared, so an extra field fails as surely as a missing one.
    QCOMPARE(QJsonDocument::fromJson(request.body).object(), body);
    // Every action gets a reply with tokens, yet only the sign-in may act on them; signing up or
    // confirming must leave the user signed out.
    QCOMPARE(h->auth->isAuthenticated(), action == "InitiateAuth");
}

void TestCognito::signInWithPasswordReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<std::optional<CognitoError>>("failure");
    QTest::addColumn<QString>("refreshToken"); // what the store holds afterwards

    // "$ID" stands for an ID token minted at run time.
    const auto ok = std::optional<CognitoError>();
    using E = CognitoError;
    QTest::newRow("tokens with refresh")
        << QByteArray(R"({"AuthenticationResult":{"IdToken":"$ID","AccessToken":"a",)"
                      R"("RefreshToken":"pool-refresh-new"}})")
        << ok << "pool-refresh-new";
    QTest::newRow("no refresh token keeps the stored one")
        << QByteArray(R"({"AuthenticationResult":{"IdToken":"$ID","AccessToken":"a"}})") << ok
        << "stored-refresh";
    QTest::newRow("refresh token not text keeps the stored one")
        << QByteArray(
               R"({"AuthenticationResult":{"IdToken":"$ID","AccessToken":"a","RefreshToken":1}})")
        << ok << "stored-refresh";
    // A 200 reply is not enough for success: without an AuthenticationResult holding both tokens
    // as text, the sign-in throws authenticationFailed. In all the failing rows the refresh token
    // already stored must survive.
    QTest::newRow("challenge instead of tokens")
        << QByteArray(R"({"ChallengeName":"NEW_PASSWORD_REQUIRED","Session":"s"})")
        << std::optional(E::authenticationFailed) << "stored-refresh";
    QTest::newRow("access token missing")
        << QByteArray(R"({"AuthenticationResult":{"IdToken":"$ID"}})")
        << std::optional(E::authenticationFailed) << "stored-refresh";
    QTest::newRow("id token not text")
        << QByteArray(R"({"AuthenticationResult":{"IdToken":7,"AccessToken":"a"}})")
        << std::optional(E::authenticationFailed) << "stored-refresh";
    QTest::newRow("result not an object")
        << QByteArray(R"({"AuthenticationResult":"tokens"})")
        << std::optional(E::authenticationFailed) << "stored-refresh";
    QTest::newRow("not JSON") << QByteArray("<html/>") << std::optional(E::authenticationFailed)
                              << "stored-refresh";
}

void TestCognito::signInWithPasswordReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(std::optional<CognitoError>, failure);
    QFETCH(QString, refreshToken);
    const QString idToken = h->routes->mintPoolIdToken(h->defaultUser, 3600);
    // Must come before the reply is captured by value below. Rows without the placeholder are left
    // as they are.
    reply.replace("$ID", idToken.toUtf8());
    // Puts an earlier refresh token in the store before `loadAll()` reads it, so each row can show
    // whether the sign-in replaced it or kept it.
    h->store.items.insert("refreshToken", "stored-refresh");
    awaitTask(h->keychain.loadAll());
    h->routes->setPoolAction("InitiateAuth", [reply](const QJsonObject&) {
        return ScriptedReply::text(200, reply)
            .withHeader("Content-Type", "application/x-amz-json-1.1");
    });

    std::optional<CognitoError> thrown;
    try {
        awaitTask(h->auth->signInWithPassword("ada@example.com", "Password1!"));
    } catch (CognitoError e) {
        thrown = e;
    }

    QCOMPARE(thrown, failure);
    // An empty `failure` means success, so the user must be signed in exactly when nothing was
    // expected to be thrown.
    QCOMPARE(h->auth->isAuthenticated(), !failure);
    // Checked for failed sign-ins too. For example, the "tokens with refresh" row ends with
    // "pool-refresh-new", while a reply with RefreshToken 1 ends with "stored-refresh".
    QCOMPARE(h->stored("refreshToken"), std::optional(refreshToken));
    if (!failure) {
        QCOMPARE(h->auth->idToken(), idToken);
        QCOMPARE(h->auth->userEmail(), QString("ada@example.com"));
        QCOMPARE(h->stored("accessToken"), std::optional(QString("a")));
    }
    // Holds for the failing rows as well: a 200 reply that cannot be used throws, but does not
    // count as a reported provider error.
    QVERIFY(h->capture.events.isEmpty());
}

// Starts a QCoreApplication, which supplies the event loop that networking needs, without
// requiring a display.
QTEST_GUILESS_MAIN(TestCognito)
#include "test_cognito.moc"
