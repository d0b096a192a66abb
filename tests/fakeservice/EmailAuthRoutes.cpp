/*
 * Answers the e-mail sign-in requests of two back ends: the service's own quick-auth and
 * one-time-code routes, and the user pool's actions. Both draw their codes from issueCode() and
 * their identities from userFor(), so one address has the same user id whichever way it signs in.
 * Pending codes are kept apart, by channel and address for the service and by address alone for
 * the pool. Tokens are minted by the shared AuthRoutes, which also receives the pool handlers and
 * calls them by action name. A code has to be issued before it can be verified, and a successful
 * verification uses it up.
 */
#include "fakeservice/EmailAuthRoutes.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QRandomGenerator>

namespace quorvane::test {

namespace {

// Reply of the code and confirmation actions for an unknown address. initiateAuth() sends the same
// exception name with a different message.
ScriptedReply poolUserNotFound()
{
    return AuthRoutes::poolError(QStringLiteral("UserNotFoundException"),
                                 QStringLiteral("Username/client id combination not found."));
}

ScriptedReply codeMismatch()
{
    return AuthRoutes::poolError(QStringLiteral("CodeMismatchException"),
                                 QStringLiteral("Invalid verification code provided, please try "
                                                "again."));
}

ScriptedReply passwordTooShort()
{
    return AuthRoutes::poolError(QStringLiteral("InvalidPasswordException"),
                                 QStringLiteral("Password did not conform with policy: Password "
                                                "not long enough"));
}

// A missing key or a value that is not a string reads as an empty string, so callers that must
// tell the difference check isString() first.
QString text(const QJsonObject& body, const QString& key)
{
    return body.value(key).toString();
}

// Whether the request's "ConfirmationCode" is the code last sent to `email`.
bool holdsCode(const QHash<QString, QString>& codes, const QString& email, const QJsonObject& body)
{
    // An address with no pending code fails just like a wrong code, and the end check has to come
    // before the dereference.
    const auto code = codes.constFind(email);
    return code != codes.constEnd() && *code == text(body, QStringLiteral("ConfirmationCode"));
}

// Shows only the first character of the address: one that starts with "j" is reported as "j***".
QJsonObject deliveryDetails(const QString& email)
{
    return QJsonObject{{QStringLiteral("AttributeName"), QStringLiteral("email")},
                       {QStringLiteral("DeliveryMedium"), QStringLiteral("EMAIL")},
                       {QStringLiteral("Destination"), email.left(1) + QStringLiteral("***")}};
}

// The service's routes take JSON only, as its framework does.
std::optional<QJsonObject> jsonBody(const RecordedRequest& request)
{
    // Compared by prefix, so that a header with a charset after the media type still passes.
    if (!request.header("Content-Type").startsWith("application/json"))
        return std::nullopt;
    // An array, a bare value or a body that does not parse is refused like a missing one, and the
    // routes turn that into a 422.
    const QJsonValue value = request.json();
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

} // namespace

// Inserting replaces an existing entry, which resets its password and confirmed flag. The sub
// comes from userFor() and so stays the same for the address.
void EmailAuthRoutes::addPoolUser(const QString& email, const QString& password, bool confirmed)
{
    m_poolUsers.insert(email, PoolUser{password, confirmed, userFor(email).sub});
}

// Returns a copy, so changing the result does not touch the pool.
std::optional<EmailAuthRoutes::PoolUser> EmailAuthRoutes::poolUser(const QString& email) const
{
    const auto it = m_poolUsers.constFind(email);
    if (it == m_poolUsers.constEnd())
        return std::nullopt;
    return *it;
}

QString EmailAuthRoutes::lastCode(const QString& email) const
{
    // Walks from the newest entry back, across all channels: after a "native" and then a "pool"
    // code for one address, the pool code is returned. With none issued the result is empty.
    for (auto it = issuedCodes.crbegin(); it != issuedCodes.crend(); ++it) {
        if (it->email == email)
            return it->code;
    }
    return QString();
}

QString EmailAuthRoutes::wrongCode(const QString& email) const
{
    const QString current = lastCode(email);
    // The fallback covers the one case in which "000000" is the code last issued. The result
    // therefore differs from that code, and it keeps the six-digit form.
    return current == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
}

QString EmailAuthRoutes::issueCode(const QString& channel, const QString& email)
{
    // Draws 0 to 999999 and pads with zeros to six digits, so 42 becomes "000042". The code has to
    // stay a string, as a number would lose the zeros.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6,
                                                  10, QLatin1Char('0'));
    const IssuedCode issued{channel, email, code};
    // Recorded before the callback runs, so that lastCode() already finds it there. The caller
    // stores the returned code as pending only afterwards, so a callback that verified at once
    // would not find it.
    issuedCodes << issued;
    if (onCodeIssued)
        onCodeIssued(issued);
    return code;
}

AuthRoutes::User EmailAuthRoutes::userFor(const QString& email)
{
    // The first request for an address fixes its sub, and later ones reuse it. It is "user-" and
    // the first 12 hex digits of the address's SHA-256, so it is also the same from run to run.
    // The address is hashed as given: a different capitalisation makes a different user.
    auto it = m_subs.find(email);
    if (it == m_subs.end()) {
        const QByteArray digest =
            QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
        it = m_subs.insert(email, QStringLiteral("user-") + QString::fromLatin1(digest));
    }
    return AuthRoutes::User{email, *it};
}

bool EmailAuthRoutes::isDisposable(const QString& email) const
{
    // Takes what follows the last "@"; text without one is compared whole. The match is exact, so
    // a subdomain of a listed domain does not count.
    return disposableDomains.contains(email.section(QLatin1Char('@'), -1));
}

// --- The service's routes

ScriptedReply EmailAuthRoutes::quickAuth(const RecordedRequest& request, bool workos)
{
    // Shared by both quick-auth routes. The workos flag turns on the disposable and inactive
    // checks and selects which kind of tokens is handed out.
    const std::optional<QJsonObject> body = jsonBody(request);
    if (!body || !body->value(QStringLiteral("email")).isString())
        return ScriptedReply::detail(422, QStringLiteral("email is required"));
    const QString email = text(*body, QStringLiteral("email"));
    // Checked before the inactive list, so an address on both gets the 403. otpSend() reports the
    // same code with status 422 instead.
    if (workos && isDisposable(email))
        return ScriptedReply::json(
            403, QJsonObject{{QStringLiteral("code"), QStringLiteral("disposable_email")}});
    if (workos && inactiveEmails.contains(email))
        return ScriptedReply::detail(401, QStringLiteral("User account is inactive"));
    // Addresses not listed for quick sign-in are told to use a code. None is sent here; the client
    // has to ask for it through the send route.
    if (!quickAuthEmails.contains(email))
        return ScriptedReply::json(200, QJsonObject{{QStringLiteral("requires_otp"), true}});

    const AuthRoutes::User user = userFor(email);
    // The workos route answers with native tokens and the other one with user-pool tokens,
    // including an id_token. Each refresh token is issued by the matching AuthRoutes call, so the
    // two kinds are not interchangeable here.
    if (workos) {
        return ScriptedReply::json(
            200, QJsonObject{
                     {QStringLiteral("requires_otp"), false},
                     {QStringLiteral("access_token"),
                      m_auth->mintNativeToken(user, m_auth->tokenLifetimeSeconds)},
                     {QStringLiteral("refresh_token"), m_auth->issueNativeRefreshToken(user)},
                 });
    }
    return ScriptedReply::json(
        200, QJsonObject{
                 {QStringLiteral("requires_otp"), false},
                 {QStringLiteral("id_token"),
                  m_auth->mintPoolIdToken(user, m_auth->tokenLifetimeSeconds)},
                 {QStringLiteral("access_token"), QStringLiteral("pool-access-quick")},
                 {QStringLiteral("refresh_token"), m_auth->issuePoolRefreshToken(user)},
             });
}

ScriptedReply EmailAuthRoutes::otpSend(const RecordedRequest& request, const QString& channel)
{
    const std::optional<QJsonObject> body = jsonBody(request);
    if (!body || !body->value(QStringLiteral("email")).isString())
        return ScriptedReply::detail(422, QStringLiteral("email is required"));
    const QString email = text(*body, QStringLiteral("email"));
    // Both refusals come before issueCode(), so a refused address leaves no entry in issuedCodes
    // and triggers no callback.
    if (isDisposable(email))
        return ScriptedReply::json(
            422, QJsonObject{{QStringLiteral("code"), QStringLiteral("disposable_email")}});
    if (inactiveEmails.contains(email))
        return ScriptedReply::detail(401, QStringLiteral("User account is inactive"));
    // The key joins channel and address, as in "native" and "workos" followed by a space and the
    // address, so a code sent on one channel does not verify on the other. Sending again
    // overwrites the entry, and the earlier code stops working.
    m_serviceCodes.insert(channel + QLatin1Char(' ') + email, issueCode(channel, email));
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("sent"), true}});
}

ScriptedReply EmailAuthRoutes::otpVerify(const RecordedRequest& request, const QString& channel)
{
    const std::optional<QJsonObject> body = jsonBody(request);
    if (!body || !body->value(QStringLiteral("email")).isString() ||
        !body->value(QStringLiteral("code")).isString())
        return ScriptedReply::detail(422, QStringLiteral("email and code are required"));
    const QString email = text(*body, QStringLiteral("email"));
    // Checked again here, so an address made inactive after its code was sent can no longer finish
    // signing in.
    if (inactiveEmails.contains(email))
        return ScriptedReply::detail(401, QStringLiteral("User account is inactive"));
    const QString key = channel + QLatin1Char(' ') + email;
    const auto it = m_serviceCodes.find(key);
    // The 404 means that no code is pending on this channel: none was sent, or it has been used
    // already.
    if (it == m_serviceCodes.end())
        return ScriptedReply::detail(404, QStringLiteral("User not found"));
    // A wrong code leaves the entry in place, so the client can try again with the right one.
    if (*it != text(*body, QStringLiteral("code")))
        return ScriptedReply::detail(401, QStringLiteral("Invalid or expired code"));
    // Makes the code single use: repeating the same request gets the 404 above. The comparison has
    // to come first, because erasing invalidates the iterator.
    m_serviceCodes.erase(it);

    // Both channels end in native tokens. The address need not be a pool user, since userFor()
    // makes an identity for any address.
    const AuthRoutes::User user = userFor(email);
    return ScriptedReply::json(
        200, QJsonObject{
                 {QStringLiteral("access_token"),
                  m_auth->mintNativeToken(user, m_auth->tokenLifetimeSeconds)},
                 {QStringLiteral("refresh_token"), m_auth->issueNativeRefreshToken(user)},
                 {QStringLiteral("token_type"), QStringLiteral("bearer")},
             });
}

// --- The user pool

ScriptedReply EmailAuthRoutes::signUp(const QJsonObject& body)
{
    const QString email = text(body, QStringLiteral("Username"));
    // Comes before the password check, so a known address is reported as existing even with a
    // short password. This holds for unconfirmed users too; they get a new code through
    // resendConfirmationCode().
    if (m_poolUsers.contains(email))
        return AuthRoutes::poolError(QStringLiteral("UsernameExistsException"),
                                     QStringLiteral("An account with the given email already "
                                                    "exists."));
    const QString password = text(body, QStringLiteral("Password"));
    if (password.size() < minimumPasswordLength)
        return passwordTooShort();
    // The user has to be in the pool before the reply below reads its sub. It starts unconfirmed,
    // and initiateAuth() refuses it until confirmSignUp() has run.
    addPoolUser(email, password, false);
    m_poolCodes.insert(email, issueCode(QStringLiteral("pool"), email));
    return AuthRoutes::poolReply(
        QJsonObject{{QStringLiteral("UserConfirmed"), false},
                    {QStringLiteral("UserSub"), m_poolUsers.value(email).sub},
                    {QStringLiteral("CodeDeliveryDetails"), deliveryDetails(email)}});
}

ScriptedReply EmailAuthRoutes::confirmSignUp(const QJsonObject& body)
{
    const QString email = text(body, QStringLiteral("Username"));
    const auto user = m_poolUsers.find(email);
    if (user == m_poolUsers.end())
        return poolUserNotFound();
    // Tested before the code, so confirming twice reports the status rather than a code mismatch,
    // although the first call removed the code.
    if (user->confirmed)
        return AuthRoutes::poolError(QStringLiteral("NotAuthorizedException"),
                                     QStringLiteral("User cannot be confirmed. Current status is "
                                                    "CONFIRMED"));
    if (!holdsCode(m_poolCodes, email, body))
        return codeMismatch();
    // Uses the code up. The iterator stays valid, because it points into m_poolUsers and not into
    // m_poolCodes.
    m_poolCodes.remove(email);
    user->confirmed = true;
    return AuthRoutes::poolReply();
}

ScriptedReply EmailAuthRoutes::forgotPassword(const QJsonObject& body)
{
    const QString email = text(body, QStringLiteral("Username"));
    const auto user = m_poolUsers.constFind(email);
    if (user == m_poolUsers.constEnd())
        return poolUserNotFound();
    // An unconfirmed user cannot start a reset and has to confirm the sign-up first.
    if (!user->confirmed)
        return AuthRoutes::poolError(QStringLiteral("UserNotConfirmedException"),
                                     QStringLiteral("User is not confirmed."));
    // The pool keeps one pending code per address for sign-up, resend and reset alike, so this
    // replaces any earlier one. The old password keeps working until confirmForgotPassword()
    // succeeds.
    m_poolCodes.insert(email, issueCode(QStringLiteral("pool"), email));
    return AuthRoutes::poolReply(
        QJsonObject{{QStringLiteral("CodeDeliveryDetails"), deliveryDetails(email)}});
}

ScriptedReply EmailAuthRoutes::confirmForgotPassword(const QJsonObject& body)
{
    const QString email = text(body, QStringLiteral("Username"));
    const auto user = m_poolUsers.find(email);
    if (user == m_poolUsers.end())
        return poolUserNotFound();
    // The code is judged before the new password, so a wrong code with a short password reports
    // the mismatch.
    if (!holdsCode(m_poolCodes, email, body))
        return codeMismatch();
    const QString password = text(body, QStringLiteral("Password"));
    // Returns with the code still pending, so the user can send a longer password with the same
    // code.
    if (password.size() < minimumPasswordLength)
        return passwordTooShort();
    m_poolCodes.remove(email);
    user->password = password;
    return AuthRoutes::poolReply();
}

ScriptedReply EmailAuthRoutes::resendConfirmationCode(const QJsonObject& body)
{
    const QString email = text(body, QStringLiteral("Username"));
    const auto user = m_poolUsers.constFind(email);
    if (user == m_poolUsers.constEnd())
        return poolUserNotFound();
    // Refused before a code is issued, so a pending reset code of a confirmed user is not replaced
    // from here.
    if (user->confirmed)
        return AuthRoutes::poolError(QStringLiteral("InvalidParameterException"),
                                     QStringLiteral("User is already confirmed."));
    // Overwrites the code from signUp(), so only the newest one confirms the account.
    m_poolCodes.insert(email, issueCode(QStringLiteral("pool"), email));
    return AuthRoutes::poolReply(
        QJsonObject{{QStringLiteral("CodeDeliveryDetails"), deliveryDetails(email)}});
}

ScriptedReply EmailAuthRoutes::initiateAuth(const QJsonObject& body)
{
    const QString flow = text(body, QStringLiteral("AuthFlow"));
    // Refresh requests carry a token rather than a name and password, so they go to AuthRoutes,
    // which issued the refresh tokens, before any lookup in the pool.
    if (flow == QLatin1String("REFRESH_TOKEN_AUTH"))
        return m_auth->poolInitiateAuth(body);
    if (flow != QLatin1String("USER_PASSWORD_AUTH"))
        return AuthRoutes::poolError(QStringLiteral("InvalidParameterException"),
                                     QStringLiteral("Unsupported AuthFlow"));
    const QJsonObject parameters = body.value(QStringLiteral("AuthParameters")).toObject();
    const QString email = text(parameters, QStringLiteral("USERNAME"));
    const auto user = m_poolUsers.constFind(email);
    if (user == m_poolUsers.constEnd())
        return AuthRoutes::poolError(QStringLiteral("UserNotFoundException"),
                                     QStringLiteral("User does not exist."));
    // Checked before the confirmed flag: an unconfirmed user with a wrong password gets the
    // password error, and only the right password reveals that confirmation is still due.
    if (user->password != text(parameters, QStringLiteral("PASSWORD")))
        return AuthRoutes::poolError(QStringLiteral("NotAuthorizedException"),
                                     QStringLiteral("Incorrect username or password."));
    if (!user->confirmed)
        return AuthRoutes::poolError(QStringLiteral("UserNotConfirmedException"),
                                     QStringLiteral("User is not confirmed."));
    return poolSignInResult(email);
}

// Does not consult m_poolUsers, so it also works for an address that never signed up; the demo
// session is made this way. The access token is plain text built from the sub, while the ID token
// is minted with the configured lifetime.
EmailAuthRoutes::PoolSession EmailAuthRoutes::issuePoolSession(const QString& email)
{
    const AuthRoutes::User user = userFor(email);
    return PoolSession{m_auth->mintPoolIdToken(user, m_auth->tokenLifetimeSeconds),
                       QStringLiteral("pool-access-") + user.sub,
                       m_auth->issuePoolRefreshToken(user)};
}

// Wraps a new session in the reply shape of a completed sign-in. The empty ChallengeParameters
// goes with a result that asks for no further step.
ScriptedReply EmailAuthRoutes::poolSignInResult(const QString& email)
{
    const PoolSession session = issuePoolSession(email);
    const QJsonObject result{
        {QStringLiteral("IdToken"), session.idToken},
        {QStringLiteral("AccessToken"), session.accessToken},
        {QStringLiteral("RefreshToken"), session.refreshToken},
        {QStringLiteral("ExpiresIn"), double(m_auth->tokenLifetimeSeconds)},
        {QStringLiteral("TokenType"), QStringLiteral("Bearer")},
    };
    return AuthRoutes::poolReply(
        QJsonObject{{QStringLiteral("AuthenticationResult"), result},
                    {QStringLiteral("ChallengeParameters"), QJsonObject()}});
}

std::shared_ptr<EmailAuthRoutes> installEmailAuthRoutes(FakeService& service,
                                                        std::shared_ptr<AuthRoutes> auth)
{
    auto routes = std::make_shared<EmailAuthRoutes>();
    // Has to be set before any handler runs, because the token calls go through m_auth without a
    // null check.
    routes->m_auth = auth;

    service.route("POST", QStringLiteral("/api/auth/quick-auth"),
                  [routes](const RecordedRequest& r) { return routes->quickAuth(r, false); });
    service.route("POST", QStringLiteral("/api/auth/workos/quick-auth"),
                  [routes](const RecordedRequest& r) { return routes->quickAuth(r, true); });
    // Registers the same two handlers under each channel name. The channel is captured by value,
    // since the handlers outlive the loop, and it becomes part of the pending code's key.
    for (const QString& channel : {QStringLiteral("native"), QStringLiteral("workos")}) {
        const QString base = QStringLiteral("/api/auth/") + channel;
        service.route(
            "POST", base + QStringLiteral("/otp/send"),
            [routes, channel](const RecordedRequest& r) { return routes->otpSend(r, channel); });
        service.route(
            "POST", base + QStringLiteral("/otp/verify"),
            [routes, channel](const RecordedRequest& r) { return routes->otpVerify(r, channel); });
    }

    // The pool handlers hold the state weakly (it holds `auth`, whose handlers these are); the
    // service routes above keep it alive.
    const std::weak_ptr<EmailAuthRoutes> weak = routes;
    // Captures auth by reference, which works because this helper runs only within this function.
    // The handler it registers lives on, so that one copies the weak pointer and the member
    // pointer.
    const auto poolAction = [&auth,
                             weak](const QString& action,
                                   ScriptedReply (EmailAuthRoutes::*handler)(const QJsonObject&)) {
        auth->setPoolAction(action, [weak, handler](const QJsonObject& body) {
            // Locking keeps the state alive for the whole call. Once the state is gone, the action
            // is answered as an unknown operation.
            if (const std::shared_ptr<EmailAuthRoutes> state = weak.lock())
                return ((*state).*handler)(body);
            return AuthRoutes::poolError(QStringLiteral("UnknownOperationException"), QString());
        });
    };
    poolAction(QStringLiteral("SignUp"), &EmailAuthRoutes::signUp);
    poolAction(QStringLiteral("ConfirmSignUp"), &EmailAuthRoutes::confirmSignUp);
    poolAction(QStringLiteral("ForgotPassword"), &EmailAuthRoutes::forgotPassword);
    poolAction(QStringLiteral("ConfirmForgotPassword"), &EmailAuthRoutes::confirmForgotPassword);
    poolAction(QStringLiteral("ResendConfirmationCode"), &EmailAuthRoutes::resendConfirmationCode);
    // Takes password sign-in and refresh under one action name; initiateAuth() tells them apart by
    // AuthFlow.
    poolAction(QStringLiteral("InitiateAuth"), &EmailAuthRoutes::initiateAuth);
    return routes;
}

} // namespace quorvane::test
