/*
 * Plays the browser half of a sign-in by answering each start with an immediate redirect to the
 * app's callback address. The service's own starts put finished tokens in the URL fragment, while
 * the authorize step hands out a code that the token step exchanges after a PKCE check. The two
 * steps are linked by m_codes, which holds what each code was issued for. The tokens are made by
 * the shared AuthRoutes, except for the exchange's access token, which is plain text built from
 * the code.
 */
#include "fakeservice/BrowserAuthRoutes.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QUuid>

namespace quorvane::test {

namespace {

ScriptedReply oauthError(int status, const QString& error)
{
    return ScriptedReply::json(status, QJsonObject{{QStringLiteral("error"), error}});
}

QString encoded(const QString& value)
{
    // Percent-encodes reserved characters too, so a value cannot break up the query or fragment it
    // is put in: "a&b" becomes "a%26b". The result is pure ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

ScriptedReply backTo(const QString& address)
{
    return ScriptedReply::redirect(302, QUrl(address, QUrl::StrictMode));
}

QString formValue(const FormFields& fields, const QString& name)
{
    // The first field of that name wins. A missing field gives a null string, which compares equal
    // to an empty one.
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name)
            return value;
    }
    return QString();
}

} // namespace

ScriptedReply BrowserAuthRoutes::denied(const QString& state) const
{
    QString address = redirectAddress + QStringLiteral("?error=") + encoded(deniedError);
    if (!state.isEmpty())
        address += QStringLiteral("&state=") + encoded(state);
    return backTo(address);
}

ScriptedReply BrowserAuthRoutes::serviceStart(const RecordedRequest& request)
{
    // A wrong address is answered with a plain 400 and no redirect, so no tokens are minted for
    // it.
    if (request.queryItem(QStringLiteral("redirect_uri")) != redirectAddress)
        return oauthError(400, QStringLiteral("invalid_redirect_uri"));
    // Both start paths share this handler, and only the one containing "/workos/" has a provider
    // to check.
    if (request.decodedPath().contains(QLatin1String("/workos/"))) {
        const QString provider = request.queryItem(QStringLiteral("provider"));
        if (provider != QLatin1String("google") && provider != QLatin1String("apple"))
            return oauthError(400, QStringLiteral("invalid_provider"));
        socialProviders << provider;
    }
    // Checked after the parameters, so a malformed start still gets its 400 while denial is
    // switched on. This flow has no state to send back.
    if (!deniedError.isEmpty())
        return denied(QString());
    const QString access = m_tokens->mintNativeToken(user, tokenLifetimeSeconds);
    const QString refresh = m_tokens->issueNativeRefreshToken(user);
    return backTo(redirectAddress + QStringLiteral("#access_token=") + encoded(access) +
                  QStringLiteral("&refresh_token=") + encoded(refresh));
}

ScriptedReply BrowserAuthRoutes::authorize(const RecordedRequest& request)
{
    const QString redirectUri = request.queryItem(QStringLiteral("redirect_uri"));
    const QString clientId = request.queryItem(QStringLiteral("client_id"));
    if (redirectUri != redirectAddress)
        return oauthError(400, QStringLiteral("redirect_mismatch"));
    if (clientId.isEmpty() || (!expectedClientId.isEmpty() && clientId != expectedClientId))
        return oauthError(400, QStringLiteral("invalid_client"));
    if (request.queryItem(QStringLiteral("response_type")) != QLatin1String("code") ||
        request.queryItem(QStringLiteral("code_challenge_method")) != QLatin1String("S256") ||
        request.queryItem(QStringLiteral("code_challenge")).isEmpty())
        return oauthError(400, QStringLiteral("invalid_request"));
    // Recorded before the denial check, so denied attempts are listed as well.
    identityProviders << request.queryItem(QStringLiteral("identity_provider"));

    const QString state = request.queryItem(QStringLiteral("state"));
    if (!deniedError.isEmpty())
        return denied(state);

    // The serial keeps codes distinct and in readable order: the first one is "code-1-" followed
    // by 32 hex digits.
    lastCode = QStringLiteral("code-%1-").arg(++issuedCodeCount) +
               QUuid::createUuid().toString(QUuid::Id128);
    // Stores `user` as it is now, so changing the setting before the exchange does not alter whom
    // this code signs in.
    m_codes.insert(lastCode, {request.queryItem(QStringLiteral("code_challenge")), redirectUri,
                              clientId, user});
    QString address = redirectAddress + QStringLiteral("?code=") + encoded(lastCode);
    // A state that was sent empty is still returned here, whereas denied() drops an empty one.
    if (request.hasQueryItem(QStringLiteral("state")))
        address += QStringLiteral("&state=") + encoded(state);
    return backTo(address);
}

ScriptedReply BrowserAuthRoutes::token(const RecordedRequest& request)
{
    // A prefix test, so a charset parameter after the type is accepted. This return comes before
    // the code is looked up: it neither uses the code up nor raises rejectedExchangeCount.
    if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, QStringLiteral("invalid_request"));
    const FormFields fields = parseForm(request.body);
    const QString code = formValue(fields, QStringLiteral("code"));
    const auto issued = m_codes.constFind(code);
    // A code works once, even when the exchange is rejected for another reason.
    const bool known = issued != m_codes.constEnd();
    // Copied out because the remove() below invalidates the iterator.
    const IssuedCode grant = known ? *issued : IssuedCode{};
    m_codes.remove(code);

    // Repeats the client's S256 step: SHA-256 of the verifier, then base64url without padding,
    // which gives 43 characters. Any other base64 form would not match the stored challenge.
    const QString verifier = formValue(fields, QStringLiteral("code_verifier"));
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The client id is compared with the one given to authorize(), which has already checked it
    // against expectedClientId.
    if (formValue(fields, QStringLiteral("grant_type")) != QLatin1String("authorization_code") ||
        !known || challenge != grant.challenge ||
        formValue(fields, QStringLiteral("redirect_uri")) != grant.redirectUri ||
        formValue(fields, QStringLiteral("client_id")) != grant.clientId) {
        ++rejectedExchangeCount;
        return oauthError(400, QStringLiteral("invalid_grant"));
    }
    ++exchangedCodeCount;
    return ScriptedReply::json(
        200, QJsonObject{
                 {QStringLiteral("id_token"),
                  m_tokens->mintPoolIdToken(grant.user, tokenLifetimeSeconds)},
                 {QStringLiteral("access_token"), QStringLiteral("pool-access-") + code},
                 {QStringLiteral("refresh_token"), m_tokens->issuePoolRefreshToken(grant.user)},
                 {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                 {QStringLiteral("expires_in"), double(tokenLifetimeSeconds)},
             });
}

std::shared_ptr<BrowserAuthRoutes> installBrowserAuthRoutes(FakeService& service,
                                                            std::shared_ptr<AuthRoutes> tokens)
{
    auto routes = std::make_shared<BrowserAuthRoutes>();
    routes->m_tokens = std::move(tokens);
    // Each handler holds a shared pointer to the state and reads the settings when a request
    // arrives, so a test can change them after installing.
    const auto start = [routes](const RecordedRequest& request) {
        return routes->serviceStart(request);
    };
    service.route("GET", QStringLiteral("/api/auth/workos/social/start"), start);
    service.route("GET", QStringLiteral("/api/auth/native/google/start"), start);
    service.route("GET", QStringLiteral("/oauth2/authorize"),
                  [routes](const RecordedRequest& request) { return routes->authorize(request); });
    service.route("POST", QStringLiteral("/oauth2/token"),
                  [routes](const RecordedRequest& request) { return routes->token(request); });
    return routes;
}

} // namespace quorvane::test
