// The credential store: the in-memory copy over an asynchronous backend (with the in-memory
// fake), and the real round trip through QtKeychain and the Secret Service of the test session.

#include "platform/Preferences.h"
#include "session/AwaitTask.h"
#include "session/KeychainHelper.h"
#include "session/MemoryCredentialBackend.h"
#include "session/QtKeychainBackend.h"
#include "session/SecretServiceUnlock.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <cstdio>

#include <QCoroTask>

using namespace quorvane;
using quorvane::test::awaitTask;
using quorvane::test::PrivateBus;

namespace {

// Counts warnings of the session's category for the lifetime of the object.
class WarningCounter {
public:
    WarningCounter()
    {
        s_count = 0;
        s_messages.clear();
        m_previous = qInstallMessageHandler(&WarningCounter::handler);
    }
    ~WarningCounter() { qInstallMessageHandler(m_previous); }
    int count() const { return s_count; }
    QStringList messages() const { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && QByteArray(context.category) == "quorvane.AuthService") {
            ++s_count;
            s_messages << message;
        }
    }
    static inline int s_count = 0;
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadAllReadsEveryKnownAccount();
    void saveIsOneReplacingWrite();
    void writesReachTheStoreInCallOrder();
    void writesBeforeLoadFinishesAreNotOverwritten();
    void removeDeletesOnlyThatAccount();
    void unavailableStoreReadsEmptyAndLogsOnce();
    void storeNotRunningYetIsWaitedFor_data();
    void storeNotRunningYetIsWaitedFor();
    void textWithoutUtf8FormIsNotSaved();
    void legacyStoreReadsEmpty();
    void concurrentLoadAllShareOneRead();

    void secretServiceArrival_data();
    void secretServiceArrival();

    void realKeyringRoundTrip();
    void realKeyringUnavailable_data();
    void realKeyringUnavailable();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<MemoryCredentialBackend> m_store;
    std::unique_ptr<KeychainHelper> m_keychain;
};

void TestKeychain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_preferences = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
    m_store = std::make_unique<MemoryCredentialBackend>();
    m_keychain = std::make_unique<KeychainHelper>(*m_store, *m_preferences);
}

void TestKeychain::cleanup()
{
    m_keychain.reset();
    m_store.reset();
    m_preferences.reset();
    m_dir.reset();
}

void TestKeychain::loadAllReadsEveryKnownAccount()
{
    m_store->items = {{"idToken", "id"}, {"ws_device_id", "device"}, {"unknownAccount", "x"}};
    QVERIFY(!m_keychain->load("idToken"));

    awaitTask(m_keychain->loadAll());

    QVERIFY(m_keychain->isLoaded());
    QCOMPARE(m_keychain->load("idToken"), std::optional<QString>("id"));
    QCOMPARE(m_keychain->load("ws_device_id"), std::optional<QString>("device"));
    QVERIFY(!m_keychain->load("refreshToken"));
    QStringList expected;
    for (const QString& account : KeychainHelper::knownAccounts())
        expected << "read:" + account;
    QCOMPARE(m_store->operations, expected);

    // Loaded once: a second call reads nothing more.
    awaitTask(m_keychain->loadAll());
    QCOMPARE(m_store->operations.size(), expected.size());
}

void TestKeychain::saveIsOneReplacingWrite()
{
    m_store->items = {{"idToken", "old"}};
    awaitTask(m_keychain->loadAll());
    m_store->operations.clear();

    m_keychain->save("idToken", "new");
    QCOMPARE(m_keychain->load("idToken"), std::optional<QString>("new"));
    awaitTask(m_keychain->flush());

    // No delete before the write: the item is never missing from the store.
    QCOMPARE(m_store->operations, QStringList{"write:idToken"});
    QCOMPARE(m_store->items.value("idToken"), QString("new"));
}

void TestKeychain::writesReachTheStoreInCallOrder()
{
    awaitTask(m_keychain->loadAll());
    m_store->operations.clear();
    m_store->hold();

    m_keychain->save("idToken", "a");
    m_keychain->remove("idToken");
    m_keychain->save("idToken", "b");
    m_keychain->save("refreshToken", "r");
    // Reads are served from memory at once, whatever the store is doing.
    QCOMPARE(m_keychain->load("idToken"), std::optional<QString>("b"));
    QVERIFY(m_keychain->hasPendingWrites());
    // One operation at a time reaches the store.
    QCOMPARE(m_store->waitingCount(), 1);

    m_store->release();
    awaitTask(m_keychain->flush());
    QCOMPARE(m_store->operations, (QStringList{"write:idToken", "erase:idToken", "write:idToken",
                                               "write:refreshToken"}));
    QCOMPARE(m_store->items.value("idToken"), QString("b"));
    QCOMPARE(m_store->items.value("refreshToken"), QString("r"));
    QVERIFY(!m_keychain->hasPendingWrites());
}

void TestKeychain::writesBeforeLoadFinishesAreNotOverwritten()
{
    m_store->items = {{"idToken", "stale"}, {"userEmail", "old@example.com"}};
    m_store->hold();
    QCoro::Task<> loading = m_keychain->loadAll();

    m_keychain->save("idToken", "fresh");
    m_keychain->remove("userEmail");
    m_store->release();
    awaitTask(std::move(loading));
    awaitTask(m_keychain->flush());

    QCOMPARE(m_keychain->load("idToken"), std::optional<QString>("fresh"));
    QVERIFY(!m_keychain->load("userEmail"));
    QCOMPARE(m_store->items.value("idToken"), QString("fresh"));
    QVERIFY(!m_store->items.contains("userEmail"));
}

void TestKeychain::removeDeletesOnlyThatAccount()
{
    m_store->items = {{"idToken", "id"}, {"apnsDeviceToken", "push"}};
    awaitTask(m_keychain->loadAll());

    m_keychain->remove("idToken");
    m_keychain->remove("refreshToken"); // nothing there: not a failure
    awaitTask(m_keychain->flush());

    QVERIFY(!m_keychain->load("idToken"));
    QCOMPARE(m_keychain->load("apnsDeviceToken"), std::optional<QString>("push"));
    QCOMPARE(m_store->items, (QHash<QString, QString>{{"apnsDeviceToken", "push"}}));
}

void TestKeychain::unavailableStoreReadsEmptyAndLogsOnce()
{
    WarningCounter warnings;
    m_store->items = {{"idToken", "id"}};
    m_store->unavailable = true;

    awaitTask(m_keychain->loadAll());
    QVERIFY(m_keychain->isLoaded());
    QVERIFY(!m_keychain->load("idToken"));
    // It stops at the first failing read rather than waiting on every account.
    QCOMPARE(m_store->operations, QStringList{"read:idToken"});

    m_keychain->save("idToken", "new");
    m_keychain->remove("refreshToken");
    awaitTask(m_keychain->flush());

    QCOMPARE(warnings.count(), 1);
    QVERIFY(warnings.messages().first().contains("unavailable"));
    // Its service runs, so the refusal is the store's own.
    QCOMPARE(m_keychain->storeState(), KeychainHelper::StoreState::Locked);
    // This run still works from memory; nothing reached a file.
    QCOMPARE(m_keychain->load("idToken"), std::optional<QString>("new"));
    QCOMPARE(m_store->items.value("idToken"), QString("id"));
}

void TestKeychain::storeNotRunningYetIsWaitedFor_data()
{
    QTest::addColumn<bool>("arrives");
    QTest::newRow("starts while waited for") << true;
    QTest::newRow("never starts") << false;
}

// A store whose service has not started when the load reads (the app started at login before
// the keyring daemon): the load waits for it rather than read as empty at once.
void TestKeychain::storeNotRunningYetIsWaitedFor()
{
    QFETCH(bool, arrives);
    WarningCounter warnings;
    m_store->items = {{"idToken", "id"}};
    m_store->unavailable = true;
    m_store->notRunning = true;

    QCoro::Task<> loading = m_keychain->loadAll();
    QTRY_COMPARE(m_store->serviceWaits(), 1);
    QVERIFY(!m_keychain->isLoaded());
    // A write made meanwhile waits for the load: sent now, its refusal would turn the store off
    // for the run.
    m_keychain->save("ws_device_id", "device");
    QCOMPARE(m_store->operations, QStringList{"read:idToken"});

    if (arrives)
        m_store->arrive();
    else
        m_store->giveUp();
    awaitTask(std::move(loading));
    awaitTask(m_keychain->flush());
    QCOMPARE(m_keychain->load("ws_device_id"), std::optional<QString>("device"));

    if (arrives) {
        QCOMPARE(m_keychain->load("idToken"), std::optional<QString>("id"));
        QCOMPARE(m_keychain->storeState(), KeychainHelper::StoreState::Available);
        // Read again in full, and the write after the reads.
        QCOMPARE(m_store->operations.size(), 1 + KeychainHelper::knownAccounts().size() + 1);
        QCOMPARE(m_store->operations.last(), QString("write:ws_device_id"));
        QCOMPARE(m_store->items.value("ws_device_id"), QString("device"));
        QVERIFY2(warnings.count() == 0, qPrintable(warnings.messages().join('\n')));
    } else {
        QVERIFY(!m_keychain->load("idToken"));
        QCOMPARE(m_keychain->storeState(), KeychainHelper::StoreState::Missing);
        QCOMPARE(m_store->operations, QStringList{"read:idToken"});
        QCOMPARE(warnings.count(), 1);
    }
    QCOMPARE(m_store->serviceWaits(), 1);
}

void TestKeychain::textWithoutUtf8FormIsNotSaved()
{
    awaitTask(m_keychain->loadAll());
    m_keychain->save("userEmail", "kept@example.com");
    awaitTask(m_keychain->flush());
    m_store->operations.clear();

    QString loneSurrogate = "a";
    loneSurrogate.append(QChar(0xD800));
    m_keychain->save("userEmail", loneSurrogate);
    awaitTask(m_keychain->flush());

    QCOMPARE(m_keychain->load("userEmail"), std::optional<QString>("kept@example.com"));
    QVERIFY(m_store->operations.isEmpty());

    // A proper pair is fine.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x99\x82");
    m_keychain->save("userEmail", emoji);
    QCOMPARE(m_keychain->load("userEmail"), std::optional<QString>(emoji));
}

void TestKeychain::legacyStoreReadsEmpty()
{
    m_preferences->setBool(KeychainHelper::legacyDataFlagKey, true);
    awaitTask(m_keychain->loadAll());

    QVERIFY(!m_keychain->loadLegacy("idToken"));
    QVERIFY(!m_keychain->load("idToken"));
    m_keychain->remove("idToken");
    awaitTask(m_keychain->flush());
    // The flag is read, never written.
    QVERIFY(m_preferences->boolValue(KeychainHelper::legacyDataFlagKey));
}

void TestKeychain::concurrentLoadAllShareOneRead()
{
    m_store->items = {{"idToken", "id"}};
    m_store->hold();
    QCoro::Task<> first = m_keychain->loadAll();
    QCoro::Task<> second = m_keychain->loadAll();
    m_store->release();
    awaitTask(std::move(second));
    awaitTask(std::move(first));

    QCOMPARE(m_store->operations.size(), KeychainHelper::knownAccounts().size());
    QCOMPARE(m_keychain->load("idToken"), std::optional<QString>("id"));
}

namespace {

// When, relative to the refusal and the wait, something takes the Secret Service's bus name.
enum class Owner { beforeTheRefusal, betweenTheRefusalAndTheWait, duringTheWait, never };

} // namespace

void TestKeychain::secretServiceArrival_data()
{
    using State = CredentialBackend::ServiceState;
    QTest::addColumn<Owner>("owner");
    QTest::addColumn<State>("expected");
    QTest::newRow("running before the refusal: the refusal is its own")
        << Owner::beforeTheRefusal << State::Present;
    // The refusal was for want of it, and it has started since: read again.
    QTest::newRow("started before the wait began")
        << Owner::betweenTheRefusalAndTheWait << State::Arrived;
    QTest::newRow("started during the wait") << Owner::duringTheWait << State::Arrived;
    QTest::newRow("never started") << Owner::never << State::Missing;
}

// The wait for the Secret Service on a bus of the test's own, where a second connection takes
// its name as a starting keyring daemon would.
void TestKeychain::secretServiceArrival()
{
    QFETCH(Owner, owner);
    QFETCH(CredentialBackend::ServiceState, expected);
    PrivateBus bus;
    QVERIFY(bus.start());
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    QDBusConnection client = bus.connect("arrival-client " + row);
    QDBusConnection daemon = bus.connect("arrival-daemon " + row);
    const auto disconnect = qScopeGuard([&client, &daemon] {
        QDBusConnection::disconnectFromBus(client.name());
        QDBusConnection::disconnectFromBus(daemon.name());
    });
    const QString name = "org.freedesktop.secrets";

    if (owner == Owner::beforeTheRefusal)
        QVERIFY(daemon.registerService(name));
    SecretServiceWatch watch(client);
    // The watch's own subscription has reached the bus before anything else happens.
    QVERIFY(client.interface()->isServiceRegistered("org.freedesktop.DBus"));
    const quint64 seenAtRefusal = watch.arrivals();
    if (owner == Owner::betweenTheRefusalAndTheWait)
        QVERIFY(daemon.registerService(name));
    if (owner == Owner::duringTheWait)
        QTimer::singleShot(300, &watch, [&daemon, name] { daemon.registerService(name); });

    constexpr int limitMs = 1500;
    QElapsedTimer waited;
    waited.start();
    const CredentialBackend::ServiceState state = awaitTask(
        awaitSecretService(&watch, seenAtRefusal, QDeadlineTimer(limitMs)), limitMs + 5000);
    QCOMPARE(state, expected);
    if (owner == Owner::never)
        QVERIFY(waited.elapsed() >= limitMs - 100);
    else
        // An owner ends the wait at once, not at its limit.
        QVERIFY2(waited.elapsed() < limitMs - 500, qPrintable(QString::number(waited.elapsed())));
}

void TestKeychain::realKeyringRoundTrip()
{
    // Only inside scripts/test-env (its private bus and keyring), never the developer's own.
    if (!qEnvironmentVariable("HOME").contains("quorvane-test."))
        QSKIP("Needs the private keyring of scripts/test-env");
    // A service name of its own, so that nothing else in the keyring is touched.
    const QString service =
        "app.quorvane.test." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QtKeychainBackend backend(service);
    WarningCounter warnings;

    const CredentialResult probe = awaitTask(backend.write("ws_device_id", "probe"));
    QCOMPARE(probe.status, CredentialResult::Status::Ok);

    {
        KeychainHelper keychain(backend, *m_preferences);
        awaitTask(keychain.loadAll());
        QCOMPARE(keychain.load("ws_device_id"), std::optional<QString>("probe"));

        keychain.save("idToken", "header.payload.signature");
        keychain.save("userEmail", QString::fromUtf8("zoë@example.com"));
        keychain.save("idToken", "replaced");
        keychain.remove("ws_device_id");
        keychain.remove("refreshToken"); // never stored: nothing to report
        awaitTask(keychain.flush());
    }

    // A new run reads what the last one left.
    KeychainHelper keychain(backend, *m_preferences);
    awaitTask(keychain.loadAll());
    QCOMPARE(keychain.load("idToken"), std::optional<QString>("replaced"));
    QCOMPARE(keychain.load("userEmail"),
             std::optional<QString>(QString::fromUtf8("zoë@example.com")));
    QVERIFY(!keychain.load("ws_device_id"));

    const CredentialResult missing = awaitTask(backend.read("refreshToken"));
    QCOMPARE(missing.status, CredentialResult::Status::NotFound);

    keychain.remove("idToken");
    keychain.remove("userEmail");
    awaitTask(keychain.flush());
    QCOMPARE(awaitTask(backend.read("idToken")).status, CredentialResult::Status::NotFound);
    QVERIFY2(warnings.count() == 0, qPrintable(warnings.messages().join('\n')));
}

namespace {

enum class Unavailable { noBus, noSecretService, locked };

// How long the probe's backend waits past its start for a Secret Service to appear.
constexpr int probeServiceWaitMs = 1500;

} // namespace

void TestKeychain::realKeyringUnavailable_data()
{
    QTest::addColumn<Unavailable>("kind");
    QTest::addColumn<QString>("state");
    QTest::newRow("no session bus") << Unavailable::noBus << "missing";
    QTest::newRow("no Secret Service on the bus") << Unavailable::noSecretService << "missing";
    QTest::newRow("locked keyring") << Unavailable::locked << "locked";
}

// The real QtKeychain backend in a child process whose Secret Service is missing (no bus at
// all, or a bus of its own on which nothing provides the Secret Service) or locked (a keyring
// daemon of its own that was never unlocked, over a copy of this session's keyring files).
// Reads are empty, one line is logged, and the value written reaches no file: there is no
// fallback to storing in the clear. A missing service is waited for (a bounded time) only where
// there is a bus to watch it on.
void TestKeychain::realKeyringUnavailable()
{
    QFETCH(Unavailable, kind);
    QFETCH(QString, state);
    const bool locked = kind == Unavailable::locked;
    if (!qEnvironmentVariable("HOME").contains("quorvane-test."))
        QSKIP("Needs the private keyring of scripts/test-env");
    const QString service =
        "app.quorvane.test." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An item that the child would find if the store were readable.
    QtKeychainBackend backend(service);
    QCOMPARE(awaitTask(backend.write("idToken", "stored-before")).status,
             CredentialResult::Status::Ok);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    for (const char* dir : {"home", "config", "data", "state", "cache", "runtime"})
        QVERIFY(QDir(scratch.path()).mkpath(dir));
    QFile::setPermissions(scratch.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (locked) {
        const QString keyrings = qEnvironmentVariable("XDG_DATA_HOME") + "/keyrings";
        QVERIFY(QDir(scratch.filePath("data")).mkpath("keyrings"));
        QDirIterator files(keyrings, QDir::Files);
        int copied = 0;
        while (files.hasNext()) {
            const QString file = files.next();
            copied += QFile::copy(file, scratch.filePath("data/keyrings/") + files.fileName());
        }
        QVERIFY2(copied > 0, "the session's keyring has no files to copy");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVANE_KEYCHAIN_PROBE", service);
    env.insert("QUORVANE_KEYCHAIN_PROBE_WAIT", QString::number(probeServiceWaitMs));
    env.insert("HOME", scratch.filePath("home"));
    env.insert("XDG_CONFIG_HOME", scratch.filePath("config"));
    env.insert("XDG_DATA_HOME", scratch.filePath("data"));
    env.insert("XDG_STATE_HOME", scratch.filePath("state"));
    env.insert("XDG_CACHE_HOME", scratch.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", scratch.filePath("runtime"));
    // A bus with no service activation: nothing starts a Secret Service on it.
    PrivateBus bus;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const QString self = QCoreApplication::applicationFilePath();
    if (locked) {
        // A bus and a keyring daemon of the child's own; the daemon is started but not unlocked.
        child.start("dbus-run-session",
                    {"--", "sh", "-c",
                     "gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1; "
                     "exec \"$0\"",
                     self});
    } else if (kind == Unavailable::noSecretService) {
        QVERIFY(bus.start());
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        child.setProcessEnvironment(env);
        child.start(self, {});
    } else {
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + scratch.filePath("runtime/no-bus"));
        child.setProcessEnvironment(env);
        child.start(self, {});
    }
    QVERIFY(child.waitForStarted(5000));
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        QFAIL("the probe did not finish");
    }
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitCode() == 0, qPrintable(output + child.readAllStandardError()));
    QVERIFY2(output.contains("idToken=absent"), qPrintable(output));
    QVERIFY2(output.contains("warnings=1\n"), qPrintable(output));
    QVERIFY2(output.contains("memory=probe-secret"), qPrintable(output));
    QVERIFY2(output.contains("state=" + state + "\n"), qPrintable(output));
    const QRegularExpressionMatch waited = QRegularExpression("loadMs=(\\d+)\n").match(output);
    QVERIFY2(waited.hasMatch(), qPrintable(output));
    if (kind == Unavailable::noSecretService) {
        // Waited for, within its bound.
        QVERIFY2(waited.captured(1).toInt() >= probeServiceWaitMs - 100, qPrintable(output));
        QVERIFY2(waited.captured(1).toInt() < probeServiceWaitMs + 10000, qPrintable(output));
    } else if (kind == Unavailable::noBus) {
        // Nothing to watch: no wait at all.
        QVERIFY2(waited.captured(1).toInt() < probeServiceWaitMs, qPrintable(output));
    }

    // Nothing the child wrote holds the value in the clear.
    QDirIterator all(scratch.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        QFile file(all.next());
        if (!file.open(QIODevice::ReadOnly))
            continue; // sockets
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains("probe-secret") &&
                     !bytes.contains(QByteArray("probe-secret").toBase64()),
                 qPrintable(file.fileName()));
    }
    // The session's own store still holds the item, untouched by the child.
    QCOMPARE(awaitTask(backend.read("idToken")).value, QString("stored-before"));
    QCOMPARE(awaitTask(backend.erase("idToken")).status, CredentialResult::Status::Ok);
}

namespace {

// The child side of realKeyringUnavailable: loads, saves and reports on stdout.
int runProbe(const QString& service)
{
    QTemporaryDir dir;
    Preferences preferences(dir.filePath(QStringLiteral("prefs.ini")));
    QtKeychainBackend backend(service, std::chrono::milliseconds(qEnvironmentVariableIntValue(
                                           "QUORVANE_KEYCHAIN_PROBE_WAIT")));
    KeychainHelper keychain(backend, preferences);
    WarningCounter warnings;
    QElapsedTimer loading;
    loading.start();
    awaitTask(keychain.loadAll(), 45000);
    const qint64 loadMs = loading.elapsed();
    const bool present = keychain.load(QStringLiteral("idToken")).has_value();
    keychain.save(QStringLiteral("idToken"), QStringLiteral("probe-secret"));
    keychain.remove(QStringLiteral("refreshToken"));
    awaitTask(keychain.flush(), 45000);
    const char* state = "available";
    if (keychain.storeState() == KeychainHelper::StoreState::Locked)
        state = "locked";
    else if (keychain.storeState() == KeychainHelper::StoreState::Missing)
        state = "missing";
    std::printf("idToken=%s\nwarnings=%d\nmemory=%s\nstate=%s\nloadMs=%lld\n",
                present ? "present" : "absent", warnings.count(),
                qPrintable(keychain.load(QStringLiteral("idToken")).value_or(QString())), state,
                static_cast<long long>(loadMs));
    for (const QString& message : warnings.messages())
        std::printf("warning: %s\n", qPrintable(message));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString probe = qEnvironmentVariable("QUORVANE_KEYCHAIN_PROBE");
    if (!probe.isEmpty())
        return runProbe(probe);
    TestKeychain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_keychain.moc"
