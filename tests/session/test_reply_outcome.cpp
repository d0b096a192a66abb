// How a finished reply ended (classifyReply), for the replies the stand-in service can script:
// answers of every kind of status, a redirect with nowhere to go, a body cut short, a dropped
// connection, and a success whose body Qt could not unpack.

#include "fakeservice/FakeService.h"
#include "session/HttpExchange.h"

#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

Q_DECLARE_METATYPE(quorvane::test::ScriptedReply)
Q_DECLARE_METATYPE(quorvane::ReplyOutcome::Kind)

class ReplyOutcomeTest : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void cleanupFreesTheReply();
};

void ReplyOutcomeTest::classify_data()
{
    using Kind = ReplyOutcome::Kind;
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("status");

    QTest::newRow("200") << ScriptedReply::text(200, "{}") << Kind::answer << QNetworkReply::NoError
                         << 200;
    QTest::newRow("404") << ScriptedReply::detail(404, "gone") << Kind::answer
                         << QNetworkReply::ContentNotFoundError << 404;
    QTest::newRow("500") << ScriptedReply::empty(500) << Kind::answer
                         << QNetworkReply::InternalServerError << 500;
    QTest::newRow("302 without Location")
        << ScriptedReply::raw("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n") << Kind::answer
        << QNetworkReply::ProtocolUnknownError << 302;
    QTest::newRow("body cut short")
        << ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"tok") << Kind::failed
        << QNetworkReply::RemoteHostClosedError << 0;
    QTest::newRow("dropped") << ScriptedReply::drop() << Kind::failed
                             << QNetworkReply::RemoteHostClosedError << 0;
    QTest::newRow("body that does not decompress")
        << ScriptedReply::text(200, QByteArray("\x1f\x8b\x08\x00 not really gzip at all") +
                                        QByteArray(2000, 'x'))
               .withHeader("Content-Encoding", "gzip")
        << Kind::brokenAnswer << QNetworkReply::UnknownContentError << 200;
}

void ReplyOutcomeTest::classify()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(ReplyOutcome::Kind, kind);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, status);

    FakeService fake;
    QVERIFY(fake.listen());
    // Every time: Qt sends a GET again once when the connection closes without an answer.
    fake.route("GET", QStringLiteral("/reply"), [reply](const RecordedRequest&) { return reply; });
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> sent(network.get(QNetworkRequest(fake.url("/reply"))));
    QTRY_VERIFY_WITH_TIMEOUT(sent->isFinished(), 10000);

    const ReplyOutcome outcome = classifyReply(*sent, sent->readAll().size());
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.status, status);
}

void ReplyOutcomeTest::cleanupFreesTheReply()
{
    FakeService fake;
    QVERIFY(fake.listen());
    fake.enqueue("GET", QStringLiteral("/reply"), ScriptedReply::noAnswer());
    QNetworkAccessManager network;
    QPointer<QNetworkReply> reply;
    int finished = 0;
    {
        ReplyCleanup cleanup;
        cleanup.reply = network.get(QNetworkRequest(fake.url("/reply")));
        reply = cleanup.reply;
        connect(reply, &QNetworkReply::finished, this, [&finished] { ++finished; });
    }
    // Still there until the event loop runs, cut off from its connections meanwhile.
    QVERIFY(reply);
    reply->abort();
    QCOMPARE(finished, 0);
    QTRY_VERIFY(!reply);
}

QTEST_GUILESS_MAIN(ReplyOutcomeTest)
#include "test_reply_outcome.moc"
