// WebSocketService against the stand-in service's "/ws/notifications": the address, the frames,
// the keep-alive, the back-off on the fake clock, reconnects, disconnects and what reaches the
// logs.

#include "fakeservice/AuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/Jwt.h"
#include "fakeservice/NotificationSocketRoutes.h"
#include "platform/AppEvents.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "realtime/FrameType.h"
#include "realtime/WebSocketService.h"
#include "session/AuthService.h"
#include "session/KeychainHelper.h"
#include "session/MemoryCredentialBackend.h"
#include "session/QtKeychainBackend.h"
#include "session/WaitList.h"
#include "support/MessageCapture.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <QWebSocket>

#include <memory>

using namespace std::chrono_literals;
using namespace quorvane;
using namespace quorvane::test;

namespace {

QStringList wsMessages()
{
    return MessageCapture::startingWith(QStringLiteral("[WS] "));
}

// A token source that a test can hold back and release, or leave without a token.
class ScriptedTokens final : public IdTokenSource {
public:
    QString token;
    bool held = false;
    int calls = 0;

    QCoro::Task<QString> validIdToken() override
    {
        ++calls;
        while (held)
            co_await m_gate.wait();
        // A copy: QCoro 0.8 moves from an lvalue that is co_returned.
        co_return QString(token);
    }

    void release()
    {
        held = false;
        m_gate.wakeAll();
    }

private:
    WaitList m_gate;
};

QString freshToken(const QString& subject = QStringLiteral("user-1"))
{
    return mintJwt(QJsonObject{{QStringLiteral("sub"), subject},
                               {QStringLiteral("exp"), 1893456000},
                               {QStringLiteral("nonce"), QUuid::createUuid().toString()}});
}

struct Fixture {
    QTemporaryDir dir;
    FakeService fake;
    NotificationSocketRoutes socket{fake};
    ManualClock clock;
    AppEvents events;
    DebugLog log{QStringLiteral("quorvane_ws.log"), dir.path()};
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
    MemoryCredentialBackend backend;
    KeychainHelper keychain{backend, prefs};
    ScriptedTokens tokens;
    BuildConfig config;
    std::unique_ptr<WebSocketService> ws;
    QSignalSpy notifications{&events, &AppEvents::wsNotificationReceived};
    QSignalSpy reconnects{&events, &AppEvents::wsReconnected};
    std::unique_ptr<QSignalSpy> connectedChanges;
    QList<QThread*> notificationThreads;

    Fixture()
    {
        fake.listen();
        log.setNow([this] { return clock.now(); });
        config.apiOrigin = fake.origin().toString();
        config.platform = QStringLiteral("linux");
        tokens.token = freshToken();
        makeService();
    }

    ~Fixture()
    {
        // Openings still waiting for a token end quietly while everything is still here.
        tokens.release();
        ws.reset();
    }

    void makeService()
    {
        ws = std::make_unique<WebSocketService>(config, clock, tokens, keychain, events, log);
        connectedChanges =
            std::make_unique<QSignalSpy>(ws.get(), &WebSocketService::isConnectedChanged);
        QObject::connect(&events, &AppEvents::wsNotificationReceived, ws.get(),
                         [this] { notificationThreads << QThread::currentThread(); });
    }

    bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 5000);
    }

    bool connectAndGreet()
    {
        ws->connect();
        return waitFor([this] { return ws->isConnected(); });
    }

    // Frames are handled in order, so once the pong to this ping is back every frame sent
    // before it has been handled.
    bool roundTrip()
    {
        const int pongs = socket.receivedCount(QStringLiteral("pong"));
        socket.sendPing();
        return waitFor(
            [this, pongs] { return socket.receivedCount(QStringLiteral("pong")) > pongs; });
    }

    QStringList fileLines() const
    {
        QFile file(log.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QByteArray fileBytes() const
    {
        QFile file(log.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The real session on the stand-in's sign-in routes, signed in with native tokens, and a socket
// that takes its tokens from it. No REST call is made: nothing but the socket itself can notice
// a refused token, as when the popover stays closed.
struct SignedInSocket {
    Fixture& f;
    std::shared_ptr<AuthRoutes> routes = installAuthRoutes(f.fake);
    QNetworkAccessManager network;
    AuthService auth{f.config, f.clock, f.prefs, f.keychain, network};
    WebSocketService ws{f.config, f.clock, auth, f.keychain, f.events, f.log};
    QString signedInToken;

    explicit SignedInSocket(Fixture& fixture) : f(fixture)
    {
        routes->now = [this] { return f.clock.now(); };
        SessionCollaborators collaborators;
        collaborators.realtime = &ws;
        auth.setCollaborators(collaborators);
        const AuthRoutes::User user{QStringLiteral("ada@example.com"), QStringLiteral("user-1")};
        signedInToken = routes->mintNativeToken(user, 3600);
        auth.completeSignIn(signedInToken, signedInToken, routes->issueNativeRefreshToken(user),
                            user.email);
    }
    ~SignedInSocket() { ws.disconnect(); }

    int refreshes() const { return f.fake.count(QStringLiteral("/api/auth/native/token")); }
    // Every request that is not the socket's handshake.
    int otherRequests() const
    {
        const QList<RecordedRequest> all = f.fake.requests();
        return int(std::count_if(all.begin(), all.end(), [](const RecordedRequest& request) {
            return !request.isWebSocketUpgrade();
        }));
    }
};

} // namespace

class TestWebSocketService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageCapture::install(); }
    void init() { MessageCapture::clear(); }

    void addressCarriesTokenAndDeviceId();
    void queryValuesAreEncoded();
    void deviceIdIsMadeOnceAndKept();
    void deviceIdSurvivesInTheCredentialStore();
    void deviceIdWaitsForTheCredentialStore();
    void firstGreetingConnectsWithoutReconnected();
    void secondGreetingOnSameConnectionPostsReconnected();
    void frames_data();
    void frames();
    void invalidMessageKeepsTwoHundredCharacters();
    void pingEveryTwentyFiveSeconds();
    void messageSizeIsCapped_data();
    void messageSizeIsCapped();
    void pingFloodGetsFewAnswers();
    void frameTypeIsReadWithoutParsing_data();
    void frameTypeIsReadWithoutParsing();
    void notificationFloodIsDroppedBeforeParsing();
    void notificationTitleIsCutAndEscaped();
    void redactionReplacesWholeTokensOnly();
    void pingBeforeHandshakeIsNotSent();
    void silentLinkIsReplaced_data();
    void silentLinkIsReplaced();
    void anythingFromTheServiceKeepsTheLink_data();
    void anythingFromTheServiceKeepsTheLink();
    void reconnectNowReplacesTheLinkAtOnce_data();
    void reconnectNowReplacesTheLinkAtOnce();
    void reconnectNowWhenNotWanted();
    void reconnectDelay_data();
    void reconnectDelay();
    void backOffWithoutToken_data();
    void backOffWithoutToken();
    void reconnectAfterServerGoesAway_data();
    void reconnectAfterServerGoesAway();
    void failedOpeningsKeepTheDelayGrowing();
    void disconnectClosesWithGoingAway();
    void noReconnectAfterDisconnect();
    void disconnectCancelsScheduledReconnect();
    void disconnectWhileTokenIsPending();
    void twoConnectsWhileTokenIsPendingOpenOneSocket();
    void connectWhileSocketExistsIsSkipped();
    void staleSocketIsIgnored();
    void invalidAddress_data();
    void invalidAddress();
    void debugFileLines();
    void noLogLineHoldsTheToken();
    void followsTheSessionService();
    void refusedTokenIsReplacedThroughTheSession_data();
    void refusedTokenIsReplacedThroughTheSession();
    void refusedAgainAfterAFreshToken_data();
    void refusedAgainAfterAFreshToken();
    void rejectedRefreshAfterARefusalSignsOut();
    void failedRefreshAfterARefusalIsTriedAgain();
    void programAnnouncesNewJobs();
};

void TestWebSocketService::addressCarriesTokenAndDeviceId()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());

    QCOMPARE(f.socket.handshakeCount(), 1);
    const RecordedRequest handshake = f.socket.handshakes().constFirst();
    QCOMPARE(handshake.decodedPath(), QStringLiteral("/ws/notifications"));
    const QString id = f.ws->deviceId();
    QCOMPARE(handshake.rawQuery, ("token=" + f.tokens.token + "&device_id=" + id).toUtf8());
    // Nothing of our own beyond the address: no subprotocol, no extra header.
    QVERIFY(!handshake.hasHeader("Sec-WebSocket-Protocol"));
    QVERIFY(!handshake.hasHeader("Authorization"));
}

void TestWebSocketService::queryValuesAreEncoded()
{
    // A token is URL-safe; should one ever hold "&" or "+", it must not add query keys.
    Fixture f;
    f.tokens.token = QStringLiteral("abc+def&device_id=forged=1");
    QVERIFY(f.connectAndGreet());

    QCOMPARE(f.socket.lastToken(), f.tokens.token);
    QCOMPARE(f.socket.lastDeviceId(), f.ws->deviceId());
    QCOMPARE(f.socket.lastRawQuery(),
             "token=abc%2Bdef%26device_id%3Dforged%3D1&device_id=" + f.ws->deviceId().toUtf8());
}

void TestWebSocketService::deviceIdIsMadeOnceAndKept()
{
    Fixture f;
    const QString id = f.ws->deviceId();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^linux-[0-9A-F]{8}-[0-9A-F]{3}$")).match(id).hasMatch(),
        qPrintable(id));
    QCOMPARE(f.ws->deviceId(), id);
    QCOMPARE(f.keychain.load(WebSocketService::deviceIdAccount), std::optional<QString>(id));

    // A sign-out and a new session (a new service on the same store) keep it.
    f.ws.reset();
    f.config.platform = QStringLiteral("otheros");
    f.makeService();
    QCOMPARE(f.ws->deviceId(), id);

    // The prefix is the platform's name.
    f.keychain.deleteItem(WebSocketService::deviceIdAccount);
    QVERIFY(f.ws->deviceId().startsWith(QLatin1String("otheros-")));
}

void TestWebSocketService::deviceIdSurvivesInTheCredentialStore()
{
    // The real Secret Service of the test session.
    const QString service =
        QStringLiteral("test.quorvane.ws.") + QUuid::createUuid().toString(QUuid::Id128);
    QString first;
    {
        Fixture f;
        QtKeychainBackend store(service);
        KeychainHelper keychain(store, f.prefs);
        WebSocketService ws(f.config, f.clock, f.tokens, keychain, f.events, f.log);
        ws.connect();
        QVERIFY(f.waitFor([&] { return ws.isConnected(); }));
        first = f.socket.lastDeviceId();
        QVERIFY(first.startsWith(QLatin1String("linux-")));
        ws.disconnect();
        QVERIFY(f.waitFor([&] { return !keychain.hasPendingWrites(); }));
    }
    Fixture f;
    QtKeychainBackend store(service);
    KeychainHelper keychain(store, f.prefs);
    WebSocketService ws(f.config, f.clock, f.tokens, keychain, f.events, f.log);
    ws.connect();
    QVERIFY(f.waitFor([&] { return ws.isConnected(); }));
    QCOMPARE(f.socket.lastDeviceId(), first);
    ws.disconnect();
    keychain.deleteItem(WebSocketService::deviceIdAccount);
    QVERIFY(f.waitFor([&] { return !keychain.hasPendingWrites(); }));
}

void TestWebSocketService::deviceIdWaitsForTheCredentialStore()
{
    // Connecting before the store was read must not replace the stored id with a new one.
    Fixture f;
    f.backend.items.insert(WebSocketService::deviceIdAccount, QStringLiteral("linux-0123ABCD-456"));
    f.backend.hold();
    f.ws->connect();
    QVERIFY(!f.ws->hasSocket());
    f.backend.release();
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    QCOMPARE(f.socket.lastDeviceId(), QStringLiteral("linux-0123ABCD-456"));
}

void TestWebSocketService::firstGreetingConnectsWithoutReconnected()
{
    Fixture f;
    QVERIFY(!f.ws->isConnected());
    QVERIFY(f.connectAndGreet());
    QCOMPARE(f.ws->property("isConnected").toBool(), true);
    QCOMPARE(f.connectedChanges->count(), 1);
    QVERIFY(f.roundTrip());
    QCOMPARE(f.reconnects.count(), 0);
    QCOMPARE(
        MessageCapture::count(QStringLiteral("[WS] Connected! Server response: {\"type\":\"connected\"}")),
        1);
}

void TestWebSocketService::secondGreetingOnSameConnectionPostsReconnected()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());
    f.socket.sendConnected();
    QVERIFY(f.waitFor([&] { return f.reconnects.count() == 1; }));
    QVERIFY(f.ws->isConnected());
    QCOMPARE(f.connectedChanges->count(), 1);
}

void TestWebSocketService::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("logged"); // the one [WS] line it writes; empty: none
    QTest::addColumn<bool>("posted");
    QTest::addColumn<int>("pongs");

    const QByteArray notification =
        R"({"type":"notification","data":{"title":"Staff Engineer","job_id":42,"tags":["a",1],"nested":{"x":null}}})";

    QTest::newRow("ping is answered")
        << QByteArray(R"({"type":"ping"})") << false << QString() << false << 1;
    QTest::newRow("pong is ignored")
        << QByteArray(R"({"type":"pong"})") << false << QString() << false << 0;
    QTest::newRow("notification") << notification << false
                                  << QStringLiteral("[WS] Notification received: Staff Engineer")
                                  << true << 0;
    QTest::newRow("notification without title")
        << QByteArray(R"({"type":"notification","data":{"job_id":7}})") << false
        << QStringLiteral("[WS] Notification received: ") << true << 0;
    QTest::newRow("notification with a non-text title")
        << QByteArray(R"({"type":"notification","data":{"title":12}})") << false
        << QStringLiteral("[WS] Notification received: ") << true << 0;
    QTest::newRow("notification without data")
        << QByteArray(R"({"type":"notification"})") << false << QString() << false << 0;
    QTest::newRow("notification with array data")
        << QByteArray(R"({"type":"notification","data":[1,2]})") << false << QString() << false
        << 0;
    QTest::newRow("notification with text data")
        << QByteArray(R"({"type":"notification","data":"job"})") << false << QString() << false
        << 0;
    QTest::newRow("notification with null data")
        << QByteArray(R"({"type":"notification","data":null})") << false << QString() << false << 0;
    QTest::newRow("unknown type") << QByteArray(R"({"type":"job_update","id":1})") << false
                                  << QStringLiteral("[WS] Unknown message type: job_update")
                                  << false << 0;
    QTest::newRow("upper-case PING is unknown")
        << QByteArray(R"({"type":"PING"})") << false
        << QStringLiteral("[WS] Unknown message type: PING") << false << 0;
    QTest::newRow("not JSON") << QByteArray("hello there") << false
                              << QStringLiteral("[WS] Invalid message: hello there") << false << 0;
    QTest::newRow("JSON array") << QByteArray(R"([{"type":"ping"}])") << false
                                << QStringLiteral(R"([WS] Invalid message: [{"type":"ping"}])")
                                << false << 0;
    QTest::newRow("empty object") << QByteArray("{}") << false
                                  << QStringLiteral("[WS] Invalid message: {}") << false << 0;
    QTest::newRow("numeric type") << QByteArray(R"({"type":5})") << false
                                  << QStringLiteral(R"([WS] Invalid message: {"type":5})") << false
                                  << 0;
    QTest::newRow("null type") << QByteArray(R"({"type":null})") << false
                               << QStringLiteral(R"([WS] Invalid message: {"type":null})") << false
                               << 0;
    QTest::newRow("empty text") << QByteArray("") << false
                                << QStringLiteral("[WS] Invalid message: ") << false << 0;
    QTest::newRow("binary ping is answered")
        << QByteArray(R"({"type":"ping"})") << true << QString() << false << 1;
    QTest::newRow("binary notification")
        << notification << true << QStringLiteral("[WS] Notification received: Staff Engineer")
        << true << 0;
    QTest::newRow("binary non-JSON")
        << QByteArray("caf\xc3\xa9") << true << QStringLiteral("[WS] Invalid message: caf\u00e9")
        << false << 0;
    QTest::newRow("binary invalid UTF-8 is dropped silently")
        << QByteArray("\xff\xfe{\"type\":\"ping\"}") << true << QString() << false << 0;
    QTest::newRow("binary truncated UTF-8 is dropped silently")
        << QByteArray("{\"type\":\"ping\"}\xe2\x82") << true << QString() << false << 0;
}

void TestWebSocketService::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, binary);
    QFETCH(QString, logged);
    QFETCH(bool, posted);
    QFETCH(int, pongs);

    Fixture f;
    QVERIFY(f.connectAndGreet());
    QVERIFY(f.roundTrip());
    const int pongsBefore = f.socket.receivedCount(QStringLiteral("pong"));
    MessageCapture::clear();

    if (binary)
        f.socket.sendBinaryFrame(frame);
    else
        f.socket.sendFrame(QString::fromUtf8(frame));
    QVERIFY(f.roundTrip());

    QCOMPARE(f.socket.receivedCount(QStringLiteral("pong")) - pongsBefore, pongs + 1);
    QCOMPARE(wsMessages(), logged.isEmpty() ? QStringList() : QStringList{logged});
    QCOMPARE(f.notifications.count(), posted ? 1 : 0);
    if (posted) {
        const QJsonObject expected =
            QJsonDocument::fromJson(frame).object().value(QStringLiteral("data")).toObject();
        QCOMPARE(f.notifications.first().first().toJsonObject(), expected);
        QCOMPARE(f.notificationThreads, QList<QThread*>{QThread::currentThread()});
    }
    // Whatever came in, the connection stays as it was.
    QVERIFY(f.ws->isConnected());
    QVERIFY(f.ws->hasSocket());
    QCOMPARE(f.socket.handshakeCount(), 1);
    QCOMPARE(f.reconnects.count(), 0);
}

void TestWebSocketService::invalidMessageKeepsTwoHundredCharacters()
{
    // Characters as a reader counts them: a thumbs-up with a skin tone is one.
    Fixture f;
    QVERIFY(f.connectAndGreet());
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    QString text;
    for (int i = 0; i < 250; ++i)
        text += thumb;
    MessageCapture::clear();
    f.socket.sendFrame(text);
    QVERIFY(f.roundTrip());

    const QStringList lines = wsMessages();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first(),
             QStringLiteral("[WS] Invalid message: ") + text.left(200 * thumb.size()));

    // The greeting's line is cut the same way.
    const QString prefix = QStringLiteral(R"({"type":"connected","motd":")");
    const QString greeting = prefix + text + QStringLiteral("\"}");
    MessageCapture::clear();
    f.socket.sendFrame(greeting);
    QVERIFY(f.waitFor([&] { return f.reconnects.count() == 1; }));
    QCOMPARE(wsMessages(),
             QStringList{QStringLiteral("[WS] Connected! Server response: ") +
                         greeting.left(prefix.size() + (200 - prefix.size()) * thumb.size())});
}

void TestWebSocketService::messageSizeIsCapped_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("taken");
    const qint64 cap = WebSocketService::maxIncomingMessageBytes;
    QTest::newRow("at the cap") << cap << false << true;
    QTest::newRow("one byte over") << cap + 1 << false << false;
    QTest::newRow("16 MB") << qint64(16) * 1024 * 1024 << false << false;
    QTest::newRow("16 MB binary") << qint64(16) * 1024 * 1024 << true << false;
}

// A frame far larger than any real one is refused while it arrives (the connection is closed
// with 1009 and opened again with the back-off) rather than gathered whole.
void TestWebSocketService::messageSizeIsCapped()
{
    QFETCH(qint64, size);
    QFETCH(bool, binary);
    QFETCH(bool, taken);
    Fixture f;
    QVERIFY(f.connectAndGreet());
    QSignalSpy closed(&f.socket, &NotificationSocketRoutes::socketClosed);

    const QByteArray head = R"({"type":"notification","data":{"title":"Big","pad":")";
    const QByteArray tail = R"("}})";
    const QByteArray frame = head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    if (binary)
        f.socket.sendBinaryFrame(frame);
    else
        f.socket.sendFrame(QString::fromLatin1(frame));

    if (taken) {
        QVERIFY(f.waitFor([&] { return f.notifications.count() == 1; }));
        QVERIFY(f.ws->isConnected());
        return;
    }
    QVERIFY(f.waitFor([&] { return closed.count() == 1; }));
    QCOMPARE(closed.constFirst().constFirst().toInt(),
             int(QWebSocketProtocol::CloseCodeTooMuchData));
    QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 1; }));
    QCOMPARE(f.notifications.count(), 0);
    f.clock.advance(1s);
    QVERIFY(f.waitFor([&] { return f.socket.handshakeCount() == 2; }));
}

// A flood of pings gets a few answers a second, not one each.
void TestWebSocketService::pingFloodGetsFewAnswers()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());
    const int before = f.socket.receivedCount(QStringLiteral("pong"));
    for (int i = 0; i < 2000; ++i)
        f.socket.sendPing();
    // Frames are handled in order: once this one is posted, every ping before it was seen.
    f.socket.sendNotification(QJsonObject{{QStringLiteral("title"), QStringLiteral("after")}});
    QVERIFY(f.waitFor([&] { return f.notifications.count() == 1; }));
    QTest::qWait(50);
    QCOMPARE(f.socket.receivedCount(QStringLiteral("pong")) - before,
             WebSocketService::maxPongsPerSecond);
    QCOMPARE(MessageCapture::count(QStringLiteral("Send error")), 0);

    // A second later pings are answered again.
    f.clock.advance(1s);
    QVERIFY(f.roundTrip());
    QVERIFY(f.ws->isConnected());
}

void TestWebSocketService::frameTypeIsReadWithoutParsing_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("type"); // empty: only a full parse can tell

    QTest::newRow("first member") << R"({"type":"notification","data":{"title":"x"}})"
                                  << "notification";
    QTest::newRow("blanks around") << " {\n \"type\" :\t\"ping\" } " << "ping";
    QTest::newRow("after other members")
        << R"({"id":12,"ok":true,"n":null,"data":{"type":"ping","t":"a}\"b"},"list":[{"type":"x"},[1,"]"]],"type":"notification"})"
        << "notification";
    QTest::newRow("rest of the frame broken") << R"({"type":"notification","data":{"title":)"
                                              << "notification";
    QTest::newRow("only a nested type") << R"({"data":{"type":"notification"}})" << "";
    QTest::newRow("escaped key") << R"({"typ\u0065":"notification"})" << "";
    QTest::newRow("escaped value") << R"({"type":"notific\u0061tion"})" << "";
    QTest::newRow("numeric type") << R"({"type":5})" << "";
    QTest::newRow("unterminated type") << R"({"type":"notif)" << "";
    QTest::newRow("array") << R"([{"type":"ping"}])" << "";
    QTest::newRow("not JSON") << "type notification" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("member without a value") << R"({"a":,"type":"ping"})" << "ping";
}

void TestWebSocketService::frameTypeIsReadWithoutParsing()
{
    QFETCH(QString, frame);
    QFETCH(QString, type);
    QCOMPARE(peekFrameType(frame).toString(), type);
}

// Past the window's cap, "notification" frames are counted and dropped from their type alone:
// a frame that is broken after its type logs nothing then, one the quick reading cannot type
// is still caught after its parse, and the window's end logs one line for all of them.
void TestWebSocketService::notificationFloodIsDroppedBeforeParsing()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());
    MessageCapture::clear();
    const int cap = WebSocketService::maxNotificationsPerWindow;
    const QString broken = QStringLiteral(R"({"type":"notification","data":{"title":"Broken")");
    const QString escaped =
        QStringLiteral(R"({"typ\u0065":"notification","data":{"title":"Escaped"}})");

    f.socket.flood(NotificationSocketRoutes::notificationFrame({{"title", "Job"}}), cap + 500);
    f.socket.flood(broken, 300);
    f.socket.flood(escaped, 5);
    for (int i = 0; i < 5; ++i)
        f.socket.sendBinaryFrame(
            NotificationSocketRoutes::notificationFrame({{"title", "Binary"}}).toUtf8());
    QVERIFY(f.roundTrip());

    QCOMPARE(f.notifications.count(), cap);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Notification received: Job")), cap);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Invalid message")), 0);
    QCOMPARE(MessageCapture::count(QStringLiteral("Dropped")), 0);
    QVERIFY(f.ws->isConnected());

    // The window ends with the link kept alive: each ping's answer comes back before the next
    // step, so the silence check does not take the link for dead meanwhile.
    f.clock.advance(WebSocketService::pingInterval);
    QVERIFY(f.roundTrip());
    f.clock.advance(WebSocketService::pingInterval);
    QVERIFY(f.roundTrip());
    f.clock.advance(WebSocketService::notificationWindow - 2 * WebSocketService::pingInterval);
    const QString line = QStringLiteral(
        "[WS] Dropped 810 notification frame(s): more than 10 arrived within 60 s");
    QCOMPARE(wsMessages(), (QStringList(cap, QStringLiteral("[WS] Notification received: Job"))
                            << line));
    QCOMPARE(f.fileLines().filter(QStringLiteral("Dropped")).size(), 1);
    QVERIFY(f.fileLines().last().endsWith(line));

    // A new window takes frames again, and a broken one is looked at and logged as before.
    MessageCapture::clear();
    f.socket.sendFrame(broken);
    f.socket.sendNotification({{"title", "Next"}});
    QVERIFY(f.waitFor([&] { return f.notifications.count() == cap + 1; }));
    QCOMPARE(wsMessages(),
             (QStringList{QStringLiteral("[WS] Invalid message: ") + broken,
                          QStringLiteral("[WS] Notification received: Next")}));
    f.clock.advance(WebSocketService::notificationWindow);
    QCOMPARE(MessageCapture::count(QStringLiteral("Dropped")), 0);
}

// A title is server text: in the log it is cut to 200 user-perceived characters and cannot
// break the line or forge the next one.
void TestWebSocketService::notificationTitleIsCutAndEscaped()
{
    installLogEscaping(); // as main has it, in front of this test's capture
    Fixture f;
    QVERIFY(f.connectAndGreet());
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    QString longTitle;
    for (int i = 0; i < 250; ++i)
        longTitle += thumb;
    MessageCapture::clear();
    f.socket.sendNotification(QJsonObject{{QStringLiteral("title"), longTitle}});
    f.socket.sendNotification(QJsonObject{
        {QStringLiteral("title"), QStringLiteral("Engineer\n[WS] Disconnecting\r\x1b[2J")}});
    QVERIFY(f.waitFor([&] { return f.notifications.count() == 2; }));

    QCOMPARE(wsMessages(),
             (QStringList{QStringLiteral("[WS] Notification received: ") +
                              longTitle.left(200 * thumb.size()),
                          QStringLiteral("[WS] Notification received: Engineer\\n[WS] "
                                         "Disconnecting\\r\\x1b[2J")}));
    // The data itself reaches the app as it came.
    QCOMPARE(f.notifications.at(0).first().toJsonObject().value(QStringLiteral("title")).toString(),
             longTitle);

    // The debug file too: a greeting with a line break stays on its line.
    f.socket.sendFrame(QStringLiteral("{\"type\":\"connected\",\"motd\":\"a\\nb\u001b[0m\"}"));
    QVERIFY(f.waitFor([&] { return f.reconnects.count() == 1; }));
    const QStringList lines = f.fileLines();
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().endsWith(QStringLiteral("\\nb\\x1b[0m\"}")), qPrintable(lines.last()));
}

// A short token must not eat into ordinary words of a line; a whole token is still replaced.
void TestWebSocketService::redactionReplacesWholeTokensOnly()
{
    Fixture f;
    f.tokens.token = QStringLiteral("en");
    QVERIFY(f.connectAndGreet());
    MessageCapture::clear();
    f.socket.sendFrame(QStringLiteral("open the gate en route, en!"));
    QVERIFY(f.roundTrip());
    QCOMPARE(wsMessages(),
             QStringList{QStringLiteral("[WS] Invalid message: open the gate <token> route, "
                                        "<token>!")});
}

void TestWebSocketService::pingEveryTwentyFiveSeconds()
{
    Fixture f;
    f.socket.setAnswerPings(false);
    QVERIFY(f.connectAndGreet());
    QVERIFY(f.roundTrip());

    f.clock.advance(24999ms);
    QVERIFY(f.roundTrip());
    QCOMPARE(f.socket.receivedCount(QStringLiteral("ping")), 0);

    f.clock.advance(1ms);
    QVERIFY(f.waitFor([&] { return f.socket.receivedCount(QStringLiteral("ping")) == 1; }));
    f.clock.advance(25s);
    QVERIFY(f.waitFor([&] { return f.socket.receivedCount(QStringLiteral("ping")) == 2; }));
    // Exactly the compact text, and no answer expected: a missing pong changes nothing.
    QVERIFY(f.socket.received().contains(QStringLiteral(R"({"type":"ping"})")));
    QVERIFY(f.ws->isConnected());
}

void TestWebSocketService::pingBeforeHandshakeIsNotSent()
{
    // The keep-alive runs from the moment the socket exists; before the handshake is done a tick
    // is logged as a failed send and the socket is left alone.
    Fixture f;
    f.fake.enqueue("GET", NotificationSocketRoutes::path, ScriptedReply::noAnswer());
    f.ws->connect();
    QVERIFY(f.waitFor([&] { return f.socket.handshakeCount() == 1; }));
    MessageCapture::clear();
    f.clock.advance(25s);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Send error: ")), 1);
    QVERIFY(f.ws->hasSocket());
    QCOMPARE(f.ws->reconnectAttempt(), 0);
}

void TestWebSocketService::silentLinkIsReplaced_data()
{
    QTest::addColumn<bool>("handshakeAnswered");
    QTest::newRow("pings go unanswered") << true;
    QTest::newRow("handshake never answered") << false;
}

// A half-open link (after a suspend, a network change, a NAT that dropped the flow) stays
// "connected" until TCP gives up, hours later. Two ping intervals without anything from the
// service close it, and the back-off opens a new one.
void TestWebSocketService::silentLinkIsReplaced()
{
    QFETCH(bool, handshakeAnswered);
    Fixture f;
    f.socket.setAnswerPings(false);
    if (handshakeAnswered) {
        QVERIFY(f.connectAndGreet());
    } else {
        f.fake.enqueue("GET", NotificationSocketRoutes::path, ScriptedReply::noAnswer());
        f.ws->connect();
        QVERIFY(f.waitFor([&] { return f.socket.handshakeCount() == 1; }));
    }
    MessageCapture::clear();

    f.clock.advance(49999ms);
    QVERIFY(f.ws->hasSocket());
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Nothing received")), 0);
    f.clock.advance(1ms);
    QStringList expected{
        QStringLiteral("[WS] Nothing received for 50s, the connection is taken for dead"),
        QStringLiteral("[WS] Disconnected. Cleaning up."),
        QStringLiteral("[WS] Scheduling reconnect in 1s (attempt 1)")};
    // The ping at 25 s found no open socket to go out on.
    if (!handshakeAnswered)
        expected.prepend(QStringLiteral("[WS] Send error: the socket is not connected"));
    QCOMPARE(wsMessages(), expected);
    QVERIFY(!f.ws->hasSocket());
    QVERIFY(!f.ws->isConnected());
    if (handshakeAnswered)
        QVERIFY(f.waitFor([&] { return f.socket.clientCloseCodes().size() == 1; }));

    f.socket.setAnswerPings(true);
    f.clock.advance(1s);
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    QCOMPARE(f.socket.handshakeCount(), 2);
    QCOMPARE(f.reconnects.count(), handshakeAnswered ? 1 : 0);
    // Only the new link's keep-alive runs: the reconnect that replaced the old one is spent.
    QCOMPARE(f.clock.activeTimerCount(), 1);
    f.socket.sendNotification(QJsonObject{{QStringLiteral("title"), QStringLiteral("Engineer")}});
    QVERIFY(f.waitFor([&] { return f.notifications.count() == 1; }));
}

void TestWebSocketService::anythingFromTheServiceKeepsTheLink_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("everySeconds");
    QTest::newRow("pongs to our pings") << QStringLiteral("pong") << 25;
    QTest::newRow("the service's pings") << QStringLiteral("ping") << 45;
    QTest::newRow("notifications") << QStringLiteral("notification") << 45;
    QTest::newRow("binary frames") << QStringLiteral("binary") << 45;
}

// Only silence counts: whatever the service sends, however far apart within the limit, keeps
// the link as it is.
void TestWebSocketService::anythingFromTheServiceKeepsTheLink()
{
    QFETCH(QString, what);
    QFETCH(int, everySeconds);
    Fixture f;
    f.socket.setAnswerPings(what == QLatin1String("pong"));
    QVERIFY(f.connectAndGreet());
    const QList<QWebSocket*> clients = f.ws->findChildren<QWebSocket*>();
    QCOMPARE(clients.size(), 1);
    QSignalSpy textFrames(clients.first(), &QWebSocket::textFrameReceived);
    QSignalSpy binaryFrames(clients.first(), &QWebSocket::binaryFrameReceived);

    for (int elapsed = 0; elapsed < 600; elapsed += everySeconds) {
        const qsizetype before = textFrames.count() + binaryFrames.count();
        f.clock.advance(std::chrono::seconds(everySeconds));
        if (what == QLatin1String("ping"))
            f.socket.sendPing();
        else if (what == QLatin1String("notification"))
            f.socket.sendNotification(QJsonObject{{QStringLiteral("title"), QStringLiteral("R")}});
        else if (what == QLatin1String("binary"))
            f.socket.sendBinaryFrame(QByteArrayLiteral(R"({"type":"pong"})"));
        QVERIFY(f.waitFor([&] { return textFrames.count() + binaryFrames.count() > before; }));
    }
    QVERIFY(f.ws->isConnected());
    QCOMPARE(f.socket.handshakeCount(), 1);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Nothing received")), 0);
    QCOMPARE(f.ws->reconnectAttempt(), 0);
}

void TestWebSocketService::reconnectNowReplacesTheLinkAtOnce_data()
{
    QTest::addColumn<bool>("waitingForBackOff");
    QTest::newRow("connected") << false;
    QTest::newRow("waiting out a long back-off") << true;
}

// After a resume or a network change the old link is most likely dead, and a back-off of up
// to a minute would wait for nothing: a new socket opens at once, and the reconnect that was
// scheduled before finds nothing left to do.
void TestWebSocketService::reconnectNowReplacesTheLinkAtOnce()
{
    QFETCH(bool, waitingForBackOff);
    Fixture f;
    QVERIFY(f.connectAndGreet());
    if (waitingForBackOff) {
        f.socket.refuseAll(503);
        f.socket.closeAll();
        for (int n = 1; n <= 5; ++n) {
            QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == n; }));
            f.clock.advance(WebSocketService::reconnectDelay(n));
        }
        QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 6; }));
        f.socket.allow();
    }
    const int handshakes = f.socket.handshakeCount();
    MessageCapture::clear();

    f.ws->reconnectNow(QStringLiteral("Resumed from sleep"));
    QCOMPARE(wsMessages().first(), QStringLiteral("[WS] Resumed from sleep, reconnecting now"));
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    QCOMPARE(f.socket.handshakeCount(), handshakes + 1);
    QCOMPARE(f.reconnects.count(), 1);
    QVERIFY(f.waitFor([&] { return f.socket.openCount() == 1; }));

    // Past the longest back-off, in steps that let the link show it is alive.
    for (int step = 0; step < 3; ++step) {
        f.clock.advance(25s);
        QVERIFY(f.roundTrip());
    }
    QCOMPARE(f.socket.handshakeCount(), handshakes + 1);
    QCOMPARE(MessageCapture::count(QStringLiteral("connect() skipped")), 0);
    QVERIFY(f.ws->isConnected());
}

void TestWebSocketService::reconnectNowWhenNotWanted()
{
    Fixture f;
    f.ws->reconnectNow(QStringLiteral("Network is back"));
    QVERIFY(f.connectAndGreet());
    f.ws->disconnect();
    f.ws->reconnectNow(QStringLiteral("Network is back"));
    QCOMPARE(MessageCapture::count(QStringLiteral("reconnecting now")), 0);
    QCOMPARE(f.tokens.calls, 1);
    QVERIFY(!f.ws->hasSocket());
}

void TestWebSocketService::reconnectDelay_data()
{
    QTest::addColumn<qint64>("attempt");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("1") << qint64(1) << qint64(1);
    QTest::newRow("2") << qint64(2) << qint64(2);
    QTest::newRow("3") << qint64(3) << qint64(4);
    QTest::newRow("4") << qint64(4) << qint64(8);
    QTest::newRow("5") << qint64(5) << qint64(16);
    QTest::newRow("6") << qint64(6) << qint64(32);
    QTest::newRow("7") << qint64(7) << qint64(60);
    QTest::newRow("8") << qint64(8) << qint64(60);
    QTest::newRow("64") << qint64(64) << qint64(60);
    QTest::newRow("1000") << qint64(1000) << qint64(60);
    QTest::newRow("max") << std::numeric_limits<qint64>::max() << qint64(60);
}

void TestWebSocketService::reconnectDelay()
{
    QFETCH(qint64, attempt);
    QFETCH(qint64, seconds);
    QCOMPARE(WebSocketService::reconnectDelay(attempt), std::chrono::milliseconds(seconds * 1000));
}

void TestWebSocketService::backOffWithoutToken_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("seconds");
    const int table[][2] = {{1, 1},  {2, 2},  {3, 4},  {4, 8}, {5, 16},
                            {6, 32}, {7, 60}, {8, 60}, {9, 60}};
    for (const auto& row : table)
        QTest::addRow("attempt %d", row[0]) << row[0] << row[1];
}

void TestWebSocketService::backOffWithoutToken()
{
    // With nobody signed in every opening ends at once, so the whole table runs on the fake
    // clock alone.
    QFETCH(int, attempt);
    QFETCH(int, seconds);

    Fixture f;
    f.tokens.token.clear();
    f.ws->connect();
    for (int n = 1; n < attempt; ++n)
        f.clock.advance(WebSocketService::reconnectDelay(n));
    QCOMPARE(f.tokens.calls, attempt);
    QCOMPARE(f.ws->reconnectAttempt(), qint64(attempt));
    QCOMPARE(
        wsMessages().last(),
        QStringLiteral("[WS] Scheduling reconnect in %1s (attempt %2)").arg(seconds).arg(attempt));
    QCOMPARE(MessageCapture::count(
                 QStringLiteral("[WS] No auth token, skipping connect. Scheduling reconnect.")),
             attempt);

    // The next opening starts exactly when the delay is over, not a millisecond earlier.
    f.clock.advance(std::chrono::milliseconds(seconds * 1000 - 1));
    QCOMPARE(f.tokens.calls, attempt);
    f.clock.advance(1ms);
    QCOMPARE(f.tokens.calls, attempt + 1);
    QCOMPARE(f.socket.handshakeCount(), 0);
}

void TestWebSocketService::reconnectAfterServerGoesAway_data()
{
    QTest::addColumn<bool>("networkLoss");
    QTest::newRow("server closes") << false;
    QTest::newRow("network loss") << true;
}

void TestWebSocketService::reconnectAfterServerGoesAway()
{
    QFETCH(bool, networkLoss);
    Fixture f;
    QVERIFY(f.connectAndGreet());
    QCOMPARE(f.reconnects.count(), 0);

    MessageCapture::clear();
    if (networkLoss)
        f.socket.abortAll();
    else
        f.socket.closeAll(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("restart"));
    QVERIFY(f.waitFor([&] { return !f.ws->isConnected(); }));

    const QStringList lines = wsMessages();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith(QLatin1String("[WS] Receive error: ")),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("[WS] Disconnected. Cleaning up."));
    QCOMPARE(lines.at(2), QStringLiteral("[WS] Scheduling reconnect in 1s (attempt 1)"));
    QVERIFY(!f.ws->hasSocket());
    QCOMPARE(f.connectedChanges->count(), 2);

    // The keep-alive went with the socket: only the reconnect is left on the clock.
    QCOMPARE(f.clock.activeTimerCount(), 1);
    f.clock.advance(999ms);
    QVERIFY(!f.ws->hasSocket());
    f.clock.advance(1ms);
    QVERIFY(f.ws->hasSocket());
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    QCOMPARE(f.socket.handshakeCount(), 2);
    QCOMPARE(f.reconnects.count(), 1);
    QCOMPARE(f.ws->reconnectAttempt(), 0);
    // Only the new socket's keep-alive runs.
    QCOMPARE(f.clock.activeTimerCount(), 1);
}

void TestWebSocketService::failedOpeningsKeepTheDelayGrowing()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());
    f.socket.refuseAll(503);
    f.socket.closeAll();

    // Refused handshakes count as failures before a greeting: 1, 2, 4 s ...
    const int delays[] = {1, 2, 4};
    for (int n = 1; n <= 3; ++n) {
        const QString line = QStringLiteral("[WS] Scheduling reconnect in %1s (attempt %2)")
                                 .arg(delays[n - 1])
                                 .arg(n);
        QVERIFY2(f.waitFor([&] { return MessageCapture::count(line) == 1; }), qPrintable(line));
        f.clock.advance(std::chrono::seconds(delays[n - 1]));
    }
    QVERIFY(f.waitFor([&] { return MessageCapture::count(QStringLiteral("(attempt 4)")) == 1; }));
    QVERIFY(wsMessages().contains(QStringLiteral("[WS] Scheduling reconnect in 8s (attempt 4)")));
    QCOMPARE(f.socket.handshakeCount(), 4);
    QCOMPARE(f.reconnects.count(), 0);

    // The next greeting resets the back-off and counts as a reconnection.
    f.socket.allow();
    f.clock.advance(8s);
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    QCOMPARE(f.ws->reconnectAttempt(), 0);
    QCOMPARE(f.reconnects.count(), 1);
    f.socket.closeAll();
    QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 1; }));
    QCOMPARE(wsMessages().last(), QStringLiteral("[WS] Scheduling reconnect in 1s (attempt 1)"));
}

void TestWebSocketService::disconnectClosesWithGoingAway()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());
    MessageCapture::clear();
    f.ws->disconnect();

    QVERIFY(!f.ws->isConnected());
    QVERIFY(!f.ws->hasSocket());
    QVERIFY(!f.ws->wantsConnection());
    QVERIFY(f.waitFor([&] { return f.socket.clientCloseCodes().size() == 1; }));
    QCOMPARE(f.socket.clientCloseCodes(), QList<int>{1001});
    // The system log has the line, the debug file does not.
    QCOMPARE(MessageCapture::messages().count(QStringLiteral("[WS] Disconnecting")), 1);
    QVERIFY(!f.fileBytes().contains("Disconnecting"));
    QCOMPARE(f.clock.activeTimerCount(), 0);
}

void TestWebSocketService::noReconnectAfterDisconnect()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());
    f.ws->disconnect();
    QVERIFY(f.waitFor([&] { return f.socket.clientCloseCodes().size() == 1; }));

    // The closed socket's late report finds no current socket.
    f.clock.advance(10min);
    QCOMPARE(f.socket.handshakeCount(), 1);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Receive error")), 0);
    QCOMPARE(MessageCapture::count(QStringLiteral("Scheduling reconnect")), 0);
    QCOMPARE(f.ws->reconnectAttempt(), 0);

    // A new sign-in starts over: its first greeting is not a reconnection.
    QVERIFY(f.connectAndGreet());
    QCOMPARE(f.socket.handshakeCount(), 2);
    QCOMPARE(f.reconnects.count(), 0);
}

void TestWebSocketService::disconnectCancelsScheduledReconnect()
{
    Fixture f;
    QVERIFY(f.connectAndGreet());
    f.socket.closeAll();
    QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 1; }));
    f.ws->disconnect();
    QCOMPARE(f.ws->reconnectAttempt(), 0);
    f.clock.advance(2min);
    QVERIFY(!f.ws->hasSocket());
    QCOMPARE(f.socket.handshakeCount(), 1);
    QCOMPARE(f.tokens.calls, 1);
}

void TestWebSocketService::disconnectWhileTokenIsPending()
{
    Fixture f;
    f.tokens.held = true;
    f.ws->connect();
    f.ws->disconnect();
    f.tokens.release();
    QVERIFY(!f.ws->hasSocket());
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Connecting to")), 0);
    QCOMPARE(f.clock.activeTimerCount(), 0);
}

void TestWebSocketService::twoConnectsWhileTokenIsPendingOpenOneSocket()
{
    Fixture f;
    f.tokens.held = true;
    f.ws->connect();
    f.ws->connect();
    QCOMPARE(f.tokens.calls, 2);
    f.tokens.release();

    // The first opening made the socket; the second ended silently once its token came.
    QCOMPARE(f.ws->findChildren<QWebSocket*>().size(), 1);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Connecting to")), 1);
    QCOMPARE(MessageCapture::count(QStringLiteral("connect() skipped")), 0);
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    QVERIFY(f.roundTrip());
    QCOMPARE(f.socket.handshakeCount(), 1);
    QCOMPARE(f.socket.acceptedCount(), 1);
    QCOMPARE(f.clock.activeTimerCount(), 1);
}

void TestWebSocketService::connectWhileSocketExistsIsSkipped()
{
    Fixture f;
    f.ws->connect();
    QVERIFY(f.ws->hasSocket());
    f.ws->connect();
    QCOMPARE(f.tokens.calls, 1);
    QCOMPARE(
        MessageCapture::count(QStringLiteral("[WS] connect() skipped \u2014 webSocketTask already exists")),
        1);
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    f.ws->connect();
    QCOMPARE(MessageCapture::count(QStringLiteral("connect() skipped")), 2);
    QVERIFY(f.roundTrip());
    QCOMPARE(f.socket.handshakeCount(), 1);
}

void TestWebSocketService::staleSocketIsIgnored()
{
    // A socket closed by disconnect() still reports its end later; that report must not tear
    // down the connection that replaced it or schedule a reconnect.
    Fixture f;
    QVERIFY(f.connectAndGreet());
    f.ws->disconnect();
    QVERIFY(f.connectAndGreet());
    QVERIFY(f.waitFor([&] { return f.socket.clientCloseCodes().size() == 1; }));
    QVERIFY(f.roundTrip());

    QVERIFY(f.ws->isConnected());
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Receive error")), 0);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Disconnected. Cleaning up.")), 0);
    QCOMPARE(f.ws->reconnectAttempt(), 0);
    QCOMPARE(f.clock.activeTimerCount(), 1);
    QCOMPARE(f.socket.openCount(), 1);
}

void TestWebSocketService::invalidAddress_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no origin") << QString() << QStringLiteral("[WS] Invalid URL: ?");
    QTest::newRow("not an address")
        << QStringLiteral("not an address") << QStringLiteral("[WS] Invalid URL: ?");
    QTest::newRow("other scheme") << QStringLiteral("ftp://files.example.com")
                                  << QStringLiteral("[WS] Invalid URL: files.example.com");
    // A token never travels unencrypted to another machine.
    QTest::newRow("plain http off loopback") << QStringLiteral("http://api.example.com")
                                             << QStringLiteral("[WS] Invalid URL: api.example.com");
}

void TestWebSocketService::invalidAddress()
{
    QFETCH(QString, origin);
    QFETCH(QString, logged);
    Fixture f;
    f.ws.reset();
    f.config.apiOrigin = origin;
    f.makeService();

    f.ws->connect();
    QCOMPARE(wsMessages(), QStringList{logged});
    // Stalled: still wanted, no socket, nothing scheduled.
    QVERIFY(f.ws->wantsConnection());
    QVERIFY(!f.ws->hasSocket());
    QCOMPARE(f.clock.activeTimerCount(), 0);
    QVERIFY(!f.fileBytes().contains(f.tokens.token.toUtf8()));
    // The next connect() tries again.
    f.ws->connect();
    QCOMPARE(MessageCapture::count(logged), 2);
}

void TestWebSocketService::debugFileLines()
{
    Fixture f;
    QVERIFY(!QFile::exists(f.log.filePath()));
    QVERIFY(f.connectAndGreet());
    f.socket.closeAll();
    QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 1; }));

    const QStringList lines = f.fileLines();
    const QString id = f.ws->deviceId();
    const QString host = f.fake.origin().host();
    const QStringList messages = {
        QStringLiteral("Connecting to ") + host + QStringLiteral(" with device_id: ") + id,
        QStringLiteral("WebSocket task resumed, starting receive loop"),
        QStringLiteral(R"(Connected! Server response: {"type":"connected"})"),
        QString(), // the receive error's text is the socket layer's own
        QStringLiteral("Disconnected. Cleaning up."),
        QStringLiteral("Scheduling reconnect in 1s (attempt 1)"),
    };
    QCOMPARE(lines.size(), messages.size());
    const QRegularExpression shape(
        QStringLiteral(R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?Z)\] \[WS\] (.+)$)"));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = shape.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(QDateTime::fromString(match.captured(1), Qt::ISODateWithMs), f.clock.now());
        if (messages.at(i).isEmpty())
            QVERIFY(match.captured(3).startsWith(QLatin1String("Receive error: ")));
        else
            QCOMPARE(match.captured(3), messages.at(i));
    }
    QCOMPARE(QFile::permissions(f.log.filePath()) &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void TestWebSocketService::noLogLineHoldsTheToken()
{
    // Every path that writes a line, with a token that would be easy to spot.
    Fixture f;
    f.tokens.token = freshToken(QStringLiteral("leak-check-subject"));
    const QByteArray token = f.tokens.token.toUtf8();

    QVERIFY(f.connectAndGreet());
    f.socket.sendNotification(QJsonObject{{QStringLiteral("title"), QStringLiteral("Role")}});
    f.socket.sendFrame(QStringLiteral("not json"));
    f.socket.sendFrame(QStringLiteral(R"({"type":"other"})"));
    QVERIFY(f.roundTrip());
    f.clock.advance(25s);
    f.socket.refuseNext(403);
    f.socket.closeAll(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bye"));
    QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 1; }));
    f.clock.advance(1s);
    QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 2; }));
    f.clock.advance(2s);
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    f.ws->disconnect();
    f.ws->connect();
    f.ws->connect();
    QVERIFY(f.waitFor([&] { return f.ws->isConnected(); }));
    f.ws.reset();
    f.config.apiOrigin = QStringLiteral("http://api.example.com");
    f.makeService();
    f.ws->connect();

    const QStringList messages = MessageCapture::messages();
    QVERIFY(messages.size() > 10);
    for (const QString& message : messages) {
        QVERIFY2(!message.contains(f.tokens.token), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("token=")), qPrintable(message));
    }
    const QByteArray file = f.fileBytes();
    QVERIFY(file.contains("Receive error: "));
    QVERIFY(file.contains("Invalid URL: api.example.com"));
    QVERIFY(!file.contains(token));
    QVERIFY(!file.contains("token="));
    // The claims alone would identify the user too.
    QVERIFY(!file.contains(token.split('.').at(1)));
}

void TestWebSocketService::followsTheSessionService()
{
    // The real session service: its token goes into the address, its sign-out closes the
    // socket for good, and a new sign-in starts over with the same device id.
    Fixture f;
    QNetworkAccessManager network;
    AuthService auth(f.config, f.clock, f.prefs, f.keychain, network);
    WebSocketService ws(f.config, f.clock, auth, f.keychain, f.events, f.log);
    SessionCollaborators collaborators;
    collaborators.realtime = &ws;
    auth.setCollaborators(collaborators);

    // Nobody signed in: no token, so the back-off runs.
    ws.connect();
    QVERIFY(f.waitFor([&] { return ws.reconnectAttempt() == 1; }));
    QVERIFY(!ws.hasSocket());
    QCOMPARE(f.socket.handshakeCount(), 0);

    const QString first = freshToken(QStringLiteral("first-user"));
    auth.completeSignIn(first, QStringLiteral("access"), QStringLiteral("refresh"),
                        QStringLiteral("first@example.com"));
    f.clock.advance(1s);
    QVERIFY(f.waitFor([&] { return ws.isConnected(); }));
    QCOMPARE(f.socket.lastToken(), first);
    const QString id = f.socket.lastDeviceId();
    QCOMPARE(ws.reconnectAttempt(), 0);

    auth.signOut();
    QVERIFY(!ws.isConnected());
    QVERIFY(!ws.wantsConnection());
    QVERIFY(f.waitFor([&] { return f.socket.clientCloseCodes() == QList<int>{1001}; }));
    f.clock.advance(5min);
    QCOMPARE(f.socket.handshakeCount(), 1);

    const QString second = freshToken(QStringLiteral("second-user"));
    auth.completeSignIn(second, QStringLiteral("access2"), QStringLiteral("refresh2"),
                        QStringLiteral("second@example.com"));
    ws.connect();
    QVERIFY(f.waitFor([&] { return ws.isConnected(); }));
    QCOMPARE(f.socket.lastToken(), second);
    QCOMPARE(f.socket.lastDeviceId(), id);
    QCOMPARE(f.reconnects.count(), 0);
    ws.disconnect();
}

void TestWebSocketService::refusedTokenIsReplacedThroughTheSession_data()
{
    QTest::addColumn<bool>("replacedMeanwhile");
    QTest::newRow("socket refreshes") << false;
    QTest::newRow("another caller refreshed during the back-off") << true;
}

// The service refuses the socket's token (401 on the upgrade) although it is not close to its
// expiry by our clock. The next attempt, one back-off step later, goes out with a fresh token
// from the session's one refresh, and pushed jobs arrive again.
void TestWebSocketService::refusedTokenIsReplacedThroughTheSession()
{
    QFETCH(bool, replacedMeanwhile);
    Fixture f;
    SignedInSocket s(f);
    f.socket.refuseToken(s.signedInToken);

    s.ws.connect();
    QVERIFY(f.waitFor([&] { return s.ws.reconnectAttempt() == 1; }));
    QCOMPARE(f.socket.refusedTokenCount(), 1);
    QCOMPARE(wsMessages().mid(wsMessages().size() - 4, 2),
             (QStringList{QStringLiteral("[WS] Token refused by the service, getting a fresh one "
                                         "for the next attempt"),
                          QStringLiteral("[WS] Receive error: QWebSocketPrivate::processHandshake: "
                                         "Unhandled http status code: 401 (Unauthorized).")}));
    QCOMPARE(wsMessages().last(), QStringLiteral("[WS] Scheduling reconnect in 1s (attempt 1)"));
    QCOMPARE(s.refreshes(), 0);

    if (replacedMeanwhile) {
        // A lifetime of its own, so that the stand-in mints a token unlike the refused one
        // within the same second.
        s.routes->tokenLifetimeSeconds = 7200;
        f.clock.advance(500ms);
        QCoro::Task<> refresh = s.auth.refreshTokens();
        QVERIFY(f.waitFor([&] { return s.auth.currentIdToken() != s.signedInToken; }));
        QCOMPARE(s.refreshes(), 1);
        f.clock.advance(500ms);
    } else {
        f.clock.advance(1s);
    }
    QVERIFY(f.waitFor([&] { return s.ws.isConnected(); }));
    QCOMPARE(s.refreshes(), 1);
    QCOMPARE(s.routes->nativeRefreshCount, 1);
    QCOMPARE(f.socket.handshakeCount(), 2);
    QCOMPARE(f.socket.lastToken(), s.auth.currentIdToken());
    QVERIFY(f.socket.lastToken() != s.signedInToken);
    QCOMPARE(s.otherRequests(), 1); // the refresh, and nothing that would have rescued the socket

    const QJsonObject job{{QStringLiteral("title"), QStringLiteral("Engineer")}};
    f.socket.sendNotification(job);
    QVERIFY(f.waitFor([&] { return f.notifications.count() == 1; }));
    QCOMPARE(f.notifications.first().first().toJsonObject(), job);
    QVERIFY(s.auth.isAuthenticated());
}

void TestWebSocketService::refusedAgainAfterAFreshToken_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("401: one refresh, then the back-off") << 401 << 1;
    QTest::newRow("403: not about the token") << 403 << 0;
}

// A fresh token refused as well says nothing more about the token: the back-off goes on as for
// any failed opening, and no further refresh rotates the refresh token.
void TestWebSocketService::refusedAgainAfterAFreshToken()
{
    QFETCH(int, status);
    QFETCH(int, refreshes);
    Fixture f;
    SignedInSocket s(f);
    f.socket.refuseAll(status);

    s.ws.connect();
    const int delays[] = {1, 2, 4, 8};
    for (int n = 1; n <= 4; ++n) {
        const QString line = QStringLiteral("[WS] Scheduling reconnect in %1s (attempt %2)")
                                 .arg(delays[n - 1])
                                 .arg(n);
        QVERIFY2(f.waitFor([&] { return MessageCapture::count(line) == 1; }), qPrintable(line));
        f.clock.advance(std::chrono::seconds(delays[n - 1]));
    }
    QVERIFY(f.waitFor([&] { return f.socket.handshakeCount() == 5; }));
    QCOMPARE(s.refreshes(), refreshes);
    QCOMPARE(MessageCapture::count(QStringLiteral("[WS] Token refused by the service")), refreshes);
    QVERIFY(s.auth.isAuthenticated());

    // The refresh's token took over from the signed-in one for every later attempt.
    const QList<RecordedRequest> handshakes = f.socket.handshakes();
    QCOMPARE(handshakes.first().queryItem(QStringLiteral("token")), s.signedInToken);
    QCOMPARE(handshakes.last().queryItem(QStringLiteral("token")), s.auth.currentIdToken());
    QCOMPARE(s.auth.currentIdToken() != s.signedInToken, refreshes == 1);
}

// The session's refresh rules hold for the socket too: a refresh token the service rejects
// signs out with the notice, which closes the socket for good.
void TestWebSocketService::rejectedRefreshAfterARefusalSignsOut()
{
    Fixture f;
    SignedInSocket s(f);
    f.socket.refuseToken(s.signedInToken);
    s.routes->revokeAllRefreshTokens();

    s.ws.connect();
    QVERIFY(f.waitFor([&] { return s.ws.reconnectAttempt() == 1; }));
    f.clock.advance(1s);
    QVERIFY(f.waitFor([&] { return !s.auth.isAuthenticated(); }));
    QCOMPARE(s.auth.error(), AuthService::signedOutNotice());
    QCOMPARE(s.routes->rejectedRefreshCount, 1);
    QVERIFY(!s.ws.wantsConnection());
    f.clock.advance(10min);
    QCOMPARE(f.socket.handshakeCount(), 1);
    QCOMPARE(s.refreshes(), 1);
}

// A refresh that cannot reach the service leaves the session as it is and the refused token
// still to be replaced: the next attempt of the back-off refreshes again, rather than showing
// the service the token it refused.
void TestWebSocketService::failedRefreshAfterARefusalIsTriedAgain()
{
    Fixture f;
    SignedInSocket s(f);
    f.socket.refuseToken(s.signedInToken);
    f.fake.enqueue("POST", QStringLiteral("/api/auth/native/token"),
                   ScriptedReply::text(503, "busy"));

    s.ws.connect();
    QVERIFY(f.waitFor([&] { return s.ws.reconnectAttempt() == 1; }));
    f.clock.advance(1s);
    QVERIFY(f.waitFor([&] { return s.ws.reconnectAttempt() == 2; }));
    QCOMPARE(s.refreshes(), 1);
    QCOMPARE(wsMessages().last(), QStringLiteral("[WS] Scheduling reconnect in 2s (attempt 2)"));
    QCOMPARE(f.socket.handshakeCount(), 1);
    QVERIFY(s.auth.isAuthenticated());

    f.clock.advance(2s);
    QVERIFY(f.waitFor([&] { return s.ws.isConnected(); }));
    QCOMPARE(s.refreshes(), 2);
    QCOMPARE(f.socket.handshakeCount(), 2);
    QCOMPARE(f.socket.refusedTokenCount(), 1);
    QCOMPARE(f.socket.lastToken(), s.auth.currentIdToken());
}

void TestWebSocketService::programAnnouncesNewJobs()
{
    // The quorvane-fakeservice program's socket: owned by its service, it announces each new demo
    // job to every client, and goes away with the service.
    Fixture f;
    auto service = std::make_unique<FakeService>();
    QVERIFY(service->listen());
    NotificationSocketRoutes* routes = installNotificationSocketRoutes(*service);
    f.ws.reset();
    f.config.apiOrigin = service->origin().toString();
    f.makeService();

    QVERIFY(f.connectAndGreet());
    const QJsonObject job{{QStringLiteral("title"), QStringLiteral("Demo job")},
                          {QStringLiteral("job_id"), 9}};
    routes->sendNotification(job);
    QVERIFY(f.waitFor([&] { return f.notifications.count() == 1; }));
    QCOMPARE(f.notifications.first().first().toJsonObject(), job);

    service.reset();
    QVERIFY(f.waitFor([&] { return f.ws->reconnectAttempt() == 1; }));
}

QTEST_GUILESS_MAIN(TestWebSocketService)
#include "test_websocketservice.moc"
