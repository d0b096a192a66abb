/*
 * Runs sign-in through the system browser, from building the start address to handing tokens to
 * AuthService. A start records what kind of reply it waits for, arms a time limit and opens the
 * browser. handleCallback later passes the returned address through takeCallback, which matches it
 * to that record and uses the record up. Tokens in the fragment go straight to AuthService, while
 * a code is first exchanged using the PKCE verifier that startHostedPages put in the keychain.
 * Failures of an accepted callback reach the user as a text set on AuthService, and several are
 * also reported as analytics events.
 */
#include "session/BrowserSignIn.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "session/AuthService.h"
#include "session/CognitoError.h"
#include "session/HttpExchange.h"
#include "session/KeychainHelper.h"
#include "session/Pkce.h"
#include "session/TokenClaims.h"
#include "session/TokenResponse.h"
#include "session/UrlLoadingError.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringDecoder>

namespace quorvane {

namespace {

const QString callbackScheme = QStringLiteral("trelvinoscap");
const QString callbackHost = QStringLiteral("callback");

// Bounds text that comes from outside before it goes into an analytics event. The limit counts
// UTF-16 units, as QString does, not bytes or visible characters.
QString cutShort(const QString& text)
{
    if (text.size() <= BrowserSignIn::analyticsTextLimit)
        return text;
    return text.left(BrowserSignIn::analyticsTextLimit);
}

// Strict percent-decoding: none when a "%" is not followed by two hex digits or the bytes are
// not UTF-8. "+" is left alone.
std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != '%') {
            out.append(in.at(i));
            continue;
        }
        // Both digits must exist: "%41" has size 3 and passes with i = 0, while "%4" has size 2
        // and is refused. The casts matter because isxdigit has undefined behaviour for negative
        // char values, which UTF-8 bytes above 127 can be.
        if (i + 2 >= in.size() || !isxdigit(uchar(in.at(i + 1))) || !isxdigit(uchar(in.at(i + 2))))
            return std::nullopt;
        out.append(char(QByteArray::fromHex(in.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    // Stateless makes a multi-byte sequence that is cut off at the end count as an error, instead
    // of being held back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(out);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Lenient form for callback parts: text with a broken escape, such as "50%", is kept whole rather
// than dropped.
QString decodedOrAsIs(const QString& text)
{
    return percentDecoded(text).value_or(text);
}

// Splits before decoding, so an encoded "&" or "=" stays part of its value. Empty pieces vanish:
// "a=1&&b=2" gives two items. Items are appended in order of appearance and duplicates are kept;
// firstItem decides which one counts.
void appendItems(QList<BrowserSignIn::CallbackItem>& items, const QString& encoded,
                 bool plusIsBlank)
{
    const QStringList pieces = encoded.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (QString piece : pieces) {
        // This has to come before percent-decoding: "a+b%2Bc" becomes "a b+c". In the other order
        // the encoded plus would turn into a blank too.
        if (plusIsBlank)
            piece.replace(QLatin1Char('+'), QLatin1Char(' '));
        // The first "=" separates name and value, so "a=b=c" is "a" with "b=c". A piece without
        // one has no value at all, which differs from the empty value of "a=".
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0) {
            items.append({decodedOrAsIs(piece), std::nullopt});
            continue;
        }
        items.append({decodedOrAsIs(piece.left(equals)), decodedOrAsIs(piece.mid(equals + 1))});
    }
}

// The result points into the given list, so it is valid only while that list lives unchanged. Null
// when no item has the name.
const BrowserSignIn::CallbackItem* firstItem(const QList<BrowserSignIn::CallbackItem>& items,
                                             const QString& name)
{
    for (const BrowserSignIn::CallbackItem& item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

// None covers two cases: no such item, or a first item that was written without "=". A later
// duplicate that has a value is not looked at.
std::optional<QString> firstValue(const QList<BrowserSignIn::CallbackItem>& items,
                                  const QString& name)
{
    const BrowserSignIn::CallbackItem* item = firstItem(items, name);
    return item ? item->value : std::nullopt;
}

bool carriesFragmentTokens(const QUrl& url)
{
    return url.isValid() && url.hasFragment() &&
           url.fragment(QUrl::FullyDecoded).contains(QLatin1String("access_token="));
}

bool isCallbackAddress(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (url.scheme().compare(callbackScheme, Qt::CaseInsensitive) != 0 ||
        url.host().compare(callbackHost, Qt::CaseInsensitive) != 0)
        return false;
    const QString path = url.path();
    return url.port() == -1 && url.userInfo().isEmpty() &&
           (path.isEmpty() || path == QLatin1String("/"));
}

// An origin from the settings that a start address or the token exchange may use.
bool usableOrigin(const QString& origin)
{
    return !origin.isEmpty() && BuildConfig::isAcceptableOrigin(origin);
}

// An empty QUrl is this class's sign for "no usable address"; openStart and exchangeCodeForTokens
// test for it with isValid(). Strict mode refuses malformed text instead of repairing it, and the
// host check refuses relative addresses.
QUrl formedUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    return url;
}

// name=value&... with every value percent-encoded, so that a value holding "&", "=" or "+"
// cannot add or override a field.
QByteArray formBody(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(QUrl::toPercentEncoding(name));
        body.append('=');
        body.append(QUrl::toPercentEncoding(value));
    }
    return body;
}

// The token endpoint's error body for analytics: cut short, and with the code and the verifier
// taken out should the endpoint echo them.
QString errorBodyForAnalytics(const QByteArray& body, const QString& code, const QString& verifier)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError())
        return QStringLiteral("unknown");
    // The code is listed in its percent-encoded form as well, because formBody sends it that way
    // and an echo may repeat it so. Replacement runs before the cut; otherwise a secret lying
    // across the limit would leave its first part unrecognized.
    const QString secrets[] = {code, QString::fromLatin1(QUrl::toPercentEncoding(code)), verifier};
    for (const QString& secret : secrets) {
        // Replacing an empty string would insert the marker between all the characters.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("[redacted]"));
    }
    return cutShort(text);
}

} // namespace

const char* TokenResponseDecodingError::what() const noexcept
{
    return "the token endpoint's reply is not a token response";
}

BrowserSignIn::BrowserSignIn(AuthService& auth, KeychainHelper& keychain, BuildConfig config,
                             Clock& clock, QNetworkAccessManager& network, UrlOpener& opener,
                             QObject* parent)
    : QObject(parent), m_auth(auth), m_keychain(keychain), m_config(std::move(config)),
      m_clock(clock), m_network(network), m_opener(opener), m_pendingTimer(clock.createTimer())
{
    // A start that runs out of time is forgotten, so a callback arriving afterwards is refused by
    // takeCallback as having nothing pending.
    connect(m_pendingTimer.get(), &Timer::timeout, this, [this] {
        if (m_pending)
            logStdout(QStringLiteral("[Auth] The browser sign-in was not finished in time"));
        m_pending.reset();
    });
}

BrowserSignIn::~BrowserSignIn() = default;

// --- Start operations

void BrowserSignIn::signInWithGoogle()
{
    // Noted before the browser opens, since socialErrorText names this provider if the callback
    // later reports a failure.
    m_auth.setPendingSocialProvider(QStringLiteral("Google"));
    switch (m_auth.authProvider()) {
    case AuthProvider::workos:
        openWorkosSocialStart(QStringLiteral("google"));
        return;
    case AuthProvider::native:
        openStart(nativeGoogleStartUrl(), Flow::serviceStart);
        return;
    case AuthProvider::cognito:
        startHostedPages(QStringLiteral("Google"), true);
        return;
    }
}

// Unlike Google, Apple has no start address of its own on the native back end: native and Cognito
// both use the hosted pages and so expect a code, not tokens.
void BrowserSignIn::signInWithApple()
{
    m_auth.setPendingSocialProvider(QStringLiteral("Apple"));
    if (m_auth.authProvider() == AuthProvider::workos) {
        openWorkosSocialStart(QStringLiteral("apple"));
        return;
    }
    startHostedPages(QStringLiteral("SignInWithApple"), false);
}

void BrowserSignIn::openWorkosSocialStart(const QString& provider)
{
    openStart(workosSocialStartUrl(provider), Flow::serviceStart);
}

// The verifier must be stored before the browser opens, because exchangeCodeForTokens reads it
// back from the keychain. The state stays in memory in m_pending, so a callback reaching a
// restarted program matches nothing, even though the verifier was stored.
void BrowserSignIn::startHostedPages(const QString& identityProvider, bool selectAccount)
{
    const QString verifier = makePKCEVerifier();
    const QString challenge = pkceChallenge(verifier);
    m_keychain.save(pkceVerifierAccount, verifier);
    const QString state = pkce::makeState();
    openStart(hostedPagesUrl(identityProvider, selectAccount, challenge, state), Flow::hostedPages,
              state);
}

void BrowserSignIn::openStart(const QUrl& url, Flow flow, const QString& state)
{
    // The address builders return an empty QUrl when the settings are unusable. Nothing is opened
    // then, and an earlier pending start keeps its record and its timer.
    if (!url.isValid())
        return;
    // A later start replaces an earlier one: only its reply is taken.
    m_pending = PendingStart{flow, state};
    m_pendingTimer->start(pendingLimit, false);
    m_opener.open(url);
}

QUrl BrowserSignIn::workosSocialStartUrl(const QString& provider) const
{
    if (!usableOrigin(m_config.apiOrigin))
        return QUrl();
    return formedUrl(m_config.apiOrigin +
                     QStringLiteral("/api/auth/workos/social/start?provider=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(provider)) +
                     QStringLiteral("&redirect_uri=") + redirectAddress);
}

QUrl BrowserSignIn::nativeGoogleStartUrl() const
{
    if (!usableOrigin(m_config.apiOrigin))
        return QUrl();
    return formedUrl(m_config.apiOrigin + QStringLiteral("/api/auth/native/google/start") +
                     QStringLiteral("?redirect_uri=") + redirectAddress);
}

// Returns an empty QUrl when the origin is unusable or the client ID is empty. The address carries
// the challenge alone; the verifier follows in the token request, where the server can check that
// both come from the same program.
QUrl BrowserSignIn::hostedPagesUrl(const QString& identityProvider, bool selectAccount,
                                   const QString& challenge, const QString& state) const
{
    if (!usableOrigin(m_config.hostedAuthOrigin) || m_config.clientId.isEmpty())
        return QUrl();
    QString text = m_config.hostedAuthOrigin + QStringLiteral("/oauth2/authorize?client_id=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(m_config.clientId)) +
                   QStringLiteral("&response_type=code&scope=openid+email+profile") +
                   QStringLiteral("&redirect_uri=") + redirectAddress +
                   QStringLiteral("&identity_provider=") + identityProvider;
    // Asks the provider to show its account chooser instead of silently reusing the browser's
    // current account.
    if (selectAccount)
        text += QStringLiteral("&prompt=select_account");
    text += QStringLiteral("&code_challenge=") + challenge +
            QStringLiteral("&code_challenge_method=S256") + QStringLiteral("&state=") +
            QString::fromLatin1(QUrl::toPercentEncoding(state));
    return formedUrl(text);
}

// None before a start, after an accepted callback and after the time limit.
std::optional<BrowserSignIn::Flow> BrowserSignIn::pendingFlow() const
{
    if (!m_pending)
        return std::nullopt;
    return m_pending->flow;
}

// --- PKCE

QString BrowserSignIn::makePKCEVerifier()
{
    return pkce::makeVerifier();
}

QString BrowserSignIn::pkceChallenge(const QString& verifier)
{
    return pkce::challenge(verifier);
}

// Loading also removes, so a verifier serves one exchange. A failed exchange uses it up as well,
// and the user has to start again from the browser.
std::optional<QString> BrowserSignIn::takePKCEVerifier()
{
    const std::optional<QString> verifier = m_keychain.load(pkceVerifierAccount);
    m_keychain.remove(pkceVerifierAccount);
    return verifier;
}

// --- Callback

QList<BrowserSignIn::CallbackItem> BrowserSignIn::callbackQueryItems(const QUrl& url)
{
    QList<CallbackItem> items;
    if (url.hasQuery())
        appendItems(items, url.query(QUrl::FullyEncoded), false);
    if (url.hasFragment())
        appendItems(items, url.fragment(QUrl::FullyEncoded), true);
    return items;
}

void BrowserSignIn::ignoreCallback(const QString& reason)
{
    logStdout(QStringLiteral("[Auth] Ignoring a sign-in callback: ") + reason);
}

// Decides whether a callback answers the current start. A refusal changes nothing but the log, so
// a stray or forged address cannot end a sign-in that is still under way.
bool BrowserSignIn::takeCallback(const QUrl& url, const QList<CallbackItem>& items)
{
    if (!isCallbackAddress(url)) {
        ignoreCallback(QStringLiteral("it is not a trelvinoscap://callback address"));
        return false;
    }
    if (!m_pending) {
        ignoreCallback(QStringLiteral("no browser sign-in is pending"));
        return false;
    }
    if (m_pending->flow == Flow::hostedPages) {
        // A callback without a state gives none here, which never equals the state that was sent,
        // so it is refused like a wrong one.
        if (firstValue(items, QStringLiteral("state")) != m_pending->state) {
            ignoreCallback(QStringLiteral("its state is not the one this sign-in sent"));
            return false;
        }
    } else if (!carriesFragmentTokens(url) && !firstValue(items, QStringLiteral("error"))) {
        // The service's own start endpoints answer with tokens or an error. A code here would be
        // exchanged with whatever verifier an earlier hosted-pages start left in the store, and
        // a callback with neither (a bare trelvinoscap://callback from any program) must not
        // end the sign-in the user is still finishing in the browser.
        ignoreCallback(
            firstValue(items, QStringLiteral("code"))
                ? QStringLiteral("it carries a code, but this sign-in answers with tokens")
                : QStringLiteral("it carries no sign-in result"));
        return false;
    }
    // Used up before handleCallback starts any network request, so the same address delivered
    // twice is refused the second time, even during the exchange.
    m_pending.reset();
    m_pendingTimer->stop();
    return true;
}

// True means the callback belonged to the pending sign-in, even if that sign-in then failed and an
// error text was set. False means it was ignored and no error was set.
QCoro::Task<bool> BrowserSignIn::handleCallback(QUrl url)
{
    const QList<CallbackItem> items = callbackQueryItems(url);
    if (!takeCallback(url, items))
        co_return false;

    if (carriesFragmentTokens(url)) {
        co_await handleFragmentTokens(url.fragment(QUrl::FullyDecoded));
        co_return true;
    }
    if (items.isEmpty()) {
        m_auth.setError(
            socialErrorText(QStringLiteral("invalid_callback"), m_auth.pendingSocialProvider()));
        co_return true;
    }

    if (const std::optional<QString> errorCode = firstValue(items, QStringLiteral("error"))) {
        // The provider's description goes to analytics, with the code standing in when there is
        // none. The user sees a text chosen by socialErrorText, not the provider's words.
        const QString description =
            firstValue(items, QStringLiteral("error_description")).value_or(*errorCode);
        sendAuthError({
            {QStringLiteral("stage"), QStringLiteral("oauth_callback")},
            {QStringLiteral("error_type"), cutShort(*errorCode)},
            {QStringLiteral("error_message"), cutShort(description)},
        });
        m_auth.setError(socialErrorText(*errorCode, m_auth.pendingSocialProvider()));
        co_return true;
    }

    const std::optional<QString> code = firstValue(items, QStringLiteral("code"));
    // Reached when a hosted-pages reply has the right state but neither an error nor a code.
    if (!code) {
        m_auth.setError(
            socialErrorText(QStringLiteral("missing_code"), m_auth.pendingSocialProvider()));
        co_return true;
    }

    // This object can be destroyed during the exchange, so self is checked before any member is
    // used again. Whatever the exception was, the user gets the same text; the details go to the
    // log.
    QPointer<BrowserSignIn> self(this);
    std::exception_ptr failure;
    try {
        co_await exchangeCodeForTokens(*code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return true;
    logStdout(QStringLiteral("[Auth] OAuth code exchange failed: ") + errorText(failure));
    m_auth.setError(
        socialErrorText(QStringLiteral("token_exchange_failed"), m_auth.pendingSocialProvider()));
    co_return true;
}

QCoro::Task<> BrowserSignIn::exchangeCodeForTokens(QString code)
{
    const std::optional<QString> verifier = takePKCEVerifier();
    if (!verifier) {
        logStdout(QStringLiteral("[Auth] PKCE code_verifier not found"));
        throw CognitoError::tokenExchangeFailed;
    }
    const QUrl url = usableOrigin(m_config.hostedAuthOrigin)
                         ? formedUrl(m_config.hostedAuthOrigin + QStringLiteral("/oauth2/token"))
                         : QUrl();
    if (!url.isValid())
        throw CognitoError::tokenExchangeFailed;

    QNetworkRequest request = sessionRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The redirect address must be the same one hostedPagesUrl sent, since OAuth servers compare
    // the two before they give out tokens.
    const QByteArray body = formBody({
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("client_id"), m_config.clientId},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirectAddress},
        {QStringLiteral("code_verifier"), *verifier},
    });

    // Read before the request is sent and compared once the reply is decoded, so a sign-in or
    // sign-out in between is noticed.
    const quint64 generation = m_auth.sessionGeneration();
    QPointer<BrowserSignIn> self(this);
    const HttpReply reply =
        co_await sendHttp(&m_network, request, QByteArrayLiteral("POST"), body, &m_clock);
    if (!self)
        co_return;

    // A failure below HTTP has no status of its own and is reported as 0. The body passes through
    // errorBodyForAnalytics, as the endpoint may echo what it was sent.
    if (!reply.isHttp || reply.status != 200) {
        sendAuthError({
            {QStringLiteral("stage"), QStringLiteral("oauth_token_exchange")},
            {QStringLiteral("error_message"), errorBodyForAnalytics(reply.body, code, *verifier)},
            {QStringLiteral("status_code"), reply.isHttp ? reply.status : 0},
        });
        throw CognitoError::tokenExchangeFailed;
    }
    const std::optional<TokenResponse> tokens = TokenResponse::decode(reply.body);
    if (!tokens)
        throw TokenResponseDecodingError();

    if (m_auth.sessionGeneration() != generation) {
        // Someone signed in or out while the code was being exchanged; that session stands.
        logStdout(QStringLiteral("[Auth] Browser sign-in finished after the session changed; "
                                 "its tokens are not used"));
        co_return;
    }
    // The address in the ID token wins; the one AuthService already holds is a fallback for a
    // token without that claim.
    std::optional<QString> email = emailClaim(tokens->id_token);
    if (!email && !m_auth.userEmail().isEmpty())
        email = m_auth.userEmail();
    m_auth.completeSignIn(tokens->id_token, tokens->access_token, tokens->refresh_token, email);
}

QCoro::Task<> BrowserSignIn::handleFragmentTokens(QString fragment)
{
    QHash<QString, QString> values;
    const QStringList pieces = fragment.split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // Pieces without exactly one "=" are skipped. When a name is repeated the last value wins,
        // unlike in firstItem.
        if (parts.size() != 2)
            continue;
        values.insert(parts.at(0), decodedOrAsIs(parts.at(1)));
    }
    // value() returns an empty string for a missing key, so the check below covers absent and
    // empty tokens alike.
    const QString accessToken = values.value(QStringLiteral("access_token"));
    const QString refreshToken = values.value(QStringLiteral("refresh_token"));
    // An empty value is no token: it would be stored and sent as a session.
    if (accessToken.isEmpty() || refreshToken.isEmpty()) {
        sendAuthError({
            {QStringLiteral("stage"), QStringLiteral("native_oauth_callback")},
            {QStringLiteral("error_message"), QStringLiteral("missing tokens in fragment")},
        });
        m_auth.setError(fragmentFailureText());
        co_return;
    }
    // The token's own address, or none: an address typed earlier is not this account's.
    const std::optional<QString> email = emailClaim(accessToken);
    m_auth.setUserEmail(email);
    // This flow reads no separate ID token, so the access token fills that place too.
    m_auth.completeSignIn(accessToken, accessToken, refreshToken, email);
    co_return;
}

// --- Texts and events

QString BrowserSignIn::socialErrorText(const QString& errorCode,
                                       const std::optional<QString>& provider) const
{
    // An empty provider name counts as none, or the texts would have a gap where the name belongs.
    const bool named = provider && !provider->isEmpty();
    if (errorCode == QLatin1String("access_denied")) {
        if (named)
            return *provider +
                   QStringLiteral(" sign-in didn't finish. Try again when you're ready.");
        return QStringLiteral("Sign-in didn't finish. Try again when you're ready.");
    }
    if (errorCode == QLatin1String("disposable_email"))
        return AuthService::temporaryAddressText();
    if (errorCode == QLatin1String("account_inactive"))
        return AuthService::deactivatedAccountText(m_config.supportEmail);
    // Codes not handled above end here, including this class's own "missing_code" and
    // "token_exchange_failed". The code itself is never shown to the user.
    if (named) {
        return QStringLiteral("We couldn't sign you in with ") + *provider +
               QStringLiteral(". Try again, or continue with email.");
    }
    return QStringLiteral("We couldn't sign you in. Try again, or continue with email.");
}

QString BrowserSignIn::fragmentFailureText()
{
    return QStringLiteral("Sign-in failed. Please try again.");
}

// Passes the properties on unchanged, so callers must shorten outside text and take out secrets
// first.
void BrowserSignIn::sendAuthError(const QVariantMap& properties)
{
    m_auth.authErrorReporter().send(properties);
}

} // namespace quorvane
