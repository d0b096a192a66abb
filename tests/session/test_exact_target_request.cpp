// A request whose target goes on the wire as written: how its head is formed, how the answer is
// read (a table of byte streams, fed whole and one byte at a time), the bytes the stand-in
// service receives, its failures, and TLS against a local server with its own certificates.

#include "fakeservice/FakeService.h"
#include "platform/Clock.h"
#include "session/ExactTargetRequest.h"
#include "session/SessionCollaborators.h"

#include "AwaitTask.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

// Lets the data tables below hold these types as columns and QFETCH read them back.
Q_DECLARE_METATYPE(quorvane::test::ScriptedReply)
Q_DECLARE_METATYPE(quorvane::HttpAnswerReader::State)

using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Either `status` is set and `error` is empty, or `status` is empty and `error` names the failure.
// The tests rely on this to tell an HTTP error status, which is still an answer, from a request
// that got none.
struct Outcome {
    std::optional<int> status;
    QString error; // UrlLoadingError::text(); empty on success
};

// Coroutine parameters are taken by value: a reference would dangle once the caller moves on.
QCoro::Task<Outcome> attempt(ExactTargetRequest request, Clock* clock,
                             std::shared_ptr<CancellationToken> cancel = {},
                             qint64 limit = 1024 * 1024)
{
    // Turns a UrlLoadingError into a value the tests can compare. Any other exception passes
    // through to whoever awaits the task.
    try {
        // The 5000 ms is the deadline that timeOutAndCancellation() steps up to (4999 + 1), and
        // the default limit of 1 MiB is what the 4 MiB reply in failures_data() exceeds. The clock
        // comes in as a plain pointer, so it has to outlive the task.
        co_return Outcome{co_await sendWithExactTarget(std::move(request), *clock, 5000ms, limit,
                                                       std::move(cancel)),
                          {}};
    } catch (const UrlLoadingError& error) {
        co_return Outcome{std::nullopt, error.text()};
    }
}

// Runs one attempt to its end before returning, with no cancellation token. Nobody can advance a
// ManualClock meanwhile, so the callers pass the system clock.
Outcome send(ExactTargetRequest request, Clock& clock)
{
    return awaitTask(attempt(std::move(request), &clock));
}

// The target travels as raw bytes beside the origin rather than inside the QUrl, so no URL parsing
// can rewrite its escapes.
ExactTargetRequest deleteAt(const QUrl& origin, const QByteArray& target)
{
    return ExactTargetRequest{
        QByteArrayLiteral("DELETE"), origin, target, {{"Authorization", "Bearer id"}}};
}

// A TLS server on loopback with a certificate made for the test: answers 204 to the first
// request head it receives, and keeps every byte of it.
class LocalTlsServer {
public:
    // Returns false if either file can't be opened or the socket can't listen. No port is given,
    // so the system picks a free one, which origin() then reports.
    bool listen(const QString& certFile, const QString& keyFile)
    {
        QFile cert(certFile), key(keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
        // The key has to be read as elliptic-curve, the kind initTestCase() has openssl make, and
        // without a passphrase.
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        m_server.setSslConfiguration(config);
        // QSslServer announces a connection here once its handshake is done, whereas newConnection
        // comes with the bare TCP connection. A client that rejects the certificate therefore
        // never gets a reader, and `received` stays empty.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    // A head may arrive in several pieces, so the bytes are collected and the
                    // answer waits for the blank line that ends it.
                    received += socket->readAll();
                    if (received.contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 204 No Content\r\n\r\n");
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    // Meaningful after listen() has succeeded, as the port is 0 before that. The host is the
    // numeric address, which matches the "loopback" certificate and not the "elsewhere" one.
    QUrl origin() const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()));
    }

    // Decrypted bytes from all connections, in order of arrival.
    QByteArray received;

private:
    // Declared after `received` so that it is destroyed first, along with its sockets and the
    // handlers that append to that buffer.
    QSslServer m_server;
};

// Proxies as the desktop's settings give them: for addresses that are asked about, not for bare
// sockets.
class AddressOnlyProxies : public QNetworkProxyFactory {
public:
    explicit AddressOnlyProxies(quint16 port) : m_port(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        // A socket left to find its own proxy asks with a TcpSocket query and is told to connect
        // directly. The proxy is given out just for a query made with a URL, so a sender has to
        // ask about the address itself to reach it.
        if (query.queryType() != QNetworkProxyQuery::UrlRequest)
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port)};
    }

private:
    quint16 m_port;
};

} // namespace

// Each `_data` slot fills the table for the slot of the same name, which then runs once per row.
// initTestCase() runs first and fills `m_dir`, which tls() reads.
class ExactTargetRequestTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void head_data();
    void head();
    void reader_data();
    void reader();

    void targetGoesOutAsWritten();
    void failures_data();
    void failures();
    void unformableRequestSendsNothing();
    void timeOutAndCancellation();

    void tls_data();
    void tls();
    void tlsGoesThroughTheDesktopsProxy();

private:
    // Holds a .pem and a .key file for each certificate name; the directory is removed with the
    // test object.
    QTemporaryDir m_dir;
    // Moves when advance() is called and not otherwise, so a deadline can be tested to the
    // millisecond without waiting for it.
    ManualClock m_clock;
    // For the tests where real sockets decide the outcome and the deadline is just a backstop.
    SystemClock& m_systemClock = SystemClock::instance();
};

// A failed check here stops the whole run, since QtTest skips the remaining test functions when
// initTestCase() fails.
void ExactTargetRequestTest::initTestCase()
{
    // Two certificates: one for 127.0.0.1, one for another name.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QVERIFY2(!openssl.isEmpty(), "openssl is installed by scripts/setup");
    for (const auto& [name, altName] :
         {std::pair{"loopback", "IP:127.0.0.1"}, std::pair{"elsewhere", "DNS:elsewhere.invalid"}}) {
        const QString base = m_dir.filePath(QString::fromLatin1(name));
        QProcess process;
        // With -x509 each certificate signs itself, so tls() can trust it by adding that same file
        // as an authority. -nodes leaves the key unencrypted, as LocalTlsServer supplies no
        // passphrase. Both share one common name, so the subjectAltName alone tells them apart.
        process.start(openssl,
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=quorvane-test", "-addext",
                       QStringLiteral("subjectAltName=%1").arg(QString::fromLatin1(altName)),
                       "-keyout", base + ".key", "-out", base + ".pem"});
        // False if openssl didn't start or ran past 30 seconds; its exit code is checked
        // separately, since a refused option still counts as finished.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
    }
}

// An empty `head` column means that the request can't be formed and exactRequestHead() returns
// nothing.
void ExactTargetRequestTest::head_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("head");

    const Headers bearer{{"Authorization", "Bearer x.y-z"}};
    // %2D, %5F, %2E and %7E stand for "-", "_", "." and "~", which need no escaping, so a
    // normalising URL class could decode them. They have to come out exactly as they went in,
    // query included.
    QTest::newRow("escapes kept, port named")
        << "http://127.0.0.1:8080" << QByteArray("/api/a%2Db%5F%2E%7E?q=1") << bearer
        << QByteArray("DELETE /api/a%2Db%5F%2E%7E?q=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                      "User-Agent: Mozilla/5.0\r\n"
                      "Authorization: Bearer x.y-z\r\nConnection: close\r\n\r\n");
    // 443 is the default for https, so Host carries the bare name although the origin spells the
    // port out. Without extra headers, the head's own lines remain.
    QTest::newRow("default port left out")
        << "https://api.example.com:443" << QByteArray("/") << Headers{}
        << QByteArray("DELETE / HTTP/1.1\r\nHost: api.example.com\r\nUser-Agent: "
                      "Mozilla/5.0\r\nConnection: close\r\n\r\n");
    // The brackets have to stay, or the address's colons would run into the one before the port.
    QTest::newRow("IPv6 host") << "http://[::1]:9000" << QByteArray("/x") << Headers{}
                               << QByteArray(
                                      "DELETE /x HTTP/1.1\r\nHost: [::1]:9000\r\nUser-Agent: "
                                      "Mozilla/5.0\r\nConnection: close\r\n\r\n");
    QTest::newRow("international host in its ASCII form")
        << "https://b\u00fccher.example" << QByteArray("/x") << Headers{}
        << QByteArray("DELETE /x HTTP/1.1\r\nHost: xn--bcher-kva.example\r\nUser-Agent: "
                      "Mozilla/5.0\r\nConnection: close\r\n\r\n");
    QTest::newRow("target without its slash")
        << "http://127.0.0.1" << QByteArray("api/x") << bearer << QByteArray();
    // A blank ends the target in a request line, so "/a b" would be read as "/a" followed by a bad
    // version.
    QTest::newRow("blank in the target")
        << "http://127.0.0.1" << QByteArray("/a b") << bearer << QByteArray();
    // Written out as it is, this would add a header line of its own to the request.
    QTest::newRow("line break in the target")
        << "http://127.0.0.1" << QByteArray("/a\r\nX-Evil: 1") << bearer << QByteArray();
    // "%2" lacks its second digit. As the target is never repaired, it is refused.
    QTest::newRow("broken escape")
        << "http://127.0.0.1" << QByteArray("/a%2") << bearer << QByteArray();
    QTest::newRow("escape that is not hex")
        << "http://127.0.0.1" << QByteArray("/a%zz") << bearer << QByteArray();
    QTest::newRow("line break in a value")
        << "http://127.0.0.1" << QByteArray("/x")
        << Headers{{"Authorization", "Bearer x\r\nX-Evil: 1"}} << QByteArray();
    QTest::newRow("blank in a name")
        << "http://127.0.0.1" << QByteArray("/x") << Headers{{"Bad Name", "1"}} << QByteArray();
    QTest::newRow("not a web scheme")
        << "ftp://127.0.0.1" << QByteArray("/x") << bearer << QByteArray();
    // With a single slash QUrl sees a path and no authority, so the host is empty.
    QTest::newRow("no host") << "http:/x" << QByteArray("/x") << bearer << QByteArray();
}

void ExactTargetRequestTest::head()
{
    QFETCH(QString, origin);
    QFETCH(QByteArray, target);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, head);
    const ExactTargetRequest request{QByteArrayLiteral("DELETE"), QUrl(origin), target, headers};
    QCOMPARE(exactRequestHead(request), head);
}

// `closed` says whether the connection ends after the stream. `status` counts for complete rows
// and `error` for failed ones; elsewhere they are fillers.
void ExactTargetRequestTest::reader_data()
{
    using State = HttpAnswerReader::State;
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // The body limit is 100 bytes.
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                << State::complete << 204 << "";
    QTest::newRow("status line without a reason")
        << QByteArray("HTTP/1.1 204\r\n\r\n") << false << State::complete << 204 << "";
    // Complete while the connection is still open: the announced length alone ends the body.
    QTest::newRow("sized body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                << false << State::complete << 200 << "";
    // Five of 40 bytes have come. While the connection stays open this is unfinished, not wrong;
    // the next row closes it on the same bytes and gets a failure.
    QTest::newRow("sized body still coming")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"tok") << false
        << State::reading << 0 << "";
    QTest::newRow("sized body cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"tok") << true
        << State::failed << 0 << "RemoteHostClosedError";
    // Sizes are hexadecimal, so "A" announces ten bytes, and what follows the semicolon is passed
    // over. After the zero chunk, trailers run up to a blank line, and the answer isn't complete
    // before it.
    QTest::newRow("chunks and trailers")
        << QByteArray("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5;ext=1\r\nhello\r\nA\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << false << State::complete << 404 << "";
    // The length of 1000 would break the 100-byte limit if it were looked at. The chunked body is
    // two bytes long, so the answer has to succeed.
    QTest::newRow("chunks win over a length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: chunked\r\n"
                      "\r\n2\r\nok\r\n0\r\n\r\n")
        << false << State::complete << 200 << "";
    QTest::newRow("chunks cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel") << true
        << State::failed << 0 << "RemoteHostClosedError";
    QTest::newRow("chunk size that is not hex")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false
        << State::failed << 0 << "ProtocolFailure";
    // After the two bytes "ok" a line end is due, and "X" stands in its place.
    QTest::newRow("chunk without its line end")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n") << false
        << State::failed << 0 << "ProtocolFailure";
    // With neither a length nor chunks, the close is what ends the body, so here endOfStream()
    // completes the answer instead of failing it.
    QTest::newRow("body up to the close")
        << QByteArray("HTTP/1.0 500 Oops\r\n\r\nwhatever") << true << State::complete << 500 << "";
    // 100 and 103 are heads without a body that come before the real answer, so the status
    // reported is 200.
    QTest::newRow("interim answers skipped")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n"
                      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        << false << State::complete << 200 << "";
    // The one 1xx status in this table that isn't skipped: after it the connection would no longer
    // speak HTTP.
    QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching\r\n\r\n") << false
                                         << State::failed << 0 << "ProtocolFailure";
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << State::failed
                              << 0 << "ProtocolFailure";
    QTest::newRow("status that is not a number")
        << QByteArray("HTTP/1.1 2x4 Maybe\r\n\r\n") << false << State::failed << 0
        << "ProtocolFailure";
    QTest::newRow("header line without a colon")
        << QByteArray("HTTP/1.1 200 OK\r\nno colon here\r\n\r\n") << false << State::failed << 0
        << "ProtocolFailure";
    QTest::newRow("lengths that disagree")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello")
        << false << State::failed << 0 << "ProtocolFailure";
    QTest::newRow("closed before any answer")
        << QByteArray() << true << State::failed << 0 << "RemoteHostClosedError";
    QTest::newRow("closed inside the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true
                                            << State::failed << 0 << "RemoteHostClosedError";
    QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok")
                                     << false << State::complete << 200 << "";
    // Once complete, the reader stays so: neither the second answer nor the close changes the 204.
    QTest::newRow("bytes after the answer ignored")
        << QByteArray("HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 500 Oops\r\n\r\n") << true
        << State::complete << 204 << "";
    // 101 is one past the limit, so the head alone is enough to fail, before any body byte
    // arrives.
    QTest::newRow("announced body past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n") << false << State::failed
        << 0 << "ReplyTooLarge";
    // 0x32 is 50 and 0x33 is 51. The first chunk fits, and the second is refused at its size line
    // because 50 + 51 = 101 passes the limit.
    QTest::newRow("chunks past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "32\r\n" +
                      QByteArray(50, 'x') + "\r\n33\r\n")
        << false << State::failed << 0 << "ReplyTooLarge";
    QTest::newRow("body up to the close past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(101, 'x')) << false << State::failed
        << 0 << "ReplyTooLarge";
    // This head never reaches its blank line and the stream isn't closed, so nothing but a limit
    // on the head's own size can end it.
    QTest::newRow("head past its limit")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(70000, 'a')) << false
        << State::failed << 0 << "ReplyTooLarge";
}

void ExactTargetRequestTest::reader()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, closed);
    QFETCH(HttpAnswerReader::State, state);
    QFETCH(int, status);
    QFETCH(QString, error);

    // The same answer whole and one byte at a time.
    for (const bool bytewise : {false, true}) {
        HttpAnswerReader reader(100);
        if (bytewise) {
            // The view points at the loop variable and is good for this one call, so the reader
            // has to copy whatever it needs later.
            for (const char c : stream)
                reader.feed(QByteArrayView(&c, 1));
        } else {
            reader.feed(stream);
        }
        if (closed)
            reader.endOfStream();
        QCOMPARE(reader.state(), state);
        if (state == HttpAnswerReader::State::complete)
            QCOMPARE(reader.status(), status);
        if (state == HttpAnswerReader::State::failed)
            QCOMPARE(reader.failure().text(), error);
    }
}

// The service keeps the raw path and also a decoded capture, so the test sees both that the
// escapes crossed the wire untouched and that they mean what was intended: %2F becomes "/" and %20
// a blank.
void ExactTargetRequestTest::targetGoesOutAsWritten()
{
    FakeService fake;
    QVERIFY(fake.listen());
    fake.routePattern("DELETE", QRegularExpression("^/t/(.*)$"),
                      [](const RecordedRequest&) { return ScriptedReply::empty(204); });

    const Outcome outcome =
        send(deleteAt(fake.origin(), "/t/a%2Db%5Fc%2Ed%7Ee%2F%20"), m_systemClock);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.status, std::optional<int>(204));
    const RecordedRequest request = fake.lastRequest();
    QCOMPARE(request.method, QByteArray("DELETE"));
    QCOMPARE(request.path, QByteArray("/t/a%2Db%5Fc%2Ed%7Ee%2F%20"));
    QCOMPARE(request.captures.value(1), QStringLiteral("a-b_c.d~e/ "));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer id"));
    // The fake's port isn't the scheme's default, so Host has to name it.
    QCOMPARE(request.header("Host"), fake.origin().authority().toLatin1());
    QVERIFY(request.body.isEmpty());
}

void ExactTargetRequestTest::failures_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // An HTTP error status is an answer like any other: the status comes back and no exception is
    // thrown.
    QTest::newRow("404 with a body") << ScriptedReply::detail(404, "Token not found") << 404 << "";
    QTest::newRow("slow body arrives whole")
        << ScriptedReply::dribble(200, "{\"ok\":true}", 5, 3) << 200 << "";
    // One drop is seen as it is: nothing is sent a second time.
    QTest::newRow("dropped") << ScriptedReply::drop() << 0 << "RemoteHostClosedError";
    QTest::newRow("body cut short")
        << ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"tok") << 0
        << "RemoteHostClosedError";
    QTest::newRow("not HTTP") << ScriptedReply::raw("hello\r\n\r\n") << 0 << "ProtocolFailure";
    // 4 MiB against the 1 MiB that attempt() allows by default.
    QTest::newRow("body past the limit")
        << ScriptedReply::stream(200, 4 * 1024 * 1024, "x") << 0 << "ReplyTooLarge";
}

void ExactTargetRequestTest::failures()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, status);
    QFETCH(QString, error);

    FakeService fake;
    QVERIFY(fake.listen());
    fake.route("DELETE", "/x", [reply](const RecordedRequest&) { return reply; });
    const Outcome outcome = send(deleteAt(fake.origin(), "/x"), m_systemClock);
    QCOMPARE(outcome.error, error);
    // The `status` column is compared when no error is expected; otherwise the outcome must have
    // no status at all.
    QCOMPARE(outcome.status, error.isEmpty() ? std::optional<int>(status) : std::nullopt);
    // Holds for every row, so no kind of failure makes the request go out again.
    QCOMPARE(fake.count("/x"), 1);
}

void ExactTargetRequestTest::unformableRequestSendsNothing()
{
    FakeService fake;
    QVERIFY(fake.listen());
    // The origin is a service that is really listening, so the count of 0 at the end shows that
    // the bad header stopped the request before it was sent.
    ExactTargetRequest request = deleteAt(fake.origin(), "/x");
    request.headers = {{"Authorization", "Bearer a\r\nX-Evil: 1"}};
    QCOMPARE(send(request, m_systemClock).error, QStringLiteral("ProtocolInvalidOperationError"));

    // A port that nobody listens on.
    QTcpServer closed;
    // Listening and closing again yields a port number that was free a moment ago, so connecting
    // to it is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QCOMPARE(
        send(deleteAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), "/x"), m_systemClock)
            .error,
        QStringLiteral("ConnectionRefusedError"));
    QCOMPARE(fake.count(), 0);
}

void ExactTargetRequestTest::timeOutAndCancellation()
{
    FakeService fake;
    QVERIFY(fake.listen());
    fake.route("DELETE", "/x", [](const RecordedRequest&) { return ScriptedReply::noAnswer(); });

    // The deadline is measured on the clock it is given, however long the server stays quiet.
    QCoro::Task<Outcome> timed = attempt(deleteAt(fake.origin(), "/x"), &m_clock);
    // Runs the event loop until the request has reached the service, so the attempt is truly
    // waiting for an answer when the time moves.
    QTRY_COMPARE(fake.count("/x"), 1);
    m_clock.advance(4999ms);
    // One millisecond short of the deadline. The pause lets pending events run, so a timeout that
    // came too early would show up in the next check.
    QTest::qWait(20);
    QVERIFY(!timed.isReady());
    m_clock.advance(1ms);
    QCOMPARE(awaitTask(std::move(timed)).error, QStringLiteral("TimeoutError"));

    auto cancel = std::make_shared<CancellationToken>();
    QCoro::Task<Outcome> cancelled = attempt(deleteAt(fake.origin(), "/x"), &m_clock, cancel);
    // The count includes the timed-out request, so 2 means that this second one has arrived.
    QTRY_COMPARE(fake.count("/x"), 2);
    cancel->cancel();
    QCOMPARE(awaitTask(std::move(cancelled)).error, QStringLiteral("OperationCanceledError"));

    // Cancelled before it starts: not sent at all.
    QCOMPARE(awaitTask(attempt(deleteAt(fake.origin(), "/x"), &m_clock, cancel)).error,
             QStringLiteral("OperationCanceledError"));
    // Gives a request sent by mistake time to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(fake.count("/x"), 2);
    // Neither the cancelled attempts nor the timed-out one may leave a deadline timer behind on
    // the clock.
    QCOMPARE(m_clock.activeTimerCount(), 0);
}

// `trusted` says whether the server's certificate is added to the authorities. The last row shows
// that this isn't enough: the name in the certificate has to match the address too.
void ExactTargetRequestTest::tls_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("error");

    QTest::newRow("trusted, for this address") << "loopback" << true << "";
    QTest::newRow("not trusted") << "loopback" << false << "SslHandshakeFailedError";
    QTest::newRow("trusted, for another name") << "elsewhere" << true << "SslHandshakeFailedError";
}

void ExactTargetRequestTest::tls()
{
    QFETCH(QString, certificate);
    QFETCH(bool, trusted);
    QFETCH(QString, error);

    const QString base = m_dir.filePath(certificate);
    LocalTlsServer server;
    QVERIFY(server.listen(base + ".pem", base + ".key"));

    // The default configuration is shared by the whole process, so it is kept here and put back
    // right after the request. That has to come before the checks: a failed QCOMPARE leaves the
    // function, and the added authority would then carry over into later rows.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    if (trusted) {
        QSslConfiguration config = system;
        config.addCaCertificates(base + ".pem");
        QSslConfiguration::setDefaultConfiguration(config);
    }
    const Outcome outcome = send(deleteAt(server.origin(), "/x%2Dy"), m_systemClock);
    QSslConfiguration::setDefaultConfiguration(system);

    QCOMPARE(outcome.error, error);
    if (error.isEmpty()) {
        QCOMPARE(outcome.status, std::optional<int>(204));
        // The escape %2D survives over TLS as well, and Host follows directly after the request
        // line.
        QVERIFY(server.received.startsWith(
            "DELETE /x%2Dy HTTP/1.1\r\nHost: " + server.origin().authority().toLatin1() + "\r\n"));
    } else {
        // Refused before a byte of the request, its token included, went out.
        QTest::qWait(50);
        QCOMPARE(server.received, QByteArray());
    }
}

// The host ends in .invalid, which is reserved and never resolves. The request can get as far as
// the proxy only if the name is handed over unresolved in the CONNECT line.
void ExactTargetRequestTest::tlsGoesThroughTheDesktopsProxy()
{
    // A proxy that takes the tunnel's request and refuses it.
    QTcpServer proxy;
    QByteArray asked;
    QObject::connect(&proxy, &QTcpServer::newConnection, &proxy, [&] {
        QTcpSocket* socket = proxy.nextPendingConnection();
        QObject::connect(socket, &QIODevice::readyRead, socket, [&asked, socket] {
            asked += socket->readAll();
            if (asked.contains("\r\n\r\n")) {
                // The tunnel is refused once the whole CONNECT head is in, so no TLS handshake
                // begins and the attempt ends with an error.
                socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    });
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    // Qt takes ownership of the factory. Setting nullptr afterwards deletes it and ends the
    // proxying for the process, and it comes before the checks so that a failure can't leave it in
    // place.
    QNetworkProxyFactory::setApplicationProxyFactory(new AddressOnlyProxies(proxy.serverPort()));
    const Outcome outcome =
        send(deleteAt(QUrl(QStringLiteral("https://api.example.invalid")), "/x"), m_systemClock);
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);

    // Port 443 appears although the URL names none, since a CONNECT line has to state the port.
    QVERIFY2(asked.startsWith("CONNECT api.example.invalid:443 HTTP/1.1\r\n"), asked.constData());
    QVERIFY(!outcome.status);
    // Which error it is stays open; what counts is that a refused tunnel gives no status, not even
    // the proxy's own 403.
    QVERIFY(!outcome.error.isEmpty());
}

// Gives the tests the event loop that the sockets and timers need, without a display.
QTEST_GUILESS_MAIN(ExactTargetRequestTest)
#include "test_exact_target_request.moc"
