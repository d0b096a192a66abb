// E-mail code sign-in on the three back ends against the stand-in service: quick sign-in, code
// request and verification, the user-pool emulation with a temporary password, the service's
// error texts and the address normalisation.

#include "session/SessionHarness.h"

#include "fakeservice/EmailAuthRoutes.h"
#include "platform/Logging.h"
#include "session/AuthProvider.h"
#include "session/AwaitTask.h"
#include "session/TokenClaims.h"
#include "session/UniformIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

// QTest::addColumn and QFETCH move values through Qt's meta-type system, which is why this type is
// declared to it. The macro specialises a template in the global namespace, so it has to stand
// outside any namespace block.
Q_DECLARE_METATYPE(std::optional<CognitoError>)

namespace {

// The same address is written out again inside deactivatedText. Changing one without the other
// breaks the checks for deactivated accounts, because init() puts this value into the
// configuration the service builds its text from.
const QString supportEmail = QStringLiteral("help@quorvane.test");
const QString temporaryAddressText = QStringLiteral(
    "Temporary email addresses can't be used to create a Quorvane account. Please use an email "
    "you'll keep, since employers' replies and your sign-in codes go there.");
const QString deactivatedText = QStringLiteral(
    "This Quorvane account has been deactivated. Email help@quorvane.test for help.");
const QString invalidCodeText = QStringLiteral("Invalid verification code, please try again.");
const QString noAccountText = QStringLiteral("No account found with this email.");

// What one operation came to: its result, or the CognitoError / transport error it threw.
struct Outcome {
    // Tasks without a value are recorded as true. quickAuth() returns its own bool, so false here
    // means the call worked but the user still needs a code, while an empty optional means it
    // threw.
    std::optional<bool> result;
    std::optional<CognitoError> error;
    std::optional<QNetworkReply::NetworkError> transport;
    // Looks at the two error members and not at the result: a quick sign-in that answered false
    // still counts as succeeded.
    bool succeeded() const { return !error && !transport; }
};

// Runs the task to its end and turns the two expected exception types into data, so that a test
// can compare failures with QCOMPARE instead of catching them itself. An exception of another type
// is not caught here and leaves the function.
template <typename T> Outcome outcomeOf(QCoro::Task<T>&& task)
{
    Outcome outcome;
    try {
        // The branch must be chosen at compile time: for a Task<void> there is no value to assign,
        // and a plain if would not compile.
        if constexpr (std::is_void_v<T>) {
            awaitTask(std::move(task));
            outcome.result = true;
        } else {
            outcome.result = awaitTask(std::move(task));
        }
    } catch (CognitoError e) {
        outcome.error = e;
    } catch (const UrlLoadingError& e) {
        outcome.transport = e.code;
    }
    return outcome;
}

// Every message the process logs through Qt, for the check that no secret reaches a log.
QStringList g_qtMessages;
// The handler that was active before recordMessage() was installed. It stays null until
// initTestCase() has run.
QtMessageHandler g_previousHandler = nullptr;

// Stores the text first and then hands the message on, so that whatever the earlier handler did
// with messages still happens while the tests record them.
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_qtMessages << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// A body that is not a JSON object yields an empty object here, so a malformed request shows up as
// a failed comparison. Callers mostly compare the whole object, which means that an additional
// field in the request fails the test just as a missing one does.
QJsonObject jsonOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Qt Test runs the private slots in declaration order and feeds each test from the slot of the
// same name ending in _data, if there is one. init() and cleanup() run around each data row, so a
// row starts with a new harness, new routes and an empty log. Most tests choose a back end with
// setBackEnd(), drive the AuthService, then compare the requests that arrived, the service's state
// and the log.
class TestEmailSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void normalizedEmail_data();
    void normalizedEmail();
    void randomPasswordShape();
    void uniformIndexRedrawsTheBiasedTop();
    void serverErrorText_data();
    void serverErrorText();

    void codeSignInAtTheService_data();
    void codeSignInAtTheService();
    void addressWithLineBreakKeepsIt();
    void serviceRefusalsReachTheUser();
    void quickSignIn_data();
    void quickSignIn();
    void serviceCodeReplies_data();
    void serviceCodeReplies();
    void transportFailureIsPassedOn();
    void unformableAddressSendsNothing();

    void poolExistingUser();
    void poolNewUser();
    void poolUnconfirmedUserUsesSignUpPassword();
    void poolUnconfirmedEarlierSignUpAsksForNewCode();
    void poolVerifyAfterRestartFailsUntilNewCode();
    void poolSendCodeFailures_data();
    void poolSendCodeFailures();
    void poolWrongCodeShowsProviderMessage();

    void fakeServiceProgramPrintsCodes();

private:
    void setBackEnd(const QString& raw);
    // The address, codes, passwords and tokens that must never appear in a log line.
    void verifyNoSecretLogged(const QStringList& secrets);

    std::unique_ptr<SessionHarness> h;
    std::shared_ptr<EmailAuthRoutes> email;
    // Collects the lines the process prints to standard output, where the "[Auth]" lines are
    // looked for. Messages sent through Qt's logging are gathered separately in g_qtMessages.
    std::unique_ptr<StdoutCapture> log;
};

void TestEmailSignIn::initTestCase()
{
    // Installed once and left in place for the whole run, so the list of messages is emptied per
    // test in init().
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

void TestEmailSignIn::init()
{
    h = std::make_unique<SessionHarness>();
    QVERIFY(h->listen());
    h->createAuth();
    // The same session with the support address of the deactivated-account text set.
    BuildConfig config = h->config();
    config.supportEmail = supportEmail;
    // The new service is fully constructed before the assignment destroys the old one, so
    // collaborators() is still read from a living object. Clearing h->auth first would make that
    // call dereference null.
    h->auth = std::make_unique<AuthService>(config, h->clock, h->preferences, h->keychain,
                                            h->network, h->auth->collaborators());
    email = installEmailAuthRoutes(h->fake, h->routes);
    // Capturing begins after the setup, so lines printed while the harness is built do not count.
    // That matters to tests that compare the complete list of lines.
    log = std::make_unique<StdoutCapture>();
    g_qtMessages.clear();
}

void TestEmailSignIn::cleanup()
{
    // Released in the reverse order of their creation, so the harness goes last, after the capture
    // and the route state that were set up on top of it.
    log.reset();
    email.reset();
    h.reset();
}

void TestEmailSignIn::setBackEnd(const QString& raw)
{
    // The override is read from the preferences while the service runs: tests call this after
    // init() has built the service, and some switch back ends twice on the same object without
    // rebuilding it.
    h->preferences.setString(QString::fromLatin1(authProviderOverrideKey), raw);
}

// A failing QVERIFY returns from this helper but not from the test that called it. The calls
// therefore stand at the end of their tests, where nothing follows that depends on the outcome.
void TestEmailSignIn::verifyNoSecretLogged(const QStringList& secrets)
{
    // Covers standard output since init() or the last log->clear(), and the Qt messages since
    // init().
    const QStringList lines = log->lines() + g_qtMessages;
    for (const QString& secret : secrets) {
        // An empty string is contained in any line, so it would be reported as logged. Demanding a
        // non-empty secret also shows that the test really obtained a code, password or token to
        // look for.
        QVERIFY(!secret.isEmpty());
        for (const QString& line : lines)
            QVERIFY2(!line.contains(secret), qPrintable("logged: " + line));
    }
}

// --- Helpers

void TestEmailSignIn::normalizedEmail_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("blanks and capitals") << " \tAda@Example.COM  "
                                         << "ada@example.com";
    // U+00A0, U+2003 and U+3000 are Unicode space separators outside ASCII. They are stripped at
    // the ends in the same way as an ordinary blank or a tab.
    QTest::newRow("other space separators")
        << QString::fromUtf8("\u00a0\u2003ada@example.com\u3000") << "ada@example.com";
    // A line break is not among the stripped characters, so trimming stops there and the blank in
    // front of it stays too. QString::trimmed() would remove both and cannot stand in for this
    // function.
    QTest::newRow("trailing line break kept") << "ada@example.com \n"
                                              << "ada@example.com \n";
    // Trimming from the front halts at the carriage return, which keeps the blank behind the line
    // break as well. Lower-casing still applies to the rest, so A becomes a.
    QTest::newRow("leading line break kept") << "\r\n Ada@example.com"
                                             << "\r\n ada@example.com";
    // Only the two ends are trimmed. A blank within the address is passed on for the service to
    // judge.
    QTest::newRow("inner blank kept") << "ada @example.com"
                                      << "ada @example.com";
    QTest::newRow("only blanks") << " \t "
                                 << "";
}

void TestEmailSignIn::normalizedEmail()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(AuthService::normalizedEmail(typed), sent);
}

// Checks the layout of 20 random characters followed by the fixed ending "Aa1!". The ending
// guarantees an upper-case letter, a lower-case letter, a digit and a symbol even when the random
// part lacks one of them.
void TestEmailSignIn::randomPasswordShape()
{
    // 26 capitals, 26 small letters, 10 digits and 8 symbols make the 70 characters that the count
    // at the end expects.
    const QString alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*";
    QSet<QString> seen;
    QSet<QChar> used;
    for (int i = 0; i < 200; ++i) {
        const QString password = AuthService::randomPassword();
        QCOMPARE(password.size(), 24);
        QVERIFY(password.endsWith("Aa1!"));
        // Leaves out the fixed ending, which would otherwise put A, a, 1 and ! into the used set
        // without the generator ever having drawn them.
        for (QChar c : password.left(20)) {
            QVERIFY2(alphabet.contains(c), qPrintable(password));
            used.insert(c);
        }
        seen.insert(password);
    }
    // With 70^20 possible random parts, a repeat within 200 passwords is practically impossible
    // unless the generator is stuck or reseeded alike.
    QCOMPARE(seen.size(), 200);
    // 4000 draws miss one of 70 characters with a chance of about 1e-23.
    QCOMPARE(used.size(), 70);
}

// Reducing a 64-bit draw modulo n is uniform only if the draws cover a whole number of rounds of
// n. The test feeds chosen draws and counts how many were consumed, which shows directly which
// values are rejected.
void TestEmailSignIn::uniformIndexRedrawsTheBiasedTop()
{
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    // 2^64 mod 70 = 16: the top 16 values would favour indexes 0..15.
    const quint64 highestAccepted = max - 16;
    // max and max - 15 are the two ends of the rejected range of 16 values. The first call must
    // discard both and accept the third draw: 2^64 - 17 leaves 69 when divided by 70. The 5
    // remains for the second call and maps to itself.
    QList<quint64> draws{max, max - 15, highestAccepted, 5};
    int taken = 0;
    // Captures by reference, so the counter seen by the checks is the one the generator advances,
    // and replacing the list further down also changes what this same lambda returns.
    const auto next = [&] { return draws.at(taken++); };
    QCOMPARE(uniformIndex(70, next), quint64(69)); // highestAccepted % 70
    QCOMPARE(taken, 3);
    QCOMPARE(uniformIndex(70, next), quint64(5));
    QCOMPARE(taken, 4);

    // A power of two divides 2^64: nothing is redrawn.
    draws = {max};
    taken = 0;
    // 2^64 mod 64 is 0, so there is no biased remainder. The maximum, refused for 70 indexes, is
    // accepted at once here and gives 63.
    QCOMPARE(uniformIndex(64, next), quint64(63));
    QCOMPARE(taken, 1);
}

// The one table of the service's error replies and the texts the user is shown for them.
void TestEmailSignIn::serverErrorText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text"); // null: none

    // The disposable_email code alone decides this case. The rows use 403, 422 and 200 to show
    // that the status plays no part in it.
    QTest::newRow("disposable without detail")
        << 403 << QByteArray(R"({"code":"disposable_email"})") << temporaryAddressText;
    // A detail that is empty once trimmed counts as absent, so the built-in text is used instead
    // of showing the user a blank message.
    QTest::newRow("disposable with empty detail")
        << 422 << QByteArray(R"({"code":"disposable_email","detail":" \n"})")
        << temporaryAddressText;
    QTest::newRow("disposable with detail in blanks")
        << 403 << QByteArray(R"({"code":"disposable_email","detail":"  Use a real address.\n"})")
        << "Use a real address.";
    QTest::newRow("disposable on a 200")
        << 200 << QByteArray(R"({"code":"disposable_email"})") << temporaryAddressText;
    // For a code without a text of its own, the server's detail is shown as it is. Both parts are
    // needed: the rows with just one of them yield nothing.
    QTest::newRow("code and detail")
        << 400 << QByteArray(R"({"code":"blocked","detail":"Blocked."})") << "Blocked.";
    QTest::newRow("code and detail on a 200")
        << 200 << QByteArray(R"({"code":"x","detail":"Try later"})") << "Try later";
    // The only sentence recognised without a reason code. It is replaced by the built-in text with
    // the support address, and just for status 401: the same body on a 403 yields nothing.
    QTest::newRow("inactive on 401")
        << 401 << QByteArray(R"({"detail":"User account is inactive"})") << deactivatedText;
    QTest::newRow("inactive in blanks on 401")
        << 401 << QByteArray(R"({"detail":" User account is inactive\n"})") << deactivatedText;
    QTest::newRow("inactive on 403")
        << 403 << QByteArray(R"({"detail":"User account is inactive"})") << QString();
    // A non-empty code is handled before the special sentence, so the server's own wording is
    // shown here and not the deactivated text. An empty code does not count as one, as the next
    // row shows.
    QTest::newRow("inactive with a reason code")
        << 401 << QByteArray(R"({"code":"inactive","detail":"User account is inactive"})")
        << "User account is inactive";
    QTest::newRow("inactive with an empty code")
        << 401 << QByteArray(R"({"code":"","detail":"User account is inactive"})")
        << deactivatedText;
    QTest::newRow("other 401 detail")
        << 401 << QByteArray(R"({"detail":"Invalid code"})") << QString();
    QTest::newRow("detail only") << 400 << QByteArray(R"({"detail":"Bad request"})") << QString();
    QTest::newRow("code only") << 400 << QByteArray(R"({"code":"blocked"})") << QString();
    QTest::newRow("detail not text")
        << 400 << QByteArray(R"({"code":"blocked","detail":{"msg":"x"}})") << QString();
    // A code of the wrong JSON type is not searched for a known value and does not count as
    // missing in favour of the detail: the reply simply carries no text for the user.
    QTest::newRow("code not text")
        << 403 << QByteArray(R"({"code":["disposable_email"],"detail":"x"})") << QString();
    // Without a JSON object at the top level there is nothing to read, even when the body contains
    // the known sentence, as in the array row.
    QTest::newRow("not JSON") << 401 << QByteArray("<html>Unauthorized</html>") << QString();
    QTest::newRow("JSON array") << 401 << QByteArray(R"(["User account is inactive"])")
                                << QString();
    QTest::newRow("empty") << 401 << QByteArray() << QString();
}

void TestEmailSignIn::serverErrorText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    const std::optional<QString> result = h->auth->serverErrorText(status, body);
    // The table marks "no text" by a null QString, which differs from an empty one. A row that
    // expected an empty text would therefore demand a result, so these rows must use QString() and
    // not "".
    QCOMPARE(result.has_value(), !text.isNull());
    if (result)
        QCOMPARE(*result, text);
}

// --- The service's codes (native and WorkOS)

void TestEmailSignIn::codeSignInAtTheService_data()
{
    QTest::addColumn<QString>("backEnd");
    QTest::addColumn<QString>("base");
    QTest::newRow("native") << "native"
                            << "/api/auth/native";
    QTest::newRow("workos") << "workos"
                            << "/api/auth/workos";
}

void TestEmailSignIn::codeSignInAtTheService()
{
    QFETCH(QString, backEnd);
    QFETCH(QString, base);
    setBackEnd(backEnd);

    // Typed with blanks and capitals on purpose. The body checked below must hold the normalised
    // address, which shows that sendCode() does the normalising itself and does not rely on its
    // caller.
    QVERIFY(outcomeOf(h->auth->sendCode(" Ada@Example.COM\t")).succeeded());
    const RecordedRequest send = h->fake.lastRequest(base + "/otp/send");
    QCOMPARE(send.method, QByteArray("POST"));
    QCOMPARE(send.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(jsonOf(send), (QJsonObject{{"email", "ada@example.com"}}));
    // The wording of this line is the same on both back ends, so it reads "native" for WorkOS too.
    QVERIFY(log->contains("[Auth] sendCode: native OTP sent"));
    const QString code = email->lastCode("ada@example.com");
    QCOMPARE(email->issuedCodes.size(), 1);
    QCOMPARE(email->issuedCodes.first().channel, backEnd);

    // A wrong code first: the invalid-code text and notAuthorized.
    const Outcome wrong =
        outcomeOf(h->auth->verifyCode("ada@example.com", email->wrongCode("ada@example.com")));
    QCOMPARE(wrong.error, std::optional(CognitoError::notAuthorized));
    QCOMPARE(h->auth->error(), invalidCodeText);
    QVERIFY(!h->auth->isAuthenticated());

    // Removes the text left by the wrong code, so that the hasError() check further down speaks
    // for the successful attempt alone.
    h->auth->clearError();
    // The first code is still accepted after one wrong attempt, and a differently typed form of
    // the address leads to the same account.
    QVERIFY(outcomeOf(h->auth->verifyCode("ADA@example.com ", code)).succeeded());
    const RecordedRequest verify = h->fake.lastRequest(base + "/otp/verify");
    QCOMPARE(verify.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(jsonOf(verify), (QJsonObject{{"email", "ada@example.com"}, {"code", code}}));

    QVERIFY(h->auth->isAuthenticated());
    QCOMPARE(h->auth->userEmail(), QString("ada@example.com"));
    QVERIFY(!h->auth->hasError());
    const QString token = h->auth->idToken();
    QCOMPARE(decodeJWTPayload(token)->value("email").toString(), QString("ada@example.com"));
    // On these back ends the access token also serves as the ID token, so both accessors must
    // return the same string.
    QCOMPARE(h->stored("accessToken"), std::optional(token));
    const std::optional<QString> refresh = h->stored("refreshToken");
    // The optional is tested first because startsWith() may not be called through an empty one.
    QVERIFY(refresh && refresh->startsWith("native-refresh-"));
    QCOMPARE(h->stored("userEmail"), std::optional(QString("ada@example.com")));
    // The user-pool fields are not touched on these back ends.
    QVERIFY(h->auth->tempPassword().isEmpty());
    QVERIFY(h->routes->poolActions.isEmpty());

    verifyNoSecretLogged({code, token, *refresh});
}

void TestEmailSignIn::addressWithLineBreakKeepsIt()
{
    setBackEnd("native");
    // Follows the normalisation rule through to the request: the leading blank goes, the capital
    // is lowered and the line break travels inside the JSON string. Re-sending must keep it as
    // well, or the second code would be filed under another address.
    QVERIFY(outcomeOf(h->auth->sendCode(" Ada@Example.com\n")).succeeded());
    QCOMPARE(jsonOf(h->fake.lastRequest("/api/auth/native/otp/send")).value("email").toString(),
             QString("ada@example.com\n"));
    QVERIFY(outcomeOf(h->auth->resendCode("ada@example.com\n")).succeeded());
    QCOMPARE(email->issuedCodes.size(), 2);
    QCOMPARE(email->issuedCodes.last().email, QString("ada@example.com\n"));
}

// The stand-in's own refusals, as the service words them, end in the user's texts.
void TestEmailSignIn::serviceRefusalsReachTheUser()
{
    setBackEnd("native");
    email->inactiveEmails.insert("gone@example.com");

    QCOMPARE(outcomeOf(h->auth->sendCode("ada@mailinator.com")).error,
             std::optional(CognitoError::authenticationFailed));
    QCOMPARE(h->auth->error(), temporaryAddressText);
    QCOMPARE(outcomeOf(h->auth->sendCode("gone@example.com")).error,
             std::optional(CognitoError::authenticationFailed));
    QCOMPARE(h->auth->error(), deactivatedText);
    QCOMPARE(outcomeOf(h->auth->verifyCode("never@example.com", "123456")).error,
             std::optional(CognitoError::userNotFound));
    QCOMPARE(h->auth->error(), noAccountText);
    QVERIFY(email->issuedCodes.isEmpty());

    // Quick sign-in is tried on WorkOS because the native back end answers it without asking the
    // service, so no refusal could reach the user there.
    setBackEnd("workos");
    QCOMPARE(outcomeOf(h->auth->quickAuth("Ada@Mailinator.com")).error,
             std::optional(CognitoError::authenticationFailed));
    QCOMPARE(h->auth->error(), temporaryAddressText);
}

void TestEmailSignIn::quickSignIn_data()
{
    QTest::addColumn<QString>("backEnd");
    QTest::addColumn<bool>("granted"); // the stand-in grants a quick sign-in
    QTest::addColumn<int>("status");   // 0: the stand-in answers; else this scripted reply
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<bool>>("result"); // none: it fails
    QTest::addColumn<std::optional<CognitoError>>("failure");
    QTest::addColumn<QString>("errorText"); // null: unchanged
    QTest::addColumn<QString>("logLine");   // null: none expected

    const auto none = std::optional<CognitoError>();
    // Three outcomes must stay distinct: yes is a completed sign-in, no means that a code is
    // needed, and the empty fails means that the call threw.
    const std::optional<bool> yes(true), no(false), fails;
    using E = CognitoError;
    const QString poolFallback = "[Auth] quick-auth returned %1, falling back to OTP";
    const QString workosFallback = "[Auth] workos quick-auth returned %1, falling back to OTP";

    QTest::newRow("native never asks")
        << "native" << true << 0 << QByteArray() << no << none << QString() << QString();
    QTest::newRow("pool granted") << "cognito" << true << 0 << QByteArray() << yes << none
                                  << QString() << QString();
    QTest::newRow("pool needs a code")
        << "cognito" << false << 0 << QByteArray() << no << none << QString() << QString();
    QTest::newRow("workos granted")
        << "workos" << true << 0 << QByteArray() << yes << none << QString() << QString();
    QTest::newRow("workos needs a code")
        << "workos" << false << 0 << QByteArray() << no << none << QString() << QString();
    QTest::newRow("pool 404") << "cognito" << false << 404 << QByteArray(R"({"detail":"x"})") << no
                              << none << QString() << poolFallback.arg(404);
    // The pool back end treats this refusal as "ask for a code" and shows no text. The same body
    // on WorkOS ends the sign-in with the temporary-address text.
    QTest::newRow("pool 403 ignores the server text")
        << "cognito" << false << 403 << QByteArray(R"({"code":"disposable_email"})") << no << none
        << QString() << poolFallback.arg(403);
    // On a 200 the client needs requires_otp as a real JSON boolean. If it is missing, or is the
    // string "false", the reply counts as malformed and is not taken as either answer.
    QTest::newRow("pool 200 without requires_otp")
        << "cognito" << false << 200 << QByteArray(R"({"id_token":"a","access_token":"b"})")
        << fails << std::optional(E::requestFailed) << QString() << QString();
    QTest::newRow("pool requires_otp not boolean")
        << "cognito" << false << 200 << QByteArray(R"({"requires_otp":"false"})") << fails
        << std::optional(E::requestFailed) << QString() << QString();
    QTest::newRow("pool 200 not JSON") << "cognito" << false << 200 << QByteArray("ok") << fails
                                       << std::optional(E::requestFailed) << QString() << QString();
    // The sign-in is granted but the token it rests on is missing. The pool back end needs
    // id_token and WorkOS needs access_token; each row supplies the other one to show that it is
    // not accepted as a substitute.
    QTest::newRow("pool granted without id token")
        << "cognito" << false << 200 << QByteArray(R"({"requires_otp":false,"access_token":"b"})")
        << fails << std::optional(E::authenticationFailed) << QString() << QString();
    QTest::newRow("workos 403 disposable")
        << "workos" << false << 403 << QByteArray(R"({"code":"disposable_email"})") << fails
        << std::optional(E::authenticationFailed) << temporaryAddressText << QString();
    QTest::newRow("workos 403 disposable with detail")
        << "workos" << false << 403
        << QByteArray(R"({"code":"disposable_email","detail":"\t No throwaways. "})") << fails
        << std::optional(E::authenticationFailed) << "No throwaways." << QString();
    QTest::newRow("workos 401 inactive")
        << "workos" << false << 401 << QByteArray(R"({"detail":"User account is inactive"})")
        << fails << std::optional(E::authenticationFailed) << deactivatedText << QString();
    // A detail without a code gives no user text, so this error falls back to the code sign-in
    // instead of failing.
    QTest::newRow("workos 404 falls back")
        << "workos" << false << 404 << QByteArray(R"({"detail":"Not Found"})") << no << none
        << QString() << workosFallback.arg(404);
    QTest::newRow("workos granted without access token")
        << "workos" << false << 200 << QByteArray(R"({"requires_otp":false,"id_token":"a"})")
        << fails << std::optional(E::authenticationFailed) << QString() << QString();
    QTest::newRow("workos 200 without requires_otp")
        << "workos" << false << 200 << QByteArray(R"({"access_token":"a"})") << fails
        << std::optional(E::requestFailed) << QString() << QString();
}

void TestEmailSignIn::quickSignIn()
{
    QFETCH(QString, backEnd);
    QFETCH(bool, granted);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<bool>, result);
    QFETCH(std::optional<CognitoError>, failure);
    QFETCH(QString, errorText);
    QFETCH(QString, logLine);
    setBackEnd(backEnd);
    const QString path =
        backEnd == "workos" ? "/api/auth/workos/quick-auth" : "/api/auth/quick-auth";
    if (granted)
        email->quickAuthEmails.insert("ada@example.com");
    if (status)
        h->fake.enqueue("POST", path, ScriptedReply::text(status, body));
    // A marker text. Rows without an expected text must still find "before" afterwards, which
    // proves that the call neither set nor cleared the error; this holds for successful calls too.
    h->auth->setError("before");

    const Outcome outcome = outcomeOf(h->auth->quickAuth("  ADA@example.com "));

    QCOMPARE(outcome.error, failure);
    QCOMPARE(outcome.result, result);
    QCOMPARE(h->auth->error(), errorText.isNull() ? QString("before") : errorText);
    // Compares whole lines, so the status number in the message must match as well. A null entry
    // means that nothing is checked, not that the log must be empty.
    if (!logLine.isNull())
        QVERIFY2(log->lines().contains(logLine), qPrintable(log->lines().join('\n')));
    // A quick sign-in never sends a code on its own.
    QVERIFY(email->issuedCodes.isEmpty());

    // With no request sent there is nothing for lastRequest() to return, hence the early end.
    if (backEnd == "native") {
        QCOMPARE(h->fake.count(), 0);
        return;
    }
    const RecordedRequest request = h->fake.lastRequest(path);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(jsonOf(request), (QJsonObject{{"email", "ada@example.com"}}));

    // The expected result may be empty or false, and both mean signed out. Comparing with an
    // optional holding true covers the two without reading a value that may not exist.
    QCOMPARE(h->auth->isAuthenticated(), result == std::optional(true));
    if (h->auth->isAuthenticated()) {
        QCOMPARE(h->auth->userEmail(), QString("ada@example.com"));
        const QJsonObject claims = *decodeJWTPayload(h->auth->idToken());
        QCOMPARE(claims.value("iss").toString(),
                 backEnd == "workos" ? AuthRoutes::nativeIssuer : AuthRoutes::poolIssuer);
        if (backEnd == "workos")
            QCOMPARE(h->stored("accessToken"), std::optional(h->auth->idToken()));
        QVERIFY(h->stored("refreshToken").has_value());
        verifyNoSecretLogged({h->auth->idToken(), *h->stored("refreshToken")});
    }
}

void TestEmailSignIn::serviceCodeReplies_data()
{
    QTest::addColumn<bool>("verify"); // false: the code request
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<CognitoError>>("failure");
    QTest::addColumn<QString>("errorText"); // null: unchanged

    using E = CognitoError;
    const auto ok = std::optional<CognitoError>();
    // This body would normally put "Slow down" in front of the user. Reusing it for the 429 rows
    // proves that the status is examined before the text.
    const QByteArray both = R"({"code":"too_many","detail":"Slow down"})";
    QTest::newRow("send 200") << false << 200 << QByteArray("{}") << ok << QString();
    QTest::newRow("send 204") << false << 204 << QByteArray() << ok << QString();
    // A 200 does not settle the matter: a body with code and detail still makes the request fail.
    QTest::newRow("send 200 with server text")
        << false << 200 << both << std::optional(E::authenticationFailed) << "Slow down";
    QTest::newRow("send 429 whatever the body")
        << false << 429 << both << std::optional(E::rateLimited) << QString();
    QTest::newRow("send disposable")
        << false << 422 << QByteArray(R"({"code":"disposable_email"})")
        << std::optional(E::authenticationFailed) << temporaryAddressText;
    QTest::newRow("send inactive")
        << false << 401 << QByteArray(R"({"detail":"User account is inactive"})")
        << std::optional(E::authenticationFailed) << deactivatedText;
    // The same status means different things in the two steps: for the code request a plain 401 is
    // a failed request without a text, while for the verification it is the user's wrong code.
    QTest::newRow("send 401 other") << false << 401 << QByteArray(R"({"detail":"no"})")
                                    << std::optional(E::requestFailed) << QString();
    QTest::newRow("send 500") << false << 500 << QByteArray("<html>oops</html>")
                              << std::optional(E::requestFailed) << QString();

    QTest::newRow("verify 401") << true << 401 << QByteArray(R"({"detail":"Invalid code"})")
                                << std::optional(E::notAuthorized) << invalidCodeText;
    // The deactivated account is recognised before a 401 is read as an invalid code, so the user
    // is not asked to retype a code that cannot help.
    QTest::newRow("verify 401 inactive")
        << true << 401 << QByteArray(R"({"detail":"User account is inactive"})")
        << std::optional(E::authenticationFailed) << deactivatedText;
    QTest::newRow("verify 404") << true << 404 << QByteArray(R"({"detail":"User not found"})")
                                << std::optional(E::userNotFound) << noAccountText;
    QTest::newRow("verify 429") << true << 429 << both << std::optional(E::rateLimited)
                                << QString();
    QTest::newRow("verify server text")
        << true << 400 << both << std::optional(E::authenticationFailed) << "Slow down";
    // Verification succeeds only with a status of exactly 200 and an access_token that is a
    // string. The rows down to the 201, whose body does hold a token, each break one of these
    // conditions and end in authenticationFailed without a text.
    QTest::newRow("verify 200 without access token")
        << true << 200 << QByteArray(R"({"refresh_token":"r"})")
        << std::optional(E::authenticationFailed) << QString();
    QTest::newRow("verify 200 access token not text")
        << true << 200 << QByteArray(R"({"access_token":5})")
        << std::optional(E::authenticationFailed) << QString();
    QTest::newRow("verify 200 not JSON") << true << 200 << QByteArray("signed in")
                                         << std::optional(E::authenticationFailed) << QString();
    QTest::newRow("verify 500") << true << 500 << QByteArray()
                                << std::optional(E::authenticationFailed) << QString();
    QTest::newRow("verify 201") << true << 201 << QByteArray(R"({"access_token":"a"})")
                                << std::optional(E::authenticationFailed) << QString();
}

void TestEmailSignIn::serviceCodeReplies()
{
    QFETCH(bool, verify);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<CognitoError>, failure);
    QFETCH(QString, errorText);
    setBackEnd("workos");
    const QString path = verify ? "/api/auth/workos/otp/verify" : "/api/auth/workos/otp/send";
    h->fake.enqueue("POST", path, ScriptedReply::text(status, body));
    h->auth->setError("before");

    const Outcome outcome = verify ? outcomeOf(h->auth->verifyCode("ada@example.com", "123456"))
                                   : outcomeOf(h->auth->sendCode("ada@example.com"));

    QCOMPARE(outcome.error, failure);
    QVERIFY(!outcome.transport);
    QCOMPARE(h->auth->error(), errorText.isNull() ? QString("before") : errorText);
    QVERIFY(!h->auth->isAuthenticated());
    // Exactly one request: neither a rate limit nor a server error makes the client try again by
    // itself.
    QCOMPARE(h->fake.count(path), 1);
    // The log line must appear for a successful code request and for nothing else, so one
    // comparison covers both its presence and its absence.
    QCOMPARE(log->contains("[Auth] sendCode: native OTP sent"), !verify && !failure);
}

void TestEmailSignIn::transportFailureIsPassedOn()
{
    setBackEnd("native");
    h->fake.route("POST", "/api/auth/native/otp/send",
                  [](const RecordedRequest&) { return ScriptedReply::drop(); });
    // The dropped connection arrives as the network error itself and is not converted into a
    // CognitoError, which lets callers tell a connection problem from a refusal.
    QCOMPARE(outcomeOf(h->auth->sendCode("ada@example.com")).transport,
             std::optional(QNetworkReply::RemoteHostClosedError));
    QVERIFY(!log->contains("native OTP sent"));
}

void TestEmailSignIn::unformableAddressSendsNothing()
{
    BuildConfig config = h->config();
    // Without an origin no request address can be formed. The calls must then fail before anything
    // reaches the network, which the final count of zero requests confirms.
    config.apiOrigin.clear();
    h->auth = std::make_unique<AuthService>(config, h->clock, h->preferences, h->keychain,
                                            h->network, h->auth->collaborators());
    setBackEnd("native");
    QCOMPARE(outcomeOf(h->auth->sendCode("ada@example.com")).error,
             std::optional(CognitoError::requestFailed));
    QCOMPARE(outcomeOf(h->auth->verifyCode("ada@example.com", "1")).error,
             std::optional(CognitoError::requestFailed));
    setBackEnd("cognito");
    QCOMPARE(outcomeOf(h->auth->quickAuth("ada@example.com")).error,
             std::optional(CognitoError::requestFailed));
    setBackEnd("workos");
    QCOMPARE(outcomeOf(h->auth->quickAuth("ada@example.com")).error,
             std::optional(CognitoError::requestFailed));
    QCOMPARE(h->fake.count(), 0);
}

// --- The user pool

void TestEmailSignIn::poolExistingUser()
{
    setBackEnd("cognito");
    email->addPoolUser("ada@example.com", "Earlier-password1!");
    h->routes->expectedClientId = h->config().clientId;

    QVERIFY(outcomeOf(h->auth->sendCode("Ada@Example.com ")).succeeded());
    // The pool has no sign-in by mailed code, so the flow borrows its password reset: the reset
    // code acts as the sign-in code. The password generated for this purpose stays with the
    // service object until the verification.
    QCOMPARE(h->routes->poolActions, QStringList{"ForgotPassword"});
    QCOMPARE(jsonOf(h->fake.lastRequest("/")),
             (QJsonObject{{"ClientId", h->config().clientId}, {"Username", "ada@example.com"}}));
    QVERIFY(!h->auth->isNewUser());
    const QString password = h->auth->tempPassword();
    QCOMPARE(password.size(), 24);
    QCOMPARE(log->lines(), (QStringList{"[Auth] sendCode: starting for ada@example.com",
                                        "[Auth] sendCode: ForgotPassword succeeded, code sent"}));

    // Re-sending keeps the password and asks for another reset code.
    QVERIFY(outcomeOf(h->auth->resendCode("ada@example.com")).succeeded());
    QCOMPARE(h->routes->poolActions, (QStringList{"ForgotPassword", "ForgotPassword"}));
    QCOMPARE(h->auth->tempPassword(), password);
    QCOMPARE(log->lines().size(), 2);

    const QString code = email->lastCode("ada@example.com");
    QVERIFY(outcomeOf(h->auth->verifyCode(" ada@example.com", code)).succeeded());
    QCOMPARE(h->routes->poolActions, (QStringList{"ForgotPassword", "ForgotPassword",
                                                  "ConfirmForgotPassword", "InitiateAuth"}));
    // The pool actions share the path "/", so they are told apart by position: 0 and 1 are the two
    // reset requests, 2 confirms the reset and 3 signs in.
    const QList<RecordedRequest> calls = h->fake.requests("/");
    QCOMPARE(jsonOf(calls.at(2)), (QJsonObject{{"ClientId", h->config().clientId},
                                               {"Username", "ada@example.com"},
                                               {"ConfirmationCode", code},
                                               {"Password", password}}));
    // The sign-in must use the very password that the confirmation has just set. A new one made in
    // between, for instance on re-sending, would be refused.
    QCOMPARE(jsonOf(calls.at(3)),
             (QJsonObject{{"AuthFlow", "USER_PASSWORD_AUTH"},
                          {"ClientId", h->config().clientId},
                          {"AuthParameters",
                           QJsonObject{{"USERNAME", "ada@example.com"}, {"PASSWORD", password}}}}));

    QVERIFY(h->auth->isAuthenticated());
    QCOMPARE(h->auth->userEmail(), QString("ada@example.com"));
    QCOMPARE(decodeJWTPayload(h->auth->idToken())->value("iss").toString(), AuthRoutes::poolIssuer);
    const std::optional<QString> refresh = h->stored("refreshToken");
    QVERIFY(refresh && refresh->startsWith("pool-refresh-"));
    // The account's earlier password has been replaced by the generated one, which is how the
    // sign-in with it could work.
    QCOMPARE(email->poolUser("ada@example.com")->password, password);
    // Success clears none of the flow's fields.
    QCOMPARE(h->auth->tempPassword(), password);
    QVERIFY(h->capture.events.isEmpty());

    verifyNoSecretLogged({code, password, h->auth->idToken(), *refresh});
}

void TestEmailSignIn::poolNewUser()
{
    setBackEnd("cognito");

    QVERIFY(outcomeOf(h->auth->sendCode("New@Example.com")).succeeded());
    // The reset request doubles as the test for an existing account. The answer that the user is
    // unknown leads to a sign-up, which sends the code.
    QCOMPARE(h->routes->poolActions, (QStringList{"ForgotPassword", "SignUp"}));
    QVERIFY(h->auth->isNewUser());
    const QString password = h->auth->tempPassword();
    QCOMPARE(
        jsonOf(h->fake.lastRequest("/")),
        (QJsonObject{{"ClientId", h->config().clientId},
                     {"Username", "new@example.com"},
                     {"Password", password},
                     {"UserAttributes",
                      QJsonArray{QJsonObject{{"Name", "email"}, {"Value", "new@example.com"}}}}}));
    QCOMPARE(log->lines(), (QStringList{"[Auth] sendCode: starting for new@example.com",
                                        "[Auth] sendCode: CognitoError = userNotFound",
                                        "[Auth] sendCode: signed up new user"}));

    QVERIFY(outcomeOf(h->auth->resendCode("new@example.com")).succeeded());
    // For a new user the re-send has to use another action than for an existing one; the flag set
    // by sendCode() makes the difference.
    QCOMPARE(h->routes->poolActions.last(), QString("ResendConfirmationCode"));
    QCOMPARE(jsonOf(h->fake.lastRequest("/")),
             (QJsonObject{{"ClientId", h->config().clientId}, {"Username", "new@example.com"}}));
    QCOMPARE(h->auth->tempPassword(), password);

    const QString code = email->lastCode("new@example.com");
    QVERIFY(outcomeOf(h->auth->verifyCode("new@example.com", code)).succeeded());
    QCOMPARE(h->routes->poolActions,
             (QStringList{"ForgotPassword", "SignUp", "ResendConfirmationCode", "ConfirmSignUp",
                          "InitiateAuth"}));
    // Entry 3 is the confirmation. Unlike the reset it carries no password, since the account
    // received that at sign-up.
    QCOMPARE(jsonOf(h->fake.requests("/").at(3)), (QJsonObject{{"ClientId", h->config().clientId},
                                                               {"Username", "new@example.com"},
                                                               {"ConfirmationCode", code}}));
    QVERIFY(h->auth->isAuthenticated());
    QCOMPARE(h->auth->userEmail(), QString("new@example.com"));
    QVERIFY(email->poolUser("new@example.com")->confirmed);

    verifyNoSecretLogged({code, password, h->auth->idToken()});
}

void TestEmailSignIn::poolUnconfirmedUserUsesSignUpPassword()
{
    setBackEnd("cognito");
    QVERIFY(outcomeOf(h->auth->sendCode("ada@example.com")).succeeded());
    const QString signUpPassword = h->auth->tempPassword();

    // A second code request: the sign-up was never confirmed, so its confirmation goes out
    // again. The account holds the sign-up's password, which this run still knows.
    log->clear();
    // Emptied so that the lists below begin with the second code request.
    h->routes->poolActions.clear();
    QVERIFY(outcomeOf(h->auth->sendCode("ada@example.com")).succeeded());
    QCOMPARE(h->routes->poolActions, (QStringList{"ForgotPassword", "ResendConfirmationCode"}));
    QCOMPARE(log->lines(), (QStringList{"[Auth] sendCode: starting for ada@example.com",
                                        "[Auth] sendCode: CognitoError = userNotConfirmed",
                                        "[Auth] sendCode: resent confirmation"}));
    QVERIFY(h->auth->isNewUser());

    // The verification confirms the sign-up, then signs in with the sign-up's password.
    const Outcome outcome =
        outcomeOf(h->auth->verifyCode("ada@example.com", email->lastCode("ada@example.com")));
    QCOMPARE(h->routes->poolActions, (QStringList{"ForgotPassword", "ResendConfirmationCode",
                                                  "ConfirmSignUp", "InitiateAuth"}));
    // This fails if the second sendCode() leaves a newly generated password in place, because
    // confirming a sign-up does not change the password the account was created with.
    QCOMPARE(jsonOf(h->fake.lastRequest("/"))
                 .value("AuthParameters")
                 .toObject()
                 .value("PASSWORD")
                 .toString(),
             signUpPassword);
    QVERIFY(outcome.succeeded());
    QVERIFY(h->auth->isAuthenticated());
    verifyNoSecretLogged({signUpPassword});
}

// The sign-up was made by an earlier run, whose password is gone: once the code has confirmed
// the account, the user is told plainly to ask for a new code, and that one signs in.
void TestEmailSignIn::poolUnconfirmedEarlierSignUpAsksForNewCode()
{
    setBackEnd("cognito");
    // The last argument makes the account an unconfirmed one. Its password is deliberately one
    // that the service object under test never had.
    email->addPoolUser("ada@example.com", "Earlier-password1!", false);
    QVERIFY(outcomeOf(h->auth->sendCode("ada@example.com")).succeeded());
    QVERIFY(h->auth->isNewUser());

    h->routes->poolActions.clear();
    const Outcome outcome =
        outcomeOf(h->auth->verifyCode("ada@example.com", email->lastCode("ada@example.com")));
    // The first step confirms the account and uses up the code. The second is refused because this
    // run's generated password is not the account's, and that is why the user sees a special text
    // instead of the invalid-code one.
    QCOMPARE(h->routes->poolActions, (QStringList{"ConfirmSignUp", "InitiateAuth"}));
    QCOMPARE(outcome.error, std::optional(CognitoError::notAuthorized));
    QVERIFY(!h->auth->isAuthenticated());
    QCOMPARE(h->auth->error(), AuthService::confirmedRequestNewCodeText());

    // The account is confirmed now: the next code goes through the forgotten-password flow and
    // signs the user in.
    h->auth->clearError();
    QVERIFY(outcomeOf(h->auth->sendCode("ada@example.com")).succeeded());
    // The account now takes the reset route, where the confirmation sets this run's password. That
    // makes the following sign-in possible without knowing the earlier one.
    QVERIFY(!h->auth->isNewUser());
    QVERIFY(outcomeOf(h->auth->verifyCode("ada@example.com", email->lastCode("ada@example.com")))
                .succeeded());
    QVERIFY(h->auth->isAuthenticated());
}

void TestEmailSignIn::poolVerifyAfterRestartFailsUntilNewCode()
{
    setBackEnd("cognito");
    email->addPoolUser("ada@example.com", "Earlier-password1!");
    QVERIFY(outcomeOf(h->auth->sendCode("ada@example.com")).succeeded());
    const QString code = email->lastCode("ada@example.com");

    // A restart: the flow's fields are gone.
    h->auth = std::make_unique<AuthService>(h->config(), h->clock, h->preferences, h->keychain,
                                            h->network, h->auth->collaborators());
    // Preferences and keychain are handed to the new object, so the chosen back end survives. The
    // password and the new-user flag live in the service object alone and start out empty.
    QVERIFY(h->auth->tempPassword().isEmpty());
    QVERIFY(!h->auth->isNewUser());

    const Outcome outcome = outcomeOf(h->auth->verifyCode("ada@example.com", code));
    // The code itself is right. With the flag back at false the reset is confirmed with an empty
    // password, which the pool rejects, and its own message is shown to the user.
    QCOMPARE(outcome.error, std::optional(CognitoError::requestFailed));
    QCOMPARE(h->fake.lastRequest("/").json().toObject().value("Password").toString(), QString(""));
    QCOMPARE(h->auth->error(),
             QString("Password did not conform with policy: Password not long enough"));
    QCOMPARE(h->routes->poolActions.last(), QString("ConfirmForgotPassword"));

    // A new code request generates another password, which is all that was missing.
    QVERIFY(outcomeOf(h->auth->sendCode("ada@example.com")).succeeded());
    QVERIFY(outcomeOf(h->auth->verifyCode("ada@example.com", email->lastCode("ada@example.com")))
                .succeeded());
    QVERIFY(h->auth->isAuthenticated());
}

void TestEmailSignIn::poolSendCodeFailures_data()
{
    QTest::addColumn<QString>("failingAction");
    QTest::addColumn<bool>("confirmed"); // the user exists (confirmed or not); "" address: none
    QTest::addColumn<QString>("address");
    QTest::addColumn<std::optional<CognitoError>>("failure");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QStringList>("actions");

    using E = CognitoError;
    QTest::newRow("forgot password limit")
        << "ForgotPassword" << true << "ada@example.com" << std::optional(E::requestFailed)
        << "[Auth] sendCode: CognitoError = requestFailed" << QStringList{"ForgotPassword"};
    QTest::newRow("sign-up refused")
        << "SignUp" << true << "new@example.com" << std::optional(E::requestFailed)
        << "[Auth] sendCode: CognitoError = userNotFound"
        << QStringList{"ForgotPassword", "SignUp"};
    QTest::newRow("re-send refused")
        << "ResendConfirmationCode" << false << "ada@example.com" << std::optional(E::requestFailed)
        << "[Auth] sendCode: CognitoError = userNotConfirmed"
        << QStringList{"ForgotPassword", "ResendConfirmationCode"};
}

void TestEmailSignIn::poolSendCodeFailures()
{
    QFETCH(QString, failingAction);
    QFETCH(bool, confirmed);
    QFETCH(QString, address);
    QFETCH(std::optional<CognitoError>, failure);
    QFETCH(QString, lastLine);
    QFETCH(QStringList, actions);
    setBackEnd("cognito");
    email->addPoolUser("ada@example.com", "Earlier-password1!", confirmed);
    // Replaces a single action by a refusal and leaves the others working, so the flow runs
    // normally up to the step named in the row.
    h->routes->setPoolAction(failingAction, [](const QJsonObject&) {
        return AuthRoutes::poolError("LimitExceededException", "Attempt limit exceeded.");
    });
    // Preset to the opposite of what success would leave: a working reset request sets the flag to
    // false, a sign-up or re-send sets it to true. An unchanged flag therefore proves that a
    // failing step does not touch it.
    h->auth->setIsNewUser(failingAction == "ForgotPassword");
    const bool newUserBefore = h->auth->isNewUser();

    QCOMPARE(outcomeOf(h->auth->sendCode(address)).error, failure);
    QCOMPARE(h->routes->poolActions, actions);
    // When the follow-up step fails, the last line is still the one about the first answer; the
    // failure of the sign-up or re-send adds no line of its own.
    QCOMPARE(log->lines().last(), lastLine);
    QCOMPARE(h->auth->error(), QString("Attempt limit exceeded."));
    QCOMPARE(h->auth->isNewUser(), newUserBefore);
    QCOMPARE(h->auth->tempPassword().size(), 24);
    // One event for the step that really failed. The answers "unknown user" and "not confirmed"
    // steer the flow and are not reported, as the single event with the stage of the failing
    // action shows.
    QCOMPARE(h->capture.events.size(), 1);
    QCOMPARE(h->capture.events.first().second.value("stage").toString(),
             "cognito_" + failingAction);
}

void TestEmailSignIn::poolWrongCodeShowsProviderMessage()
{
    setBackEnd("cognito");
    email->addPoolUser("ada@example.com", "Earlier-password1!");
    QVERIFY(outcomeOf(h->auth->sendCode("ada@example.com")).succeeded());

    const Outcome outcome =
        outcomeOf(h->auth->verifyCode("ada@example.com", email->wrongCode("ada@example.com")));
    // The pool reports a wrong code as requestFailed with the provider's wording, whereas the
    // service's codes give notAuthorized and the app's own text. The sign-in step is not attempted
    // afterwards.
    QCOMPARE(outcome.error, std::optional(CognitoError::requestFailed));
    QCOMPARE(h->auth->error(), QString("Invalid verification code provided, please try again."));
    QCOMPARE(h->routes->poolActions, (QStringList{"ForgotPassword", "ConfirmForgotPassword"}));
    QVERIFY(!h->auth->isAuthenticated());

    // A transport failure of the code request is logged by its text and passed on.
    h->fake.route("POST", "/", [](const RecordedRequest&) { return ScriptedReply::drop(); });
    log->clear();
    QCOMPARE(outcomeOf(h->auth->sendCode("ada@example.com")).transport,
             std::optional(QNetworkReply::RemoteHostClosedError));
    QCOMPARE(log->lines().last(),
             QString("[Auth] sendCode: unexpected error: RemoteHostClosedError"));
}

// --- The program for local runs

void TestEmailSignIn::fakeServiceProgramPrintsCodes()
{
    QProcess program;
    program.setProgram(QStringLiteral(QUORVANE_FAKESERVICE_EXE));
    // Port 0 lets the operating system choose a free port, so parallel runs do not collide. The
    // real number has to be read from the program's output.
    program.setArguments({"--port", "0"});
    program.start();
    QVERIFY(program.waitForStarted(5000));
    // A failing check returns from the function early. The guard still ends the child process in
    // that case, and waits for it.
    const auto cleanup = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(5000);
    });

    QString output;
    const QRegularExpression listening("listening on (http://127\\.0\\.0\\.1:\\d+)");
    // The comma expression appends the new output on each poll and then tests the whole text.
    // Reading consumes the output and a line may arrive in pieces, so matching only the latest
    // piece could miss it.
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(program.readAllStandardOutput()),
                              listening.match(output).hasMatch()),
                             10000);
    const QString origin = listening.match(output).captured(1);

    // The app as a local run builds it: every origin on the program.
    BuildConfig config = h->config();
    config.apiOrigin = origin;
    config.identityEndpoint = origin;
    h->auth = std::make_unique<AuthService>(config, h->clock, h->preferences, h->keychain,
                                            h->network, h->auth->collaborators());
    // Without the override the back end comes from the configuration that fetchAuthConfig() loads
    // from the program, which is what the next check is about.
    h->preferences.remove(QString::fromLatin1(authProviderOverrideKey));
    awaitTask(h->auth->fetchAuthConfig());
    QCOMPARE(h->auth->authProvider(), AuthProvider::native);

    QCOMPARE(awaitTask(h->auth->quickAuth("Grace@Example.com")), false);
    QVERIFY(outcomeOf(h->auth->sendCode("Grace@Example.com")).succeeded());
    const QRegularExpression mail("\\[mail\\] sign-in code for grace@example\\.com \\(native\\): "
                                  "(\\d{6})");
    // Uses the same accumulated text as before, so a mail line that came in together with earlier
    // output is still found.
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(program.readAllStandardOutput()),
                              mail.match(output).hasMatch()),
                             10000);
    const QString code = mail.match(output).captured(1);

    QVERIFY(outcomeOf(h->auth->verifyCode("grace@example.com", code)).succeeded());
    QVERIFY(h->auth->isAuthenticated());
    QCOMPARE(h->auth->userEmail(), QString("grace@example.com"));
}

// Provides a main() with a QCoreApplication: the network calls and QProcess need its event loop,
// but no display is required.
QTEST_GUILESS_MAIN(TestEmailSignIn)
#include "test_email_signin.moc"
