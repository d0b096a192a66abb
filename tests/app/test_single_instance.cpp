/*
 * Checks that one copy of an application owns its id as a name on the D-Bus session bus, and that
 * later copies and other callers reach that owner. Some tests put SingleInstance objects in this
 * process and watch their signals. Others start the probe program as real processes and judge them
 * by output lines, exit status and settings files. In both kinds the owner must have claimed the
 * name before the second copy acts, since the order of claims decides the roles.
 */
#include "app/ProbeProcess.h"
#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The process id keeps parallel test runs apart and the counter keeps tests within a run apart:
// the second call in process 4711 gives app.quorvane.InstanceTest.p4711.n2. The letters p and n
// matter, because an element of a well-known bus name may not start with a digit.
QString uniqueAppId()
{
    static int counter = 0;
    return QStringLiteral("app.quorvane.InstanceTest.p%1.n%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

const QString anotherInstanceLine =
    QStringLiteral("LOG [APP] Another instance already running — signaling it and terminating");

// A call of org.freedesktop.Application on the copy that owns `appId`.
QDBusMessage applicationCall(const QString& appId, const QString& method,
                             const QVariantList& arguments)
{
    // The id serves as the bus name too, so the bus routes the call to whichever connection owns
    // it at that moment.
    QDBusMessage call =
        QDBusMessage::createMethodCall(appId, SingleInstance::objectPath(appId),
                                       QStringLiteral("org.freedesktop.Application"), method);
    // Each list element becomes one D-Bus argument, so a string list meant as a single argument
    // has to be nested inside this list.
    call.setArguments(arguments);
    return call;
}

// The probe's arguments for a copy with its own settings file in `dir`.
QStringList probeArguments(const QString& appId, const QTemporaryDir& dir, const QString& prefs,
                           const QStringList& more = {})
{
    return QStringList{QStringLiteral("--app-id"), appId, QStringLiteral("--prefs"),
                       dir.filePath(prefs)} +
           more;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// one it is named after. Helpers must stay outside that section or they would be taken for tests.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void objectPath_data();
    void objectPath();
    void secondConnectionFindsTheNameTaken();
    void openTakesOnlyTheFirstUri_data();
    void openTakesOnlyTheFirstUri();
    void openOverTheBusDropsOversizeAddress();
    void actionsAreReported();
    void nameIsFreedWhenTheFirstCopyEnds();
    void secondProcessActivatesFirst();
    void secondProcessHandsOverItsUrl();
    void terminationSignalQuitsCleanly();

private:
    // Starts the copy that owns `appId` (not a first launch) and waits until it runs.
    bool startRunningCopy(ProbeProcess& probe, const QString& appId, const QTemporaryDir& dir)
    {
        probe.start(m_probe, probeArguments(appId, dir, QStringLiteral("first.ini"),
                                            {QStringLiteral("--launched-before")}));
        // An empty line means the probe never got ready, which the callers report together with
        // its error output.
        return !probe.waitForLine(QStringLiteral("PROBE ready")).isEmpty();
    }

    QString m_probe = QStringLiteral(QUORVANE_APP_PROBE);
};

void SingleInstanceTest::initTestCase()
{
    // A skip in initTestCase skips the whole class, so a machine without a bus reports no false
    // failures.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (run the tests through scripts/test-env)");
}

void SingleInstanceTest::objectPath_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "app.quorvane.Quorvane"
                           << "/app/quorvane/Quorvane";
    // Bus names may contain a dash but object path elements may not, hence the underscore.
    QTest::newRow("dash") << "org.example.my-app"
                          << "/org/example/my_app";
}

void SingleInstanceTest::objectPath()
{
    QFETCH(QString, appId);
    QFETCH(QString, path);
    QCOMPARE(SingleInstance::objectPath(appId), path);
}

void SingleInstanceTest::secondConnectionFindsTheNameTaken()
{
    const QString appId = uniqueAppId();
    // The bus grants a name to a connection, not to an object, so a separate named connection
    // plays the part of a second process.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    {
        SingleInstance first(appId);
        SingleInstance second(appId, other);
        QCOMPARE(first.claim(), SingleInstance::Role::primary);
        QCOMPARE(second.claim(), SingleInstance::Role::secondary);

        // The spies must exist before anything is sent, and wait() runs the event loop in which
        // the call arrives.
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        QSignalSpy opened(&first, &SingleInstance::openRequested);
        second.sendActivate();
        QVERIFY(activated.wait(5000));
        // The encoded plus shows whether the address survives the trip: decoded on the way, x%2By
        // would become x+y and the comparison would fail.
        const QUrl url(QStringLiteral("trelvinoscap://callback?code=x%2By&state=abc"));
        second.sendOpen({url});
        QVERIFY(opened.wait(5000));
        QCOMPARE(opened.constFirst().constFirst().value<QList<QUrl>>(), QList<QUrl>{url});
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

void SingleInstanceTest::openTakesOnlyTheFirstUri_data()
{
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QString>("opened"); // empty: nothing is handed on

    const QString callback = QStringLiteral("trelvinoscap://callback?code=1");
    QTest::newRow("one callback") << QStringList{callback} << callback;
    QTest::newRow("the rest is dropped")
        << QStringList{callback, QStringLiteral("trelvinoscap://callback?code=2")} << callback;
    // A usable second address does not stand in for a bad first one.
    QTest::newRow("first has no scheme")
        << QStringList{QStringLiteral("no scheme here"), callback} << QString();
    QTest::newRow("first is empty") << QStringList{QString(), callback} << QString();
    QTest::newRow("first does not parse")
        << QStringList{QStringLiteral("http://[::1")} << QString();
    QTest::newRow("none") << QStringList{} << QString();
    // The callback has 30 characters and "&x=" adds 3, so padding with the limit minus 33 letters
    // lands exactly on the limit; the last row adds one more.
    const QString longest = callback + QStringLiteral("&x=") +
                            QString(SingleInstance::maxOpenedUrlLength - callback.size() - 3, 'a');
    QTest::newRow("at the length limit") << QStringList{longest} << longest;
    QTest::newRow("one character over it") << QStringList{longest + 'a'} << QString();
}

void SingleInstanceTest::openTakesOnlyTheFirstUri()
{
    QFETCH(QStringList, uris);
    QFETCH(QString, opened);
    const std::optional<QUrl> url = SingleInstance::openedUrl(uris);
    // Checked before the value is read, so an unexpected result fails here whichever way it
    // differs.
    QCOMPARE(url.has_value(), !opened.isEmpty());
    if (url)
        QCOMPARE(*url, QUrl(opened));
}

// Another program calls Open with a huge address followed by a great many more: the call is
// answered, and nothing reaches the app.
void SingleInstanceTest::openOverTheBusDropsOversizeAddress()
{
    const QString appId = uniqueAppId();
    SingleInstance first(appId);
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QSignalSpy opened(&first, &SingleInstance::openRequested);

    // The oversize address comes first and usable ones follow, so this also shows that none of
    // them is picked in its place.
    QStringList uris{QStringLiteral("trelvinoscap://callback?code=") +
                     QString(8 * 1024 * 1024, QLatin1Char('a'))};
    for (int i = 0; i < 100000; ++i)
        uris << QStringLiteral("trelvinoscap://callback?code=%1").arg(i);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(
        applicationCall(appId, QStringLiteral("Open"), {uris, QVariantMap()}), 60000);
    pending.waitForFinished();
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));

    // A usable address after that is handed on as it is.
    const QString callback = QStringLiteral("trelvinoscap://callback?code=1");
    pending = QDBusConnection::sessionBus().asyncCall(
        applicationCall(appId, QStringLiteral("Open"), {QStringList{callback}, QVariantMap()}));
    pending.waitForFinished();
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
    // Had the oversize call emitted anything, its signal would precede this one, and either the
    // count or the address comparison would fail.
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.constFirst().constFirst().value<QList<QUrl>>(), QList<QUrl>{QUrl(callback)});
}

void SingleInstanceTest::actionsAreReported()
{
    const QString appId = uniqueAppId();
    SingleInstance first(appId);
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QSignalSpy action(&first, &SingleInstance::actionRequested);
    const QDBusMessage call = applicationCall(
        appId, QStringLiteral("ActivateAction"),
        {QStringLiteral("something"), QVariant::fromValue(QVariantList()), QVariantMap()});
    // BlockWithGui keeps the event loop running during the wait, because the object that has to
    // answer lives in this same process.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 5000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(action.count(), 1);
    QCOMPARE(action.constFirst().constFirst().toString(), QStringLiteral("something"));
}

void SingleInstanceTest::nameIsFreedWhenTheFirstCopyEnds()
{
    const QString appId = uniqueAppId();
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("later"));
    {
        auto first = std::make_unique<SingleInstance>(appId);
        QCOMPARE(first->claim(), SingleInstance::Role::primary);
        // The process lives on, so the name has to be given up by destroying the object; otherwise
        // the next claim would come out secondary.
        first.reset();
        SingleInstance later(appId, other);
        QCOMPARE(later.claim(), SingleInstance::Role::primary);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("later"));
}

void SingleInstanceTest::secondProcessActivatesFirst()
{
    QTemporaryDir dir;
    const QString appId = uniqueAppId();
    ProbeProcess first;
    QVERIFY2(startRunningCopy(first, appId, dir), qPrintable(first.errorOutput()));

    ProbeProcess second;
    // Its own settings file, and no --launched-before, make any write by this copy visible as a
    // new second.ini.
    second.start(m_probe, probeArguments(appId, dir, QStringLiteral("second.ini")));
    QVERIFY(second.waitForExit());
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.hasLine(anotherInstanceLine), qPrintable(second.lines().join('\n')));
    // These absent lines show that the copy stopped before starting its services.
    QVERIFY(!second.hasLine(QStringLiteral("PROBE services started")));
    QVERIFY(!second.hasLine(QStringLiteral("PROBE ready")));
    QVERIFY(!second.hasLine(QStringLiteral("LOG [MENUBAR]")));
    // A second copy is not a launch: it leaves the first-launch flag alone.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("second.ini"))));

    QVERIFY(!first
                 .waitForLine(QStringLiteral(
                     "LOG [APP] Received activation request from duplicate instance"))
                 .isEmpty());
}

void SingleInstanceTest::secondProcessHandsOverItsUrl()
{
    QTemporaryDir dir;
    const QString appId = uniqueAppId();
    ProbeProcess first;
    QVERIFY2(startRunningCopy(first, appId, dir), qPrintable(first.errorOutput()));

    const QString callback = QStringLiteral("trelvinoscap://callback?code=c%2B1&state=s-1");
    ProbeProcess second;
    second.start(m_probe, probeArguments(appId, dir, QStringLiteral("second.ini"), {callback}));
    QVERIFY(second.waitForExit());
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY(second.hasLine(anotherInstanceLine));
    QVERIFY(!second.hasLine(QStringLiteral("PROBE callback")));

    // The address must arrive character for character, with %2B still encoded, and the check below
    // shows that it does not count as an activation as well.
    QCOMPARE(first.waitForLine(QStringLiteral("PROBE callback")),
             QStringLiteral("PROBE callback ") + callback);
    QVERIFY(!first.hasLine(QStringLiteral("LOG [APP] Received activation request")));
}

void SingleInstanceTest::terminationSignalQuitsCleanly()
{
    // The desktop ends the agent with SIGTERM: it leaves its event loop and exits normally,
    // with its preferences written out.
    QTemporaryDir dir;
    ProbeProcess probe;
    // Without --launched-before this is a first launch in an empty directory, so the flag read at
    // the end can only come from this run.
    probe.start(m_probe, probeArguments(uniqueAppId(), dir, QStringLiteral("prefs.ini")));
    // A SIGTERM that arrives before the program handles it would kill the process outright, so the
    // signal waits for the ready line.
    QVERIFY2(!probe.waitForLine(QStringLiteral("PROBE ready")).isEmpty(),
             qPrintable(probe.errorOutput()));
    probe.process().terminate();
    QVERIFY(probe.waitForExit(10000));
    // Death by an unhandled signal would show up as CrashExit.
    QCOMPARE(probe.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process().exitCode(), 0);
    QVERIFY(probe.hasLine(QStringLiteral("LOG [APP] Received SIGTERM, quitting")));
    // Read only after the process has ended, when its last write is in the file.
    QSettings prefs(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    QCOMPARE(prefs.value(QStringLiteral("hasLaunchedBefore")).toBool(), true);
}

// Gives the tests a QCoreApplication, and so an event loop, without needing a display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
