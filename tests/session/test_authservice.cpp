// The session service against the stand-in service: launch restore, sign-in completion, the
// valid-token accessor's window and throttle, both refresh back ends, sign-out and Log Out, the
// back-end choice, and the races (late and parallel refreshes).

#include "session/SessionHarness.h"

#include "session/AwaitTask.h"

#include "platform/Logging.h"
#include "session/TokenClaims.h"
#include "session/TokenResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

// The refresh route of the service itself. Refreshes through the user pool are posted to "/"
// instead, so counting the requests on this path tells which back end was asked.
const QString nativeTokenPath = QStringLiteral("/api/auth/native/token");
// Spelled out here instead of being taken from AuthService::signedOutNotice(), so that a change to
// the wording the user sees fails the tests that compare it.
const QString notice =
    QStringLiteral("You were signed out. Sign in again to pick up where you left off.");

// Lets a test slot, which is no coroutine itself, block until the task has ended. A task can only
// be moved, so one held in a variable is passed with std::move and can't be awaited a second time;
// an exception from the task comes out of this call.
template <typename T> T await(QCoro::Task<T>&& task)
{
    return awaitTask(std::move(task));
}

// Runs a coroutine that should fail and returns what it threw.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        // Kept as a pointer, so that the caller can still classify the exception, for instance
        // with cognitoErrorOf(), after the task is gone.
        return std::current_exception();
    }
    // Null means that nothing was thrown, so a test that expects a failure has to check the result
    // and not just make the call.
    return nullptr;
}

// JWT segments use the URL alphabet and carry no trailing "=", so the padding is dropped here and
// the decoder has to cope with lengths that are no multiple of 4.
QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Records the order in which published fields notify.
QStringList* recordNotifications(AuthService& auth, QObject* context)
{
    // The list belongs to `context`: it is deleted when that object is destroyed, and the
    // connections below end with it. Callers pass a child of the service as the context, so the
    // pointer they get back is good for as long as the service is and must not be deleted by them.
    auto* order = new QStringList;
    QObject::connect(context, &QObject::destroyed, [order] { delete order; });
    QObject::connect(&auth, &AuthService::isAuthenticatedChanged, context,
                     [order] { *order << "isAuthenticated"; });
    QObject::connect(&auth, &AuthService::userEmailChanged, context,
                     [order] { *order << "userEmail"; });
    QObject::connect(&auth, &AuthService::idTokenChanged, context,
                     [order] { *order << "idToken"; });
    QObject::connect(&auth, &AuthService::isLoadingChanged, context,
                     [order] { *order << "isLoading"; });
    return order;
}

} // namespace

// Each slot runs against a fresh harness from init(), so the tests share no session, store or
// service. A test plants credentials or signs in, scripts the fake service, runs a call of the
// AuthService, and then compares the published fields, the stored items, the requests that
// arrived, the collaborators' records and the log lines. A slot ending in _data fills the table
// for the slot of the same name without that ending, which then runs once per row.
class TestAuthService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Launch restore
    void restoreWithoutStoredTokenSignsOut();
    void restoreWithoutAddressKeepsStoredTokens_data();
    void restoreWithoutAddressKeepsStoredTokens();
    void restoreTakesAddressFromEmailClaim();
    void restoreExpiryTest_data();
    void restoreExpiryTest();
    void restoreRefreshesExpiredToken();
    void restoreRefreshesExpiredPoolToken();
    void restoreRejectedRefreshSignsOutWithNotice_data();
    void restoreRejectedRefreshSignsOutWithNotice();
    void restoreTransientFailureKeepsSession_data();
    void restoreTransientFailureKeepsSession();
    void restoreOtherFailureSignsOut_data();
    void restoreOtherFailureSignsOut();
    void restoreRefreshesUndecodableToken();
    void restoreFinishingAfterSignInPublishesNothing();
    void restoreFinishingAfterSignOutPublishesNothing();
    void sessionChangeWhileStoreLoads_data();
    void sessionChangeWhileStoreLoads();
    void validIdTokenWaitsForStoreLoad();
    void refreshTokensWaitsForStoreLoad();

    // Sign-in completion
    void completeSignInStoresAndPublishes();
    void completeSignInWithoutRefreshTokenOrAddress();

    // Valid ID token
    void validIdTokenWindow_data();
    void validIdTokenWindow();
    void validIdTokenThrottle();
    void validIdTokenReturnsUncheckableTokenAsIs_data();
    void validIdTokenReturnsUncheckableTokenAsIs();
    void validIdTokenWithoutToken();
    void validIdTokenRejectedRefreshSignsOut();
    void validIdTokenOtherFailureKeepsSession_data();
    void validIdTokenOtherFailureKeepsSession();

    // Refresh back ends
    void nativeIssuerRefreshesAtServiceEvenWhenPreferringPool();
    void nativeRefreshReplacesRefreshTokenOnlyWhenGiven();
    void poolRefreshKeepsRefreshToken();
    void refreshWithoutIssuerFollowsPreferredBackEnd_data();
    void refreshWithoutIssuerFollowsPreferredBackEnd();
    void poolRefreshRejectedSignsOutAndReports();
    void poolRefreshWithoutTokensFails();
    void refreshWithoutKnownAddressPublishesNothing();
    void refreshTakesAddressFromNewToken_data();
    void refreshTakesAddressFromNewToken();
    void reusedRefreshTokenIsRejected();
    void refreshWithoutRefreshTokenFails();

    // Races
    void concurrentValidIdTokenCallersShareOneRefresh_data();
    void concurrentValidIdTokenCallersShareOneRefresh();
    void concurrentRefreshTokensShareOneRefresh();
    void dribbledRefreshEndsAtItsDeadline();
    void concurrentCallersShareOneRejection();
    void lateRefreshAfterSignOutStoresNothing_data();
    void lateRefreshAfterSignOutStoresNothing();
    void lateRefreshAfterNewSignInIsDiscarded();
    void lateRejectionAfterNewSignInKeepsNewSession();

    // Sign-out
    void signOutClearsSessionAndNeighbours();
    void signOutLeavesAutoApplyOffUntouched();
    void signOutWithoutCollaborators();
    void logOutAfterUnregistration();
    void logOutGivesUpUnregistrationAfterSixSeconds();
    void logOutWhileRunningDoesNothing();
    void forcedSignOutAfterSecondUnauthorized();

    // Back-end choice
    void authProviderReadsOverride_data();
    void authProviderReadsOverride();
    void fetchAuthConfigStoresProvider();
    void fetchAuthConfigIgnoresBadAnswers_data();
    void fetchAuthConfigIgnoresBadAnswers();
    void fetchAuthConfigFollowsSameOriginRedirectsOnly();
    void installIdIsStable();

    // Helpers
    void decodeJWTPayload_data();
    void decodeJWTPayload();
    void transientErrors();
    void tokenResponseDecoding_data();
    void tokenResponseDecoding();

private:
    // Made anew by init() and dropped by cleanup(). The AuthService inside it does not exist until
    // a test calls createAuth(), which leaves room to fill the store and the preferences first.
    std::unique_ptr<SessionHarness> h;
    // Catches what the session logs, so that a test can demand the exact lines, or none at all.
    std::unique_ptr<StdoutCapture> out;
};

void TestAuthService::init()
{
    // The capture starts before the harness is built, so output from the harness's own
    // construction is caught as well.
    out = std::make_unique<StdoutCapture>();
    h = std::make_unique<SessionHarness>();
    QVERIFY(h->listen());
}

void TestAuthService::cleanup()
{
    // The harness goes first: its destructor aborts the replies still out and lets the waiting
    // coroutines unwind, and whatever they log has to land in the capture. Left to the members'
    // own destruction the order would be the reverse.
    h.reset();
    out.reset();
}

// --- Launch restore

void TestAuthService::restoreWithoutStoredTokenSignsOut()
{
    AuthService& auth = h->createAuth();
    // A new service counts as loading from the start, and the restore has to end that even when
    // the store holds nothing.
    QVERIFY(auth.isLoading());
    await(auth.restoreSession());

    QVERIFY(!auth.isLoading());
    QVERIFY(!auth.isAuthenticated());
    // A launch without a session is no forced sign-out, so the user sees no notice.
    QVERIFY(!auth.hasError());
    QCOMPARE(h->fake.count(), 0);
}

void TestAuthService::restoreWithoutAddressKeepsStoredTokens_data()
{
    QTest::addColumn<QJsonValue>("emailClaim"); // undefined: no claim
    // This row leaves the token as the route minted it for a user without an address. The other
    // rows put a claim in that is there but can't serve as an address.
    QTest::newRow("no email claim") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("empty email claim") << QJsonValue("");
    QTest::newRow("email claim not text") << QJsonValue(42);
    QTest::newRow("email claim null") << QJsonValue(QJsonValue::Null);
}

void TestAuthService::restoreWithoutAddressKeepsStoredTokens()
{
    QFETCH(QJsonValue, emailClaim);
    const AuthRoutes::User noEmail{QString(), "user-2"};
    // The token is good for another hour, so expiry plays no part and the missing address alone
    // decides the outcome.
    h->storeNativeSession(noEmail, 3600, /*storeEmail=*/false);
    if (!emailClaim.isUndefined()) {
        // Decodes the stored token, swaps its email claim for the row's value and mints it again,
        // so that the other claims, the expiry among them, stay as they were.
        QJsonObject claims = jwtClaims(h->store.items.value("idToken"));
        claims.insert("email", emailClaim);
        h->store.items.insert("idToken", mintJwt(claims));
    }
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    QVERIFY(!auth.isLoading());
    QVERIFY(!auth.isAuthenticated());
    QVERIFY(!auth.hasError());
    // The session is not published, yet its tokens stay in the store: a missing address is no
    // reason to throw away credentials that still work.
    QVERIFY(h->stored("idToken"));
    QVERIFY(h->stored("refreshToken"));
    QVERIFY(!h->stored("userEmail"));
    QCOMPARE(h->fake.count(), 0);
    QVERIFY(h->analytics.identified.isEmpty());
}

void TestAuthService::restoreTakesAddressFromEmailClaim()
{
    // The store gets no "userEmail" item, so the address can only come from the token's own claim.
    h->storeNativeSession(h->defaultUser, 3600, /*storeEmail=*/false);
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    QVERIFY(auth.isAuthenticated());
    QCOMPARE(auth.userEmail(), h->defaultUser.email);
    // The address found in the claim is also written back to the store.
    QCOMPARE(h->stored("userEmail"), std::optional<QString>(h->defaultUser.email));
}

void TestAuthService::restoreExpiryTest_data()
{
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<bool>("refreshes");
    // No margin at launch: one second ahead is good enough.
    QTest::newRow("one second ahead") << qint64(1) << false;
    QTest::newRow("an hour ahead") << qint64(3600) << false;
    // An expiry equal to the clock's time counts as past, so the one second of the first row is
    // the smallest lead that avoids a refresh.
    QTest::newRow("expiring now") << qint64(0) << true;
    QTest::newRow("expired") << qint64(-600) << true;
}

void TestAuthService::restoreExpiryTest()
{
    QFETCH(qint64, expiresIn);
    QFETCH(bool, refreshes);
    h->storeNativeSession(h->defaultUser, expiresIn);
    h->store.items.insert("apnsDeviceToken", "abc123");
    const QString stored = h->store.items.value("idToken");
    AuthService& auth = h->createAuth();
    // Created before the restore starts, so that the list has the notifications from the very
    // first one.
    const QStringList* order = recordNotifications(auth, new QObject(&auth));

    await(auth.restoreSession());

    QVERIFY(auth.isAuthenticated());
    QVERIFY(!auth.isLoading());
    QCOMPARE(auth.userEmail(), h->defaultUser.email);
    QCOMPARE(h->fake.count(nativeTokenPath), refreshes ? 1 : 0);
    // Compares two booleans: the published token equals the stored one exactly when the row
    // expects no refresh.
    QCOMPARE(auth.idToken() == stored, !refreshes);
    QCOMPARE(h->analytics.identified.size(), 1);
    QCOMPARE(h->analytics.identified.first(), qMakePair(QString("user-1"), h->defaultUser.email));
    QCOMPARE(h->push.registered, QStringList{"abc123"});
    if (!refreshes) {
        // The token and the address are out before isAuthenticated changes, so whoever listens to
        // that flag finds both in place. The end of loading comes last, when there is nothing left
        // to change.
        QCOMPARE(*order, (QStringList{"idToken", "userEmail", "isAuthenticated", "isLoading"}));
        // Taking over a stored token is no refresh. A time set here would start the 60 s throttle
        // of validIdToken() for a token that was never renewed.
        QVERIFY(!auth.lastTokenRefreshAt());
    }
}

void TestAuthService::restoreRefreshesExpiredToken()
{
    // The ID token ran out a minute ago, but its refresh token is still good.
    const QString oldRefresh = h->storeNativeSession(h->defaultUser, -60);
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    QVERIFY(auth.isAuthenticated());
    QCOMPARE(h->routes->nativeRefreshCount, 1);
    QCOMPARE(h->routes->presentedRefreshTokens, QStringList{oldRefresh});
    QCOMPARE(h->stored("idToken"), std::optional<QString>(auth.idToken()));
    // The service endpoint answers with a single token, which is stored under both accounts; the
    // user pool gives two separate ones.
    QCOMPARE(h->stored("accessToken"), std::optional<QString>(auth.idToken()));
    // The route hands out a new refresh token with each refresh, and that one has to replace the
    // token just used up.
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(h->routes->lastNativeRefreshToken));
    // The harness makes the routes read the manual clock, so the new expiry is exactly one hour
    // from its present time and needs no tolerance.
    QCOMPARE(jwtClaims(auth.idToken()).value("exp").toDouble(),
             double(h->clock.now().toSecsSinceEpoch() + 3600));
    QCOMPARE(auth.lastTokenRefreshAt(), std::optional<QDateTime>(h->clock.now()));
    QCOMPARE(h->analytics.identified.size(), 1);
    // A refresh that succeeds leaves no trace in the log.
    QVERIFY(out->lines().isEmpty());
}

void TestAuthService::restoreRefreshesExpiredPoolToken()
{
    const QString refresh = h->storePoolSession(h->defaultUser, -60);
    h->store.items.insert("apnsDeviceToken", "abc123");
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    QVERIFY(auth.isAuthenticated());
    QVERIFY(!auth.isLoading());
    QCOMPARE(h->routes->poolRefreshCount, 1);
    // The issuer in the stored token points to the user pool, so the service's own route must not
    // be asked.
    QCOMPARE(h->fake.count(nativeTokenPath), 0);
    QCOMPARE(h->routes->presentedRefreshTokens, QStringList{refresh});
    // Shows that the published token is the one the pool minted, and not just some token that
    // differs from the old one.
    QCOMPARE(jwtClaims(auth.idToken()).value("iss").toString(), AuthRoutes::poolIssuer);
    QCOMPARE(h->stored("idToken"), std::optional<QString>(auth.idToken()));
    // Unlike the service endpoint, the pool gives an access token of its own next to the ID token.
    QVERIFY(h->stored("accessToken")->startsWith("pool-access-"));
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(refresh)); // kept
    QCOMPARE(h->analytics.identified.size(), 1);
    QCOMPARE(h->push.registered, QStringList{"abc123"});
    QVERIFY(out->lines().isEmpty());
}

void TestAuthService::restoreRejectedRefreshSignsOutWithNotice_data()
{
    QTest::addColumn<bool>("userPool");
    QTest::newRow("service endpoint") << false;
    QTest::newRow("user pool") << true;
}

void TestAuthService::restoreRejectedRefreshSignsOutWithNotice()
{
    QFETCH(bool, userPool);
    if (userPool)
        h->storePoolSession(h->defaultUser, -60);
    else
        h->storeNativeSession(h->defaultUser, -60);
    // Belongs to the device and not to the session, so it has to outlive the clearing below.
    h->store.items.insert("ws_device_id", "device-1");
    // Comes after the session is stored, because it has to hit the refresh token that was issued
    // there.
    h->routes->revokeAllRefreshTokens();
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());
    // The checks below look into the back end directly, so the removals that the keychain still
    // has queued must have reached it first.
    await(h->keychain.flush());

    QVERIFY(!auth.isLoading());
    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(auth.error(), notice);
    // The restore adds no line of its own to that of the refresh. validIdToken() does, as
    // validIdTokenRejectedRefreshSignsOut() shows.
    QCOMPARE(out->lines(),
             QStringList{"[Auth] Refresh token rejected as invalid, clearing session"});
    for (const char* account : {"idToken", "accessToken", "refreshToken", "userEmail"})
        QVERIFY2(!h->store.items.contains(account), account);
    QCOMPARE(h->store.items.value("ws_device_id"), QString("device-1"));
    QVERIFY(h->analytics.identified.isEmpty());
    QCOMPARE(h->routes->rejectedRefreshCount, 1);
    // Only the provider's rejection is an "Auth Error".
    QCOMPARE(h->capture.events.size(), userPool ? 1 : 0);
}

void TestAuthService::restoreTransientFailureKeepsSession_data()
{
    // Picks the failure and the back end: 0 is a complete 503 answer, 1 a dropped connection and 3
    // a body that breaks off, all three at the service endpoint; 2 and 4 repeat the drop and the
    // broken body at the user pool.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("server error")
        << 0 << "Failed to refresh session at launch, keeping it: networkError";
    QTest::newRow("dropped connection")
        << 1 << "Failed to refresh session at launch, keeping it: RemoteHostClosedError";
    QTest::newRow("user pool unreachable")
        << 2 << "Failed to refresh session at launch, keeping it: RemoteHostClosedError";
    // The status line and part of the body came in before the connection broke off.
    QTest::newRow("reply cut short")
        << 3 << "Failed to refresh session at launch, keeping it: RemoteHostClosedError";
    QTest::newRow("user pool reply cut short")
        << 4 << "Failed to refresh session at launch, keeping it: RemoteHostClosedError";
}

void TestAuthService::restoreTransientFailureKeepsSession()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    const bool userPool = kind == 2 || kind == 4;
    if (userPool)
        h->storePoolSession(h->defaultUser, -60);
    else
        h->storeNativeSession(h->defaultUser, -60);
    // Without a stored device token the check for no registration further down would pass for the
    // wrong reason.
    h->store.items.insert("apnsDeviceToken", "abc123");
    const QString expired = h->store.items.value("idToken");
    // Announces 400 bytes and sends 27, so the client sees a good status and the start of a token,
    // but never a complete body. Such a reply has to count as a lost connection and not as a
    // malformed answer, which would end the session.
    const ScriptedReply cutShort = ScriptedReply::raw(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
        "{\"access_token\":\"eyJhbGciOi");
    if (kind == 0)
        h->fake.enqueue("POST", nativeTokenPath, ScriptedReply::text(503, "unavailable"));
    else // a route, so that Qt's own resend of the request is dropped as well
        h->fake.route("POST", userPool ? QString("/") : nativeTokenPath,
                      [kind, cutShort](const RecordedRequest&) {
                          // Kinds 3 and 4 send the broken body; 1 and 2 close the connection
                          // without an answer.
                          return kind >= 3 ? cutShort : ScriptedReply::drop();
                      });
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    QVERIFY(auth.isAuthenticated());
    QVERIFY(!auth.isLoading());
    // The expired token stays published. A launch without a network must not sign the user out,
    // and a later refresh can still renew the session from the stored refresh token.
    QCOMPARE(auth.idToken(), expired);
    QCOMPARE(auth.userEmail(), h->defaultUser.email);
    QCOMPARE(out->lines(), QStringList{line});
    // Neither identification nor push re-registration on this path.
    QVERIFY(h->analytics.identified.isEmpty());
    QVERIFY(h->push.registered.isEmpty());
    QCOMPARE(h->stored("idToken"), std::optional<QString>(expired));
}

void TestAuthService::restoreOtherFailureSignsOut_data()
{
    // Kinds 0 to 3 run against the service endpoint and 4 to 6 against the user pool. In kind 0
    // the failure comes from the store, in the others from the scripted reply.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("no refresh token") << 0 << "Failed to refresh session: requestFailed";
    QTest::newRow("status 400") << 1 << "Failed to refresh session: authenticationFailed";
    QTest::newRow("200 without access_token")
        << 2 << "Failed to refresh session: authenticationFailed";
    QTest::newRow("200 not JSON") << 3 << "Failed to refresh session: authenticationFailed";
    // The provider's own server error is not a transient one: it has no "__type".
    QTest::newRow("user pool server error") << 4 << "Failed to refresh session: requestFailed";
    QTest::newRow("user pool challenge instead of tokens")
        << 5 << "Failed to refresh session: authenticationFailed";
    QTest::newRow("user pool other exception") << 6 << "Failed to refresh session: requestFailed";
}

void TestAuthService::restoreOtherFailureSignsOut()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    // The stored session decides which back end is asked, so this choice has to match the path at
    // which the reply is queued below; otherwise the reply would stay unused.
    if (kind >= 4)
        h->storePoolSession(h->defaultUser, -60);
    else
        h->storeNativeSession(h->defaultUser, -60);
    // Leaves an expired ID token behind with nothing to renew it by.
    if (kind == 0)
        h->store.items.remove("refreshToken");
    if (kind == 4)
        h->fake.enqueue("POST", "/", ScriptedReply::text(500, "<html>Internal error</html>"));
    if (kind == 5)
        h->fake.enqueue("POST", "/",
                        ScriptedReply::json(200, QJsonObject{{"ChallengeName", "MFA_SETUP"}}));
    // A well-formed provider error of a type other than the rejection. It ends the session under
    // the general log line, not under the one for a rejected token.
    if (kind == 6)
        h->fake.enqueue("POST", "/",
                        AuthRoutes::poolError("InternalErrorException", "Try again later"));
    if (kind == 1)
        h->fake.enqueue("POST", nativeTokenPath, ScriptedReply::json(400, QJsonObject{}));
    // The answer does carry a refresh token, but without an access_token there is nothing to sign
    // in with, so it counts as a failure as a whole.
    if (kind == 2)
        h->fake.enqueue("POST", nativeTokenPath,
                        ScriptedReply::json(200, QJsonObject{{"refresh_token", "r"}}));
    if (kind == 3)
        h->fake.enqueue("POST", nativeTokenPath, ScriptedReply::text(200, "<html>"));
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    QVERIFY(!auth.isLoading());
    QVERIFY(!auth.isAuthenticated());
    // The user gets the same notice as after a rejection. Only the log line tells the two cases
    // apart.
    QCOMPARE(auth.error(), notice);
    QCOMPARE(out->lines(), QStringList{line});
    QVERIFY(!h->stored("idToken"));
    QVERIFY(h->analytics.identified.isEmpty());
}

void TestAuthService::restoreRefreshesUndecodableToken()
{
    h->storeNativeSession(h->defaultUser, 3600);
    // Replaces only the ID token; the refresh token beside it stays good. With no readable expiry
    // the launch refreshes instead of taking the token over, while validIdToken() hands such a
    // token out as it is.
    h->store.items.insert("idToken", "not-a-jwt");
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    // No issuer to go by: the preferred back end (workos, absent any override) refreshes at the
    // service endpoint.
    QCOMPARE(h->routes->nativeRefreshCount, 1);
    QVERIFY(auth.isAuthenticated());
    QVERIFY(auth.idToken() != "not-a-jwt");
}

void TestAuthService::restoreFinishingAfterSignInPublishesNothing()
{
    h->storeNativeSession(h->defaultUser, -60);
    AuthService& auth = h->createAuth();
    // A QCoro task starts running as soon as it is called and comes back at its first suspension.
    // Holding it in a variable leaves the refresh pending while the test changes the session under
    // it.
    QCoro::Task<> restoring = auth.restoreSession();
    QVERIFY(!restoring.isReady()); // the refresh is out

    const AuthRoutes::User other{"grace@example.com", "user-9"};
    // The other user signs in while the reply for the first one is still on its way.
    const QString otherRefresh = h->signInNative(other, 3600);
    const QString otherToken = auth.idToken();
    // Only now does the event loop run and the late answer come in. It belongs to a session that
    // is over, so it must change nothing from here on.
    await(std::move(restoring));

    QVERIFY(!auth.isLoading());
    QVERIFY(auth.isAuthenticated());
    QCOMPARE(auth.userEmail(), other.email);
    QCOMPARE(auth.idToken(), otherToken);
    QCOMPARE(h->stored("idToken"), std::optional<QString>(otherToken));
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(otherRefresh));
    QCOMPARE(h->stored("userEmail"), std::optional<QString>(other.email));
    // The one identification is that of the sign-in; the late restore must not add the first user.
    QCOMPARE(h->analytics.identified.size(), 1);
    QCOMPARE(h->analytics.identified.first().second, other.email);
    // The dropped refresh must not leave its time behind, or the 60 s throttle would hold back the
    // new session, which was never refreshed.
    QVERIFY(!auth.lastTokenRefreshAt());
}

void TestAuthService::restoreFinishingAfterSignOutPublishesNothing()
{
    h->storeNativeSession(h->defaultUser, -60);
    AuthService& auth = h->createAuth();
    QCoro::Task<> restoring = auth.restoreSession();
    QVERIFY(!restoring.isReady());
    auth.signOut();
    // The restore still has to end normally: an exception out of it would fail the test here.
    await(std::move(restoring));
    await(h->keychain.flush());

    QVERIFY(!auth.isLoading());
    QVERIFY(!auth.isAuthenticated());
    QVERIFY(auth.idToken().isNull());
    // The harness stored nothing but the four session items, so the store must be empty; anything
    // found here would have been written by the late answer.
    QVERIFY(h->store.items.isEmpty());
    QCOMPARE(h->routes->nativeRefreshCount, 1); // the service did answer; the answer was dropped
}

void TestAuthService::sessionChangeWhileStoreLoads_data()
{
    QTest::addColumn<bool>("signIn"); // else a sign-out
    QTest::newRow("sign-in") << true;
    QTest::newRow("sign-out") << false;
}

void TestAuthService::sessionChangeWhileStoreLoads()
{
    QFETCH(bool, signIn);
    // The token is expired, so a restore that went on with the loaded items would send a refresh,
    // which the request count below would show.
    h->storeNativeSession(h->defaultUser, -60);
    h->store.hold(); // the keyring is slow to answer
    AuthService& auth = h->createAuth();
    QCoro::Task<> restoring = auth.restoreSession();
    QVERIFY(!restoring.isReady());

    const AuthRoutes::User other{"grace@example.com", "user-9"};
    QString otherToken;
    if (signIn) {
        // The sign-in writes its items while the load of the old ones is still held back. When the
        // load ends, its older values must not replace them.
        h->signInNative(other, 3600);
        otherToken = auth.idToken();
    } else {
        auth.signOut();
    }
    // The load ends only now, after the session has changed.
    h->store.release();
    await(std::move(restoring));
    await(h->keychain.flush());

    QVERIFY(!auth.isLoading());
    QCOMPARE(h->fake.count(), 0); // the stored session was neither used nor refreshed
    QCOMPARE(auth.isAuthenticated(), signIn);
    // The sign-out was asked for and the sign-in worked, so neither leaves a notice behind.
    QVERIFY(!auth.hasError());
    QCOMPARE(h->analytics.identified.size(), signIn ? 1 : 0); // the sign-in's own only
    if (signIn) {
        QCOMPARE(auth.userEmail(), other.email);
        QCOMPARE(h->store.items.value("idToken"), otherToken);
        QCOMPARE(h->store.items.value("userEmail"), other.email);
    } else {
        // The load read these items before the sign-out, or at least could have; they must not be
        // back in the store afterwards.
        for (const char* account : {"idToken", "accessToken", "refreshToken", "userEmail"})
            QVERIFY2(!h->store.items.contains(account), account);
    }
}

void TestAuthService::validIdTokenWaitsForStoreLoad()
{
    h->storeNativeSession(h->defaultUser, 3600);
    const QString stored = h->store.items.value("idToken");
    h->store.hold();
    AuthService& auth = h->createAuth();
    QCoro::Task<> restoring = auth.restoreSession();
    // The accessor is called while the restore itself still waits for the store, as an early
    // request of the app would do.
    QCoro::Task<QString> token = auth.validIdToken();
    QVERIFY(!token.isReady()); // no "signed out" answer from a store that is still loading

    h->store.release();
    // The token has an hour left, so once the load is through it is returned as it was stored,
    // without a refresh.
    QCOMPARE(await(std::move(token)), stored);
    // The restore is a task of its own and is awaited separately, since the check that follows
    // needs what it publishes.
    await(std::move(restoring));
    QVERIFY(auth.isAuthenticated());
}

void TestAuthService::refreshTokensWaitsForStoreLoad()
{
    // A request's first 401 can come while the keyring is still answering the launch load.
    const QString refresh = h->storeNativeSession(h->defaultUser, 3600);
    h->store.hold();
    AuthService& auth = h->createAuth();
    QCoro::Task<> refreshing = auth.refreshTokens();
    QVERIFY(!refreshing.isReady());

    h->store.release();
    await(std::move(refreshing));
    // The token presented is the one from the store, so the call read it after the load; read any
    // earlier, there would have been none to present.
    QCOMPARE(h->routes->presentedRefreshTokens, QStringList{refresh});
    // restoreSession() never ran here: a refresh that succeeds publishes the session by itself
    // when the address is known.
    QVERIFY(auth.isAuthenticated());
    QCOMPARE(auth.idToken(), *h->stored("idToken"));
}

// --- Sign-in completion

void TestAuthService::completeSignInStoresAndPublishes()
{
    AuthService& auth = h->createAuth();
    // Put into the back end before loadAll(), which brings it into the keychain's loaded items,
    // where the sign-in has to find it.
    h->store.items.insert("apnsDeviceToken", "abc123");
    // Does the part of a restore that this test needs, the loading, and leaves the session itself
    // untouched.
    await(h->keychain.loadAll());
    auth.setError("Earlier failure");
    // Recorded from after setError() on, so the list holds only what the sign-in changes.
    const QStringList* order = recordNotifications(auth, new QObject(&auth));

    const QString token = h->routes->mintNativeToken(h->defaultUser, 3600);
    auth.completeSignIn(token, "access", QString("refresh"), h->defaultUser.email);

    // The flag comes last, so a listener to it finds token and address already set. isLoading is
    // not in the list because a sign-in does not end the loading.
    QCOMPARE(*order, (QStringList{"idToken", "userEmail", "isAuthenticated"}));
    QVERIFY(auth.isAuthenticated());
    QCOMPARE(auth.idToken(), token);
    QCOMPARE(auth.userEmail(), h->defaultUser.email);
    QCOMPARE(auth.error(), QString("Earlier failure")); // left to the screen
    QVERIFY(auth.isLoading());                          // the restore's to end
    // These reads go through the keychain, which has the new values at once; the back end itself
    // is looked at after the flush below.
    QCOMPARE(h->stored("idToken"), std::optional<QString>(token));
    QCOMPARE(h->stored("accessToken"), std::optional<QString>("access"));
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>("refresh"));
    QCOMPARE(h->stored("userEmail"), std::optional<QString>(h->defaultUser.email));
    // The call is given the address but no user id, so "user-1" has to come out of the token.
    QCOMPARE(h->analytics.identified,
             (QList<QPair<QString, QString>>{{"user-1", h->defaultUser.email}}));
    QCOMPARE(h->push.registered, QStringList{"abc123"});
    QCOMPARE(h->launchAtLogin.touchCount, 1);
    QCOMPARE(h->realtime.connectCount, 0); // the root view connects it
    await(h->keychain.flush());
    QCOMPARE(h->store.items.value("refreshToken"), QString("refresh"));
}

void TestAuthService::completeSignInWithoutRefreshTokenOrAddress()
{
    AuthService& auth = h->createAuth();
    // A refresh token from before the sign-in, planted to see whether a sign-in that brings none
    // removes it.
    h->store.items.insert("refreshToken", "earlier");
    await(h->keychain.loadAll());

    // Three parts, but the middle one can't be decoded: "token" has 5 characters, a length that
    // base64 never gives. So neither a user id nor an address can be had from it, and the sign-in
    // has to work without them.
    auth.completeSignIn("id.token.here", "access", std::nullopt, std::nullopt);

    QVERIFY(auth.isAuthenticated());
    QVERIFY(auth.userEmail().isNull());
    // No refresh token given means that the stored one stays, not that it is cleared.
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>("earlier"));
    QVERIFY(!h->stored("userEmail"));
    // Without an address there is no identification, though the sign-in itself counts.
    QVERIFY(h->analytics.identified.isEmpty());
    QCOMPARE(h->launchAtLogin.touchCount, 1);
}

// --- Valid ID token

void TestAuthService::validIdTokenWindow_data()
{
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("301 s ahead") << qint64(301) << false;
    // The edge of the window counts as outside: with 300 s left the token is returned, with 299 s
    // it is refreshed first.
    QTest::newRow("exactly 300 s ahead") << qint64(300) << false;
    QTest::newRow("299 s ahead") << qint64(299) << true;
    QTest::newRow("expired") << qint64(-5) << true;
}

void TestAuthService::validIdTokenWindow()
{
    QFETCH(qint64, expiresIn);
    QFETCH(bool, refreshes);
    AuthService& auth = h->createAuth();
    // A sign-in sets no refresh time, so the throttle is out of play and the remaining lifetime
    // alone decides.
    h->signInNative(h->defaultUser, expiresIn);
    const QString signedIn = auth.idToken();

    const QString token = await(auth.validIdToken());

    QCOMPARE(h->fake.count(nativeTokenPath), refreshes ? 1 : 0);
    if (refreshes) {
        QVERIFY(token != signedIn);
        // The caller gets the very token that was stored and published, not one that a later
        // refresh would replace unseen.
        QCOMPARE(std::optional<QString>(token), h->stored("idToken"));
        QCOMPARE(auth.idToken(), token);
    } else {
        QCOMPARE(token, signedIn);
    }
}

void TestAuthService::validIdTokenThrottle()
{
    // Refreshed tokens that are themselves inside the window, so that only the throttle holds.
    h->routes->tokenLifetimeSeconds = 200;
    AuthService& auth = h->createAuth();
    // With 100 s left the first call is inside the 300 s window and refreshes.
    h->signInNative(h->defaultUser, 100);

    const QString first = await(auth.validIdToken());
    QCOMPARE(h->routes->nativeRefreshCount, 1);

    // The token now has 200 - 59 = 141 s left, which is inside the window, but 59 s since the
    // refresh is still inside the throttle, so it is returned as it is.
    h->clock.advance(59s);
    QCOMPARE(await(auth.validIdToken()), first);
    QCOMPARE(h->routes->nativeRefreshCount, 1);

    // At exactly 60 s the throttle is over; with 140 s left the token is due and is refreshed.
    h->clock.advance(1s);
    const QString second = await(auth.validIdToken());
    QCOMPARE(h->routes->nativeRefreshCount, 2);
    QVERIFY(second != first);

    // Even an expired token is returned as it is inside the 60 s after a refresh.
    h->clock.advance(250s);
    // The last token lived 200 s and 250 s have passed, so it is expired and the throttle is over.
    // From here on the route mints tokens that ran out 10 s ago, so even the refreshed one comes
    // back expired.
    h->routes->tokenLifetimeSeconds = -10;
    const QString expired = await(auth.validIdToken());
    QCOMPARE(h->routes->nativeRefreshCount, 3);
    // Half of the throttle's time: without it each call would send a refresh for a token that
    // never gets any better.
    h->clock.advance(30s);
    QCOMPARE(await(auth.validIdToken()), expired);
    QCOMPARE(h->routes->nativeRefreshCount, 3);
    // Each of the three refreshes presented the token that the one before it had brought.
    QCOMPARE(h->routes->reusedRefreshTokenCount, 0);
}

void TestAuthService::validIdTokenReturnsUncheckableTokenAsIs_data()
{
    QTest::addColumn<QString>("token");
    QTest::newRow("not a JWT") << "opaque-token";
    QTest::newRow("two parts") << "aaa.bbb";
    // This one decodes well but says nothing about its expiry.
    QTest::newRow("no exp") << mintJwt({{"sub", "user-1"}});
    // Read as a number, the text would be a time long past and would cause a refresh. A claim of
    // the wrong type has to count as missing instead.
    QTest::newRow("exp as text") << mintJwt({{"exp", "1"}});
}

void TestAuthService::validIdTokenReturnsUncheckableTokenAsIs()
{
    QFETCH(QString, token);
    AuthService& auth = h->createAuth();
    // The same text serves as access token, and a refresh token is there too, so a refresh would
    // be possible; that none goes out is the accessor's decision.
    auth.completeSignIn(token, token, QString("refresh"), h->defaultUser.email);

    QCOMPARE(await(auth.validIdToken()), token);
    // Without an expiry nothing says that a refresh is due, and the service is left to judge the
    // token.
    QCOMPARE(h->fake.count(), 0);
}

void TestAuthService::validIdTokenWithoutToken()
{
    AuthService& auth = h->createAuth();
    // Being signed out is an ordinary answer here: an empty string, and no exception.
    QVERIFY(await(auth.validIdToken()).isEmpty());
    QCOMPARE(h->fake.count(), 0);
}

void TestAuthService::validIdTokenRejectedRefreshSignsOut()
{
    AuthService& auth = h->createAuth();
    // With 10 s left the accessor has to refresh before it can answer.
    h->signInNative(h->defaultUser, 10);
    h->routes->revokeAllRefreshTokens();

    // The accessor keeps the rejection to itself and returns an empty string. A direct call of
    // refreshTokens() throws it, as poolRefreshRejectedSignsOutAndReports() shows.
    QVERIFY(await(auth.validIdToken()).isEmpty());

    // The first line is written by the refresh when it ends the session, the second by the
    // accessor that was waiting for it.
    QCOMPARE(out->lines(),
             (QStringList{"[Auth] Refresh token rejected as invalid, clearing session",
                          "[Auth] Refresh token rejected, clearing session"}));
    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(auth.error(), notice);
    QVERIFY(!h->stored("idToken"));
    QCOMPARE(h->analytics.resetCount, 2); // signed out by the refresh and by the accessor
}

void TestAuthService::validIdTokenOtherFailureKeepsSession_data()
{
    // Kind 0 fails before a request is sent, as there is no refresh token; 1 to 4 choose the
    // scripted answer of the service endpoint.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("no refresh token") << 0 << "[Auth] Failed to refresh token: requestFailed";
    QTest::newRow("server error") << 1 << "[Auth] Failed to refresh token: networkError";
    QTest::newRow("dropped connection")
        << 2 << "[Auth] Failed to refresh token: RemoteHostClosedError";
    // A reply of 1 << 30 bytes has to end the refresh as too large, and must not be read into
    // memory to its end.
    QTest::newRow("1 GB reply") << 3 << "[Auth] Failed to refresh token: ReplyTooLarge";
    QTest::newRow("200 whose body does not decompress")
        << 4 << "[Auth] Failed to refresh token: UnknownContentError";
}

void TestAuthService::validIdTokenOtherFailureKeepsSession()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    AuthService& auth = h->createAuth();
    const QString token = h->routes->mintNativeToken(h->defaultUser, 10);
    // Kind 0 signs in without a refresh token. The same optional is compared with the store at the
    // end, so for that kind it also checks that none has appeared.
    const std::optional<QString> refresh =
        kind == 0 ? std::nullopt
                  : std::optional<QString>(h->routes->issueNativeRefreshToken(h->defaultUser));
    auth.completeSignIn(token, token, refresh, h->defaultUser.email);
    if (kind == 1)
        h->fake.enqueue("POST", nativeTokenPath, ScriptedReply::text(502, "bad gateway"));
    if (kind == 2)
        h->fake.route("POST", nativeTokenPath,
                      [](const RecordedRequest&) { return ScriptedReply::drop(); });
    if (kind == 3)
        h->fake.enqueue("POST", nativeTokenPath,
                        ScriptedReply::stream(200, qint64(1) << 30, R"({"access_token":"x"})"));
    // Begins like a gzip stream, as its header says, and goes on with 2000 bytes of plain filler.
    // The status is 200 and the transfer is complete, so the decompression is what fails.
    if (kind == 4)
        h->fake.enqueue(
            "POST", nativeTokenPath,
            ScriptedReply::text(200, QByteArray("\x1f\x8b\x08\x00 broken") + QByteArray(2000, 'x'))
                .withHeader("Content-Encoding", "gzip"));

    // The caller gets no token, not even the old one with its 10 s left.
    QVERIFY(await(auth.validIdToken()).isEmpty());

    QCOMPARE(out->lines(), QStringList{line});
    // A failure short of a rejection leaves the session alone here. At launch it may not: there,
    // an expired token without a refresh token signs the user out, as
    // restoreOtherFailureSignsOut() shows.
    QVERIFY(auth.isAuthenticated());
    QVERIFY(!auth.hasError());
    QCOMPARE(h->stored("idToken"), std::optional<QString>(token));
    QCOMPARE(h->stored("refreshToken"), refresh);
}

// --- Refresh back ends

void TestAuthService::nativeIssuerRefreshesAtServiceEvenWhenPreferringPool()
{
    // The stored choice says user pool, while the token that is signed in with was issued by the
    // service. The issuer has to win, because the pool doesn't know the service's refresh tokens.
    h->preferences.setString(authProviderOverrideKey, "cognito");
    AuthService& auth = h->createAuth();
    const QString refresh = h->signInNative(h->defaultUser, 10);

    await(auth.refreshTokens());

    QVERIFY(h->routes->poolActions.isEmpty());
    const RecordedRequest request = h->fake.lastRequest(nativeTokenPath);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The whole object is compared, so a field added to the request fails here too.
    QCOMPARE(request.json().toObject(), (QJsonObject{{"refresh_token", refresh}}));
    // The refresh token is the only credential sent; the ID token it is to replace stays out of
    // the request.
    QVERIFY(!request.hasHeader("Authorization"));
}

void TestAuthService::nativeRefreshReplacesRefreshTokenOnlyWhenGiven()
{
    AuthService& auth = h->createAuth();
    const QString refresh = h->signInNative(h->defaultUser, 10);

    // Without rotation the stored refresh token has to be the same after the refresh, and neither
    // emptied nor removed.
    h->routes->rotateRefreshTokens = false;
    await(auth.refreshTokens());
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(refresh));

    h->routes->rotateRefreshTokens = true;
    await(auth.refreshTokens());
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(h->routes->lastNativeRefreshToken));
    QVERIFY(h->routes->lastNativeRefreshToken != refresh);

    // A "refresh_token" that is not text is not stored.
    h->fake.enqueue(
        "POST", nativeTokenPath,
        ScriptedReply::json(200, QJsonObject{{"access_token", "a.b.c"}, {"refresh_token", 42}}));
    // The queued answer is used before the route's own, so this refresh gets the number in place
    // of a text.
    await(auth.refreshTokens());
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(h->routes->lastNativeRefreshToken));
    // The rest of that answer is still taken. TokenResponse::decode() is stricter and turns down a
    // body whose refresh_token is a number.
    QCOMPARE(h->stored("idToken"), std::optional<QString>("a.b.c"));
    QCOMPARE(h->stored("accessToken"), std::optional<QString>("a.b.c"));
}

void TestAuthService::poolRefreshKeepsRefreshToken()
{
    const QString refresh = h->storePoolSession(h->defaultUser, 10);
    AuthService& auth = h->createAuth();
    // Loads the items without a restore, so nothing is published until the refresh below does it.
    await(h->keychain.loadAll());

    await(auth.refreshTokens());

    QCOMPARE(h->fake.count(nativeTokenPath), 0);
    QCOMPARE(h->routes->poolActions, QStringList{"InitiateAuth"});
    // The pool has a single path for its actions; the X-Amz-Target header names the one that is
    // meant.
    const RecordedRequest request = h->fake.lastRequest("/");
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-amz-json-1.1"));
    QCOMPARE(request.header("X-Amz-Target"),
             QByteArray("AWSCognitoIdentityProviderService.InitiateAuth"));
    // Compares the whole body, nested parameters included, so that neither a missing nor an added
    // field goes unnoticed.
    QCOMPARE(request.json().toObject(),
             (QJsonObject{{"AuthFlow", "REFRESH_TOKEN_AUTH"},
                          {"ClientId", h->config().clientId},
                          {"AuthParameters", QJsonObject{{"REFRESH_TOKEN", refresh}}}}));
    QVERIFY(!request.body.contains('\n')); // compact

    QCOMPARE(jwtClaims(*h->stored("idToken")).value("iss").toString(), AuthRoutes::poolIssuer);
    QVERIFY(h->stored("accessToken")->startsWith("pool-access-"));
    // The token that was presented stays in the store, because it is used again for the next
    // refresh.
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(refresh));
    QVERIFY(auth.isAuthenticated());
    QCOMPARE(auth.idToken(), *h->stored("idToken"));
}

void TestAuthService::refreshWithoutIssuerFollowsPreferredBackEnd_data()
{
    // A null text stands for no stored choice at all, which the test tells apart from a value by
    // isNull().
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<bool>("userPool");
    QTest::newRow("cognito") << "cognito" << true;
    QTest::newRow("native") << "native" << false;
    QTest::newRow("workos") << "workos" << false;
    QTest::newRow("no override") << QString() << false;
}

void TestAuthService::refreshWithoutIssuerFollowsPreferredBackEnd()
{
    QFETCH(QString, preferred);
    QFETCH(bool, userPool);
    if (!preferred.isNull())
        h->preferences.setString(authProviderOverrideKey, preferred);
    // Issued by the back end that the row expects to be asked, so that the refresh can succeed
    // there.
    const QString refresh = userPool ? h->routes->issuePoolRefreshToken(h->defaultUser)
                                     : h->routes->issueNativeRefreshToken(h->defaultUser);
    // A decodable token without an "iss" claim, so the preference is all there is to go by.
    const QString token =
        mintJwt({{"sub", "user-1"}, {"exp", double(h->clock.now().toSecsSinceEpoch() - 10)}});
    AuthService& auth = h->createAuth();
    auth.completeSignIn(token, token, refresh, h->defaultUser.email);

    await(auth.refreshTokens());

    // Both counters are checked, since asking the wrong back end as well would otherwise pass.
    QCOMPARE(h->routes->poolRefreshCount, userPool ? 1 : 0);
    QCOMPARE(h->routes->nativeRefreshCount, userPool ? 0 : 1);
}

void TestAuthService::poolRefreshRejectedSignsOutAndReports()
{
    // 10 s is enough at launch, which knows no margin, so the restore below sends no refresh and
    // the revoked token comes to light only later.
    h->storePoolSession(h->defaultUser, 10);
    h->routes->revokeAllRefreshTokens();
    AuthService& auth = h->createAuth();
    await(auth.restoreSession()); // signed in: the token is still valid at launch
    QVERIFY(auth.isAuthenticated());

    // A direct call passes the rejection on to its caller, after it has ended the session itself.
    const std::exception_ptr failure = failureOf(auth.refreshTokens());

    QCOMPARE(cognitoErrorOf(failure), std::optional<CognitoError>(CognitoError::notAuthorized));
    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(auth.error(), notice);
    QCOMPARE(out->lines(),
             QStringList{"[Auth] Refresh token rejected as invalid, clearing session"});
    // A rejection by the user pool is reported as an event; one by the service endpoint is not, as
    // the restore tests check.
    QCOMPARE(h->capture.events.size(), 1);
    QCOMPARE(h->capture.events.first().first, QString("Auth Error"));
    // The comparison covers the whole map, so neither a token nor an address can slip into the
    // reported properties.
    QCOMPARE(h->capture.events.first().second,
             (QVariantMap{{"stage", "cognito_InitiateAuth"},
                          {"error_type", "NotAuthorizedException"},
                          {"error_message", "Invalid Refresh Token"},
                          {"status_code", 400}}));
    QCOMPARE(auth.authErrorEventCount(), 1);
}

void TestAuthService::poolRefreshWithoutTokensFails()
{
    h->storePoolSession(h->defaultUser, 10);
    const QString stored = h->store.items.value("idToken");
    // Replaces the pool's handling of this action: a 200 that asks for a further step and has no
    // tokens in it.
    h->routes->setPoolAction("InitiateAuth", [](const QJsonObject&) {
        return ScriptedReply::json(200, QJsonObject{{"ChallengeName", "NEW_PASSWORD_REQUIRED"}});
    });
    AuthService& auth = h->createAuth();
    await(auth.restoreSession());

    const std::exception_ptr failure = failureOf(auth.refreshTokens());

    QCOMPARE(cognitoErrorOf(failure),
             std::optional<CognitoError>(CognitoError::authenticationFailed));
    // The session stays, since the token in use is not refused by this answer. With an expired
    // token at launch, a challenge in place of tokens ends the session.
    QVERIFY(auth.isAuthenticated());
    QCOMPARE(h->stored("idToken"), std::optional<QString>(stored));
    // The time is set by a refresh that succeeded only; set here, it would throttle the next
    // attempt.
    QVERIFY(!auth.lastTokenRefreshAt());
}

void TestAuthService::refreshWithoutKnownAddressPublishesNothing()
{
    const AuthRoutes::User noEmail{QString(), "user-2"};
    // Neither the store nor the token's claims have an address for this user.
    h->storeNativeSession(noEmail, -60, /*storeEmail=*/false);
    AuthService& auth = h->createAuth();
    await(h->keychain.loadAll());

    await(auth.refreshTokens());

    QCOMPARE(h->routes->nativeRefreshCount, 1);
    // An address is needed for a session to be published, so the app stays signed out although the
    // refresh worked.
    QVERIFY(!auth.isAuthenticated());
    QVERIFY(auth.idToken().isNull());
    // The old refresh token was used up by this refresh. The new one has to be stored even though
    // nothing is published, or the next refresh would present a used token and be rejected.
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(h->routes->lastNativeRefreshToken));
    QVERIFY(auth.lastTokenRefreshAt());
}

void TestAuthService::refreshTakesAddressFromNewToken_data()
{
    // The claim of the refreshed token. An empty text or a value of another type counts as no
    // address.
    QTest::addColumn<QJsonValue>("emailClaim");
    QTest::addColumn<bool>("publishes");
    QTest::newRow("email claim") << QJsonValue("new@example.com") << true;
    QTest::newRow("empty email claim") << QJsonValue("") << false;
    QTest::newRow("email claim not text") << QJsonValue(true) << false;
}

void TestAuthService::refreshTakesAddressFromNewToken()
{
    QFETCH(QJsonValue, emailClaim);
    QFETCH(bool, publishes);
    AuthService& auth = h->createAuth();
    const AuthRoutes::User noEmail{QString(), "user-2"};
    const QString refresh = h->routes->issueNativeRefreshToken(noEmail);
    const QString token = h->routes->mintNativeToken(noEmail, 10);
    // Signed in without an address, so neither the service nor the store knows one before the
    // refresh.
    auth.completeSignIn(token, token, refresh, std::nullopt);
    // Builds the answer's token here, from an ordinary one with an hour to run, so that the test
    // knows beforehand what should be stored.
    QJsonObject claims = jwtClaims(h->routes->mintNativeToken(noEmail, 3600));
    claims.insert("email", emailClaim);
    const QString refreshed = mintJwt(claims);
    h->fake.enqueue("POST", nativeTokenPath,
                    ScriptedReply::json(200, QJsonObject{{"access_token", refreshed}}));

    await(auth.refreshTokens());

    QCOMPARE(h->stored("idToken"), std::optional<QString>(refreshed));
    QVERIFY(auth.lastTokenRefreshAt());
    // Without an address the earlier token stays published while the store already has the new
    // one, so the two differ here on purpose.
    QCOMPARE(auth.idToken(), publishes ? refreshed : token);
    if (publishes) {
        QCOMPARE(auth.userEmail(), QString("new@example.com"));
        QCOMPARE(h->stored("userEmail"), std::optional<QString>("new@example.com"));
        // One entry, and it is the refresh's: the sign-in had no address to identify the user by.
        QCOMPARE(h->analytics.identified,
                 (QList<QPair<QString, QString>>{{"user-2", "new@example.com"}}));
    } else {
        QVERIFY(auth.userEmail().isNull());
        QVERIFY(!h->stored("userEmail"));
        QVERIFY(h->analytics.identified.isEmpty());
    }
}

void TestAuthService::reusedRefreshTokenIsRejected()
{
    // The service endpoint hands out a new refresh token with each refresh and rejects one that
    // is presented a second time, as a replay would be.
    AuthService& auth = h->createAuth();
    // An hour is left, and the refresh runs all the same: refreshTokens() doesn't look at the
    // expiry, because its callers come after a 401.
    const QString first = h->signInNative(h->defaultUser, 3600);
    await(auth.refreshTokens());
    QVERIFY(h->stored("refreshToken") != std::optional<QString>(first));

    h->keychain.save("refreshToken", first); // a stale copy comes back
    const std::exception_ptr failure = failureOf(auth.refreshTokens());

    // The service endpoint's refusal reaches the caller as the same error as the user pool's, so
    // callers need not tell the back ends apart.
    QCOMPARE(cognitoErrorOf(failure), std::optional<CognitoError>(CognitoError::notAuthorized));
    QCOMPARE(h->routes->reusedRefreshTokenCount, 1);
    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(auth.error(), notice);
    QCOMPARE(out->lines(),
             QStringList{"[Auth] Refresh token rejected as invalid, clearing session"});
    // The refused token goes as well, since it could only be refused again.
    QVERIFY(!h->stored("refreshToken"));
}

void TestAuthService::refreshWithoutRefreshTokenFails()
{
    AuthService& auth = h->createAuth();
    auth.completeSignIn("a.b.c", "a.b.c", std::nullopt, h->defaultUser.email);
    // The missing token is noticed before a request is made, and the call fails without ending the
    // session.
    QCOMPARE(cognitoErrorOf(failureOf(auth.refreshTokens())),
             std::optional<CognitoError>(CognitoError::requestFailed));
    QVERIFY(auth.isAuthenticated());
    QCOMPARE(h->fake.count(), 0);
}

// --- Races

void TestAuthService::concurrentValidIdTokenCallersShareOneRefresh_data()
{
    QTest::addColumn<bool>("userPool");
    QTest::newRow("service endpoint") << false;
    QTest::newRow("user pool") << true;
}

void TestAuthService::concurrentValidIdTokenCallersShareOneRefresh()
{
    QFETCH(bool, userPool);
    AuthService& auth = h->createAuth();
    const QString refresh =
        userPool ? h->signInPool(h->defaultUser, 10) : h->signInNative(h->defaultUser, 10);
    // Created after the sign-in, so it counts only the change that the refresh brings.
    QSignalSpy published(&auth, &AuthService::idTokenChanged);

    // None of these calls blocks, and no reply is handled before the event loop runs in the first
    // await(). So all four are pending at the same time and have to share the one refresh that the
    // first of them started.
    QCoro::Task<QString> a = auth.validIdToken();
    QCoro::Task<QString> b = auth.validIdToken();
    // A request that met a 401 meanwhile joins the same refresh.
    QCoro::Task<> retry = auth.refreshTokens();
    QCoro::Task<QString> c = auth.validIdToken();
    const QString ta = await(std::move(a));
    const QString tb = await(std::move(b));
    await(std::move(retry));
    const QString tc = await(std::move(c));

    QCOMPARE(h->fake.count(userPool ? QString("/") : nativeTokenPath), 1);
    // The list of tokens presented shows a second attempt that the service would have refused,
    // which a look at the result alone might miss.
    QCOMPARE(h->routes->presentedRefreshTokens, QStringList{refresh});
    QVERIFY(!ta.isEmpty());
    QCOMPARE(tb, ta);
    QCOMPARE(tc, ta);
    QCOMPARE(*h->stored("idToken"), ta);
    // The shared result is published once and not once per caller.
    QCOMPARE(published.count(), 1);
    QCOMPARE(h->routes->reusedRefreshTokenCount, 0);
    QCOMPARE(h->routes->rejectedRefreshCount, 0);
    QVERIFY(auth.isAuthenticated());
}

// A refresh reply dribbled a byte at a time would hold every caller that shares the refresh:
// it ends at its 60 s deadline, each caller gets its failure, and the session stays.
void TestAuthService::dribbledRefreshEndsAtItsDeadline()
{
    AuthService& auth = h->createAuth();
    const QString refresh = h->signInNative(h->defaultUser, 10);
    const QString token = auth.idToken();
    h->fake.enqueue("POST", nativeTokenPath,
                    ScriptedReply::dribble(200, QByteArray(100000, ' '), 20));

    QCoro::Task<QString> a = auth.validIdToken();
    QCoro::Task<QString> b = auth.validIdToken();
    QCoro::Task<> retry = auth.refreshTokens();
    // The request has to be with the fake service before the clock is moved, so that the deadline
    // is already running.
    QTRY_COMPARE(h->fake.count(nativeTokenPath), 1);
    // Real time for part of the body to arrive: bytes that keep coming must not push the deadline
    // back.
    QTest::qWait(100);
    // The deadline runs on the manual clock. At 59 s everyone still waits, and the one second
    // below makes up the 60.
    h->clock.advance(59s);
    // Gives a failure that came too early the time to show before the tasks are checked.
    QTest::qWait(50);
    QVERIFY(!a.isReady() && !b.isReady() && !retry.isReady());
    h->clock.advance(1s);

    // The accessor turns the failure into an empty string for both of its callers.
    QVERIFY(await(std::move(a)).isEmpty());
    QVERIFY(await(std::move(b)).isEmpty());
    // The direct caller gets the error itself, so it is caught here to look at its code. It stays
    // empty if nothing is thrown, and the comparison below then fails.
    std::optional<QNetworkReply::NetworkError> code;
    try {
        await(std::move(retry));
    } catch (const UrlLoadingError& error) {
        code = error.code;
    }
    QCOMPARE(code, std::optional(QNetworkReply::TimeoutError));
    // Still one request: the timeout is not answered with another attempt.
    QCOMPARE(h->fake.count(nativeTokenPath), 1);
    QVERIFY(auth.isAuthenticated());
    QVERIFY(!auth.hasError());
    QCOMPARE(h->stored("idToken"), std::optional(token));
    QCOMPARE(h->stored("refreshToken"), std::optional(refresh));
}

void TestAuthService::concurrentRefreshTokensShareOneRefresh()
{
    AuthService& auth = h->createAuth();
    // The token has an hour left. These calls stand for requests that the service refused, so they
    // refresh whatever the expiry says.
    const QString refresh = h->signInNative(h->defaultUser, 3600);

    // Three requests met a 401 at once and each runs the refresh.
    QCoro::Task<> a = auth.refreshTokens();
    QCoro::Task<> b = auth.refreshTokens();
    QCoro::Task<> c = auth.refreshTokens();
    await(std::move(a));
    await(std::move(b));
    await(std::move(c));
    // With a refresh per caller, the second would have presented a token already used and ended
    // the session.
    QCOMPARE(h->routes->nativeRefreshCount, 1);
    const QString rotated = h->routes->lastNativeRefreshToken;
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(rotated));

    // A later refresh presents the rotated token, never the used one.
    await(auth.refreshTokens());
    // Two entries for four calls: the three that shared the first refresh, and the later one.
    QCOMPARE(h->routes->presentedRefreshTokens, (QStringList{refresh, rotated}));
    QCOMPARE(h->routes->reusedRefreshTokenCount, 0);
    QCOMPARE(h->routes->rejectedRefreshCount, 0);
    QVERIFY(auth.isAuthenticated());
}

void TestAuthService::concurrentCallersShareOneRejection()
{
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 10);
    h->routes->revokeAllRefreshTokens();

    // Both are started before the event loop runs, so both wait for the same refresh and get the
    // same rejection.
    QCoro::Task<QString> a = auth.validIdToken();
    QCoro::Task<QString> b = auth.validIdToken();
    QVERIFY(await(std::move(a)).isEmpty());
    QVERIFY(await(std::move(b)).isEmpty());

    // One refresh went out; each caller then ends the session as a rejection requires.
    QCOMPARE(h->routes->presentedRefreshTokens.size(), 1);
    QCOMPARE(h->routes->rejectedRefreshCount, 1);
    // One line from the shared refresh and one from each of the two accessors that waited for it,
    // so three in all.
    QCOMPARE(out->lines(),
             (QStringList{"[Auth] Refresh token rejected as invalid, clearing session",
                          "[Auth] Refresh token rejected, clearing session",
                          "[Auth] Refresh token rejected, clearing session"}));
    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(auth.error(), notice);
}

void TestAuthService::lateRefreshAfterSignOutStoresNothing_data()
{
    QTest::addColumn<bool>("userPool");
    QTest::newRow("service endpoint") << false;
    QTest::newRow("user pool") << true;
}

void TestAuthService::lateRefreshAfterSignOutStoresNothing()
{
    QFETCH(bool, userPool);
    AuthService& auth = h->createAuth();
    if (userPool)
        h->signInPool(h->defaultUser, 10);
    else
        h->signInNative(h->defaultUser, 10);

    // With 10 s left the accessor sends a refresh and waits, so the sign-out below comes in
    // between request and answer.
    QCoro::Task<QString> pending = auth.validIdToken();
    QVERIFY(!pending.isReady());
    auth.signOut();
    const QString token = await(std::move(pending));
    // A late write would reach the back end only through the keychain's queue, so that has to be
    // emptied before the store is checked.
    await(h->keychain.flush());

    // The caller belonged to the session that was ended, and gets no token although a good one did
    // arrive.
    QVERIFY(token.isEmpty());
    // The back end did answer with new tokens, so the checks below show that they were dropped,
    // and not that the refresh never took place.
    QCOMPARE(userPool ? h->routes->poolRefreshCount : h->routes->nativeRefreshCount, 1);
    QVERIFY(!auth.isAuthenticated());
    QVERIFY(auth.idToken().isNull());
    QVERIFY(auth.userEmail().isNull());
    QVERIFY(!auth.lastTokenRefreshAt());
    QVERIFY(h->store.items.isEmpty());
    QCOMPARE(h->analytics.identified.size(), 1); // the sign-in only
    // A dropped answer is no failure and is not logged as one.
    QVERIFY(out->lines().isEmpty());
}

void TestAuthService::lateRefreshAfterNewSignInIsDiscarded()
{
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 10);

    QCoro::Task<QString> pending = auth.validIdToken();
    const AuthRoutes::User other{"grace@example.com", "user-9"};
    const QString otherRefresh = h->signInNative(other, 3600);
    const QString otherToken = auth.idToken();
    // The waiting caller started under the first user. It gets an empty string, and not the token
    // of the user who has signed in since.
    QVERIFY(await(std::move(pending)).isEmpty());

    QCOMPARE(h->routes->nativeRefreshCount, 1);
    QCOMPARE(auth.idToken(), otherToken);
    QCOMPARE(auth.userEmail(), other.email);
    QCOMPARE(h->stored("idToken"), std::optional<QString>(otherToken));
    // Had the late answer been stored, the new user's ID token would sit beside the first user's
    // refresh token, and the next refresh would bring the first user back.
    QCOMPARE(h->stored("refreshToken"), std::optional<QString>(otherRefresh));
    QCOMPARE(h->stored("userEmail"), std::optional<QString>(other.email));
    // The new session's own token is handed out from here on.
    QCOMPARE(await(auth.validIdToken()), otherToken);
}

void TestAuthService::lateRejectionAfterNewSignInKeepsNewSession()
{
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 10);
    // Comes before the other user signs in, so that it hits only the first user's refresh token.
    h->routes->revokeAllRefreshTokens();

    QCoro::Task<QString> pending = auth.validIdToken();
    const AuthRoutes::User other{"grace@example.com", "user-9"};
    h->signInNative(other, 3600);
    QVERIFY(await(std::move(pending)).isEmpty());

    // The rejection did arrive, so what follows shows that it was ignored.
    QCOMPARE(h->routes->rejectedRefreshCount, 1);
    QVERIFY(auth.isAuthenticated());
    QCOMPARE(auth.userEmail(), other.email);
    QVERIFY(!auth.hasError());
    QVERIFY(h->stored("idToken"));
    // Neither the refresh nor the accessor ended a session: the rejection was meant for one that
    // had already been replaced.
    QCOMPARE(h->analytics.resetCount, 0);
}

// --- Sign-out

void TestAuthService::signOutClearsSessionAndNeighbours()
{
    AuthService& auth = h->createAuth();
    await(h->keychain.loadAll());
    // Three items that live in the same store without being part of the session. The sign-out has
    // to remove its own accounts by name and leave these.
    h->keychain.save("apnsDeviceToken", "abc123");
    h->keychain.save("ws_device_id", "device-1");
    h->keychain.save("pkce_code_verifier", "verifier");
    // Short enough that the accessor below has to refresh.
    h->signInNative(h->defaultUser, 10);
    await(auth.validIdToken()); // sets lastTokenRefreshAt
    QVERIFY(auth.lastTokenRefreshAt());
    h->preferences.setData(AuthService::tovrakApplicationsCacheKey, "[]");
    h->tovrak->setEnabled(true);
    auth.setError("Something");
    // Both recorders are set up after the preparations, so they hold only what the sign-out
    // changes.
    const QStringList* order = recordNotifications(auth, new QObject(&auth));
    QSignalSpy tovrakChanges(h->tovrak.get(), &TovrakState::enabledChanged);

    auth.signOut();
    await(h->keychain.flush());

    QVERIFY(!auth.hasError());
    QCOMPARE(h->analytics.resetCount, 1);
    QCOMPARE(h->realtime.disconnectCount, 1);
    for (const char* account : {"idToken", "accessToken", "refreshToken", "userEmail"})
        QVERIFY2(!h->store.items.contains(account), account);
    QCOMPARE(h->store.items.value("apnsDeviceToken"), QString("abc123"));
    QCOMPARE(h->store.items.value("ws_device_id"), QString("device-1"));
    QCOMPARE(h->store.items.value("pkce_code_verifier"), QString("verifier"));
    QVERIFY(!auth.lastTokenRefreshAt());
    // The flag goes first, the other way round from a sign-in, so that no listener finds an
    // authenticated session without its token.
    QCOMPARE(*order, (QStringList{"isAuthenticated", "userEmail", "idToken"}));
    QVERIFY(!h->preferences.contains(AuthService::tovrakApplicationsCacheKey));
    QVERIFY(!h->tovrak->enabled());
    QCOMPARE(tovrakChanges.count(), 1);
    // A missing value would read as false too, so the check below makes sure that the key was
    // really written.
    QCOMPARE(h->preferences.value(TovrakState::enabledKey).toBool(), false);
    QVERIFY(h->preferences.contains(TovrakState::enabledKey));
    QVERIFY(auth.isLoading()); // untouched

    // Again: the same end state.
    auth.signOut();
    // A second sign-out is allowed and changes nothing in the session, though the analytics are
    // reset once more.
    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(h->analytics.resetCount, 2);
}

void TestAuthService::signOutLeavesAutoApplyOffUntouched()
{
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 3600);
    auth.signOut();
    QVERIFY(!h->tovrak->enabled());
    // Auto-apply was off already, so the sign-out writes no value: the key stays absent, as on a
    // machine where it was never set.
    QVERIFY(!h->preferences.contains(TovrakState::enabledKey));
}

void TestAuthService::signOutWithoutCollaborators()
{
    // Analytics never initialised, no socket, no push service: the session works all the same.
    AuthService auth(h->config(), h->clock, h->preferences, h->keychain, h->network);
    await(auth.restoreSession());
    // Registering this token would need a push service, and there is none here; the sign-in below
    // must not trip over that.
    h->keychain.save("apnsDeviceToken", "abc123");
    const QString refresh = h->routes->issueNativeRefreshToken(h->defaultUser);
    auth.completeSignIn(h->routes->mintNativeToken(h->defaultUser, 10), "access", refresh,
                        h->defaultUser.email);
    // The 10 s token makes the accessor refresh, so that path runs without collaborators too.
    QVERIFY(!await(auth.validIdToken()).isEmpty());
    QCOMPARE(h->routes->nativeRefreshCount, 1);

    // There is nothing to unregister with, and the call still has to reach the sign-out and end.
    await(auth.signOutAndUnregisterDevice());
    await(h->keychain.flush());

    QVERIFY(!auth.isAuthenticated());
    QVERIFY(!auth.isSigningOut());
    // Compares the whole store: the session's four items are gone and the device token is all that
    // is left.
    QCOMPARE(h->store.items, (QHash<QString, QString>{{"apnsDeviceToken", "abc123"}}));
}

void TestAuthService::logOutAfterUnregistration()
{
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 3600);
    QSignalSpy signingOut(&auth, &AuthService::isSigningOutChanged);

    await(auth.signOutAndUnregisterDevice());

    QCOMPARE(h->push.unregisterCount, 1);
    QVERIFY(!h->push.wasCancelled());
    QVERIFY(!auth.isAuthenticated());
    QVERIFY(!auth.isSigningOut());
    // Once when it starts and once when it ends.
    QCOMPARE(signingOut.count(), 2);
    // The timer for the time limit has to go with the unregistration; left on the clock, it would
    // fire into a sign-out that is over.
    QCOMPARE(h->clock.activeTimerCount(), 0);
}

void TestAuthService::logOutGivesUpUnregistrationAfterSixSeconds()
{
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 3600);
    h->push.holdUnregister = true;

    QCoro::Task<> logOut = auth.signOutAndUnregisterDevice();
    QVERIFY(auth.isSigningOut());
    QVERIFY(auth.isAuthenticated()); // still in force while it runs
    // One millisecond short of the 6 s: the session must still be in place.
    h->clock.advance(5999ms);
    QVERIFY(!logOut.isReady());
    QVERIFY(auth.isAuthenticated());

    // The limit is reached within this call: the token is cancelled, the held unregistration wakes
    // up, and the sign-out runs to its end, all before advance() returns. The checks below
    // therefore need no event loop.
    h->clock.advance(1ms);
    QVERIFY(logOut.isReady());
    QVERIFY(h->push.wasCancelled());
    QVERIFY(!auth.isAuthenticated());
    QVERIFY(!auth.isSigningOut());
    // The task is done already; awaiting it lets an exception kept inside it fail the test.
    await(std::move(logOut));
}

void TestAuthService::logOutWhileRunningDoesNothing()
{
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 3600);
    h->push.holdUnregister = true;

    QCoro::Task<> first = auth.signOutAndUnregisterDevice();
    // The first one is held at the unregistration, so this call comes while a sign-out is running.
    // It returns at once and starts neither a second unregistration nor an early sign-out.
    QCoro::Task<> second = auth.signOutAndUnregisterDevice();
    QVERIFY(second.isReady());
    QCOMPARE(h->push.unregisterCount, 1);
    QVERIFY(auth.isAuthenticated());

    h->clock.advance(2s);
    h->push.finishUnregister(); // the service answered before the 6 s were up
    // Finishing the unregistration resumes the sign-out directly, so the task is ready without a
    // turn of the event loop.
    QVERIFY(first.isReady());
    QVERIFY(!h->push.wasCancelled());
    QVERIFY(!auth.isAuthenticated());
    // Two calls, one sign-out.
    QCOMPARE(h->analytics.resetCount, 1);
    QCOMPARE(h->clock.activeTimerCount(), 0);
}

void TestAuthService::forcedSignOutAfterSecondUnauthorized()
{
    // What the REST client does on a second 401.
    AuthService& auth = h->createAuth();
    h->signInNative(h->defaultUser, 3600);
    QSignalSpy errors(&auth, &AuthService::errorChanged);

    // The order matters: signOut() clears the error, so a notice set before it would be lost.
    auth.signOut();
    auth.setError(AuthService::signedOutNotice());

    QVERIFY(!auth.isAuthenticated());
    QCOMPARE(auth.error(), notice);
    // Reads the text through the meta-object as well, by the property's name, as a binding does.
    QCOMPARE(auth.property("error").toString(), notice);
    // There was no error to clear, so the sign-out itself notifies nothing and the one change is
    // the notice.
    QCOMPARE(errors.count(), 1);
    auth.clearError();
    QVERIFY(!auth.hasError());
}

// --- Back-end choice

void TestAuthService::authProviderReadsOverride_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("basePath");
    QTest::newRow("absent") << QString() << int(AuthProvider::workos) << "/api/auth/workos";
    // The user pool has no base path of its own and shares that of the native back end, which is
    // why the provider and the path are compared separately.
    QTest::newRow("cognito") << "cognito" << int(AuthProvider::cognito) << "/api/auth/native";
    QTest::newRow("native") << "native" << int(AuthProvider::native) << "/api/auth/native";
    QTest::newRow("workos") << "workos" << int(AuthProvider::workos) << "/api/auth/workos";
    // The stored text is matched exactly. One that differs in case is treated like an unknown one
    // and gives the default.
    QTest::newRow("letter case differs")
        << "Cognito" << int(AuthProvider::workos) << "/api/auth/workos";
    QTest::newRow("unknown") << "okta" << int(AuthProvider::workos) << "/api/auth/workos";
}

void TestAuthService::authProviderReadsOverride()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QFETCH(QString, basePath);
    // A null text leaves the key out altogether, which is how the "absent" row differs from a
    // stored value.
    if (!stored.isNull())
        h->preferences.setString(authProviderOverrideKey, stored);
    AuthService& auth = h->createAuth();
    QCOMPARE(int(auth.authProvider()), expected);
    QCOMPARE(auth.authBaseURL(), h->config().apiOrigin + basePath);
}

void TestAuthService::fetchAuthConfigStoresProvider()
{
    AuthService& auth = h->createAuth();
    // The id is made on first use, so it can't be there before the request needs it.
    QVERIFY(!h->preferences.contains(installIdKey));

    h->routes->authProvider = "native";
    await(auth.fetchAuthConfig());

    const QString id = h->preferences.stringValue(installIdKey);
    // 32 hex digits and 4 hyphens: a UUID written without braces.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
    QVERIFY(!QUuid::fromString(id).isNull());
    QCOMPARE(h->routes->configDeviceIds, QStringList{id});
    const RecordedRequest request = h->fake.lastRequest("/api/auth/config");
    QCOMPARE(request.rawQuery, ("device_id=" + id).toLatin1());
    QVERIFY(!request.hasHeader("Authorization"));
    // The answer is kept as the choice that authProvider() reads, so it is in force as soon as the
    // call ends.
    QCOMPARE(auth.authProvider(), AuthProvider::native);
    QVERIFY(auth.authBaseURL().endsWith("/api/auth/native"));

    // A later answer replaces the earlier choice, while the id sent along stays the same.
    h->routes->authProvider = "cognito";
    await(auth.fetchAuthConfig());
    QCOMPARE(auth.authProvider(), AuthProvider::cognito);
    QCOMPARE(h->routes->configDeviceIds, (QStringList{id, id}));
}

void TestAuthService::fetchAuthConfigIgnoresBadAnswers_data()
{
    // Index into the list of replies in the test itself, so the rows and that list have to keep
    // the same order.
    QTest::addColumn<int>("kind");
    QTest::newRow("unknown letter case") << 0;
    QTest::newRow("status 503") << 1;
    QTest::newRow("not a text") << 2;
    QTest::newRow("not JSON") << 3;
    QTest::newRow("array") << 4;
    QTest::newRow("missing key") << 5;
    QTest::newRow("connection dropped") << 6;
}

void TestAuthService::fetchAuthConfigIgnoresBadAnswers()
{
    QFETCH(int, kind);
    // Neither the default nor what the bad answers name, so both a wrongly accepted answer and a
    // cleared choice would show.
    h->preferences.setString(authProviderOverrideKey, "cognito");
    AuthService& auth = h->createAuth();
    const QList<ScriptedReply> replies{
        ScriptedReply::json(200, QJsonObject{{"auth_provider", "Native"}}),
        ScriptedReply::json(503, QJsonObject{{"auth_provider", "native"}}),
        ScriptedReply::json(200, QJsonObject{{"auth_provider", 1}}),
        ScriptedReply::text(200, "native"),
        ScriptedReply::json(200, QJsonArray{"native"}),
        ScriptedReply::json(200, QJsonObject{}),
        ScriptedReply::drop(),
    };
    const ScriptedReply reply = replies.at(kind);
    // A route rather than a queue, so that Qt's own retries of a dropped GET fail as well.
    h->fake.route("GET", "/api/auth/config", [reply](const RecordedRequest&) { return reply; });

    await(auth.fetchAuthConfig());

    // No exact count, as Qt may send the dropped request again; the point is that the answer was
    // asked for at all.
    QVERIFY(h->fake.count("/api/auth/config") >= 1);
    QCOMPARE(auth.authProvider(), AuthProvider::cognito);
    QCOMPARE(h->preferences.stringValue(authProviderOverrideKey), QString("cognito"));
}

// Like every other request, the configuration follows redirects within its origin only: an
// answer from elsewhere must not choose the back end that takes the user's address and codes.
void TestAuthService::fetchAuthConfigFollowsSameOriginRedirectsOnly()
{
    h->preferences.setString(authProviderOverrideKey, "cognito");
    AuthService& auth = h->createAuth();
    // A second service listens on a port of its own, which makes it another origin even on the
    // same host.
    FakeService elsewhere;
    QVERIFY(elsewhere.listen());
    // Names a provider other than the stored one, so a redirect that was followed would show in
    // the choice as well.
    elsewhere.route("GET", "/api/auth/config", [](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{"auth_provider", "workos"}});
    });
    h->fake.enqueue("GET", "/api/auth/config",
                    ScriptedReply::redirect(302, elsewhere.url("/api/auth/config")));
    await(auth.fetchAuthConfig());
    // The redirect must not even be requested: a request would already have carried the install id
    // to the other origin.
    QCOMPARE(elsewhere.count(), 0);
    QCOMPARE(auth.authProvider(), AuthProvider::cognito);

    // Within the origin the redirect is followed.
    h->routes->authProvider = "native";
    // Queued for one request only. The follow-up at the same path finds the queue empty and is
    // answered by the route.
    h->fake.enqueue("GET", "/api/auth/config",
                    ScriptedReply::redirect(302, h->fake.url("/api/auth/config?moved=1")));
    await(auth.fetchAuthConfig());
    // One request that was sent elsewhere, one that was sent on within the origin, and its
    // follow-up. The count goes by the path, so the added query makes no difference.
    QCOMPARE(h->fake.count("/api/auth/config"), 3);
    QCOMPARE(auth.authProvider(), AuthProvider::native);
}

void TestAuthService::installIdIsStable()
{
    AuthService& auth = h->createAuth();
    const QString id = auth.installId();
    h->signInNative(h->defaultUser, 3600);
    auth.signOut();
    // The id names the installation and not the user, so neither a sign-in nor a sign-out may
    // change it.
    QCOMPARE(auth.installId(), id);
    QCOMPARE(h->preferences.stringValue(installIdKey), id);
}

// --- Helpers

void TestAuthService::decodeJWTPayload_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QJsonObject>("payload");

    // The "h" and "s" around the payload are no real header and signature: the decoder reads the
    // middle part alone and verifies nothing.
    const QJsonObject claims{{"sub", "u"}, {"exp", 1700000000}};
    const QString body = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    QTest::newRow("three parts") << "h." + body + ".s" << true << claims;
    // Base64url lengths that leave 2 and 3 characters over a multiple of 4.
    const QJsonObject two{{"a", "b"}};    // {"a":"b"} is 9 bytes: 12 chars, no padding needed
    const QJsonObject rem2{{"ab", "c"}};  // 10 bytes: 14 chars, remainder 2
    const QJsonObject rem3{{"ab", "cd"}}; // 11 bytes: 15 chars, remainder 3
    QTest::newRow("no padding needed")
        << "h." + base64Url(QJsonDocument(two).toJson(QJsonDocument::Compact)) + ".s" << true
        << two;
    QTest::newRow("remainder 2")
        << "h." + base64Url(QJsonDocument(rem2).toJson(QJsonDocument::Compact)) + ".s" << true
        << rem2;
    QTest::newRow("remainder 3")
        << "h." + base64Url(QJsonDocument(rem3).toJson(QJsonDocument::Compact)) + ".s" << true
        << rem3;
    // "-" and "_" stand for "+" and "/": these encode to "eyJrIjoiPz8_In0" and "...Pj4-In0".
    const QJsonObject underscore{{"k", "???"}};
    // Both texts are chosen for their bit patterns, which bring up the two characters in which the
    // URL alphabet differs from the ordinary one.
    const QJsonObject dash{{"k", ">>>"}};
    QTest::newRow("url alphabet _")
        << "h." + base64Url(QJsonDocument(underscore).toJson(QJsonDocument::Compact)) + ".s" << true
        << underscore;
    QTest::newRow("url alphabet -")
        << "h." + base64Url(QJsonDocument(dash).toJson(QJsonDocument::Compact)) + ".s" << true
        << dash;
    // A letter outside ASCII, which takes two bytes in UTF-8, has to come back as one character.
    const QJsonObject unicode{{"email", QString::fromUtf8("zoë@example.com")}};
    QTest::newRow("utf-8 claims")
        << "h." + base64Url(QJsonDocument(unicode).toJson(QJsonDocument::Compact)) + ".s" << true
        << unicode;
    // The number of parts is checked first: this payload is the good one from above, and it still
    // must not decode.
    QTest::newRow("two parts") << "h." + body << false << QJsonObject();
    QTest::newRow("four parts") << "h." + body + ".s.x" << false << QJsonObject();
    QTest::newRow("empty") << QString() << false << QJsonObject();
    // Four characters, so the length is in order and only the alphabet is wrong.
    QTest::newRow("not base64") << "h.!!!!.s" << false << QJsonObject();
    // 5 characters leave 1 over a multiple of 4. That is 6 bits, too few for a byte, so no padding
    // can mend it.
    QTest::newRow("remainder 1") << "h.abcde.s" << false << QJsonObject();
    // Valid base64 and valid JSON, but claims have to be an object.
    QTest::newRow("JSON array") << "h." + base64Url("[1,2]") + ".s" << false << QJsonObject();
    QTest::newRow("not JSON") << "h." + base64Url("hello") + ".s" << false << QJsonObject();
}

void TestAuthService::decodeJWTPayload()
{
    QFETCH(QString, token);
    QFETCH(bool, decodes);
    QFETCH(QJsonObject, payload);
    // Qualified because the slot has the same name and would otherwise hide the free function.
    const std::optional<QJsonObject> decoded = quorvane::decodeJWTPayload(token);
    QCOMPARE(decoded.has_value(), decodes);
    // An empty optional must not be read, so the payload is compared only for rows that decode.
    if (decodes)
        QCOMPARE(*decoded, payload);
}

void TestAuthService::transientErrors()
{
    // isTransientError() takes an exception pointer, the form in which a caught failure is passed
    // on, so each error is wrapped in one.
    auto ptr = [](auto error) { return std::make_exception_ptr(error); };
    QVERIFY(AuthService::isTransientError(ptr(UrlLoadingError{QNetworkReply::TimeoutError})));
    QVERIFY(AuthService::isTransientError(
        ptr(UrlLoadingError{QNetworkReply::SslHandshakeFailedError})));
    // Of the service's own errors only this one counts as passing; those in the loop below would
    // not be cured by trying again later.
    QVERIFY(AuthService::isTransientError(ptr(CognitoError::networkError)));
    for (CognitoError e :
         {CognitoError::userNotFound, CognitoError::userNotConfirmed, CognitoError::notAuthorized,
          CognitoError::authenticationFailed, CognitoError::tokenExchangeFailed,
          CognitoError::requestFailed, CognitoError::rateLimited})
        QVERIFY2(!AuthService::isTransientError(ptr(e)), qPrintable(cognitoErrorName(e)));
    QVERIFY(!AuthService::isTransientError(ptr(std::runtime_error("other"))));
    // No error is not a transient error, so null is answered with false and not followed.
    QVERIFY(!AuthService::isTransientError(nullptr));
}

void TestAuthService::tokenResponseDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    // Null stands for a response without a refresh token and differs from an empty text, which
    // would be a token that is there.
    QTest::addColumn<QString>("refreshToken"); // null: none
    // Has a key that the type doesn't know, which must not make the decoding fail.
    QTest::newRow("complete")
        << QByteArray(
               R"({"id_token":"i","access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":3600,"extra":1})")
        << true << "r";
    QTest::newRow("refresh absent")
        << QByteArray(
               R"({"id_token":"i","access_token":"a","token_type":"Bearer","expires_in":3600})")
        << true << QString();
    // An explicit null is treated like a missing key.
    QTest::newRow("refresh null")
        << QByteArray(
               R"({"id_token":"i","access_token":"a","refresh_token":null,"token_type":"Bearer","expires_in":3600})")
        << true << QString();
    // A value of the wrong type is not treated as missing: it fails the whole response, even
    // though the field is optional.
    QTest::newRow("refresh a number")
        << QByteArray(
               R"({"id_token":"i","access_token":"a","refresh_token":5,"token_type":"Bearer","expires_in":3600})")
        << false << QString();
    QTest::newRow("id token missing")
        << QByteArray(R"({"access_token":"a","token_type":"Bearer","expires_in":3600})") << false
        << QString();
    QTest::newRow("expires_in text")
        << QByteArray(
               R"({"id_token":"i","access_token":"a","token_type":"Bearer","expires_in":"3600"})")
        << false << QString();
    // The lifetime has to be a whole number; 1.5 is turned down and not rounded.
    QTest::newRow("expires_in fraction")
        << QByteArray(
               R"({"id_token":"i","access_token":"a","token_type":"Bearer","expires_in":1.5})")
        << false << QString();
    QTest::newRow("not JSON") << QByteArray("nope") << false << QString();
}

void TestAuthService::tokenResponseDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(QString, refreshToken);
    const std::optional<TokenResponse> response = TokenResponse::decode(body);
    QCOMPARE(response.has_value(), decodes);
    // Nothing further to compare, and reading the empty optional below would be undefined.
    if (!decodes)
        return;
    // The rows that decode all carry these same values, so they are written here and not in the
    // table.
    QCOMPARE(response->id_token, QString("i"));
    QCOMPARE(response->access_token, QString("a"));
    QCOMPARE(response->expires_in, qint64(3600));
    // Presence is compared before the value, so a null that came through as an empty text would be
    // noticed.
    QCOMPARE(response->refresh_token.has_value(), !refreshToken.isNull());
    if (response->refresh_token)
        QCOMPARE(*response->refresh_token, refreshToken);
}

// Runs the slots under a QCoreApplication: the event loop that the replies and timers need is
// there, and no display is required.
QTEST_GUILESS_MAIN(TestAuthService)
#include "test_authservice.moc"
