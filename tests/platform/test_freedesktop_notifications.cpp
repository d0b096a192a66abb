// FreedesktopNotifications on the private session bus against a notification server of the
// test's own: the Notify arguments and hints, replacement by our identifier, markup escaping,
// removal, and which ActionInvoked / NotificationClosed signals are taken.

#include "platform/FreedesktopNotifications.h"
#include "session/AwaitTask.h"
#include "support/NotificationServer.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Notifications are posted through FreedesktopNotifications over a real but private bus, and the
// tests compare what the NotificationServer recorded in calls and closeRequests with what the
// client believes in delivered(), serverId() and its signals. init() builds the bus, then the
// server, then the client for every test, and cleanup() takes them down in reverse, so nothing
// carries over between tests. awaitTask() runs a client coroutine to its result. Signals and close
// requests cross the bus on their own time and are therefore awaited with QTRY macros.
DesktopNotification job(const QString& identifier, const QString& summary = QStringLiteral("Acme"))
{
    DesktopNotification notification;
    notification.identifier = identifier;
    notification.summary = summary;
    notification.body = QStringLiteral("Staff Engineer\nBerlin");
    notification.userInfo = {{QStringLiteral("job_id"), 7}};
    return notification;
}

// Three zones that can be told apart: transparent corners, a white disc and a coloured square at
// its centre. Swapped colour channels, lost alpha or a wrong row length on the way through the bus
// would each change a sampled pixel.
QImage disc()
{
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the corners are only transparent because of this fill.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(0, 0, 300, 300));
    painter.fillRect(QRect(140, 140, 20, 20), QColor(200, 30, 40));
    return image;
}

} // namespace

class TestFreedesktopNotifications : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        bus = std::make_unique<PrivateBus>();
        QVERIFY(bus->start());
        server = std::make_unique<NotificationServer>(bus->address());
        QVERIFY(server->start());
        // Qt keeps bus connections by name for the whole process, so each test takes a fresh name
        // and cannot be handed the connection of the one before.
        static int counter = 0;
        clientName = QStringLiteral("client-%1").arg(++counter);
        notifications = std::make_unique<FreedesktopNotifications>(
            bus->connect(clientName), QStringLiteral("Quorvane"),
            QStringLiteral("app.quorvane.Test"));
    }
    void cleanup()
    {
        // The client goes first, while its connection and the bus still exist; only then is the
        // connection dropped by name, and the bus last.
        notifications.reset();
        server.reset();
        QDBusConnection::disconnectFromBus(clientName);
        bus.reset();
    }

    void availabilityFollowsTheServer();
    void notifyArgumentsAndHints();
    void imagePathWhenNoImage();
    void laterPostWithSameIdentifierReplaces();
    void crossingPostsLeaveOneNotification();
    void bodyMarkupIsEscaped_data();
    void bodyMarkupIsEscaped();
    void controlCharactersNeverReachTheServer_data();
    void controlCharactersNeverReachTheServer();
    void clickFromTheServer();
    void signalsFromOthersAreIgnored();
    void closedByTheServerIsForgotten();
    void removeClosesOnTheServer();
    void serverThatGoesAwayTakesItsNotifications();
    void refusedPost();

private:
    std::unique_ptr<PrivateBus> bus;
    // Kept because cleanup() can only close the connection by the name it was opened under.
    QString clientName;
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<FreedesktopNotifications> notifications;
};

void TestFreedesktopNotifications::availabilityFollowsTheServer()
{
    QVERIFY(awaitTask(notifications->isAvailable()));
    const auto information = awaitTask(notifications->getServerInformation());
    QVERIFY(information);
    QCOMPARE(information->name, QStringLiteral("test-notification-server"));
    QCOMPARE(awaitTask(notifications->getCapabilities()), std::optional(server->capabilities));

    server->stop();
    // The client learns of the server's exit a little later, so the question is asked again until
    // the answer turns false.
    QTRY_VERIFY(!awaitTask(notifications->isAvailable()));
}

void TestFreedesktopNotifications::notifyArgumentsAndHints()
{
    DesktopNotification notification = job(QStringLiteral("notif-42"));
    notification.image = disc();
    notification.soundFile = QStringLiteral("/usr/share/quorvane/sounds/job-chime.oga");
    QVERIFY(awaitTask(notifications->post(notification)));

    QCOMPARE(server->calls.size(), 1);
    const NotificationServer::Call& call = server->calls.constFirst();
    QCOMPARE(call.appName, QStringLiteral("Quorvane"));
    // Zero is the protocol's value for a new notification that replaces none.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, QStringLiteral("app.quorvane.Test"));
    QCOMPARE(call.summary, QStringLiteral("Acme"));
    QCOMPARE(call.body, QStringLiteral("Staff Engineer\nBerlin"));
    // Actions travel as pairs of key and label. The key "default" stands for a click on the
    // notification itself.
    QCOMPARE(call.actions, (QStringList{"default", "Open"}));
    // In the protocol, -1 leaves the time on screen to the server.
    QCOMPARE(call.expireTimeout, -1);
    QCOMPARE(call.hints.value("desktop-entry").toString(), QStringLiteral("app.quorvane.Test"));
    QCOMPARE(call.hints.value("sound-file").toString(), notification.soundFile);
    // Pixels and a path are alternatives: with an image set, no path hint is sent.
    QVERIFY(!call.hints.contains("image-path"));

    const QImage image = NotificationServer::imageOf(call);
    QCOMPARE(image.size(), QSize(300, 300));
    // One sample per zone of disc(): (150,150) lies in the square spanning 140 to 159, (150,20) in
    // the disc above it, and (2,2) in a corner about 209 pixels from the centre, outside the
    // radius of 150.
    QCOMPARE(image.pixelColor(150, 150), QColor(200, 30, 40));
    QCOMPARE(image.pixelColor(150, 20), QColor(Qt::white));
    QCOMPARE(image.pixelColor(2, 2).alpha(), 0);

    // An accepted post is remembered under our identifier, with its user info and the id the
    // server assigned; later replacing, removing and clicks all depend on this record.
    QCOMPARE(notifications->delivered(), QStringList{"notif-42"});
    QCOMPARE(notifications->userInfo("notif-42"), notification.userInfo);
    QCOMPARE(notifications->serverId("notif-42"), call.id);
}

void TestFreedesktopNotifications::imagePathWhenNoImage()
{
    DesktopNotification notification = job(QStringLiteral("job-7"));
    // The plain path must arrive as a file URI. The test creates no file there, so only the hint
    // is checked.
    notification.imagePath = QStringLiteral("/run/user/1000/quorvane/logo_A.png");
    QVERIFY(awaitTask(notifications->post(notification)));
    const QVariantMap hints = server->calls.constFirst().hints;
    QCOMPARE(hints.value("image-path").toString(),
             QStringLiteral("file:///run/user/1000/quorvane/logo_A.png"));
    QVERIFY(!hints.contains("image-data"));
    QVERIFY(!hints.contains("sound-file"));
}

void TestFreedesktopNotifications::laterPostWithSameIdentifierReplaces()
{
    QVERIFY(awaitTask(notifications->post(job("notif-1"))));
    QVERIFY(awaitTask(notifications->post(job("notif-2"))));
    // The caller names only its own identifier; the client looks up the server's id for it and
    // passes that as the one to replace.
    QVERIFY(awaitTask(notifications->post(job("notif-1", "Acme again"))));

    QCOMPARE(server->calls.size(), 3);
    const quint32 first = server->calls.at(0).id;
    QCOMPARE(server->calls.at(1).replacesId, 0u);
    QCOMPARE(server->calls.at(2).replacesId, first);
    QCOMPARE(server->calls.at(2).id, first);
    QStringList shown = notifications->delivered();
    // Sorted so that the check does not depend on the order in which delivered() lists them.
    shown.sort();
    QCOMPARE(shown, (QStringList{"notif-1", "notif-2"}));
}

void TestFreedesktopNotifications::crossingPostsLeaveOneNotification()
{
    // Both go out before either is answered, so neither can name the other as replaced.
    QCoro::Task<bool> first = notifications->post(job("notif-1"));
    // A QCoro task starts running when it is called, not when it is awaited, so both posts are
    // under way before the event loop can bring in the first reply.
    QCoro::Task<bool> second = notifications->post(job("notif-1", "Acme again"));
    QVERIFY(awaitTask(std::move(first)));
    QVERIFY(awaitTask(std::move(second)));
    QCOMPARE(server->calls.size(), 2);
    QCOMPARE(server->calls.at(1).replacesId, 0u);
    // As the server was told of no replacement, it now shows two. The client repairs this by
    // closing the older one, and the later post keeps the identifier.
    QTRY_COMPARE(server->closeRequests, QList<quint32>{server->calls.at(0).id});
    QCOMPARE(notifications->delivered(), QStringList{"notif-1"});
    QCOMPARE(notifications->serverId("notif-1"), server->calls.at(1).id);
}

void TestFreedesktopNotifications::bodyMarkupIsEscaped_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    // Contains the three characters that are escaped, &, < and >, along with quotes, which the
    // expected body leaves as they are.
    const QString text = QStringLiteral("<a href=\"https://evil.test\">R&D</a> <b>now</b>");
    QTest::newRow("server reads markup")
        << QStringList{"body", "body-markup"}
        << QStringLiteral(
               "&lt;a href=\"https://evil.test\"&gt;R&amp;D&lt;/a&gt; &lt;b&gt;now&lt;/b&gt;");
    // A server that does not announce body-markup would show entities literally, so it gets the
    // text unescaped.
    QTest::newRow("plain server") << QStringList{"body"} << text;
}

void TestFreedesktopNotifications::bodyMarkupIsEscaped()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    // Set before the post, since what the server announces decides whether the body is escaped.
    server->capabilities = capabilities;
    DesktopNotification notification = job("notif-3", QStringLiteral("R&D <Labs>"));
    notification.body = QStringLiteral("<a href=\"https://evil.test\">R&D</a> <b>now</b>");
    QVERIFY(awaitTask(notifications->post(notification)));
    QCOMPARE(server->calls.constFirst().body, body);
    // The summary is plain text in every server.
    QCOMPARE(server->calls.constFirst().summary, QStringLiteral("R&D <Labs>"));
}

void TestFreedesktopNotifications::controlCharactersNeverReachTheServer_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("passed");
    // Only the escape character goes; the printable rest of the sequence stays as harmless text.
    QTest::newRow("terminal colour") << QStringLiteral("\x1b[31mAcme\x1b[0m") << "[31mAcme[0m";
    QTest::newRow("title change")
        << QStringLiteral("\x1b]0;pwned\a" "Acme") << QStringLiteral("]0;pwnedAcme");
    // U+009B and U+0085 are control characters above the ASCII range, so a filter that looked only
    // below 0x20 would let them through.
    QTest::newRow("C1 CSI and NEL")
        << QStringLiteral("Acme\u009b2J\u0085Labs") << QStringLiteral("Acme2JLabs");
    // The line feed is the one control character kept. QStringLiteral takes its length from the
    // literal, so the NUL is really part of the text and does not end it.
    QTest::newRow("carriage return, tab, NUL, DEL")
        << QStringLiteral("R&D\r\n\tBerlin\u0000\u007f") << QStringLiteral("R&D\nBerlin");
    QTest::newRow("line feeds kept") << "Staff Engineer\nBerlin" << "Staff Engineer\nBerlin";
    // U+00A0 comes just after the last C1 control, U+009F, and so checks the upper edge of the
    // filter.
    QTest::newRow("printable text kept")
        << QStringLiteral("Zürich · €120k — 東京 \u00a0ok") << QStringLiteral("Zürich · €120k — 東京 \u00a0ok");
}

void TestFreedesktopNotifications::controlCharactersNeverReachTheServer()
{
    QFETCH(QString, sent);
    QFETCH(QString, passed);
    // A plain server, so that the body arrives as the summary does.
    server->capabilities = {QStringLiteral("body")};
    DesktopNotification notification = job("notif-9", sent);
    notification.body = sent;
    QVERIFY(awaitTask(notifications->post(notification)));
    QCOMPARE(server->calls.constFirst().summary, passed);
    QCOMPARE(server->calls.constFirst().body, passed);

    // Removed before the markup is escaped, on a server that reads markup too.
    server->capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
    // A second client on its own connection, so that it meets the new capabilities without having
    // posted under the old ones.
    auto reader = std::make_unique<FreedesktopNotifications>(
        bus->connect(clientName + QStringLiteral("-markup")), QStringLiteral("Quorvane"),
        QStringLiteral("app.quorvane.Test"));
    QVERIFY(awaitTask(reader->post(notification)));
    // The order matters: filtering first and escaping second gives exactly the escaped form of the
    // filtered text. The escaping itself is checked against literal strings in
    // bodyMarkupIsEscaped().
    QCOMPARE(server->calls.constLast().body, FreedesktopNotifications::escapeBodyMarkup(passed));
    // The same order as in cleanup(): the client before the connection it uses.
    reader.reset();
    QDBusConnection::disconnectFromBus(clientName + QStringLiteral("-markup"));
}

void TestFreedesktopNotifications::clickFromTheServer()
{
    QVERIFY(awaitTask(notifications->post(job("notif-5"))));
    QSignalSpy activated(notifications.get(), &DesktopNotifications::activated);
    server->invokeAction(server->calls.constFirst().id);
    QTRY_COMPARE(activated.count(), 1);
    QCOMPARE(activated.constFirst().at(0).toString(), QStringLiteral("notif-5"));
    // The user info given with the post comes back with the click, so the receiver needs no lookup
    // of its own.
    QCOMPARE(activated.constFirst().at(1).toMap(), job("notif-5").userInfo);
}

void TestFreedesktopNotifications::signalsFromOthersAreIgnored()
{
    QVERIFY(awaitTask(notifications->post(job("notif-5"))));
    const quint32 id = server->calls.constFirst().id;
    QSignalSpy activated(notifications.get(), &DesktopNotifications::activated);
    QSignalSpy closed(notifications.get(), &DesktopNotifications::closed);

    // Another program on the bus forges the server's signals for our id.
    server->foreignSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
    // Both forged signals carry a valid id, so only their sender gives them away. Had this one
    // been taken, closed would fire and the notification would vanish from delivered().
    server->foreignSignal(QStringLiteral("NotificationClosed"), {id, 2u});
    // The server itself, for an id that is not ours, and with an action we did not offer.
    server->invokeAction(id + 100);
    server->invokeAction(id, QStringLiteral("open-url"));
    // A signal after all the others: once it is in, the ones before have been handled.
    server->invokeAction(id);
    QTRY_COMPARE(activated.count(), 1);
    // The count must also stay at 1: an ignored signal that was wrongly taken would raise it.
    QTest::qWait(50);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(closed.count(), 0);
    QCOMPARE(notifications->delivered(), QStringList{"notif-5"});
}

void TestFreedesktopNotifications::closedByTheServerIsForgotten()
{
    QVERIFY(awaitTask(notifications->post(job("notif-6"))));
    QSignalSpy closed(notifications.get(), &DesktopNotifications::closed);
    server->closeNotification(server->calls.constFirst().id);
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed.constFirst().at(0).toString(), QStringLiteral("notif-6"));
    QVERIFY(notifications->delivered().isEmpty());
    // A later post under the same identifier is a new notification.
    QVERIFY(awaitTask(notifications->post(job("notif-6"))));
    // Closing drops the stored server id; a stale one would be sent here as the notification to
    // replace.
    QCOMPARE(server->calls.last().replacesId, 0u);
}

void TestFreedesktopNotifications::removeClosesOnTheServer()
{
    QVERIFY(awaitTask(notifications->post(job("notif-8"))));
    QSignalSpy closed(notifications.get(), &DesktopNotifications::closed);
    notifications->remove("notif-8");
    // remove() reports the closing itself, before it returns and without waiting for the server.
    QCOMPARE(closed.count(), 1);
    QVERIFY(notifications->delivered().isEmpty());
    QTRY_COMPARE(server->closeRequests, QList<quint32>{server->calls.constFirst().id});
    // The server's own NotificationClosed that follows changes nothing.
    QTest::qWait(50);
    QCOMPARE(closed.count(), 1);
    // An identifier that is no longer held is ignored, so closed fires once per notification.
    notifications->remove("notif-8");
    QCOMPARE(closed.count(), 1);
}

void TestFreedesktopNotifications::serverThatGoesAwayTakesItsNotifications()
{
    QVERIFY(awaitTask(notifications->post(job("notif-9"))));
    QSignalSpy closed(notifications.get(), &DesktopNotifications::closed);
    server->stop();
    // A server that leaves the bus sends no NotificationClosed, so the client has to report its
    // notifications as closed on its own.
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(notifications->delivered().isEmpty());
}

void TestFreedesktopNotifications::refusedPost()
{
    server->refuse = true;
    // A refusal comes back as false, and nothing is recorded that a later post could try to
    // replace.
    QVERIFY(!awaitTask(notifications->post(job("notif-10"))));
    QVERIFY(notifications->delivered().isEmpty());
}

// No window system is needed: disc() paints only shapes into a QImage, whereas drawing text would
// call for a QGuiApplication.
QTEST_GUILESS_MAIN(TestFreedesktopNotifications)
#include "test_freedesktop_notifications.moc"
