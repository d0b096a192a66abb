// Browser sign-in with Google and Apple: the start addresses per back end, PKCE, the callback
// rules (what is taken, what is ignored), the code exchange as the token endpoint receives it,
// and a whole sign-in in which the test plays the browser and hands the callback to the app over
// the session bus.

#include "app/SingleInstance.h"
#include "fakeservice/BrowserAuthRoutes.h"
#include "fakeservice/Jwt.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "session/AuthProvider.h"
#include "session/AwaitTask.h"
#include "session/BrowserSignIn.h"
#include "session/SessionHarness.h"

#include <QDBusConnection>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QList<quorvane::BrowserSignIn::CallbackItem>)

namespace {

// Goes into the configuration as well as the expected addresses and form bodies. It holds only
// letters and digits, so it reads the same in a URL and in a form body, and the expected strings
// need no escaping for it.
const QString clientId = QStringLiteral("testclient0123456789abcdef");
const QString supportEmail = QStringLiteral("help@quorvane.test");
// Anchored at both ends, so one character outside the base64url alphabet fails the match. That
// includes the = with which ordinary base64 pads its end, and an empty string fails too.
const QRegularExpression base64UrlText(QStringLiteral("^[A-Za-z0-9_-]+$"));

// Every Qt message (all logging categories) while alive, besides the stdout lines.
class MessageCapture {
public:
    // The list is static and outlives the object, so it is emptied before the handler goes in;
    // otherwise lines from an earlier fixture would count against the next one. Only one capture
    // may be alive at a time: a second would take handle() itself as the previous handler, and
    // handle() would then call itself without end.
    MessageCapture()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    // Puts back the handler found at construction, so that messages after the fixture's end are no
    // longer collected.
    ~MessageCapture() { qInstallMessageHandler(s_previous); }
    QStringList lines() const { return s_lines; }

private:
    // Records the message, then passes it on to the handler that was there before, so messages
    // still reach the test's own output.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        s_lines.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    // Qt takes a plain function pointer as message handler, with no room for an object, so the
    // handler has to be static and so does what it writes to.
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The session harness, the browser routes of the stand-in service and the sign-in under test.
struct BrowserFixture {
    // The order of the members matters. This one is built first and destroyed last, so it also
    // records what the harness and the sign-in log while they are set up and torn down.
    MessageCapture messages;
    SessionHarness h;
    // Uses h.fake and h.routes in its initialiser and so has to stay below h.
    std::shared_ptr<BrowserAuthRoutes> browserRoutes = installBrowserAuthRoutes(h.fake, h.routes);
    RecordingUrlOpener opener;
    // Created in start(), as it needs the auth object that createAuth() makes. It stands below h
    // and opener so that it is destroyed before the objects it was given.
    std::unique_ptr<BrowserSignIn> browser;
    StdoutCapture log;

    // Must succeed before any other member that uses browser. The service has to listen first
    // because its origin goes into the configuration, and createAuth() has to come before h.auth
    // is dereferenced. The keychain load is waited for, so the sign-in is built on loaded entries.
    // Returns false when the service cannot listen.
    bool start(BuildConfig config = {})
    {
        if (!h.listen())
            return false;
        h.createAuth();
        QCoro::waitFor(h.keychain.loadAll());
        if (config.apiOrigin.isNull())
            config = serviceConfig();
        browser = std::make_unique<BrowserSignIn>(*h.auth, h.keychain, config, h.clock, h.network,
                                                  opener);
        return true;
    }

    BuildConfig serviceConfig() const
    {
        BuildConfig config = h.config();
        config.hostedAuthOrigin = h.fake.origin().toString();
        config.clientId = clientId;
        config.supportEmail = supportEmail;
        return config;
    }

    // Writes the override preference. Tests call it after the sign-in was built and again between
    // two presses, and expect the next press to follow the new value.
    void setBackEnd(const QString& backEnd)
    {
        h.preferences.setString(QString::fromLatin1(authProviderOverrideKey), backEnd);
    }

    // "cognito-google" sets the back end and presses the button.
    void press(const QString& start)
    {
        // Leaves nothing pending and nothing opened, for callbacks that arrive out of the blue.
        if (start == QLatin1String("none"))
            return;
        // The part before the dash is the back end and the part after it the provider, so
        // "workos-apple" sets workos and calls signInWithApple(). Any second part other than
        // google counts as Apple, and a text without a dash would fail at parts.at(1).
        const QStringList parts = start.split(QLatin1Char('-'));
        setBackEnd(parts.at(0));
        if (parts.at(1) == QLatin1String("google"))
            browser->signInWithGoogle();
        else
            browser->signInWithApple();
    }

    // Empty when nothing was opened, and also when the last address has no state item, as with the
    // addresses of the service start. A {state} in a callback is then replaced by nothing.
    QString openedState() const
    {
        if (opener.opened.isEmpty())
            return QString();
        return QUrlQuery(opener.opened.constLast()).queryItemValue(QStringLiteral("state"));
    }

    std::optional<QString> storedVerifier() { return h.stored(BrowserSignIn::pkceVerifierAccount); }

    // Plays the browser on the last opened start address: asks the stand-in service and returns
    // where it sends the browser.
    QUrl followStart()
    {
        // The answer redirects to the app's own scheme, which the network classes cannot fetch.
        // With the manual policy the 302 itself comes back and its Location header can be read.
        QNetworkRequest request(opener.opened.constLast());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(h.network.get(request));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished());
        // Any other status gives an invalid URL, which the caller has to test with isValid()
        // before it goes on.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302)
            return QUrl();
        // Strict mode turns a malformed Location into an invalid URL where the default mode would
        // repair it and hide the mistake.
        return QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode);
    }

    // Returns once the handler has finished, including a code exchange it may have started, so the
    // checks that follow see the final state. To act while an exchange is still open, a test calls
    // handleCallback() itself.
    void deliver(const QUrl& url) { QCoro::waitFor(browser->handleCallback(url)); }

    // Picks out the properties of the "Auth Error" events in the order they were captured; other
    // analytics events do not disturb a count made on this list.
    QList<QVariantMap> authErrorEvents() const
    {
        QList<QVariantMap> events;
        for (const auto& [name, properties] : h.capture.events) {
            if (name == QLatin1String("Auth Error"))
                events << properties;
        }
        return events;
    }

    // No log line and no analytics property may carry one of `secrets`.
    bool leaks(const QStringList& secrets) const
    {
        for (const QString& secret : secrets) {
            // An empty text is contained in every line and a very short one turns up by chance, so
            // neither can prove a leak. This also lets callers pass an absent verifier or code as
            // an empty string. A three-letter code such as "abc" would go unchecked, which is why
            // the rows use "abc123" or longer.
            if (secret.size() < 4)
                continue;
            // Both channels are searched, since a line printed to stdout need not pass through
            // Qt's message handler, nor the other way round.
            for (const QString& line : log.lines() + messages.lines()) {
                if (line.contains(secret))
                    return true;
            }
            for (const auto& event : h.capture.events) {
                for (const QVariant& value : event.second) {
                    if (value.toString().contains(secret))
                        return true;
                }
            }
        }
        return false;
    }
};

// Builds the address as one exact string, so a test that compares against it also pins the order
// of the parameters and their escaping: blanks in the scope are +, and the redirect address stands
// unescaped. Only Google gets prompt=select_account, which asks it to show the account chooser.
QString hostedAddress(const QString& origin, const QString& identityProvider, bool google,
                      const QString& challenge, const QString& state)
{
    return origin + QStringLiteral("/oauth2/authorize?client_id=") + clientId +
           QStringLiteral("&response_type=code&scope=openid+email+profile"
                          "&redirect_uri=trelvinoscap://callback&identity_provider=") +
           identityProvider + (google ? QStringLiteral("&prompt=select_account") : QString()) +
           QStringLiteral("&code_challenge=") + challenge +
           QStringLiteral("&code_challenge_method=S256&state=") + state;
}

// A complete, successful answer of the token endpoint. The access and refresh tokens are constants
// that occur nowhere else, so finding "pool-access" in the keychain shows that the tokens came
// from the exchange and not from a fragment.
ScriptedReply tokenReply(const QString& idToken)
{
    return ScriptedReply::json(
        200, QJsonObject{
                 {QStringLiteral("id_token"), idToken},
                 {QStringLiteral("access_token"), QStringLiteral("pool-access")},
                 {QStringLiteral("refresh_token"), QStringLiteral("pool-refresh")},
                 {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                 {QStringLiteral("expires_in"), 3600},
             });
}

} // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name. The slots that need a
// fixture create it as a local variable, so rows do not share a session, a keychain or a pending
// sign-in.
class TestBrowserSignIn : public QObject {
    Q_OBJECT

private slots:
    void startAddresses_data();
    void startAddresses();
    void startWithoutSettings();
    void pkceValues();
    void callbackQueryItems_data();
    void callbackQueryItems();
    void socialErrorTexts_data();
    void socialErrorTexts();
    void callbacks_data();
    void callbacks();
    void fragmentTokens_data();
    void fragmentTokens();
    void fragmentTokenWithoutAddressClearsTheOldOne();
    void pendingSignInExpires_data();
    void pendingSignInExpires();
    void laterStartReplacesEarlierOne();
    void exchangeFinishingAfterAnotherSignInIsDropped();
    void authErrorEventsStopAfterTen();
    void signInOverTheBus_data();
    void signInOverTheBus();
};

// --- Start addresses

void TestBrowserSignIn::startAddresses_data()
{
    QTest::addColumn<QString>("backEnd");
    QTest::addColumn<bool>("google");
    QTest::addColumn<QString>("expected"); // empty: the hosted pages with `identityProvider`
    QTest::addColumn<QString>("identityProvider");

    // Has to be the same origin that startAddresses() puts into its configuration, because the
    // rows compare complete addresses.
    const QString api = QStringLiteral("https://api.quorvane.test");
    QTest::newRow("workos Google")
        << "workos" << true
        << api +
               "/api/auth/workos/social/start?provider=google&redirect_uri=trelvinoscap://callback"
        << "";
    QTest::newRow("workos Apple")
        << "workos" << false
        << api + "/api/auth/workos/social/start?provider=apple&redirect_uri=trelvinoscap://callback"
        << "";
    QTest::newRow("native Google")
        << "native" << true
        << api + "/api/auth/native/google/start?redirect_uri=trelvinoscap://callback"
        << "";
    // The native back end has a start address of its own for Google only; for Apple it goes to the
    // hosted pages, just as cognito does. The empty expected address selects that branch of the
    // test.
    QTest::newRow("native Apple") << "native" << false << ""
                                  << "SignInWithApple";
    QTest::newRow("cognito Google") << "cognito" << true << ""
                                    << "Google";
    QTest::newRow("cognito Apple") << "cognito" << false << ""
                                   << "SignInWithApple";
}

void TestBrowserSignIn::startAddresses()
{
    QFETCH(QString, backEnd);
    QFETCH(bool, google);
    QFETCH(QString, expected);
    QFETCH(QString, identityProvider);

    BrowserFixture f;
    BuildConfig config;
    // Set, so start() keeps this configuration. The opener only records, so these made-up origins
    // are never contacted.
    config.apiOrigin = QStringLiteral("https://api.quorvane.test");
    config.hostedAuthOrigin = QStringLiteral("https://auth.quorvane.test");
    config.clientId = clientId;
    QVERIFY(f.start(config));
    // A verifier from an earlier run: only a hosted-pages start replaces it.
    f.h.keychain.save(BrowserSignIn::pkceVerifierAccount, QStringLiteral("earlier-verifier"));
    f.setBackEnd(backEnd);

    if (google)
        f.browser->signInWithGoogle();
    else
        f.browser->signInWithApple();

    // The provider is published by the press itself, before any callback, so that a later error
    // text can name it.
    QCOMPARE(f.h.auth->pendingSocialProvider(),
             std::optional<QString>(google ? QStringLiteral("Google") : QStringLiteral("Apple")));
    QCOMPARE(f.opener.opened.size(), 1);
    QVERIFY(f.browser->hasPendingSignIn());
    // Fully encoded gives the address as a browser would send it; the default text form of a QUrl
    // decodes some escapes and could hide a difference.
    const QString opened = f.opener.opened.constFirst().toString(QUrl::FullyEncoded);

    if (!expected.isEmpty()) {
        QCOMPARE(opened, expected);
        // A service start involves no code exchange and therefore must leave the keychain entry
        // alone.
        QCOMPARE(f.storedVerifier(), std::optional<QString>(QStringLiteral("earlier-verifier")));
        QCOMPARE(f.browser->pendingFlow(), std::optional(BrowserSignIn::Flow::serviceStart));
        return;
    }
    const std::optional<QString> verifier = f.storedVerifier();
    // The first operand guards the second: without a stored verifier the dereference is not
    // reached.
    QVERIFY(verifier && *verifier != QLatin1String("earlier-verifier"));
    const QString state = f.openedState();
    // 32 bytes are 256 bits, and at 6 bits a character unpadded base64url needs 43 characters for
    // them.
    QCOMPARE(state.size(), 43);
    QVERIFY(base64UrlText.match(state).hasMatch());
    // The expected challenge is computed from the verifier in the keychain. This ties the two
    // together: if the address carried the challenge of another verifier, the token endpoint would
    // later refuse the code.
    QCOMPARE(opened, hostedAddress(QStringLiteral("https://auth.quorvane.test"), identityProvider,
                                   google, BrowserSignIn::pkceChallenge(*verifier), state));
    QCOMPARE(f.browser->pendingFlow(), std::optional(BrowserSignIn::Flow::hostedPages));
}

void TestBrowserSignIn::startWithoutSettings()
{
    BrowserFixture f;
    BuildConfig config;
    // Empty but not null, so start() does not swap in the working configuration. The hosted origin
    // is not set at all, which leaves all three starts below without an address.
    config.apiOrigin = QStringLiteral(""); // set, but empty
    config.clientId = clientId;
    QVERIFY(f.start(config));

    f.setBackEnd(QStringLiteral("workos"));
    f.browser->signInWithGoogle();
    f.setBackEnd(QStringLiteral("native"));
    f.browser->signInWithGoogle();
    // The provider is set even though no address could be formed, for the service start as for the
    // hosted pages below.
    QCOMPARE(f.h.auth->pendingSocialProvider(), std::optional<QString>(QStringLiteral("Google")));

    // The hosted-pages start has stored its verifier before finding it cannot form the address.
    f.setBackEnd(QStringLiteral("cognito"));
    f.browser->signInWithApple();
    QCOMPARE(f.h.auth->pendingSocialProvider(), std::optional<QString>(QStringLiteral("Apple")));
    QVERIFY(f.storedVerifier());

    // Checked once after the three presses: none may have reached the opener, and none may leave a
    // pending sign-in that a callback could then complete.
    QVERIFY(f.opener.opened.isEmpty());
    QVERIFY(!f.browser->hasPendingSignIn());
}

// --- PKCE

void TestBrowserSignIn::pkceValues()
{
    // RFC 7636, Appendix B.
    QCOMPARE(
        BrowserSignIn::pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));

    // 64 characters lie within the 43 to 128 that the standard allows for a verifier.
    const QString verifier = BrowserSignIn::makePKCEVerifier();
    QCOMPARE(verifier.size(), 64);
    QVERIFY(base64UrlText.match(verifier).hasMatch());
    // Two calls must differ. A constant verifier would pass the length and alphabet checks but
    // would no longer bind a code to one sign-in.
    QVERIFY(BrowserSignIn::makePKCEVerifier() != verifier);
    const QString challenge = BrowserSignIn::pkceChallenge(verifier);
    // The challenge is a SHA-256 digest, so its length is always that of 32 encoded bytes,
    // whatever the length of the verifier.
    QCOMPARE(challenge.size(), 43);
    QVERIFY(base64UrlText.match(challenge).hasMatch());
}

// --- Callback items

void TestBrowserSignIn::callbackQueryItems_data()
{
    using Items = QList<BrowserSignIn::CallbackItem>;
    QTest::addColumn<QString>("url");
    QTest::addColumn<Items>("expected");

    QTest::newRow("bare address") << "trelvinoscap://callback" << Items{};
    // Items of the query and of the fragment end up in one list, query first, so the reader of the
    // items need not know which part an answer used.
    QTest::newRow("query then fragment") << "trelvinoscap://callback?code=abc&state=s1#extra=1"
                                         << Items{{"code", "abc"}, {"state", "s1"}, {"extra", "1"}};
    // A name without = has no value at all, which is different from an empty value. The callback
    // rules rely on it: a bare "error" does not count as an error.
    QTest::newRow("item without a value")
        << "trelvinoscap://callback?error&code=x" << Items{{"error", std::nullopt}, {"code", "x"}};
    QTest::newRow("split at the first = only")
        << "trelvinoscap://callback?code=a=b" << Items{{"code", "a=b"}};
    // The text is split at & and = before it is decoded. Decoding first would turn this one value
    // into two items, code=abc and client_id=evil, and let a value smuggle in further parameters.
    QTest::newRow("encoded & stays inside the value")
        << "trelvinoscap://callback?code=abc%26client_id%3Devil"
        << Items{{"code", "abc&client_id=evil"}};
    QTest::newRow("+ in the query stays")
        << "trelvinoscap://callback?error_description=a+b" << Items{{"error_description", "a+b"}};
    // In the fragment + is form encoding for a blank and is replaced before the escapes are
    // decoded, so a real plus there has to be written %2B.
    QTest::newRow("+ in the fragment is a blank")
        << "trelvinoscap://callback#error_description=User+cancelled%21"
        << Items{{"error_description", "User cancelled!"}};
    QTest::newRow("empty pieces dropped") << "trelvinoscap://callback#&&a=1&&" << Items{{"a", "1"}};
    // %E2 starts a UTF-8 sequence that never ends, so decoding fails for the value as a unit and
    // %25 stays as well, instead of becoming a percent sign. The + was already replaced by then,
    // hence the blank in the result.
    QTest::newRow("undecodable part kept with its blanks")
        << "trelvinoscap://callback#msg=50%25+off%E2" << Items{{"msg", "50%25 off%E2"}};
}

void TestBrowserSignIn::callbackQueryItems()
{
    QFETCH(QString, url);
    QFETCH(QList<BrowserSignIn::CallbackItem>, expected);
    const QList<BrowserSignIn::CallbackItem> items = BrowserSignIn::callbackQueryItems(QUrl(url));
    // The sizes are compared first because the loop indexes the expected list with the length of
    // the actual one. A failed QCOMPARE leaves the function, so at() cannot run past the end.
    QCOMPARE(items.size(), expected.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i).name, expected.at(i).name);
        QCOMPARE(items.at(i).value, expected.at(i).value);
    }
}

// --- Texts

void TestBrowserSignIn::socialErrorTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("provider"); // empty: none
    QTest::addColumn<QString>("expected");

    QTest::newRow("access_denied, Google")
        << "access_denied"
        << "Google"
        << "Google sign-in didn't finish. Try again when you're ready.";
    QTest::newRow("access_denied, no provider")
        << "access_denied"
        << ""
        << "Sign-in didn't finish. Try again when you're ready.";
    // Serves two rows: the advice is the same with and without a provider, as the address is at
    // fault and not the way of signing in.
    const QString temporary =
        "Temporary email addresses can't be used to create a Quorvane account. Please use an "
        "email you'll keep, since employers' replies and your sign-in codes go there.";
    QTest::newRow("disposable_email, Apple") << "disposable_email"
                                             << "Apple" << temporary;
    QTest::newRow("disposable_email, no provider") << "disposable_email"
                                                   << "" << temporary;
    const QString deactivated =
        "This Quorvane account has been deactivated. Email " + supportEmail + " for help.";
    QTest::newRow("account_inactive, Google") << "account_inactive"
                                              << "Google" << deactivated;
    QTest::newRow("token_exchange_failed, Apple")
        << "token_exchange_failed"
        << "Apple"
        << "We couldn't sign you in with Apple. Try again, or continue with email.";
    QTest::newRow("invalid_callback, no provider")
        << "invalid_callback"
        << ""
        << "We couldn't sign you in. Try again, or continue with email.";
    // A code without a text of its own falls back to the general message, so the raw code is not
    // shown to the user.
    QTest::newRow("unknown code, Google")
        << "server_error"
        << "Google"
        << "We couldn't sign you in with Google. Try again, or continue with email.";
}

void TestBrowserSignIn::socialErrorTexts()
{
    QFETCH(QString, code);
    QFETCH(QString, provider);
    QFETCH(QString, expected);
    BrowserFixture f;
    QVERIFY(f.start());
    // The data column cannot hold an optional, so an empty text stands for "no provider" and
    // becomes nullopt here. Passing the empty text on would test a different case.
    const std::optional<QString> name = provider.isEmpty() ? std::nullopt : std::optional(provider);
    QCOMPARE(f.browser->socialErrorText(code, name), expected);
}

// --- Callbacks

void TestBrowserSignIn::callbacks_data()
{
    QTest::addColumn<QString>("start");      // "none" or "<back end>-<google|apple>"
    QTest::addColumn<QString>("callback");   // {state}, {access} and {refresh} are filled in
    QTest::addColumn<int>("deliveries");     // the same callback this many times
    QTest::addColumn<QString>("tokenReply"); // "", "ok", "400", "undecodable", "unreachable"
    QTest::addColumn<QString>("outcome");    // "ignored", "signedIn", "error"
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<QVariantMap>("expectedEvent"); // empty: none
    QTest::addColumn<QString>("expectedLog");       // a line that must appear; empty: none
    QTest::addColumn<QString>("bodyCode");          // the code as the exchange body must carry it
    QTest::addColumn<bool>("pendingAfter");

    const QString ignored = QStringLiteral("ignored");
    const QString signedIn = QStringLiteral("signedIn");
    const QString failed = QStringLiteral("error");
    // These texts are compared with complete log lines, so they include the category prefix and
    // have to match to the last character.
    const QString notPending = "[Auth] Ignoring a sign-in callback: no browser sign-in is pending";
    const QString wrongState =
        "[Auth] Ignoring a sign-in callback: its state is not the one this sign-in sent";
    const QString notOurs =
        "[Auth] Ignoring a sign-in callback: it is not a trelvinoscap://callback address";
    const QString googleFailed =
        "We couldn't sign you in with Google. Try again, or continue with email.";
    const QVariantMap none;

    // Errors
    QTest::newRow("error with description")
        << "cognito-google"
        << "trelvinoscap://"
           "callback?error=access_denied&error_description=User%20cancelled&state={state}"
        << 1 << "" << failed << "Google sign-in didn't finish. Try again when you're ready."
        << QVariantMap{{"stage", "oauth_callback"},
                       {"error_type", "access_denied"},
                       {"error_message", "User cancelled"}}
        << ""
        << "" << false;
    // A service start sends no state, so its answer is accepted without one. With no description
    // given, the event repeats the error code as its message.
    QTest::newRow("error without description")
        << "workos-apple"
        << "trelvinoscap://callback?error=access_denied" << 1 << "" << failed
        << "Apple sign-in didn't finish. Try again when you're ready."
        << QVariantMap{{"stage", "oauth_callback"},
                       {"error_type", "access_denied"},
                       {"error_message", "access_denied"}}
        << ""
        << "" << false;
    QTest::newRow("error in the fragment")
        << "native-google"
        << "trelvinoscap://callback#error=account_inactive" << 1 << "" << failed
        << "This Quorvane account has been deactivated. Email " + supportEmail + " for help."
        << QVariantMap{{"stage", "oauth_callback"},
                       {"error_type", "account_inactive"},
                       {"error_message", "account_inactive"}}
        << ""
        << "" << false;
    // The hosted pages were sent a state and must return it, in an error too. Otherwise a stray
    // address could end a sign-in the user is still busy with; here it stays pending.
    QTest::newRow("error without our state")
        << "cognito-google"
        << "trelvinoscap://callback?error=access_denied" << 1 << "" << ignored << "" << none
        << wrongState << "" << true;

    // Codes
    QTest::newRow("code with a pending start")
        << "cognito-google"
        << "trelvinoscap://callback?code=abc123&state={state}" << 1 << "ok" << signedIn << ""
        << none << ""
        << "abc123" << false;
    QTest::newRow("code without a pending start")
        << "none"
        << "trelvinoscap://callback?code=abc123&state=guess" << 1 << "ok" << ignored << "" << none
        << notPending << "" << false;
    QTest::newRow("code with another state")
        << "cognito-apple"
        << "trelvinoscap://callback?code=abc123&state=guess" << 1 << "ok" << ignored << "" << none
        << wrongState << "" << true;
    QTest::newRow("code without state") << "native-apple"
                                        << "trelvinoscap://callback?code=abc123" << 1 << "ok"
                                        << ignored << "" << none << wrongState << "" << true;
    // The kind of answer has to fit the kind of start. A workos start is answered with tokens in
    // the fragment, so a code is ignored and nothing goes to the token endpoint, although a good
    // reply is waiting there.
    QTest::newRow("code after a start that answers with tokens")
        << "workos-google"
        << "trelvinoscap://callback?code=abc123" << 1 << "ok" << ignored << "" << none
        << "[Auth] Ignoring a sign-in callback: it carries a code, but this sign-in answers with "
           "tokens"
        << "" << true;
    // The first delivery uses up the pending sign-in and the second finds none. The user stays
    // signed in, no error appears, and the test later finds a single exchange.
    QTest::newRow("the same code twice")
        << "cognito-google"
        << "trelvinoscap://callback?code=abc123&state={state}" << 2 << "ok" << signedIn << ""
        << none << notPending << "abc123" << false;
    QTest::newRow("injected & in a code")
        << "cognito-google"
        << "trelvinoscap://"
           "callback?code=abc%26client_id%3Devil%26code_verifier%3Dx%2By&state={state}"
        << 1 << "ok" << signedIn << "" << none << ""
        << "abc%26client_id%3Devil%26code_verifier%3Dx%2By" << false;
    // The valueless error item is skipped and the code after it is used, so the mere presence of
    // the name does not decide.
    QTest::newRow("error item without a value before a code")
        << "cognito-google"
        << "trelvinoscap://callback?error&code=abc123&state={state}" << 1 << "ok" << signedIn << ""
        << none << ""
        << "abc123" << false;
    // The scripted endpoint repeats the code in its reply. The event may carry the reply text, but
    // with the value of "code" replaced; the status code goes along as a number.
    QTest::newRow("code refused by the token endpoint")
        << "cognito-google"
        << "trelvinoscap://callback?code=abc123&state={state}" << 1 << "400" << failed
        << googleFailed
        << QVariantMap{{"stage", "oauth_token_exchange"},
                       {"error_message", "{\"code\":\"[redacted]\",\"error\":\"invalid_grant\"}"},
                       {"status_code", 400}}
        << "[Auth] OAuth code exchange failed: tokenExchangeFailed"
        << "abc123" << false;
    // The status is 200 but the body is unusable. This is logged and shown to the user, while no
    // analytics event is sent, unlike for a refusal by the endpoint.
    QTest::newRow("token reply that does not decode")
        << "cognito-google"
        << "trelvinoscap://callback?code=abc123&state={state}" << 1 << "undecodable" << failed
        << googleFailed << none
        << "[Auth] OAuth code exchange failed: the token endpoint's reply is not a token response"
        << "abc123" << false;
    QTest::newRow("token endpoint unreachable")
        << "cognito-google"
        << "trelvinoscap://callback?code=abc123&state={state}" << 1 << "unreachable" << failed
        << googleFailed << none << "[Auth] OAuth code exchange failed: RemoteHostClosedError"
        << "abc123" << false;

    // Fragment tokens
    QTest::newRow("fragment tokens complete")
        << "workos-google"
        << "trelvinoscap://callback#access_token={access}&refresh_token={refresh}" << 1 << ""
        << signedIn << "" << none << ""
        << "" << false;
    // One token without the other is a failure and not a callback to ignore: the pending sign-in
    // ends and the user sees a text, which differs from the one for a failed code.
    QTest::newRow("fragment tokens partial")
        << "native-google"
        << "trelvinoscap://callback#access_token={access}" << 1 << "" << failed
        << "Sign-in failed. Please try again."
        << QVariantMap{{"stage", "native_oauth_callback"},
                       {"error_message", "missing tokens in fragment"}}
        << ""
        << "" << false;
    QTest::newRow("fragment tokens without a pending start")
        << "none"
        << "trelvinoscap://callback#access_token={access}&refresh_token={refresh}" << 1 << ""
        << ignored << "" << none << notPending << "" << false;
    // The missing state is noticed before the tokens are looked at, so even a complete pair cannot
    // sign anyone in while the hosted pages are pending.
    QTest::newRow("fragment tokens while the hosted pages are pending")
        << "cognito-google"
        << "trelvinoscap://callback#access_token={access}&refresh_token={refresh}" << 1 << ""
        << ignored << "" << none << wrongState << "" << true;

    // Addresses that are not the callback
    QTest::newRow("foreign scheme")
        << "workos-google"
        << "otherapp://callback#access_token={access}&refresh_token={refresh}" << 1 << "" << ignored
        << "" << none << notOurs << "" << true;
    QTest::newRow("foreign host")
        << "workos-google"
        << "trelvinoscap://elsewhere#access_token={access}&refresh_token={refresh}" << 1 << ""
        << ignored << "" << none << notOurs << "" << true;
    // Scheme and host fit, but a path after them is enough to make it another address. The sign-in
    // stays pending, as with a foreign scheme or host.
    QTest::newRow("callback with a path")
        << "workos-google"
        << "trelvinoscap://callback/more#access_token={access}&refresh_token={refresh}" << 1 << ""
        << ignored << "" << none << notOurs << "" << true;

    // Neither error, code nor tokens: any program can open such an address, so it does not end
    // the sign-in the user is still finishing in the browser.
    const QString noResult = "[Auth] Ignoring a sign-in callback: it carries no sign-in result";
    QTest::newRow("bare callback")
        << "workos-google"
        << "trelvinoscap://callback" << 1 << "" << ignored << "" << none << noResult << "" << true;
    QTest::newRow("no usable item") << "native-google"
                                    << "trelvinoscap://callback?foo=bar" << 1 << "" << ignored << ""
                                    << none << noResult << "" << true;
    // The same address as in the "bare callback" row, but with a different log line: for the
    // hosted pages the state is checked before the content.
    QTest::newRow("bare callback while the hosted pages are pending")
        << "cognito-google"
        << "trelvinoscap://callback" << 1 << "" << ignored << "" << none << wrongState << ""
        << true;
    // The hosted pages' own answer (our state) without a code ends the sign-in with a text.
    QTest::newRow("our state, no code") << "cognito-google"
                                        << "trelvinoscap://callback?state={state}" << 1 << ""
                                        << failed << googleFailed << none << ""
                                        << "" << false;
}

void TestBrowserSignIn::callbacks()
{
    QFETCH(QString, start);
    QFETCH(QString, callback);
    QFETCH(int, deliveries);
    QFETCH(QString, tokenReply);
    QFETCH(QString, outcome);
    QFETCH(QString, expectedError);
    QFETCH(QVariantMap, expectedEvent);
    QFETCH(QString, expectedLog);
    QFETCH(QString, bodyCode);
    QFETCH(bool, pendingAfter);

    BrowserFixture f;
    QVERIFY(f.start());
    const AuthRoutes::User user{QStringLiteral("grace@example.com"), QStringLiteral("user-7")};
    const QString access = f.h.routes->mintNativeToken(user, 3600);
    const QString refresh = QStringLiteral("native-refresh-77");
    const QString poolIdToken = f.h.routes->mintPoolIdToken(user, 3600);

    f.press(start);
    // Read before the delivery, because an exchange removes the verifier from the keychain and the
    // checks below need its value. Starts that do not use the hosted pages leave it empty here.
    const std::optional<QString> verifier = f.storedVerifier();
    const QString state = f.openedState();
    const QString url = QString(callback)
                            .replace(QLatin1String("{state}"), state)
                            .replace(QLatin1String("{access}"), access)
                            .replace(QLatin1String("{refresh}"), refresh);
    // The code after one decoding, for example "abc&client_id=evil&code_verifier=x+y" in the
    // injection row. The bodyCode column holds the same text escaped for the form body.
    const QString code =
        BrowserSignIn::callbackQueryItems(QUrl(url)).isEmpty()
            ? QString()
            : QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);

    const QString tokenPath = QStringLiteral("/oauth2/token");
    // Rows that expect the callback to be ignored queue a good reply too. If the code were
    // exchanged by mistake, the sign-in would succeed and the checks would notice.
    if (tokenReply == QLatin1String("ok")) {
        // The leading :: is needed because the data column of the same name hides the helper
        // function in this scope.
        f.h.fake.enqueue("POST", tokenPath, ::tokenReply(poolIdToken));
    } else if (tokenReply == QLatin1String("400")) {
        // An endpoint that echoes the code: it must not reach analytics.
        f.h.fake.enqueue(
            "POST", tokenPath,
            ScriptedReply::json(400, QJsonObject{{"error", "invalid_grant"}, {"code", code}}));
    } else if (tokenReply == QLatin1String("undecodable")) {
        // Valid JSON, but the ID token is a number and not a text, so decoding the reply fails
        // rather than the request.
        f.h.fake.enqueue("POST", tokenPath, ScriptedReply::json(200, QJsonObject{{"id_token", 1}}));
    } else if (tokenReply == QLatin1String("unreachable")) {
        // The client sends once more after a first drop.
        f.h.fake.enqueue("POST", tokenPath, ScriptedReply::drop());
        f.h.fake.enqueue("POST", tokenPath, ScriptedReply::drop());
    }

    // Each delivery runs to its end before the next begins, so the second one meets the state the
    // first has left behind.
    for (int i = 0; i < deliveries; ++i)
        f.deliver(QUrl(url));

    // Outcome
    QCOMPARE(f.h.auth->isAuthenticated(), outcome == QLatin1String("signedIn"));
    // Ignored and failed callbacks both leave the user signed out; the empty error text is what
    // tells an ignored one apart.
    QCOMPARE(f.h.auth->error(), expectedError);
    if (outcome == QLatin1String("signedIn")) {
        QCOMPARE(f.h.auth->userEmail(), user.email);
        // The body code is set just for rows that reach the token endpoint, so it also tells which
        // of the two token sources signed the user in.
        if (bodyCode.isEmpty()) {
            // Fragment tokens: the access token serves as ID token and access token.
            QCOMPARE(f.h.stored(QStringLiteral("idToken")), std::optional(access));
            QCOMPARE(f.h.stored(QStringLiteral("accessToken")), std::optional(access));
            QCOMPARE(f.h.stored(QStringLiteral("refreshToken")), std::optional(refresh));
        } else {
            QCOMPARE(f.h.stored(QStringLiteral("idToken")), std::optional(poolIdToken));
            QCOMPARE(f.h.stored(QStringLiteral("accessToken")),
                     std::optional<QString>(QStringLiteral("pool-access")));
            QCOMPARE(f.h.stored(QStringLiteral("refreshToken")),
                     std::optional<QString>(QStringLiteral("pool-refresh")));
        }
        // Exactly one identification, also when the same callback arrives twice.
        QCOMPARE(f.h.analytics.identified.size(), 1);
        QCOMPARE(f.h.analytics.identified.constFirst(), qMakePair(user.sub, user.email));
    } else {
        QVERIFY(!f.h.stored(QStringLiteral("idToken")));
    }

    // Events
    const QList<QVariantMap> events = f.authErrorEvents();
    if (expectedEvent.isEmpty()) {
        QVERIFY(events.isEmpty());
    } else {
        // The maps are compared as a unit, so an additional property in the event fails the row as
        // much as a missing one.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.constFirst(), expectedEvent);
    }
    if (!expectedLog.isEmpty())
        QVERIFY2(f.log.lines().contains(expectedLog), qPrintable(f.log.lines().join('\n')));

    // The exchange as the token endpoint received it
    const QList<RecordedRequest> exchanges = f.h.fake.requests(tokenPath);
    if (bodyCode.isEmpty()) {
        QVERIFY(exchanges.isEmpty());
        // The verifier is only taken by an exchange.
        if (verifier)
            QCOMPARE(f.storedVerifier(), verifier);
    } else {
        // A dropped connection is tried once more, so the unreachable endpoint sees the request
        // twice. The other outcomes must not repeat it, since a code is good for one use.
        QCOMPARE(exchanges.size(), tokenReply == QLatin1String("unreachable") ? 2 : 1);
        const RecordedRequest& exchange = exchanges.constFirst();
        QCOMPARE(exchange.method, QByteArray("POST"));
        QCOMPARE(exchange.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(verifier);
        // Compared as raw text, before any parsing, so escaping and field order are pinned. In the
        // injection row the & = and + of the code must appear as %26, %3D and %2B.
        QCOMPARE(QString::fromUtf8(exchange.body),
                 "grant_type=authorization_code&client_id=" + clientId + "&code=" + bodyCode +
                     "&redirect_uri=trelvinoscap%3A%2F%2Fcallback&code_verifier=" + *verifier);
        const FormFields fields = parseForm(exchange.body);
        // An unescaped & in the code would show up here as additional fields: the injection row
        // would then give seven instead of five.
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields.at(2), qMakePair(QStringLiteral("code"), code));
        // The verifier is gone after a refused or dropped exchange as well, so it cannot serve a
        // second attempt.
        QVERIFY(!f.storedVerifier());
    }

    QCOMPARE(f.browser->hasPendingSignIn(), pendingAfter);
    // Runs for ignored and failed callbacks too, as their log lines are the likeliest place for a
    // token or code to slip out. Absent values arrive as empty strings, which leaks() passes over.
    QVERIFY(!f.leaks({access, refresh, poolIdToken, code, verifier.value_or(QString())}));
}

// --- Fragment tokens: how the token path reads the fragment

void TestBrowserSignIn::fragmentTokens_data()
{
    QTest::addColumn<QString>("fragment");     // {access} is filled in
    QTest::addColumn<QString>("refreshToken"); // as stored; empty: the sign-in fails

    // Here + is a plain character, unlike in callbackQueryItems(), where it becomes a blank in the
    // fragment. A token containing a plus would otherwise be stored damaged.
    QTest::newRow("+ stays a plus") << "access_token={access}&refresh_token=r+1"
                                    << "r+1";
    // Two rounds of decoding: the fragment r%252B1%2520x first becomes r%2B1%20x and then r+1 x.
    QTest::newRow("escapes decoded once more")
        << "access_token={access}&refresh_token=r%252B1%2520x"
        << "r+1 x";
    // The first round gives r%zz. That is not a valid escape, so the second round fails and the
    // value is kept as it was.
    QTest::newRow("undecodable value kept as it stands")
        << "access_token={access}&refresh_token=r%25zz"
        << "r%zz";
    QTest::newRow("later piece replaces an earlier one")
        << "refresh_token=old&access_token={access}&refresh_token=new"
        << "new";
    QTest::newRow("empty pieces are passed over") << "&access_token={access}&&refresh_token=r1&"
                                                  << "r1";
    // The piece falls into three parts at its = signs and is dropped, so the refresh token counts
    // as missing and the sign-in fails, whereas callbackQueryItems() would read the value a=b.
    QTest::newRow("piece with two = does not count") << "access_token={access}&refresh_token=a=b"
                                                     << "";
    QTest::newRow("empty refresh token is no token") << "access_token={access}&refresh_token="
                                                     << "";
    QTest::newRow("empty access token is no token") << "access_token=&refresh_token=r1"
                                                    << "";
}

void TestBrowserSignIn::fragmentTokens()
{
    QFETCH(QString, fragment);
    QFETCH(QString, refreshToken);

    BrowserFixture f;
    QVERIFY(f.start());
    const QString access = f.h.routes->mintNativeToken(f.h.defaultUser, 3600);
    f.press(QStringLiteral("native-google"));
    f.deliver(QUrl(QStringLiteral("trelvinoscap://callback#") +
                   QString(fragment).replace(QLatin1String("{access}"), access)));

    // A failed row must leave nothing behind: neither token may be stored, even when the other
    // half of the pair was fine.
    if (refreshToken.isEmpty()) {
        QVERIFY(!f.h.auth->isAuthenticated());
        QCOMPARE(f.h.auth->error(), BrowserSignIn::fragmentFailureText());
        QCOMPARE(f.authErrorEvents().size(), 1);
        QVERIFY(!f.h.stored(QStringLiteral("idToken")));
        QVERIFY(!f.h.stored(QStringLiteral("refreshToken")));
        return;
    }
    QVERIFY(f.h.auth->isAuthenticated());
    QVERIFY(!f.h.auth->hasError());
    QCOMPARE(f.h.stored(QStringLiteral("idToken")), std::optional(access));
    QCOMPARE(f.h.stored(QStringLiteral("refreshToken")), std::optional(refreshToken));
    QVERIFY(f.authErrorEvents().isEmpty());
}

// An address published before (typed on the e-mail screen, say) belongs to no one once a token
// without an address signs in: the session shows none.
void TestBrowserSignIn::fragmentTokenWithoutAddressClearsTheOldOne()
{
    BrowserFixture f;
    QVERIFY(f.start());
    f.h.auth->setUserEmail(QStringLiteral("typed@example.com"));
    // The claims are a subject and an expiry an hour ahead, with no e-mail address. The token is
    // minted directly so that this claim can be left out.
    const QString access = mintJwt(QJsonObject{
        {QStringLiteral("sub"), QStringLiteral("user-without-address")},
        {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600},
    });
    f.press(QStringLiteral("native-google"));
    f.deliver(QUrl(QStringLiteral("trelvinoscap://callback#access_token=") + access +
                   QStringLiteral("&refresh_token=r1")));

    // A token without an address is still good for signing in. The typed address must be gone from
    // the session and must not be in the keychain.
    QVERIFY(f.h.auth->isAuthenticated());
    QVERIFY(f.h.auth->userEmail().isEmpty());
    QVERIFY(!f.h.stored(QStringLiteral("userEmail")));
}

// --- Lifetime of a pending sign-in

void TestBrowserSignIn::pendingSignInExpires_data()
{
    QTest::addColumn<int>("elapsedSeconds");
    QTest::addColumn<bool>("accepted");
    // The limit lies at 600 seconds and is exclusive: at 599 the callback still counts, at exactly
    // 600 the sign-in has expired.
    QTest::newRow("9 min 59 s") << 599 << true;
    QTest::newRow("10 min") << 600 << false;
    QTest::newRow("an hour") << 3600 << false;
}

void TestBrowserSignIn::pendingSignInExpires()
{
    QFETCH(int, elapsedSeconds);
    QFETCH(bool, accepted);
    BrowserFixture f;
    QVERIFY(f.start());
    f.press(QStringLiteral("cognito-apple"));
    // Moves the test's clock forward at once, so nothing waits in real time. It has to come after
    // the press, which starts the period.
    f.h.clock.advance(std::chrono::seconds(elapsedSeconds));

    // The callback carries the right state, so only its age can be the reason for ignoring it. An
    // error answer is enough to see whether it was taken: it leaves a text and one event and needs
    // no token endpoint.
    f.deliver(QUrl("trelvinoscap://callback?error=access_denied&state=" + f.openedState()));
    QCOMPARE(f.h.auth->hasError(), accepted);
    QCOMPARE(f.authErrorEvents().size(), accepted ? 1 : 0);
    if (!accepted) {
        QVERIFY(f.log.contains(QStringLiteral("no browser sign-in is pending")));
        // After the expiry no timer may remain on the clock.
        QCOMPARE(f.h.clock.activeTimerCount(), 0);
    }
}

void TestBrowserSignIn::laterStartReplacesEarlierOne()
{
    BrowserFixture f;
    QVERIFY(f.start());
    f.press(QStringLiteral("cognito-google"));
    const QString firstState = f.openedState();
    f.press(QStringLiteral("cognito-apple"));
    // Each start draws a state of its own. If both were equal, the answer to the first could not
    // be told from the answer to the second.
    QVERIFY(f.openedState() != firstState);

    // The late answer to the first start is ignored without a token request, and the second
    // sign-in stays pending.
    f.deliver(QUrl("trelvinoscap://callback?code=abc&state=" + firstState));
    QVERIFY(!f.h.auth->hasError());
    QCOMPARE(f.h.fake.count(QStringLiteral("/oauth2/token")), 0);
    QVERIFY(f.browser->hasPendingSignIn());

    // The second start is still usable, and the text names Apple, the provider of that later
    // press.
    f.deliver(QUrl("trelvinoscap://callback?error=access_denied&state=" + f.openedState()));
    QCOMPARE(f.h.auth->error(),
             QStringLiteral("Apple sign-in didn't finish. Try again when you're ready."));
}

void TestBrowserSignIn::exchangeFinishingAfterAnotherSignInIsDropped()
{
    BrowserFixture f;
    QVERIFY(f.start());
    f.press(QStringLiteral("cognito-google"));
    const AuthRoutes::User other{QStringLiteral("other@example.com"), QStringLiteral("user-9")};
    // The reply belongs to another user than the native sign-in below, so the address shown at the
    // end tells which of the two won.
    f.h.fake.enqueue("POST", QStringLiteral("/oauth2/token"),
                     tokenReply(f.h.routes->mintPoolIdToken(other, 3600)));

    // The exchange waits for its reply while the user signs in another way.
    QCoro::Task<bool> callback = f.browser->handleCallback(
        QUrl("trelvinoscap://callback?code=abc&state=" + f.openedState()));
    // A QCoro task starts running at the call, so the callback has already been accepted and its
    // exchange begun. Waiting for it first would finish the exchange and leave no overlap to test.
    f.h.signInNative(f.h.defaultUser, 3600);
    QCoro::waitFor(std::move(callback));

    // The exchange did take place and its reply was good, yet the session keeps the user who
    // signed in meanwhile. This is no error for the user, only a log line.
    QCOMPARE(f.h.fake.count(QStringLiteral("/oauth2/token")), 1);
    QCOMPARE(f.h.auth->userEmail(), f.h.defaultUser.email);
    QVERIFY(!f.h.auth->hasError());
    QVERIFY(f.log.contains(QStringLiteral("its tokens are not used")));
}

void TestBrowserSignIn::authErrorEventsStopAfterTen()
{
    BrowserFixture f;
    QVERIFY(f.start());
    // Uses up the allowance of ten events with an unrelated stage, which shows that the limit is
    // shared by the session's reporters and not kept for each stage.
    for (int i = 0; i < 10; ++i)
        f.h.auth->authErrorReporter().send({{"stage", "cognito_InitiateAuth"}});
    // Counted after the ten sends, whatever else the session has captured so far, so the final
    // comparison sees only what the callback adds.
    const int sent = f.h.capture.events.size();

    f.press(QStringLiteral("workos-google"));
    f.deliver(QUrl(QStringLiteral("trelvinoscap://callback?error=access_denied")));
    // The limit silences analytics alone; the user still gets the text.
    QCOMPARE(f.h.auth->error(),
             QStringLiteral("Google sign-in didn't finish. Try again when you're ready."));
    QCOMPARE(f.h.capture.events.size(), sent);
}

// --- The whole sign-in, with the test as the browser and the callback over the session bus

void TestBrowserSignIn::signInOverTheBus_data()
{
    QTest::addColumn<QString>("start");
    // True where the callback brings a code that has to be exchanged, false where it brings the
    // tokens in its fragment.
    QTest::addColumn<bool>("hostedPages");
    QTest::newRow("cognito, Google: hosted pages") << "cognito-google" << true;
    QTest::newRow("native, Apple: hosted pages") << "native-apple" << true;
    QTest::newRow("native, Google: service start") << "native-google" << false;
    QTest::newRow("workos, Apple: service start") << "workos-apple" << false;
}

void TestBrowserSignIn::signInOverTheBus()
{
    QFETCH(QString, start);
    QFETCH(bool, hostedPages);
    // Without a bus the two copies cannot find each other, so the test is skipped rather than
    // failed.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus (run under scripts/test-env)");

    BrowserFixture f;
    QVERIFY(f.start());
    f.browserRoutes->expectedClientId = clientId;
    f.browserRoutes->user = {QStringLiteral("lin@example.com"), QStringLiteral("user-42")};

    // The running app: owns the bus name and hands Open's first URL to the sign-in, as the shell
    // does.
    // Unique per process: copies of this test may share one session bus.
    const QString appId = QStringLiteral("app.quorvane.BrowserSignInTest.p%1")
                              .arg(QCoreApplication::applicationPid());
    SingleInstance app(appId, QDBusConnection::sessionBus());
    // Has to come before the second copy makes its claim: the first to claim the name becomes the
    // primary.
    QCOMPARE(app.claim(), SingleInstance::Role::primary);
    QSignalSpy opened(&app, &SingleInstance::openRequested);
    // The task that handleCallback() returns is dropped here, and the coroutine runs on without
    // it. Nothing can be awaited at this point, so the test polls for the signed-in state further
    // down.
    connect(&app, &SingleInstance::openRequested, f.browser.get(), [&f](const QList<QUrl>& urls) {
        if (!urls.isEmpty())
            f.browser->handleCallback(urls.constFirst());
    });

    f.press(start);
    QCOMPARE(f.opener.opened.size(), 1);

    // The browser: the stand-in service consents at once and sends it to the callback, which
    // the desktop hands to a second copy of the app, which passes it on over the bus.
    const QUrl callback = f.followStart();
    // Invalid when the service did not answer with a 302, for example because it refused the start
    // address.
    QVERIFY(callback.isValid());
    QCOMPARE(callback.scheme(), QStringLiteral("trelvinoscap"));
    const QString secondCopyBus = QStringLiteral("browser-signin-second-copy");
    {
        // A private connection gives the second copy its own identity on the bus although both
        // live in one process. The block ends the copy and this handle before disconnectFromBus(),
        // which closes a connection only once no handle to it is left.
        QDBusConnection connection =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, secondCopyBus);
        SingleInstance secondCopy(appId, connection);
        QCOMPARE(secondCopy.claim(), SingleInstance::Role::secondary);
        secondCopy.sendOpen({callback});
        // Waited for inside the block, so the second copy and its connection are still there while
        // the message travels.
        QTRY_COMPARE(opened.size(), 1);
    }
    QDBusConnection::disconnectFromBus(secondCopyBus);

    QTRY_VERIFY(f.h.auth->isAuthenticated());
    QCOMPARE(f.h.auth->userEmail(), QStringLiteral("lin@example.com"));
    QVERIFY(!f.h.auth->hasError());
    QVERIFY(!f.browser->hasPendingSignIn());
    // Hosted pages need exactly one exchange and a service start none. The zero rejections show
    // that the verifier sent matched the challenge from the start address.
    QCOMPARE(f.browserRoutes->exchangedCodeCount, hostedPages ? 1 : 0);
    QCOMPARE(f.browserRoutes->rejectedExchangeCount, 0);
    // An exchange must have removed the verifier; for a service start this line demands nothing.
    QVERIFY(!f.storedVerifier() || !hostedPages);

    // The tokens are the stand-in service's own: the session refreshes with them.
    awaitTask(f.h.auth->refreshTokens());
    // Which counter rises depends on the kind of tokens the session holds, so the sum is checked:
    // one refresh, at one of the two endpoints.
    QCOMPARE(f.h.routes->poolRefreshCount + f.h.routes->nativeRefreshCount, 1);

    // Empty for the service starts, whose callback has no code; leaks() then passes over it.
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    QVERIFY(!f.leaks({code, f.h.stored(QStringLiteral("idToken")).value_or(QString()),
                      f.h.stored(QStringLiteral("refreshToken")).value_or(QString())}));
}

// Runs the slots under a QCoreApplication, which provides the event loop for network, bus and
// timers but needs no display.
QTEST_GUILESS_MAIN(TestBrowserSignIn)
#include "test_browser_signin.moc"
