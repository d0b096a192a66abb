/*
 * Exercises a scriptable HTTP and WebSocket test server over real loopback sockets, then the
 * standalone program built around it. A fresh service and network client are made around each
 * test, which scripts routes, queued replies or WebSocket handlers on the service and sends
 * requests through the client or a raw socket. It then checks both what the client saw and what
 * the service recorded. The helpers spin the event loop while they wait, so a handler runs inside
 * the call that waits for its answer. The later tests start the program as a child process, learn
 * its origin from its standard output and talk to it over HTTP and standard input.
 */
#include "fakeservice/AppcastRoutes.h"
#include "fakeservice/DemoService.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/Jwt.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QXmlStreamReader>

#include <memory>

using namespace quorvane::test;

namespace {

// Upper limit for one wait in milliseconds. A wait ends as soon as its condition holds, so a
// generous value costs time only when something fails.
constexpr int kWaitMs = 5000;

// Snapshot of a reply as taken by outcomeOf(). A status of 0 means that no HTTP status line
// reached the client, as after a timeout or a dropped connection, so tests compare against 0 to
// tell a failed transport from an error answer.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QNetworkReply* reply = nullptr; // kept alive until the fixture's cleanup
};

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each test and around
// each data row. A slot whose name ends in _data fills the table for the test of the same name and
// is not run as a test itself. The helpers are therefore kept out of the slots section.
class TestFakeService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void routing_data();
    void routing();
    void laterRouteReplacesEarlier();
    void queueIsUsedInOrderBeforeHandler();
    void queueWithoutRouteFallsBackToNotFound();
    void delayedReplyArrivesLate();
    void noAnswerLetsClientTimeOut();
    void dropClosesConnection();
    void droppedRequestIsResentOnce_data();
    void droppedRequestIsResentOnce();
    void rawBytesAreWrittenAsTheyStand();
    void recordsRequestAsSent();
    void recordsJsonBodyAndSignal();
    void redirectAndHeaderHelpers();
    void keepAliveServesSequentialRequestsOnOneConnection();
    void parallelRequestsAreAllAnswered();
    void headAndNoContentRepliesHaveNoBody();
    void malformedInput_data();
    void malformedInput();
    void pipelinedAndSplitRequests();
    void expectContinue();
    void largeBodiesBothWays();
    void closeStopsServing();
    void destroyedWhileBusy();
    void webSocketRoundTrip();
    void webSocketServerCloseAndBinary();
    void webSocketRefused_data();
    void webSocketRefused();
    void webSocketWithoutHandlerIsRoutedLikeHttp();
    void brokenWebSocketHandshake();
    void mintJwtDecodes();
    void demoServiceAnswersAuthConfig();
    void programServesOnLoopbackOnly();
    void programIssuesADemoSession();
    void programNeverOverwritesASessionFile();
    void programTakesScriptedCommands();
    void programAppcastOffersANewerVersionOnlyWhenAsked_data();
    void programAppcastOffersANewerVersionOnlyWhenAsked();

private:
    // Blocks until the reply has finished or kWaitMs has passed. It takes a full URL, so it serves
    // requests to the child program as well as to m_fake.
    Outcome send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                 int transferTimeoutMs = 0, const HeaderList& headers = {});
    // Needs a live m_fake that is still listening, since the URL is built from it at the time of
    // the call.
    Outcome get(const QString& pathAndQuery) { return send("GET", m_fake->url(pathAndQuery)); }
    // Sends without waiting. Use it when several requests must overlap or when no answer is
    // expected.
    QNetworkReply* start(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                         int transferTimeoutMs = 0, const HeaderList& headers = {});
    // Does not wait, so the reply must have finished for the values to be final. The body is
    // consumed by reading, and a second call on the same reply would find it empty.
    static Outcome outcomeOf(QNetworkReply* reply);
    // Starts the program with `arguments` on a free port; its origin, or an empty URL.
    static QUrl startProgram(QProcess& program, const QStringList& arguments);
    Outcome getWithToken(const QUrl& origin, const QString& path, const QString& token);
    Outcome poolRefresh(const QUrl& origin, const QString& refreshToken);
    // Writes `bytes` on a raw socket and returns everything read until the server closes it.
    QByteArray rawExchange(const QByteArray& bytes);
    // Returns before the handshake has run. Signal spies attached right after the call miss
    // nothing, because no event is processed in between.
    std::unique_ptr<QWebSocket> openWebSocket(const QString& pathAndQuery);

    // Declared before the client so that implicit destruction takes the client down first, the
    // same order as in cleanup().
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

// Starting from a new service means that routes, queues, recorded requests and connection counts
// begin empty for each data row. Tests rely on this when they compare absolute counts.
void TestFakeService::init()
{
    m_fake = std::make_unique<FakeService>();
    QVERIFY(m_fake->listen());
    m_nam = std::make_unique<QNetworkAccessManager>();
}

// The client goes first and takes its replies with it. Pointers held in an Outcome are dead from
// here on. A test may have reset m_fake already, in which case the second reset does nothing.
void TestFakeService::cleanup()
{
    m_nam.reset();
    m_fake.reset();
}

// Uses sendCustomRequest() for each verb, so that one path covers GET and DELETE alike and data
// rows can name the method as plain bytes.
QNetworkReply* TestFakeService::start(const QByteArray& method, const QUrl& url,
                                      const QByteArray& body, int transferTimeoutMs,
                                      const HeaderList& headers)
{
    QNetworkRequest request(url);
    // With 0 the request gets no timeout of its own, and only the wait in send() limits it. A
    // positive value makes Qt abort a stalled transfer, which tests see as OperationCanceledError.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    // setRawHeader() replaces an earlier value of the same name, so this list cannot be used to
    // send one header twice. Tests that need that write raw bytes instead.
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply* reply = m_nam->sendCustomRequest(request, method, body);
    // Ownership by the manager lets tests keep the pointer and read headers later without deleting
    // anything. The reply dies with m_nam.
    reply->setParent(m_nam.get());
    return reply;
}

Outcome TestFakeService::outcomeOf(QNetworkReply* reply)
{
    Outcome outcome;
    outcome.reply = reply;
    outcome.error = reply->error();
    // If no response head arrived the attribute is an invalid variant, and toInt() turns that into
    // 0.
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is already closed, and reading from it would only print a warning. The body
    // then stays empty.
    if (reply->isOpen())
        outcome.body = reply->readAll();
    return outcome;
}

Outcome TestFakeService::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                              int transferTimeoutMs, const HeaderList& headers)
{
    QNetworkReply* reply = start(method, url, body, transferTimeoutMs, headers);
    // A reply that is already done will not emit finished again, so waiting for the signal would
    // use up the whole limit for nothing.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Running out of time is only a warning here. The caller's own comparison then fails,
        // since an unfinished reply has no final status.
        if (!finished.wait(kWaitMs))
            qWarning("request to %s did not finish", qPrintable(url.path()));
    }
    return outcomeOf(reply);
}

// For input that a regular HTTP client would refuse to send, and for seeing the exact bytes of an
// answer. It returns promptly only when the service closes the connection, so requests passed in
// either say "Connection: close" or provoke an answer that ends the connection. A failed connect
// gives an empty result.
QByteArray TestFakeService::rawExchange(const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_fake->port());
    if (!socket.waitForConnected(kWaitMs))
        return {};
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.write(bytes);
    // A socket that is already down will not signal disconnected again, and the wait would run its
    // full length.
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
        if (!disconnected.wait(kWaitMs))
            qWarning("the service did not close the connection");
    }
    // Picks up bytes that are still buffered when the connection ends and that no readyRead call
    // has taken.
    received += socket.readAll();
    return received;
}

std::unique_ptr<QWebSocket> TestFakeService::openWebSocket(const QString& pathAndQuery)
{
    auto socket = std::make_unique<QWebSocket>();
    // The service hands out an HTTP URL. Host, port, path and query stay the same for a WebSocket,
    // and only the scheme changes.
    QUrl url = m_fake->url(pathAndQuery);
    url.setScheme(QStringLiteral("ws"));
    socket->open(url);
    return socket;
}

// --- Routing

void TestFakeService::routing_data()
{
    // servedBy is the text that the winning route answers with, so a row proves which route was
    // chosen and not merely that one was. It stays empty for rows that expect 404, where the test
    // checks the JSON error instead.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("servedBy");

    QTest::newRow("exact") << QByteArray("GET") << "/api/auth/config" << 200 << QByteArray("exact");
    QTest::newRow("exact ignores query")
        << QByteArray("GET") << "/api/auth/config?device_id=abc" << 200 << QByteArray("exact");
    // %63 is the letter c, so the path decodes to /api/auth/config and meets the same exact route.
    QTest::newRow("exact on decoded path")
        << QByteArray("GET") << "/api/auth/%63onfig" << 200 << QByteArray("exact");
    // A known path asked with another method counts as unknown: the answer is 404, not 405.
    QTest::newRow("other method") << QByteArray("POST") << "/api/auth/config" << 404
                                  << QByteArray();
    QTest::newRow("trailing slash is another path")
        << QByteArray("GET") << "/any/" << 404 << QByteArray();
    QTest::newRow("unknown") << QByteArray("GET") << "/nowhere" << 404 << QByteArray();
    QTest::newRow("any method") << QByteArray("DELETE") << "/any" << 200 << QByteArray("any");
    QTest::newRow("pattern") << QByteArray("POST") << "/api/jobs/42/apply" << 200
                             << QByteArray("pattern 42");
    // The pattern would match the first part of this path. The 404 shows that a partial match is
    // not enough, and the prefix routes cannot step in because they are registered for GET only.
    QTest::newRow("pattern must match whole path")
        << QByteArray("POST") << "/api/jobs/42/apply/x" << 404 << QByteArray();
    QTest::newRow("exact beats prefix")
        << QByteArray("GET") << "/api/jobs/special" << 200 << QByteArray("exact special");
    // Both /api/ and /api/jobs/ fit this path. The longer one must win.
    QTest::newRow("longest prefix")
        << QByteArray("GET") << "/api/jobs/7/detail" << 200 << QByteArray("long prefix");
    QTest::newRow("shorter prefix")
        << QByteArray("GET") << "/api/other" << 200 << QByteArray("short prefix");
}

void TestFakeService::routing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, pathAndQuery);
    QFETCH(int, status);
    QFETCH(QByteArray, servedBy);

    // Builds a handler with a fixed answer. The inner lambda holds its own copy of the text,
    // because the outer parameter is gone by the time a request arrives.
    const auto says = [](const QByteArray& text) {
        return [text](const RecordedRequest&) { return ScriptedReply::text(200, text); };
    };
    m_fake->route("GET", "/api/auth/config", says("exact"));
    m_fake->route("*", "/any", says("any"));
    m_fake->route("GET", "/api/jobs/special", says("exact special"));
    // The expression has no anchors of its own. The first captured group reaches the handler
    // through the request: for /api/jobs/42/apply it is "42", and the reply reads "pattern 42".
    m_fake->routePattern(
        "POST", QRegularExpression("/api/jobs/(\\d+)/apply"), [](const RecordedRequest& request) {
            return ScriptedReply::text(200, "pattern " + request.captures.value(1).toUtf8());
        });
    m_fake->routePrefix("GET", "/api/", says("short prefix"));
    m_fake->routePrefix("GET", "/api/jobs/", says("long prefix"));

    const Outcome outcome = send(method, m_fake->url(pathAndQuery));
    QCOMPARE(outcome.status, status);
    // An unmatched request gets a JSON object with a "detail" text, and the content type is
    // checked to be exactly that of JSON.
    if (status == 404) {
        QCOMPARE(outcome.reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                 QStringLiteral("application/json"));
        QCOMPARE(QJsonDocument::fromJson(outcome.body).object(),
                 (QJsonObject{{"detail", "Not Found"}}));
    } else {
        QCOMPARE(outcome.body, servedBy);
    }
    // A request is recorded whether or not a route took it, so the count is 1 for the 404 rows
    // too.
    QCOMPARE(m_fake->count(), 1);
}

// One removeRoute() is enough to get back to 404. The first handler is replaced outright and does
// not come back when the second is removed.
void TestFakeService::laterRouteReplacesEarlier()
{
    m_fake->route("GET", "/x",
                  [](const RecordedRequest&) { return ScriptedReply::text(200, "1"); });
    m_fake->route("GET", "/x",
                  [](const RecordedRequest&) { return ScriptedReply::text(200, "2"); });
    QCOMPARE(get("/x").body, QByteArray("2"));
    m_fake->removeRoute("GET", "/x");
    QCOMPARE(get("/x").status, 404);
}

// Each request takes one queued reply, and the handler answers only once the queue is empty. The
// four requests here therefore see 503, 401, 200 and 200.
void TestFakeService::queueIsUsedInOrderBeforeHandler()
{
    m_fake->route("GET", "/api/user/profile", [](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{"email", "a@example.com"}});
    });
    m_fake->enqueue("GET", "/api/user/profile", ScriptedReply::text(503, "busy"));
    m_fake->enqueue("GET", "/api/user/profile", ScriptedReply::json(401, QJsonObject{}));
    QCOMPARE(m_fake->queuedCount("GET", "/api/user/profile"), 2);

    QCOMPARE(get("/api/user/profile").status, 503);
    QCOMPARE(get("/api/user/profile").status, 401);
    const Outcome third = get("/api/user/profile");
    QCOMPARE(third.status, 200);
    QCOMPARE(QJsonDocument::fromJson(third.body)["email"].toString(), "a@example.com");
    QCOMPARE(get("/api/user/profile").status, 200);
    QCOMPARE(m_fake->queuedCount("GET", "/api/user/profile"), 0);
    QCOMPARE(m_fake->count("/api/user/profile"), 4);
}

// A queued reply needs no route behind it. It serves exactly one request, after which the path is
// unknown again.
void TestFakeService::queueWithoutRouteFallsBackToNotFound()
{
    m_fake->enqueue("POST", "/once", ScriptedReply::empty(204));
    QCOMPARE(send("POST", m_fake->url("/once")).status, 204);
    QCOMPARE(send("POST", m_fake->url("/once")).status, 404);
    // A queue for one method does not answer another.
    m_fake->enqueue("POST", "/once", ScriptedReply::empty(204));
    QCOMPARE(get("/once").status, 404);
}

void TestFakeService::delayedReplyArrivesLate()
{
    m_fake->enqueue("GET", "/slow", ScriptedReply::text(200, "late").withDelay(2000));
    m_fake->enqueue("GET", "/slow", ScriptedReply::text(200, "soon").withDelay(20));

    // The client gives up before the delayed reply is due...
    const Outcome first = send("GET", m_fake->url("/slow"), {}, 150);
    // The client's 150 ms run out long before the 2000 ms delay. No response head has arrived by
    // then, hence status 0. The cancelled request has still used up its queue entry, so the next
    // request gets the "soon" reply.
    QCOMPARE(first.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(first.status, 0);
    // ...and a short delay still delivers.
    const Outcome second = get("/slow");
    QCOMPARE(second.status, 200);
    QCOMPARE(second.body, QByteArray("soon"));
}

// A timeout differs from a drop in what the client does next: it gives up after one attempt, so
// the service counts 1 request. The queue entry and the count are both found by the path without
// its query.
void TestFakeService::noAnswerLetsClientTimeOut()
{
    m_fake->enqueue("GET", "/hang", ScriptedReply::noAnswer());
    const Outcome outcome = send("GET", m_fake->url("/hang?x=1"), {}, 150);
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(m_fake->count("/hang"), 1);
    // The service keeps serving on other connections.
    QCOMPARE(get("/hang").status, 404);
}

void TestFakeService::dropClosesConnection()
{
    // A route is used and not the queue because the client tries twice. With a single queued drop
    // the second attempt would fall through to a 404.
    m_fake->route("GET", "/drop", [](const RecordedRequest&) { return ScriptedReply::drop(); });
    const Outcome outcome = get("/drop");
    QCOMPARE(outcome.error, QNetworkReply::RemoteHostClosedError);
    QCOMPARE(outcome.status, 0);
    // The client sends a request once more after the connection closes before any reply.
    QCOMPARE(m_fake->count("/drop"), 2);

    // Likewise on a connection that served a request before.
    m_fake->clearRequests();
    // This answer leaves an open connection behind, which is what the next request reuses. The
    // recorder was cleared just before, since the earlier two attempts would otherwise bring the
    // count for /drop to 4.
    QCOMPARE(get("/warm").status, 404);
    QCOMPARE(get("/drop").error, QNetworkReply::RemoteHostClosedError);
    QCOMPARE(m_fake->count("/drop"), 2);
}

// With one drop the client's second attempt reaches the handler and gets 200. With two drops both
// attempts are lost and the status stays 0. The POST rows show that the resend is not limited to
// methods that are harmless to repeat.
void TestFakeService::droppedRequestIsResentOnce_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("drops");
    QTest::addColumn<int>("status");

    QTest::newRow("GET, one drop") << QByteArray("GET") << 1 << 200;
    QTest::newRow("GET, two drops") << QByteArray("GET") << 2 << 0;
    QTest::newRow("POST, one drop") << QByteArray("POST") << 1 << 200;
    QTest::newRow("POST, two drops") << QByteArray("POST") << 2 << 0;
}

void TestFakeService::droppedRequestIsResentOnce()
{
    QFETCH(QByteArray, method);
    QFETCH(int, drops);
    QFETCH(int, status);

    const QString path = QStringLiteral("/api/auth/native/token");
    // Echoes the body. It answers only when the queued drops are used up, that is, on the second
    // attempt of the one-drop rows.
    m_fake->route(method, path, [](const RecordedRequest& request) {
        return ScriptedReply::text(200, request.body);
    });
    for (int i = 0; i < drops; ++i)
        m_fake->enqueue(method, path, ScriptedReply::drop().withDelay(10));

    const Outcome outcome = send(method, m_fake->url(path), "{}");
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.error, status ? QNetworkReply::NoError : QNetworkReply::RemoteHostClosedError);
    // Two requests arrive in every row: a drop and an answer, or two drops. The last one recorded
    // must carry the body again, which shows that the client resends the whole request and not
    // just its head.
    QCOMPARE(m_fake->count(path), 2);
    QCOMPARE(m_fake->requests(path).last().body, QByteArray("{}"));
}

void TestFakeService::rawBytesAreWrittenAsTheyStand()
{
    // The status line and the length are part of the given bytes, so even the unusual reason
    // phrase passes through. The second reply promises 100 bytes and delivers 5.
    m_fake->enqueue("GET", "/raw",
                    ScriptedReply::raw("HTTP/1.1 201 Made\r\nContent-Length: 2\r\n\r\nhi"));
    m_fake->enqueue("POST", "/truncated",
                    ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"));

    const Outcome whole = get("/raw");
    QCOMPARE(whole.status, 201);
    QCOMPARE(whole.body, QByteArray("hi"));

    // On the wire: the bytes as given, then the close (even though the client wants to keep the
    // connection). How QNetworkAccessManager reports the cut depends on when it notices the
    // close: Qt 6.4 may finish such a reply without an error, so the clients check the length.
    const QByteArray truncated =
        rawExchange("POST /truncated HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
    QCOMPARE(truncated, QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"));
    QCOMPARE(m_fake->lastRequest("/truncated").body, QByteArray("x"));
}

// --- Recorder

void TestFakeService::recordsRequestAsSent()
{
    // Parsed from encoded bytes in strict mode so that escapes such as %2F reach the wire as
    // typed. Otherwise the checks on the raw path and query below would prove nothing.
    const QUrl url = QUrl::fromEncoded(
        "http://127.0.0.1:" + QByteArray::number(m_fake->port()) +
            "/api/jobs/a%2Fb%20c?cursor=abc%2B%2F%3D&plus=1+2&empty=&device_id=X-1",
        QUrl::StrictMode);
    const Outcome outcome =
        send("GET", url, {}, 0, {{"Authorization", "Bearer t0ken"}, {"X-Custom", "one"}});
    QCOMPARE(outcome.status, 404);

    QCOMPARE(m_fake->requests().size(), 1);
    // Look-up goes by the decoded path, in which the escaped slash and a real one look alike. The
    // request's own path field keeps the raw form, so the two remain distinguishable there.
    const RecordedRequest request = m_fake->lastRequest("/api/jobs/a/b c");
    QVERIFY(!request.isNull());
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/api/jobs/a%2Fb%20c"));
    QCOMPARE(request.decodedPath(), QStringLiteral("/api/jobs/a/b c"));
    QCOMPARE(request.rawQuery, QByteArray("cursor=abc%2B%2F%3D&plus=1+2&empty=&device_id=X-1"));
    // Percent escapes are decoded: %2B%2F%3D becomes "+/=". A literal plus sign is left alone and
    // does not turn into a space, as the next line checks.
    QCOMPARE(request.queryItem("cursor"), QStringLiteral("abc+/="));
    QCOMPARE(request.queryItem("plus"), QStringLiteral("1+2"));
    // An item with an empty value and a missing item both compare equal to an empty string. Only
    // hasQueryItem() tells them apart.
    QVERIFY(request.hasQueryItem("empty"));
    QVERIFY(!request.hasQueryItem("absent"));
    QCOMPARE(request.queryItem("absent"), QString());

    // Look-up by name ignores case, whereas the recorded list keeps the names as they were sent,
    // which the loop below depends on.
    QCOMPARE(request.header("authorization"), QByteArray("Bearer t0ken"));
    QCOMPARE(request.header("X-CUSTOM"), QByteArray("one"));
    QVERIFY(request.hasHeader("Host"));
    QVERIFY(!request.hasHeader("Content-Type"));
    QCOMPARE(request.header("Missing"), QByteArray());
    // The order as sent: our two headers keep theirs.
    qsizetype authorizationAt = -1;
    // Both positions start at -1 for "not found". The first check must come before the comparison,
    // and a missing X-Custom then fails the second one.
    qsizetype customAt = -1;
    for (qsizetype i = 0; i < request.headers.size(); ++i) {
        if (request.headers[i].first == "Authorization")
            authorizationAt = i;
        if (request.headers[i].first == "X-Custom")
            customAt = i;
    }
    QVERIFY(authorizationAt >= 0);
    QVERIFY(customAt > authorizationAt);

    // Asking for a path that was never requested gives a null record and not an error. Tests
    // should check isNull() before they trust the fields.
    QVERIFY(m_fake->lastRequest("/other").isNull());
    m_fake->clearRequests();
    QCOMPARE(m_fake->count(), 0);
    QVERIFY(m_fake->lastRequest().isNull());
}

void TestFakeService::recordsJsonBodyAndSignal()
{
    QSignalSpy received(m_fake.get(), &FakeService::requestReceived);
    // Filled by the handler through a reference. The handler stays registered in m_fake after this
    // function has returned, so it must run only while the sends below are waiting.
    RecordedRequest seenByHandler;
    m_fake->route("POST", "/api/auth/native/token", [&](const RecordedRequest& request) {
        seenByHandler = request;
        return ScriptedReply::json(200, QJsonObject{{"ok", true}});
    });

    const QByteArray body = R"({"refresh_token":"r1","nested":{"n":[1,2]}})";
    const Outcome outcome = send("POST", m_fake->url("/api/auth/native/token"), body, 0,
                                 {{"Content-Type", "application/json"}});
    QCOMPARE(outcome.status, 200);

    QCOMPARE(received.size(), 1);
    // The signal passes the request by value inside a variant. Comparing its body with the sent
    // one and with the handler's copy shows that recorder, signal and handler all see the same
    // request.
    const auto request = received.first().first().value<RecordedRequest>();
    QCOMPARE(request.body, body);
    QCOMPARE(request.json()["refresh_token"].toString(), QStringLiteral("r1"));
    QCOMPARE(request.json()["nested"]["n"].toArray().size(), 2);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(seenByHandler.body, body);

    // A body that does not parse yields an undefined value, which a test can tell from a JSON
    // null. A top-level array is accepted as well as an object, and neither of these two requests
    // declares a JSON content type.
    send("POST", m_fake->url("/api/auth/native/token"), "not json");
    QVERIFY(m_fake->lastRequest("/api/auth/native/token").json().isUndefined());
    send("POST", m_fake->url("/api/auth/native/token"), "[1,2,3]");
    QCOMPARE(m_fake->lastRequest("/api/auth/native/token").json().toArray().size(), 3);
    QCOMPARE(m_fake->requests("/api/auth/native/token").size(), 3);
}

void TestFakeService::redirectAndHeaderHelpers()
{
    m_fake->enqueue("GET", "/from", ScriptedReply::redirect(302, m_fake->url("/to")));
    m_fake->route("GET", "/to", [](const RecordedRequest&) {
        // A header set again replaces the earlier value, and the name is matched without regard to
        // case. So X-Trace arrives as "2", and the text reply's own content type gives way to
        // text/html.
        return ScriptedReply::text(200, "arrived")
            .withHeader("X-Trace", "1")
            .withHeader("x-trace", "2")
            .withHeader("Content-Type", "text/html");
    });
    // A bare number is a legal JSON document. The body must be exactly "42", with nothing wrapped
    // around it.
    m_fake->route("GET", "/scalar",
                  [](const RecordedRequest&) { return ScriptedReply::json(200, 42); });

    // The redirect is followed by hand. Qt 6.4's own following races with itself: the finished
    // first exchange may still hear the start signal meant for the next one, so "/from" is sent
    // once more on the old connection and that answer is added to the same reply.
    QNetworkRequest request(m_fake->url("/from"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* redirect = m_nam->get(request);
    redirect->setParent(m_nam.get());
    QTRY_VERIFY_WITH_TIMEOUT(redirect->isFinished(), kWaitMs);
    const Outcome first = outcomeOf(redirect);
    QCOMPARE(first.status, 302);
    QCOMPARE(first.body, QByteArray());
    // The explicit zero length tells the client that the answer is complete without a close, which
    // allows the same connection to carry the next request.
    QCOMPARE(redirect->rawHeader("Content-Length"), QByteArray("0"));
    const QUrl location = redirect->header(QNetworkRequest::LocationHeader).toUrl();
    QCOMPARE(location, m_fake->url("/to"));

    const Outcome outcome = send("GET", location);
    QCOMPARE(outcome.status, 200);
    QCOMPARE(outcome.body, QByteArray("arrived"));
    QCOMPARE(outcome.reply->rawHeader("X-Trace"), QByteArray("2"));
    QCOMPARE(outcome.reply->rawHeader("Content-Type"), QByteArray("text/html"));
    // One request on each path proves that nothing was followed or resent behind the test's back.
    QCOMPARE(m_fake->count("/from"), 1);
    QCOMPARE(m_fake->count("/to"), 1);
    // The redirect left the connection open for the next request.
    QCOMPARE(m_fake->lastRequest("/to").connectionId, m_fake->lastRequest("/from").connectionId);

    QCOMPARE(get("/scalar").body, QByteArray("42"));
}

// The loop sends five requests and the unknown path makes six. All must carry the same connection
// number, and the service must have accepted one connection in total.
void TestFakeService::keepAliveServesSequentialRequestsOnOneConnection()
{
    m_fake->route("GET", "/k",
                  [](const RecordedRequest&) { return ScriptedReply::text(200, "k"); });
    for (int i = 0; i < 5; ++i)
        QCOMPARE(get("/k?i=" + QString::number(i)).status, 200);
    QCOMPARE(get("/unknown").status, 404); // a 404 keeps the connection open too

    const QList<RecordedRequest> recorded = m_fake->requests();
    QCOMPARE(recorded.size(), 6);
    for (const RecordedRequest& request : recorded)
        QCOMPARE(request.connectionId, recorded.first().connectionId);
    QCOMPARE(m_fake->connectionCount(), 1);
    // Requests are recorded in order of arrival, so index 3 holds the one sent with i=3.
    QCOMPARE(recorded[3].queryItem("i"), QStringLiteral("3"));
}

void TestFakeService::parallelRequestsAreAllAnswered()
{
    // The 50 ms delay keeps the answers open long enough for the requests to overlap. Without it
    // the client might get through them on fewer connections.
    m_fake->routePrefix("GET", "/p/", [](const RecordedRequest& request) {
        return ScriptedReply::text(200, request.path).withDelay(50);
    });
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 8; ++i)
        replies.append(start("GET", m_fake->url("/p/" + QString::number(i))));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.cbegin(), replies.cend(),
                                         [](QNetworkReply* r) { return r->isFinished(); }),
                             kWaitMs);
    for (int i = 0; i < replies.size(); ++i) {
        // Each reply must contain its own number. Answers swapped between connections would show
        // here even though all statuses are 200.
        const Outcome outcome = outcomeOf(replies[i]);
        QCOMPARE(outcome.status, 200);
        QCOMPARE(outcome.body, "/p/" + QByteArray::number(i));
    }
    // The exact number depends on timing. Qt opens at most six connections to one host, so at
    // least two of the eight requests have to reuse one.
    QVERIFY(m_fake->connectionCount() > 1);
    QVERIFY(m_fake->connectionCount() <= 6);
}

// Some answers must not carry a body even if the handler supplies one. The raw exchange makes this
// visible, and both requests ask for a close because rawExchange() waits for it.
void TestFakeService::headAndNoContentRepliesHaveNoBody()
{
    m_fake->route("*", "/h",
                  [](const RecordedRequest&) { return ScriptedReply::text(200, "body"); });
    m_fake->route("GET", "/nc", [](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::empty(204);
        // Sets a body on a 204 on purpose. Written to the wire, it would be taken for the start of
        // the next answer on a kept connection.
        reply.body = "ignored";
        return reply;
    });

    const QByteArray head = rawExchange("HEAD /h HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\n"), head.constData());
    // HEAD reports the length that GET would have sent, 4 for "body", but the answer ends after
    // the blank line.
    QVERIFY(head.contains("Content-Length: 4\r\n"));
    QVERIFY(head.endsWith("\r\n\r\n"));

    const QByteArray noContent =
        rawExchange("GET /nc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY2(noContent.startsWith("HTTP/1.1 204 No Content\r\n"), noContent.constData());
    // A 204 goes out without any length at all, unlike the redirect, which states a length of 0.
    QVERIFY(!noContent.contains("Content-Length"));
    QVERIFY(noContent.endsWith("\r\n\r\n"));

    // QNetworkAccessManager reads both the same way.
    QCOMPARE(get("/nc").status, 204);
    QCOMPARE(get("/h").body, QByteArray("body"));
}

void TestFakeService::malformedInput_data()
{
    // "recorded" tells whether the request shows up in the recorder despite being refused. Only
    // the chunked row expects it.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<bool>("recorded");

    QTest::newRow("not http") << QByteArray("hello there\r\n\r\n") << QByteArray("HTTP/1.1 400 ")
                              << false;
    QTest::newRow("absolute target") << QByteArray("GET http://evil/ HTTP/1.1\r\nHost: x\r\n\r\n")
                                     << QByteArray("HTTP/1.1 400 ") << false;
    QTest::newRow("http/2 preface")
        << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << QByteArray("HTTP/1.1 400 ") << false;
    QTest::newRow("header without colon")
        << QByteArray("GET / HTTP/1.1\r\nHost x\r\n\r\n") << QByteArray("HTTP/1.1 400 ") << false;
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n")
                                   << QByteArray("HTTP/1.1 400 ") << false;
    QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
                                     << QByteArray("HTTP/1.1 400 ") << false;
    // The body fits the second length, but two different values leave the end of the request
    // undecided, so neither is used.
    QTest::newRow("conflicting lengths")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
        << QByteArray("HTTP/1.1 400 ") << false;
    // No body follows, so the refusal has to come from the declared length alone.
    QTest::newRow("huge length") << QByteArray(
                                        "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n")
                                 << QByteArray("HTTP/1.1 413 ") << false;
    // The head is well formed and only the transfer coding is not supported. That is why the
    // answer is 501 instead of 400 and the request is recorded.
    QTest::newRow("chunked") << QByteArray("POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "3\r\nabc\r\n0\r\n\r\n")
                             << QByteArray("HTTP/1.1 501 ") << true;
    // There is no blank line at the end, so the head never completes. The service has to give up
    // on size and cannot wait for the terminator.
    QTest::newRow("endless head") << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(70000, 'a')
                                  << QByteArray("HTTP/1.1 431 ") << false;
}

void TestFakeService::malformedInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, statusLine);
    QFETCH(bool, recorded);

    const QByteArray reply = rawExchange(input);
    // Only the status code is compared, not the reason phrase. On failure the message shows the
    // first 80 bytes.
    QVERIFY2(reply.startsWith(statusLine), reply.left(80).constData());
    QVERIFY(reply.contains("Connection: close\r\n"));
    // Must be checked before the request below, which would itself be counted.
    QCOMPARE(m_fake->count(), recorded ? 1 : 0);
    // The service is still up.
    QCOMPARE(get("/").status, 404);
}

void TestFakeService::pipelinedAndSplitRequests()
{
    m_fake->route("POST", "/echo", [](const RecordedRequest& request) {
        return ScriptedReply::text(200, request.body);
    });

    // A raw socket is needed because the test decides which bytes share a write and where a
    // request is cut.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_fake->port());
    QVERIFY(socket.waitForConnected(kWaitMs));
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });

    // Two requests in one write, the first one delayed: answers come back in order.
    m_fake->enqueue("POST", "/echo", ScriptedReply::text(200, "first").withDelay(50));
    // The body of the first request is the single letter "a", and the next request starts right
    // behind it. Only the length of 1 separates them. The first takes the delayed queue entry,
    // while the second is echoed by the handler and has to wait its turn.
    socket.write("POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\naPOST /echo HTTP/1.1\r\n"
                 "Content-Length: 6\r\n\r\nsecond");
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith("second"), kWaitMs);
    // If only the second answer had come, indexOf("first") would be -1 and this check would pass.
    // The count of two status lines below rules that out.
    QVERIFY(received.indexOf("first") < received.indexOf("second"));
    QCOMPARE(received.count("HTTP/1.1 200 OK"), 2);

    // One request in pieces, split inside the head and inside the body.
    received.clear();
    socket.write("POST /echo HTTP/1.1\r\nContent-Le");
    // The pause lets the event loop deliver this piece by itself. Without it the pieces could be
    // joined and the split would go untested.
    QTest::qWait(20);
    socket.write("ngth: 5\r\n\r\nhe");
    QTest::qWait(20);
    // At this point 2 of the 5 body bytes have arrived, and the handler must not have been called
    // with a partial body.
    QVERIFY(received.isEmpty());
    socket.write("llo");
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith("hello"), kWaitMs);

    // Two pipelined requests and one split request, all on the one socket.
    QCOMPARE(m_fake->count("/echo"), 3);
    QCOMPARE(m_fake->connectionCount(), 1);
}

void TestFakeService::expectContinue()
{
    m_fake->route("PUT", "/up", [](const RecordedRequest& request) {
        return ScriptedReply::text(200, request.body);
    });
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_fake->port());
    QVERIFY(socket.waitForConnected(kWaitMs));
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
    // Only the head is sent. The client holds the body back until the interim answer arrives, so a
    // service that waited for the body first would block both sides.
    socket.write("PUT /up HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(received.startsWith("HTTP/1.1 100 Continue\r\n\r\n"), kWaitMs);
    socket.write("abc");
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith("abc"), kWaitMs);
    // The interim answer belongs to the head and must not be repeated when the body comes in.
    QCOMPARE(received.count("HTTP/1.1 100 Continue"), 1);
}

void TestFakeService::largeBodiesBothWays()
{
    // 3 MiB, sent back doubled as 6 MiB, is far more than one read or write moves. The repeating
    // alphabet makes lost or swapped pieces visible, which a body of equal bytes would not.
    QByteArray big(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    m_fake->route("PUT", "/big", [](const RecordedRequest& request) {
        return ScriptedReply::text(200, request.body + request.body);
    });
    const Outcome outcome = send("PUT", m_fake->url("/big"), big);
    QCOMPARE(outcome.status, 200);
    // Comparing sizes first gives a readable number when data is missing, before the full contents
    // are compared.
    QCOMPARE(outcome.body.size(), 2 * big.size());
    QVERIFY(outcome.body == big + big);
    QVERIFY(m_fake->lastRequest("/big").body == big);
}

void TestFakeService::closeStopsServing()
{
    m_fake->enqueue("GET", "/hang", ScriptedReply::noAnswer());
    QNetworkReply* hanging = start("GET", m_fake->url("/hang"));
    // Makes sure that the request has reached the service before it is closed. Otherwise the test
    // might only see a failed connect and not an exchange cut off in the middle.
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->count("/hang"), 1, kWaitMs);
    // Taken while the service still listens, because its origin is empty after close() and no
    // usable URL could be built then.
    const QUrl url = m_fake->url("/after");

    m_fake->close();
    QVERIFY(!m_fake->isListening());
    QVERIFY(m_fake->origin().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hanging->isFinished(), kWaitMs);
    // Which error the client reports is left open. What matters is that the pending request ends
    // instead of hanging.
    QVERIFY(hanging->error() != QNetworkReply::NoError);
    QCOMPARE(send("GET", url).error, QNetworkReply::ConnectionRefusedError);
}

// Destroys the service with three kinds of unfinished work: a request that is never answered, a
// reply waiting on a timer and an open WebSocket. Each client side must notice the end.
void TestFakeService::destroyedWhileBusy()
{
    m_fake->enqueue("GET", "/hang", ScriptedReply::noAnswer());
    m_fake->enqueue("GET", "/slow", ScriptedReply::text(200, "late").withDelay(60000));
    m_fake->setWebSocketHandler("/ws/notifications");
    QNetworkReply* hanging = start("GET", m_fake->url("/hang"));
    QNetworkReply* slow = start("GET", m_fake->url("/slow"));
    auto client = openWebSocket("/ws/notifications");
    QSignalSpy clientConnected(client.get(), &QWebSocket::connected);
    QVERIFY(clientConnected.wait(kWaitMs));
    // The WebSocket handshake counts as a request, which makes three. All must have arrived before
    // the service goes away.
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->count(), 3, kWaitMs);

    QSignalSpy clientDisconnected(client.get(), &QWebSocket::disconnected);
    m_fake.reset();
    // The slow reply is due after 60 seconds, far beyond the wait limit, so it can finish in time
    // only because its connection was closed.
    QTRY_VERIFY_WITH_TIMEOUT(hanging->isFinished() && slow->isFinished(), kWaitMs);
    QVERIFY(hanging->error() != QNetworkReply::NoError);
    QVERIFY(slow->error() != QNetworkReply::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(clientDisconnected.size(), 1, kWaitMs);
}

// --- WebSocket

void TestFakeService::webSocketRoundTrip()
{
    RecordedRequest handshake;
    // The handler gets the live socket together with the recorded handshake. It may send at once,
    // and the client receives that message as its first one.
    m_fake->setWebSocketHandler("/ws/notifications",
                                [&](QWebSocket* socket, const RecordedRequest& request) {
                                    handshake = request;
                                    socket->sendTextMessage(R"({"type":"connected"})");
                                });
    QSignalSpy connected(m_fake.get(), &FakeService::webSocketConnected);

    auto client = openWebSocket("/ws/notifications?token=abc%2B1&device_id=linux-1");
    QSignalSpy clientText(client.get(), &QWebSocket::textMessageReceived);
    QVERIFY(clientText.wait(kWaitMs));
    QCOMPARE(clientText.first().first().toString(), QStringLiteral(R"({"type":"connected"})"));
    QCOMPARE(connected.size(), 1);
    QCOMPARE(m_fake->webSockets().size(), 1);

    QCOMPARE(handshake.rawQuery, QByteArray("token=abc%2B1&device_id=linux-1"));
    // The token is decoded in the same way as for plain HTTP: %2B becomes a plus sign. The raw
    // query above keeps the escape.
    QCOMPARE(handshake.queryItem("token"), QStringLiteral("abc+1"));
    QVERIFY(handshake.isWebSocketUpgrade());
    QCOMPARE(m_fake->count("/ws/notifications"), 1);
    QCOMPARE(m_fake->lastRequest("/ws/notifications").rawQuery, handshake.rawQuery);

    QSignalSpy serverText(m_fake.get(), &FakeService::webSocketTextReceived);
    client->sendTextMessage(R"({"type":"ping"})");
    QVERIFY(serverText.wait(kWaitMs));
    QCOMPARE(m_fake->webSocketMessages(), QStringList{R"({"type":"ping"})"});

    // No socket is named here, and the one connected client receives it. The call further down
    // passes a socket to address that one alone.
    m_fake->sendText(R"({"type":"pong"})");
    QTRY_COMPARE_WITH_TIMEOUT(clientText.size(), 2, kWaitMs);
    QCOMPARE(clientText.last().first().toString(), QStringLiteral(R"({"type":"pong"})"));

    // A second client is told apart from the first.
    auto second = openWebSocket("/ws/notifications");
    QSignalSpy secondText(second.get(), &QWebSocket::textMessageReceived);
    QTRY_COMPARE_WITH_TIMEOUT(secondText.size(), 1, kWaitMs); // its "connected"
    QCOMPARE(m_fake->webSockets().size(), 2);
    // The newest connection is last in the list. The first client must still hold just its two
    // messages, "connected" and "pong".
    m_fake->sendText("only second", m_fake->webSockets().last());
    QVERIFY(secondText.wait(kWaitMs));
    QCOMPARE(secondText.last().first().toString(), QStringLiteral("only second"));
    QCOMPARE(clientText.size(), 2);

    QSignalSpy disconnected(m_fake.get(), &FakeService::webSocketDisconnected);
    client->close(QWebSocketProtocol::CloseCodeGoingAway);
    QVERIFY(disconnected.wait(kWaitMs));
    // A closed client leaves the list, while the other one stays connected.
    QCOMPARE(m_fake->webSockets().size(), 1);
}

void TestFakeService::webSocketServerCloseAndBinary()
{
    // Without a callback the path simply accepts connections, which is enough when the test drives
    // the socket from outside.
    m_fake->setWebSocketHandler("/ws/notifications");
    auto client = openWebSocket("/ws/notifications");
    QSignalSpy clientConnected(client.get(), &QWebSocket::connected);
    QVERIFY(clientConnected.wait(kWaitMs));
    // The client may report its connection before the service has listed the socket, and sending
    // earlier could reach nobody.
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->webSockets().size(), 1, kWaitMs);

    QSignalSpy binary(client.get(), &QWebSocket::binaryMessageReceived);
    // The length is given explicitly because the data begins with a zero byte. Taken as a C string
    // it would be empty.
    m_fake->sendBinary(QByteArray("\x00\x01\xff", 3));
    QVERIFY(binary.wait(kWaitMs));
    QCOMPARE(binary.first().first().toByteArray(), QByteArray("\x00\x01\xff", 3));

    QSignalSpy clientDisconnected(client.get(), &QWebSocket::disconnected);
    m_fake->closeWebSockets(QWebSocketProtocol::CloseCodePolicyViolated, "bye");
    QVERIFY(clientDisconnected.wait(kWaitMs));
    QCOMPARE(client->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    QCOMPARE(client->closeReason(), QStringLiteral("bye"));
    // The list empties only when the service has processed the disconnect as well. The next part
    // needs this, because it expects exactly one socket again.
    QTRY_VERIFY_WITH_TIMEOUT(m_fake->webSockets().isEmpty(), kWaitMs);

    // A connection lost without a close frame.
    auto again = openWebSocket("/ws/notifications");
    QSignalSpy againConnected(again.get(), &QWebSocket::connected);
    QVERIFY(againConnected.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->webSockets().size(), 1, kWaitMs);
    QSignalSpy againDisconnected(again.get(), &QWebSocket::disconnected);
    m_fake->abortWebSockets();
    QVERIFY(againDisconnected.wait(kWaitMs));
    // The exact code after a lost connection is left open. It must only differ from the one that
    // an orderly close delivered above.
    QVERIFY(again->closeCode() != QWebSocketProtocol::CloseCodePolicyViolated);
}

void TestFakeService::webSocketRefused_data()
{
    QTest::addColumn<int>("refusal"); // 0: a queued drop
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("drop") << 0;
}

void TestFakeService::webSocketRefused()
{
    QFETCH(int, refusal);
    bool handlerCalled = false;
    m_fake->setWebSocketHandler("/ws/notifications",
                                [&](QWebSocket*, const RecordedRequest&) { handlerCalled = true; });
    // The refusal is set after a handler was registered for the same path and has to win over it,
    // so the callback is never run.
    if (refusal > 0)
        m_fake->refuseWebSocket("/ws/notifications", refusal);
    else
        m_fake->enqueue("GET", "/ws/notifications", ScriptedReply::drop());

    auto client = openWebSocket("/ws/notifications?token=t");
    // In QWebSocket the name "error" stands for both a signal and a getter, so the overload has to
    // be chosen by its argument.
    QSignalSpy errors(client.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    QSignalSpy clientConnected(client.get(), &QWebSocket::connected);
    QVERIFY(errors.wait(kWaitMs));
    QCOMPARE(clientConnected.size(), 0);
    QVERIFY(!handlerCalled);
    QVERIFY(m_fake->webSockets().isEmpty());
    // Unlike the HTTP client, the WebSocket client does not try again after a drop, so the count
    // is 1 in each row.
    QCOMPARE(m_fake->count("/ws/notifications"), 1);
    QCOMPARE(m_fake->lastRequest("/ws/notifications").queryItem("token"), QStringLiteral("t"));

    // Once the refusal is lifted the same path accepts.
    m_fake->setWebSocketHandler("/ws/notifications");
    auto next = openWebSocket("/ws/notifications");
    QSignalSpy nextConnected(next.get(), &QWebSocket::connected);
    QVERIFY(nextConnected.wait(kWaitMs));
}

// The upgrade request is treated as an ordinary GET, finds no route and is answered without an
// upgrade, which the client reports as an error. The recorder still shows that an upgrade was
// asked for.
void TestFakeService::webSocketWithoutHandlerIsRoutedLikeHttp()
{
    auto client = openWebSocket("/ws/elsewhere");
    QSignalSpy errors(client.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    QVERIFY(errors.wait(kWaitMs));
    QVERIFY(m_fake->lastRequest("/ws/elsewhere").isWebSocketUpgrade());
    QVERIFY(m_fake->webSockets().isEmpty());
}

void TestFakeService::brokenWebSocketHandshake()
{
    bool handlerCalled = false;
    m_fake->setWebSocketHandler("/ws/notifications",
                                [&](QWebSocket*, const RecordedRequest&) { handlerCalled = true; });
    // No Sec-WebSocket-Key: the handshake cannot succeed.
    const QByteArray reply = rawExchange("GET /ws/notifications HTTP/1.1\r\nHost: x\r\n"
                                         "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    QVERIFY2(!reply.startsWith("HTTP/1.1 101"), reply.constData());
    QVERIFY(!handlerCalled);
    QCOMPARE(m_fake->count("/ws/notifications"), 1);
    QVERIFY(m_fake->webSockets().isEmpty());
    // A proper client still gets through afterwards.
    auto client = openWebSocket("/ws/notifications");
    QSignalSpy clientConnected(client.get(), &QWebSocket::connected);
    QVERIFY(clientConnected.wait(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlerCalled, kWaitMs);
}

// --- Tokens

void TestFakeService::mintJwtDecodes()
{
    // The accented letter needs UTF-8 in the payload, and the expiry checks that a large whole
    // number survives the round trip.
    const QJsonObject claims{{"sub", "user-1"},
                             {"email", "zoë+test@example.com"},
                             {"exp", 1900000000},
                             {"iss", "https://issuer.example/pool"}};
    const QString token = mintJwt(claims);

    const QStringList parts = token.split('.');
    QCOMPARE(parts.size(), 3);
    // All three parts must be present, even though the header names no signing algorithm. Padding,
    // plus and slash are ruled out because the token uses the URL-safe form of Base64.
    for (const QString& part : parts) {
        QVERIFY(!part.isEmpty());
        QVERIFY(!part.contains('=') && !part.contains('+') && !part.contains('/'));
    }
    // Decodes without the help of jwtClaims(), so that a mistake shared by the encoder and its
    // counterpart could not hide itself.
    const auto decode = [](const QString& part) {
        return QJsonDocument::fromJson(
                   QByteArray::fromBase64(part.toLatin1(), QByteArray::Base64UrlEncoding))
            .object();
    };
    QCOMPARE(decode(parts[0]), (QJsonObject{{"alg", "none"}, {"typ", "JWT"}}));
    QCOMPARE(decode(parts[1]), claims);
    QCOMPARE(decode(parts[1])["exp"].toInteger(), 1900000000);
    QCOMPARE(jwtClaims(token), claims);

    // Unusable input gives an empty object. The three cases are a text without dots, a token with
    // two parts and one with three parts whose middle is not valid Base64.
    QVERIFY(jwtClaims("not a token").isEmpty());
    QVERIFY(jwtClaims("a.b").isEmpty());
    QVERIFY(jwtClaims("a.!!!.c").isEmpty());
}

// --- The program

void TestFakeService::demoServiceAnswersAuthConfig()
{
    // Runs inside the test process but beside m_fake, on a port that the system picks because 0
    // was asked for. send() works with it because it takes a full URL.
    DemoService demo;
    QVERIFY(demo.listen(0));
    const Outcome outcome =
        send("GET",
             demo.service().url("/api/auth/config?device_id=0A1B2C3D-0000-4000-8000-000000000000"));
    QCOMPARE(outcome.status, 200);
    QCOMPARE(QJsonDocument::fromJson(outcome.body).object(),
             (QJsonObject{{"auth_provider", "native"}}));
}

void TestFakeService::programServesOnLoopbackOnly()
{
    QProcess refused;
    // An address other than loopback must end the program with code 2 before it serves anything.
    // The process is started directly because no listening line will come.
    refused.start(QStringLiteral(QUORVANE_FAKESERVICE_EXE), {"--host", "0.0.0.0", "--port", "0"});
    QVERIFY(refused.waitForFinished(kWaitMs));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("127.0.0.1 only"));

    QProcess program;
    const QUrl origin = startProgram(program, {});
    QCOMPARE(origin.scheme(), QStringLiteral("http"));
    QCOMPARE(origin.host(), QStringLiteral("127.0.0.1"));
    // QUrl reports -1 when no port is present, so this also catches the empty URL of a failed
    // start.
    QVERIFY(origin.port() > 0);

    const Outcome outcome = send("GET", origin.resolved(QUrl("/api/auth/config?device_id=x")));
    QCOMPARE(outcome.status, 200);
    QCOMPARE(QJsonDocument::fromJson(outcome.body)["auth_provider"].toString(),
             QStringLiteral("native"));

    // Ends the child in an orderly way. A QProcess destroyed while its program still runs would
    // kill it and print a warning.
    program.terminate();
    QVERIFY(program.waitForFinished(kWaitMs));
}

// Port 0 lets the system choose, so parallel runs do not collide, and the real port is read back
// from the program's own announcement. Callers detect failure by origin.port(), which is -1 for
// the empty URL.
QUrl TestFakeService::startProgram(QProcess& program, const QStringList& arguments)
{
    program.start(QStringLiteral(QUORVANE_FAKESERVICE_EXE), QStringList{"--port", "0"} + arguments);
    if (!program.waitForStarted(kWaitMs))
        return {};
    const QByteArray prefix = "quorvane-fakeservice listening on ";
    QByteArray line;
    QDeadlineTimer deadline(kWaitMs);
    // Stops at the announcement, at the time limit or when the program has exited, so a program
    // that fails at once does not use up the whole wait. Lines printed before the announcement are
    // read and discarded.
    while (!line.startsWith(prefix) && !deadline.hasExpired() &&
           program.state() == QProcess::Running) {
        // Output may arrive in pieces. Reading before a full line is there could split the
        // announcement, so the loop waits in steps of 100 ms and looks again.
        if (!program.canReadLine() && !program.waitForReadyRead(100))
            continue;
        line = program.readLine().trimmed();
    }
    if (!line.startsWith(prefix))
        return {};
    return QUrl(QString::fromLatin1(line.mid(prefix.size())));
}

Outcome TestFakeService::getWithToken(const QUrl& origin, const QString& path, const QString& token)
{
    return send("GET", origin.resolved(QUrl(path)), {}, 0,
                {{"Authorization", "Bearer " + token.toUtf8()}});
}

// Speaks the Cognito protocol for renewing a session: the operation is named in the X-Amz-Target
// header and not in the path, so the request goes to the root.
Outcome TestFakeService::poolRefresh(const QUrl& origin, const QString& refreshToken)
{
    const QJsonObject body{
        {"AuthFlow", "REFRESH_TOKEN_AUTH"},
        {"ClientId", "quorvane-local"},
        {"AuthParameters", QJsonObject{{"REFRESH_TOKEN", refreshToken}}},
    };
    return send("POST", origin.resolved(QUrl("/")), QJsonDocument(body).toJson(), 0,
                {{"X-Amz-Target", "AWSCognitoIdentityProviderService.InitiateAuth"},
                 {"Content-Type", "application/x-amz-json-1.1"}});
}

void TestFakeService::programIssuesADemoSession()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("session.json");
    QProcess program;
    const QUrl origin = startProgram(program, {"--issue-session", path, "--survey-answered"});
    QVERIFY2(origin.port() > 0, program.readAllStandardError().constData());

    // Live tokens: for the owner's eyes only.
    QCOMPARE(QFile::permissions(path),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The file is read straight after the program has announced itself, so the session must have
    // been written before that line was printed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject session = QJsonDocument::fromJson(file.readAll()).object();
    const QString email = session["email"].toString();
    const QString idToken = session["id_token"].toString();
    const QString refreshToken = session["refresh_token"].toString();
    QCOMPARE(email, QStringLiteral("demo@quorvane.test"));
    QVERIFY(!session["access_token"].toString().isEmpty());

    // What the app's restore reads: the address and an expiry still ahead.
    const QJsonObject claims = jwtClaims(idToken);
    QCOMPARE(claims["email"].toString(), email);
    // Asks for more than ten minutes of validity, enough that the token cannot run out during the
    // test.
    QVERIFY(claims["exp"].toDouble() > double(QDateTime::currentSecsSinceEpoch() + 600));

    // The REST routes take the ID token as the demo user's, and nothing made up.
    Outcome me = getWithToken(origin, "/api/users/me", idToken);
    QCOMPARE(me.status, 200);
    QCOMPARE(QJsonDocument::fromJson(me.body)["email"].toString(), email);
    // Takes the real claims, moves the expiry by 60 seconds and mints a token in the usual format.
    // The 401 shows that plausible claims are not enough and that the token itself must be one the
    // program issued.
    QJsonObject forged = claims;
    forged["exp"] = claims["exp"].toDouble() + 60;
    QCOMPARE(getWithToken(origin, "/api/users/me", mintJwt(forged)).status, 401);
    const Outcome survey = getWithToken(origin, "/api/survey/status", idToken);
    QCOMPARE(survey.status, 200);
    // The fallback is true, so a missing or misspelt key fails the test instead of passing for "do
    // not show".
    QCOMPARE(QJsonDocument::fromJson(survey.body)["should_show"].toBool(true), false);

    // The refresh token refreshes, and the new ID token is taken too.
    const Outcome refreshed = poolRefresh(origin, refreshToken);
    QCOMPARE(refreshed.status, 200);
    const QString newIdToken =
        QJsonDocument::fromJson(refreshed.body)["AuthenticationResult"]["IdToken"].toString();
    QCOMPARE(jwtClaims(newIdToken)["email"].toString(), email);
    QCOMPARE(getWithToken(origin, "/api/users/me", newIdToken).status, 200);
    // One added character makes the refresh token unknown. The answer is 400, in contrast to the
    // 401 of the REST routes.
    QCOMPARE(poolRefresh(origin, refreshToken + "x").status, 400);

    program.terminate();
    QVERIFY(program.waitForFinished(kWaitMs));
}

// The path is already taken when the program starts. It must exit with code 1 before listening and
// leave the old contents untouched.
void TestFakeService::programNeverOverwritesASessionFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("session.json");
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    QProcess program;
    // Waits for the process to end, not for an announcement, because a listening line would be the
    // wrong outcome here.
    program.start(QStringLiteral(QUORVANE_FAKESERVICE_EXE),
                  {"--port", "0", "--issue-session", path});
    QVERIFY(program.waitForFinished(kWaitMs));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().contains("cannot write the session"));
    QVERIFY(!program.readAllStandardOutput().contains("listening"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep me"));
}

void TestFakeService::programTakesScriptedCommands()
{
    // What the end-to-end road asks of the service: a feed in trouble, then every session ended.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("session.json");
    QProcess program;
    const QUrl origin = startProgram(program, {"--scripted", "--issue-session", path});
    QVERIFY2(origin.port() > 0, program.readAllStandardError().constData());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject session = QJsonDocument::fromJson(file.readAll()).object();
    const QString idToken = session["id_token"].toString();
    // Writes one command line to the program and reads until the expected answer appears, skipping
    // other output. Waiting for the answer matters: the next HTTP request must not overtake the
    // change that the command makes. Gives false after kWaitMs.
    const auto command = [&program](const QByteArray& line, const QByteArray& answer) {
        program.write(line + '\n');
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            if (!program.canReadLine() && !program.waitForReadyRead(100))
                continue;
            if (program.readLine().trimmed() == answer)
                return true;
        }
        return false;
    };

    // Establishes that the feed works with this token, so that the 503 below can only come from
    // the command.
    QCOMPARE(getWithToken(origin, "/api/jobs/feed", idToken).status, 200);
    QVERIFY(command("fail-feed", "[script] feed failing"));
    QCOMPARE(getWithToken(origin, "/api/jobs/feed", idToken).status, 503);
    // The rest of the service is well.
    QCOMPARE(getWithToken(origin, "/api/users/me", idToken).status, 200);
    QVERIFY(command("restore-feed", "[script] feed restored"));
    QCOMPARE(getWithToken(origin, "/api/jobs/feed", idToken).status, 200);
    // An unknown command is answered and ignored. The commands that follow show that the program
    // keeps reading its input.
    QVERIFY(command("say hello", "[script] unknown command ignored"));

    QVERIFY(command("end-sessions", "[script] sessions ended"));
    QCOMPARE(getWithToken(origin, "/api/users/me", idToken).status, 401);
    // The feed was restored above, so this 401 comes from the ended session and not from the feed
    // failure. The refresh token has to be dead too, or a client could simply renew its way back
    // in.
    QCOMPARE(getWithToken(origin, "/api/jobs/feed", idToken).status, 401);
    const Outcome refresh = poolRefresh(origin, session["refresh_token"].toString());
    QCOMPARE(refresh.status, 400);
    QVERIFY(refresh.body.contains("NotAuthorizedException"));

    program.terminate();
    QVERIFY(program.waitForFinished(kWaitMs));
}

void TestFakeService::programAppcastOffersANewerVersionOnlyWhenAsked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("offered");
    // A first launch of the demo shows the sign-in screen, not an update window over it.
    QTest::newRow("default") << QStringList{} << AppcastRoutes::buildVersion();
    // Only the flag makes the feed offer a version above the build's own. Both expectations are
    // computed from the build version, so they need no change at a release.
    QTest::newRow("--announce-update")
        << QStringList{"--announce-update"}
        << AppcastRoutes::nextMinorVersion(AppcastRoutes::buildVersion());
}

void TestFakeService::programAppcastOffersANewerVersionOnlyWhenAsked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, offered);
    QProcess program;
    const QUrl origin = startProgram(program, arguments);
    QVERIFY2(origin.port() > 0, program.readAllStandardError().constData());

    const Outcome appcast = send("GET", origin.resolved(QUrl(AppcastRoutes::path)));
    QCOMPARE(appcast.status, 200);
    // Collects every version element. The comparison with a list of one entry thus also proves
    // that the feed holds a single offer.
    QStringList versions;
    QXmlStreamReader reader(appcast.body);
    while (!reader.atEnd()) {
        reader.readNext();
        // name() leaves out a namespace prefix, so a prefixed version element is matched as well.
        if (reader.isStartElement() && reader.name() == QLatin1String("version"))
            versions << reader.readElementText();
    }
    // The loop also ends when the XML is broken, so without this check a damaged feed could pass
    // for a short one.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(versions, QStringList{offered});
    // The release page of the offered version must exist as well, since its address is formed from
    // the same version text.
    QCOMPARE(send("GET", origin.resolved(QUrl(AppcastRoutes::releasePagePrefix + offered))).status,
             200);

    program.terminate();
    QVERIFY(program.waitForFinished(kWaitMs));
}

// Uses an application object without a GUI, so the event loop is available and the tests run on
// machines without a display. The moc include after it is needed because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestFakeService)
#include "test_fakeservice.moc"
