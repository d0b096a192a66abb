// WakeEvents: logind's PrepareForSleep on a bus of the test's own standing in for the system bus,
// and the reachability rule for a network that comes back.

#include "platform/WakeEvents.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

bool sendPrepareForSleep(QDBusConnection& sender, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        WakeEvents::loginPath, WakeEvents::loginManager, QStringLiteral("PrepareForSleep"));
    signal << start;
    return sender.send(signal);
}

} // namespace

class TestWakeEvents : public QObject {
    Q_OBJECT

private slots:
    void resumeFromSleep();
    void withoutSystemBus();
    void networkReturns_data();
    void networkReturns();
};

// Only the end of a sleep counts, and only from logind itself: anyone else on the bus may send
// a signal of that name.
void TestWakeEvents::resumeFromSleep()
{
    PrivateBus bus;
    QVERIFY(bus.start());
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    QDBusConnection app = bus.connect(QStringLiteral("app"));
    QVERIFY(logind.isConnected() && stranger.isConnected() && app.isConnected());
    QVERIFY(logind.registerService(WakeEvents::loginService));

    WakeEvents wake(app);
    QSignalSpy resumed(&wake, &WakeEvents::resumed);
    // The match rule reaches the bus asynchronously; a round trip on the same connection
    // makes sure it is in place.
    QVERIFY(app.interface()->isServiceRegistered(WakeEvents::loginService));

    QVERIFY(sendPrepareForSleep(logind, true));
    QVERIFY(sendPrepareForSleep(stranger, false));
    QTest::qWait(200);
    QCOMPARE(resumed.count(), 0);

    QVERIFY(sendPrepareForSleep(logind, false));
    QTRY_COMPARE(resumed.count(), 1);
}

void TestWakeEvents::withoutSystemBus()
{
    WakeEvents wake(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                  QStringLiteral("nowhere")));
    QSignalSpy resumed(&wake, &WakeEvents::resumed);
    wake.takeReachability(QNetworkInformation::Reachability::Online);
    QCOMPARE(resumed.count(), 0);
}

void TestWakeEvents::networkReturns_data()
{
    using R = QNetworkInformation::Reachability;
    QTest::addColumn<QList<R>>("reports");
    QTest::addColumn<int>("returns");
    QTest::newRow("backend finds its feet") << QList<R>{R::Online} << 0;
    QTest::newRow("offline, then online") << QList<R>{R::Disconnected, R::Online} << 1;
    QTest::newRow("local only, then online") << QList<R>{R::Local, R::Online} << 1;
    QTest::newRow("site only, then online") << QList<R>{R::Site, R::Online} << 1;
    QTest::newRow("online stays online") << QList<R>{R::Online, R::Online} << 0;
    QTest::newRow("two outages") << QList<R>{R::Online, R::Disconnected, R::Online, R::Disconnected,
                                             R::Online}
                                 << 2;
    QTest::newRow("going offline") << QList<R>{R::Online, R::Disconnected} << 0;
}

void TestWakeEvents::networkReturns()
{
    QFETCH(QList<QNetworkInformation::Reachability>, reports);
    QFETCH(int, returns);
    WakeEvents wake(QDBusConnection(QStringLiteral("none")));
    QSignalSpy returned(&wake, &WakeEvents::networkReturned);
    for (const QNetworkInformation::Reachability reachability : reports)
        wake.takeReachability(reachability);
    QCOMPARE(returned.count(), returns);
}

QTEST_GUILESS_MAIN(TestWakeEvents)
#include "test_wake_events.moc"
