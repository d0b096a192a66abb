/*
 * Plays the sign-in back end from memory: it tells which provider is in use, exchanges refresh
 * tokens for signed-in users' tokens, and answers the user pool's actions, which share one path
 * and are told apart by a header. A refresh succeeds only with a token that was issued first
 * through one of the issue methods, which tie it to a user. The three handlers work on one shared
 * AuthRoutes object, whose counters and lists record what the client sent and how it was answered.
 */
#include "fakeservice/AuthRoutes.h"

#include "fakeservice/Jwt.h"

#include <QJsonValue>

namespace quorvane::test {

// One serial runs across all prefixes, so no two tokens are equal: after native-refresh-4 comes
// pool-refresh-5.
QString AuthRoutes::newToken(const QString& prefix)
{
    return prefix + QString::number(++m_tokenSerial);
}

QString AuthRoutes::issueNativeRefreshToken(const User& user)
{
    const QString token = newToken(QStringLiteral("native-refresh-"));
    m_nativeRefreshTokens.insert(token, user);
    return token;
}

QString AuthRoutes::issuePoolRefreshToken(const User& user)
{
    const QString token = newToken(QStringLiteral("pool-refresh-"));
    m_poolRefreshTokens.insert(token, user);
    return token;
}

// The used native tokens are kept, so a token already rotated away is still reported as used
// afterwards, while one revoked here is reported as invalid. Tokens already minted stay in
// m_issuedTokens.
void AuthRoutes::revokeAllRefreshTokens()
{
    m_nativeRefreshTokens.clear();
    m_poolRefreshTokens.clear();
}

void AuthRoutes::endAllSessions()
{
    revokeAllRefreshTokens();
    m_issuedTokens.clear();
}

QString AuthRoutes::mintNativeToken(const User& user, qint64 expiresInSeconds) const
{
    return mintToken(QJsonObject{{QStringLiteral("iss"), nativeIssuer}}, user, expiresInSeconds);
}

QString AuthRoutes::mintPoolIdToken(const User& user, qint64 expiresInSeconds) const
{
    return mintToken(QJsonObject{{QStringLiteral("iss"), poolIssuer},
                                 {QStringLiteral("token_use"), QStringLiteral("id")}},
                     user, expiresInSeconds);
}

// Takes the claims by value to add the user's to the caller's own. A negative lifetime gives a
// token that has already expired: with the clock at 5000, 3600 sets `exp` to 8600 and -10 sets it
// to 4990. Each token is also noted in m_issuedTokens, even though the method is const.
QString AuthRoutes::mintToken(QJsonObject claims, const User& user, qint64 expiresInSeconds) const
{
    claims.insert(QStringLiteral("sub"), user.sub);
    claims.insert(QStringLiteral("exp"), double(now().toSecsSinceEpoch() + expiresInSeconds));
    if (!user.email.isEmpty())
        claims.insert(QStringLiteral("email"), user.email);
    const QString token = mintJwt(claims);
    m_issuedTokens.insert(token);
    return token;
}

// A second handler for the same action replaces the first.
void AuthRoutes::setPoolAction(const QString& action, PoolHandler handler)
{
    m_poolHandlers.insert(action, std::move(handler));
}

ScriptedReply AuthRoutes::poolError(const QString& type, const QString& message, int status)
{
    QJsonObject body{{QStringLiteral("__type"), type}};
    // A null message leaves the field out of the body; an empty one that isn't null is still
    // written.
    if (!message.isNull())
        body.insert(QStringLiteral("message"), message);
    return ScriptedReply::json(status, body).withHeader("Content-Type", poolContentType);
}

ScriptedReply AuthRoutes::poolReply(const QJsonObject& body)
{
    return ScriptedReply::json(200, body).withHeader("Content-Type", poolContentType);
}

ScriptedReply AuthRoutes::config(const RecordedRequest& request)
{
    ++configCount;
    configDeviceIds << request.queryItem(QStringLiteral("device_id"));
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("auth_provider"), authProvider}});
}

ScriptedReply AuthRoutes::nativeToken(const RecordedRequest& request)
{
    const QJsonValue presented = request.json().toObject().value(QStringLiteral("refresh_token"));
    // Refused before anything is recorded, so presentedRefreshTokens holds only strings and this
    // case counts as no rejected refresh.
    if (!presented.isString())
        return ScriptedReply::detail(422, QStringLiteral("refresh_token is required"));
    const QString token = presented.toString();
    presentedRefreshTokens << token;

    // Must come before the lookup: rotation takes a used token out of the live map, so it would
    // otherwise pass for an unknown one. Reuse raises both counters.
    if (m_usedNativeRefreshTokens.contains(token)) {
        ++reusedRefreshTokenCount;
        ++rejectedRefreshCount;
        return ScriptedReply::detail(401, QStringLiteral("Refresh token has already been used"));
    }
    const auto it = m_nativeRefreshTokens.constFind(token);
    if (it == m_nativeRefreshTokens.constEnd()) {
        ++rejectedRefreshCount;
        return ScriptedReply::detail(401, QStringLiteral("Invalid refresh token"));
    }

    // A copy, because the rotation below erases the entry and still needs the user to issue the
    // next token.
    const User user = *it;
    QJsonObject reply{
        {QStringLiteral("access_token"), mintNativeToken(user, tokenLifetimeSeconds)},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), double(tokenLifetimeSeconds)},
    };
    // With rotation, presenting native-refresh-1 marks it as used and returns, say,
    // native-refresh-2. Without it the reply has no refresh_token and the old one keeps working.
    // The erase goes first, since issuing inserts into the same map and could invalidate the
    // iterator.
    if (rotateRefreshTokens) {
        m_nativeRefreshTokens.erase(it);
        m_usedNativeRefreshTokens.insert(token);
        lastNativeRefreshToken = issueNativeRefreshToken(user);
        reply.insert(QStringLiteral("refresh_token"), lastNativeRefreshToken);
    }
    ++nativeRefreshCount;
    return ScriptedReply::json(200, reply);
}

ScriptedReply AuthRoutes::pool(const RecordedRequest& request)
{
    const QString target = QString::fromUtf8(request.header("X-Amz-Target"));
    if (!target.startsWith(poolTargetPrefix))
        return poolError(QStringLiteral("UnknownOperationException"), QString());
    const QString action = target.mid(poolTargetPrefix.size());
    // Noted before the checks below, so poolActions also lists calls that are then refused; a
    // target without the prefix is not listed.
    poolActions << action;

    // Compares only the start, so parameters after the type are accepted.
    if (!request.header("Content-Type").startsWith(poolContentType))
        return poolError(QStringLiteral("SerializationException"),
                         QStringLiteral("Unexpected content type"));
    const QJsonValue value = request.json();
    if (!value.isObject())
        return poolError(QStringLiteral("SerializationException"),
                         QStringLiteral("Body is not a JSON object"));
    const QJsonObject body = value.toObject();
    // The client is checked only when a test has set expectedClientId.
    if (!expectedClientId.isEmpty() &&
        body.value(QStringLiteral("ClientId")).toString() != expectedClientId)
        return poolError(QStringLiteral("ResourceNotFoundException"),
                         QStringLiteral("User pool client does not exist."));

    // Installed handlers come before the built-in refresh, so a test can replace InitiateAuth as
    // well; the checks above still apply to them.
    if (const auto handler = m_poolHandlers.constFind(action); handler != m_poolHandlers.constEnd())
        return (*handler)(body);
    if (action == QLatin1String("InitiateAuth") &&
        body.value(QStringLiteral("AuthFlow")).toString() == QLatin1String("REFRESH_TOKEN_AUTH"))
        return poolInitiateAuth(body);
    return poolError(QStringLiteral("UnknownOperationException"), QString());
}

ScriptedReply AuthRoutes::poolInitiateAuth(const QJsonObject& body)
{
    // A missing or mistyped level yields an empty string, which is recorded and then looked up
    // like any other token.
    const QString token = body.value(QStringLiteral("AuthParameters"))
                              .toObject()
                              .value(QStringLiteral("REFRESH_TOKEN"))
                              .toString();
    presentedRefreshTokens << token;
    const auto it = m_poolRefreshTokens.constFind(token);
    if (it == m_poolRefreshTokens.constEnd()) {
        ++rejectedRefreshCount;
        return poolError(QStringLiteral("NotAuthorizedException"),
                         QStringLiteral("Invalid Refresh Token"));
    }
    // Unlike a native token under rotation, the one presented stays in the map and can be used
    // again. The access token below is a plain serial string, not a JWT, and is not added to
    // m_issuedTokens.
    ++poolRefreshCount;
    // As the provider does, the refresh flow hands out no new refresh token.
    const QJsonObject result{
        {QStringLiteral("IdToken"), mintPoolIdToken(*it, tokenLifetimeSeconds)},
        {QStringLiteral("AccessToken"), newToken(QStringLiteral("pool-access-"))},
        {QStringLiteral("ExpiresIn"), double(tokenLifetimeSeconds)},
        {QStringLiteral("TokenType"), QStringLiteral("Bearer")},
    };
    return poolReply(QJsonObject{{QStringLiteral("AuthenticationResult"), result},
                                 {QStringLiteral("ChallengeParameters"), QJsonObject()}});
}

// Each handler holds a share of the object, so it lives as long as the routes do, even if the
// caller drops the returned pointer.
std::shared_ptr<AuthRoutes> installAuthRoutes(FakeService& service)
{
    auto routes = std::make_shared<AuthRoutes>();
    service.route("GET", QStringLiteral("/api/auth/config"),
                  [routes](const RecordedRequest& request) { return routes->config(request); });
    service.route(
        "POST", QStringLiteral("/api/auth/native/token"),
        [routes](const RecordedRequest& request) { return routes->nativeToken(request); });
    service.route("POST", QStringLiteral("/"),
                  [routes](const RecordedRequest& request) { return routes->pool(request); });
    return routes;
}

} // namespace quorvane::test
