/*
 * Runs the analytics client and the capture client against an in-process HTTP service and checks
 * what they send, log and store. Most tests build a Fixture, whose clients share one preferences
 * file, one network manager and one hand-driven clock, so timed flushes happen when a test
 * advances the clock while HTTP traffic still needs the event loop. The requests the service
 * recorded are then compared with expected JSON, in which placeholders stand for values made at
 * run time. One test starts this same binary again as a child process that dies of an uncaught
 * exception; main picks that mode from an environment variable.
 */
#include "fakeservice/FakeService.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "services/AnalyticsClient.h"
#include "services/AnalyticsService.h"
#include "services/PostHogService.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

// The two paths are configured differently: the batch client is given a complete URL ending in
// batchPath, while the capture client is given just an origin and has to add this path itself.
const QString capturePath = QStringLiteral("/capture/");
const QString batchPath = QStringLiteral("/analytics/batch");
// Token and key are distinct, long texts so that the log tests can search for either one without
// matching ordinary words.
const QString testToken = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString testKey = QStringLiteral("phc_TestKeyTestKeyTestKeyTestKeyTestKeyTestKey1");
const QString testVersion = QStringLiteral("9.8.7");

// Collects the messages of the two analytics categories while alive.
class LogCapture {
public:
    // The list pointer is set before the handler is installed, so the first message already has
    // somewhere to go. Because that pointer is static, two captures must not be alive at once: the
    // second would take over the lines of the first.
    LogCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Undoes the constructor in reverse: the previous handler is back in place before the pointer
    // is cleared, so later messages no longer come here.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    QString all() const { return m_lines.join(QLatin1Char('\n')); }

private:
    // Static because Qt takes a plain function pointer, which is why the list is reached through
    // s_lines. Messages of other categories are swallowed rather than passed to the previous
    // handler. A context may carry a null category, which is turned into an empty one before
    // comparing.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        const QByteArray category(context.category ? context.category : "");
        if (s_lines &&
            (category == "quorvane.AnalyticsService" || category == "quorvane.PostHogService"))
            s_lines->append(message);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The stand-in service, a fake clock, temporary preferences and both clients pointed at them.
struct Fixture {
    // Declaration order matters here. Members are destroyed from the bottom up, so both clients go
    // before the configuration, network manager, preferences, directory, clock and service they
    // were built with, and the analytics client goes before the capture client it was given.
    FakeService fake;
    ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    QNetworkAccessManager network;
    BuildConfig config;
    std::unique_ptr<PostHogService> postHog;
    std::unique_ptr<AnalyticsService> analytics;
    // Refreshed by makeClients. It is what "<anon0>" is compared with, and what an id stored after
    // a reset must differ from.
    QString initialAnonymousId;

    // Listens first, because the configuration needs the service's address, then fills in working
    // defaults. The adjust callback runs after the defaults and before the clients are built, so a
    // test can blank or replace a single field; an empty callback is skipped.
    explicit Fixture(std::function<void(BuildConfig&)> adjust = {})
    {
        const bool listening = fake.listen();
        Q_ASSERT(listening);
        // Both paths answer 200 by default. Tests that need a rejection or a dropped connection
        // call route again for the same path, or enqueue a single reply that comes before the
        // default.
        fake.route("POST", capturePath, [](const RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{{"status", 1}});
        });
        fake.route("POST", batchPath, [](const RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{{"status", 1}});
        });
        preferences = std::make_unique<Preferences>(dir.filePath("prefs.ini"));
        config.platform = QStringLiteral("testos");
        config.analyticsToken = testToken;
        config.analyticsEndpoint = fake.url(batchPath).toString();
        config.captureOrigin = fake.origin().toString();
        config.captureKey = testKey;
        if (adjust)
            adjust(config);
        makeClients();
    }

    // The destructor body runs before any member is destroyed, so the shared pointers are cleared
    // while both clients still exist and never outlive them.
    ~Fixture()
    {
        AnalyticsService::setShared(nullptr);
        PostHogService::setShared(nullptr);
    }

    // Also serves as a simulated restart: a second call builds fresh clients over the same
    // preferences, so whatever was kept just in memory is gone and whatever was stored is read
    // again. The old analytics client is dropped first because it was built on the old capture
    // client.
    void makeClients()
    {
        analytics.reset();
        postHog = std::make_unique<PostHogService>(config, clock, *preferences, network);
        analytics = std::make_unique<AnalyticsService>(config, clock, network, *postHog);
        PostHogService::setShared(postHog.get());
        AnalyticsService::setShared(analytics.get());
        // An absent id becomes an empty string, which no test expecting a real id would match.
        initialAnonymousId = postHog->distinctId().value_or(QString());
    }

    // Keeps the order in which the service recorded the requests, since requestBodies pairs body i
    // with expected capture i.
    QList<QJsonObject> captureBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest& r : fake.requests(capturePath))
            bodies.append(r.json().toObject());
        return bodies;
    }

    // Every entry of every batch, in the order sent.
    QList<QJsonObject> batchEntries() const
    {
        // Flattens the batches, so a test can compare entries without caring how many requests
        // carried them. In the reset row, for example, four entries arrive in two batches: three
        // at the reset and one at the next tick.
        QList<QJsonObject> entries;
        for (const RecordedRequest& r : fake.requests(batchPath))
            for (const QJsonValue& e : r.json().toObject().value("batch").toArray())
                entries.append(e.toObject());
        return entries;
    }
};

using Action = std::function<void(Fixture&)>;

// Comparing as text makes a failed QCOMPARE print both objects. QJsonObject keeps its keys sorted,
// so the order in which an expected object was written has no effect.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Placeholders in expected texts: "<anon0>" the capture client's first anonymous id, "<anon1>"
// the one stored after a reset, "<uuid>" any UUID, "<stack>" a non-empty multi-line text.
QJsonValue resolve(const QJsonValue& expected, const QJsonValue& actual, const Fixture& f)
{
    // Walks the keys of the expected object alone. A key missing from the actual object resolves
    // against an undefined value, so a placeholder there stays as it is; an extra key in the
    // actual object is not copied over. Both cases therefore still fail the later comparison.
    // Arrays are not descended into, so placeholders inside them would stay literal.
    if (expected.isObject() && actual.isObject()) {
        QJsonObject resolved = expected.toObject();
        const QJsonObject a = actual.toObject();
        for (auto it = resolved.begin(); it != resolved.end(); ++it)
            it.value() = resolve(it.value(), a.value(it.key()), f);
        return resolved;
    }
    const QString text = expected.toString();
    if (!expected.isString() || !text.startsWith('<') || !text.endsWith('>'))
        return expected;
    const QString got = actual.toString();
    bool ok = false;
    // Must equal the id the fixture noted when its clients were built, so this also shows that the
    // id did not change in between.
    if (text == "<anon0>")
        ok = got == f.initialAnonymousId;
    else if (text == "<anon1>")
        ok = got == f.preferences->stringValue(PostHogService::anonymousIdKey) &&
             got != f.initialAnonymousId;
    else if (text == "<uuid>")
        ok = !QUuid::fromString(got).isNull();
    else if (text == "<stack>")
        ok = got.count('\n') >= 1;
    // A match returns the actual value, making both sides equal. A mismatch leaves the
    // placeholder, so the failure output shows, for example, "<uuid>" beside the text that was not
    // a UUID.
    return ok ? actual : expected;
}

// Takes the object by value, so the caller's copy keeps its keys. Removing a key that is not there
// does nothing.
QJsonObject withoutKeys(QJsonObject o, const QStringList& keys)
{
    for (const QString& k : keys)
        o.remove(k);
    return o;
}

// Exercises the reporting path without ending the process. The description has to be taken inside
// the catch block, since the exception counts as current just while it is being handled. No client
// is passed in: the handler has to find the one that the fixture made shared.
void throwAndReport(const std::function<void()>& thrower)
{
    try {
        thrower();
    } catch (...) {
        postHogUncaughtExceptionHandler(describeCurrentException());
    }
}

// The child mode of this binary: a process that dies of an uncaught exception with the
// terminate handler installed (see uncaughtExceptionIsReportedBeforeAbort).
int runTerminatingChild(int argc, char** argv)
{
    // Each way through this function ends in an uncaught exception, so it does not return a normal
    // result. Its settings come from the environment the parent test prepared, and it uses the
    // system clock because nobody is there to advance a manual one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(testVersion);
    BuildConfig config;
    config.platform = QStringLiteral("testos");
    config.captureOrigin = qEnvironmentVariable("QUORVANE_TEST_CHILD_ORIGIN");
    config.captureKey = testKey;
    Preferences preferences(qEnvironmentVariable("QUORVANE_TEST_CHILD_PREFS"));
    QNetworkAccessManager network;
    PostHogService postHog(config, SystemClock::instance(), preferences, network);
    // The client has to be shared before the handler is installed and anything is thrown, because
    // the terminate handler receives no arguments.
    PostHogService::setShared(&postHog);
    PostHogService::installUncaughtExceptionHandler();

    if (qEnvironmentVariable("QUORVANE_TEST_CHILD_THREAD") == "1") {
        std::thread worker([] { throw std::runtime_error("boom on a worker"); });
        // Destroying a std::thread that is still joinable would itself call std::terminate,
        // without the worker's exception, so the thread is detached.
        worker.detach();
        // Keeps the main thread in its event loop while the worker dies, which is the situation
        // this mode is meant to produce: the exception is raised away from the thread that created
        // the client.
        return app.exec();
    }
    // Neither this function nor main has a catch block, so this leads to std::terminate on the
    // main thread.
    throw std::runtime_error("boom in child");
}

} // namespace

// Lets a std::function be stored in a test data column and read back with QFETCH. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace and before the
// first addColumn<Action>.
Q_DECLARE_METATYPE(Action)

class AnalyticsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(testVersion); }
    // Qt Test calls this before each test function and each data row, which restores the version
    // after appVersionUnknownWhenMissing has cleared it.
    void init() { QCoreApplication::setApplicationVersion(testVersion); }

    // What each call sends: the capture requests in order and the entries of the batches
    // delivered within the next 60 s.
    void requestBodies_data()
    {
        // Each row is an action plus the two streams it should produce. Either array may be empty,
        // which states that nothing goes to that service.
        QTest::addColumn<Action>("action");
        QTest::addColumn<QJsonArray>("captures");
        QTest::addColumn<QJsonArray>("entries");

        const QJsonObject common{{"platform", "testos"}, {"app_version", testVersion}};
        // Builds the properties expected on a capture event. The common fields are inserted last
        // and replace a caller's value of the same name, mirroring the rule the rows check.
        auto props = [&](QJsonObject p, bool identified) {
            for (auto it = common.begin(); it != common.end(); ++it)
                p.insert(it.key(), it.value());
            p.insert("$is_identified", identified);
            return p;
        };
        // The first identify links the new user to the anonymous id used until then. The personal
        // fields sit under "$set", and unlike other events this one has no "$is_identified".
        const QJsonObject identifyAnon{
            {"event", "$identify"},
            {"distinct_id", "user-1"},
            {"properties", QJsonObject{{"$set", QJsonObject{{"email", "ada@example.com"},
                                                            {"platform", "testos"},
                                                            {"app_version", testVersion}}},
                                       {"$anon_distinct_id", "<anon0>"}}}};
        // The anonymous id is checked here as any UUID and not as "<anon0>", so the rows do not
        // demand that the two clients use the same one.
        const QJsonObject identifyEntry{
            {"type", "identify"}, {"distinct_id", "user-1"}, {"anon_distinct_id", "<uuid>"}};
        const QJsonObject profileSet{{"type", "profile_set"},
                                     {"distinct_id", "user-1"},
                                     {"properties", QJsonObject{{"$email", "ada@example.com"},
                                                                {"platform", "testos"},
                                                                {"app_version", testVersion}}}};
        // A separate entry from the profile_set, with the platform as a one-element array, so it
        // is stated as a union and not as a plain value.
        const QJsonObject profileUnion{
            {"type", "profile_union"},
            {"distinct_id", "user-1"},
            {"properties", QJsonObject{{"platforms_used", QJsonArray{"testos"}}}}};

        // One track call reaches both services. The capture event carries platform, version and
        // identified flag, whereas the batch entry carries just the platform.
        QTest::newRow("track without properties")
            << Action([](Fixture& f) {
                   f.analytics->initialize();
                   f.analytics->track("App Opened");
               })
            << QJsonArray{QJsonObject{{"event", "App Opened"},
                                      {"distinct_id", "<anon0>"},
                                      {"properties", props({}, false)}}}
            << QJsonArray{QJsonObject{{"type", "track"},
                                      {"event", "App Opened"},
                                      {"distinct_id", "<uuid>"},
                                      {"properties", QJsonObject{{"platform", "testos"}}}}};

        // The caller passes "elsewhere" as platform: the batch entry keeps it, while the capture
        // event ends up with "testos".
        QTest::newRow("track keeps a caller's platform for the analytics client only")
            << Action([](Fixture& f) {
                   f.analytics->initialize();
                   f.analytics->track("Job Opened", {{"source", "notification"},
                                                     {"job_id", 42},
                                                     {"company_name", "Acme"},
                                                     {"platform", "elsewhere"}});
               })
            << QJsonArray{QJsonObject{
                   {"event", "Job Opened"},
                   {"distinct_id", "<anon0>"},
                   {"properties",
                    props({{"source", "notification"}, {"job_id", 42}, {"company_name", "Acme"}},
                          false)}}}
            << QJsonArray{QJsonObject{{"type", "track"},
                                      {"event", "Job Opened"},
                                      {"distinct_id", "<uuid>"},
                                      {"properties", QJsonObject{{"source", "notification"},
                                                                 {"job_id", 42},
                                                                 {"company_name", "Acme"},
                                                                 {"platform", "elsewhere"}}}}};

        QTest::newRow("identify sets the profile and unions the platform")
            << Action([](Fixture& f) {
                   f.analytics->initialize();
                   f.analytics->identify("user-1", "ada@example.com");
               })
            << QJsonArray{identifyAnon} << QJsonArray{identifyEntry, profileSet, profileUnion};

        // Nested JSON objects are values, so the inner object is copied out, changed and written
        // back; changing the copy alone would leave identifyAgain as it was.
        QJsonObject identifyAgain = identifyAnon;
        QJsonObject againProps = identifyAgain["properties"].toObject();
        // By the second call the current distinct id is already "user-1", so that is what is sent
        // as the previous id.
        againProps["$anon_distinct_id"] = "user-1";
        identifyAgain["properties"] = againProps;
        // The two services differ here: the capture client sends a full second "$identify", while
        // the batch gets the two profile entries again but no second identify entry.
        QTest::newRow("second identify of the same user")
            << Action([](Fixture& f) {
                   f.analytics->initialize();
                   f.analytics->identify("user-1", "ada@example.com");
                   f.analytics->identify("user-1", "ada@example.com");
               })
            << QJsonArray{identifyAnon, identifyAgain}
            << QJsonArray{identifyEntry, profileSet, profileUnion, profileSet, profileUnion};

        // Shows that identify changes the state of later events: both now use "user-1", and the
        // capture event's flag turns true.
        QTest::newRow("track after identify")
            << Action([](Fixture& f) {
                   f.analytics->initialize();
                   f.analytics->identify("user-1", "ada@example.com");
                   f.analytics->track("App Opened");
               })
            << QJsonArray{identifyAnon, QJsonObject{{"event", "App Opened"},
                                                    {"distinct_id", "user-1"},
                                                    {"properties", props({}, true)}}}
            << QJsonArray{identifyEntry, profileSet, profileUnion,
                          QJsonObject{{"type", "track"},
                                      {"event", "App Opened"},
                                      {"distinct_id", "user-1"},
                                      {"properties", QJsonObject{{"platform", "testos"}}}}};

        // After the reset the event must carry the newly stored anonymous id, neither "user-1" nor
        // the first id, and the identified flag is false again.
        QTest::newRow("reset starts a new anonymous identity in both")
            << Action([](Fixture& f) {
                   f.analytics->initialize();
                   f.analytics->identify("user-1", "ada@example.com");
                   f.analytics->reset();
                   f.analytics->track("App Opened");
               })
            << QJsonArray{identifyAnon, QJsonObject{{"event", "App Opened"},
                                                    {"distinct_id", "<anon1>"},
                                                    {"properties", props({}, false)}}}
            << QJsonArray{identifyEntry, profileSet, profileUnion,
                          QJsonObject{{"type", "track"},
                                      {"event", "App Opened"},
                                      {"distinct_id", "<uuid>"},
                                      {"properties", QJsonObject{{"platform", "testos"}}}}};

        // The analytics client stands in front of the capture client, so calls made too early must
        // not reach the capture service either, even though that client could already send.
        QTest::newRow("nothing before initialize") << Action([](Fixture& f) {
            f.analytics->identify("user-1", "ada@example.com");
            f.analytics->track("App Opened");
            f.analytics->reset();
        }) << QJsonArray{} << QJsonArray{};

        // Calls the capture client directly, which needs no initialize. The caller's "x", "0" and
        // true must come out as "testos", "9.8.7" and false, while the two unrelated properties
        // pass through.
        QTest::newRow("capture overwrites the service's own fields")
            << Action([](Fixture& f) {
                   f.postHog->capture("Auth Error", {{"stage", "oauth_callback"},
                                                     {"status_code", 400},
                                                     {"platform", "x"},
                                                     {"app_version", "0"},
                                                     {"$is_identified", true}});
               })
            << QJsonArray{QJsonObject{
                   {"event", "Auth Error"},
                   {"distinct_id", "<anon0>"},
                   {"properties",
                    props({{"stage", "oauth_callback"}, {"status_code", 400}}, false)}}}
            << QJsonArray{};

        // The error's own message wins over the "mine" given in the extra properties, whereas
        // "stage" is kept. The stack is taken at run time, so just its shape is checked.
        QTest::newRow("captureError")
            << Action([](Fixture& f) {
                   f.postHog->captureError(
                       {"PermissionError", "Notifications are not allowed", "Notifications", 1},
                       {{"stage", "requestAuthorization"}, {"$exception_message", "mine"}});
               })
            << QJsonArray{QJsonObject{
                   {"event", "$exception"},
                   {"distinct_id", "<anon0>"},
                   {"properties", props({{"stage", "requestAuthorization"},
                                         {"$exception_type", "PermissionError"},
                                         {"$exception_message", "Notifications are not allowed"},
                                         {"$exception_source", "Notifications"},
                                         {"error_code", 1},
                                         {"$exception_stack_trace_raw", "<stack>"}},
                                        false)}}}
            << QJsonArray{};

        // The frames are joined with a line break and no trailing one: "frame 0" and "frame 1"
        // become "frame 0\nframe 1".
        QTest::newRow("captureException with a reason")
            << Action([](Fixture& f) {
                   f.postHog->captureException(
                       {"std::out_of_range", QStringLiteral("index 3"), {"frame 0", "frame 1"}});
               })
            << QJsonArray{QJsonObject{
                   {"event", "$exception"},
                   {"distinct_id", "<anon0>"},
                   {"properties", props({{"$exception_type", "std::out_of_range"},
                                         {"$exception_message", "index 3"},
                                         {"$exception_stack_trace_raw", "frame 0\nframe 1"}},
                                        false)}}}
            << QJsonArray{};

        // A missing reason is sent as the text "Unknown" and not left out, and a single frame gets
        // no line break.
        QTest::newRow("captureException without a reason")
            << Action([](Fixture& f) {
                   f.postHog->captureException({"Oddity", std::nullopt, {"only frame"}});
               })
            << QJsonArray{QJsonObject{
                   {"event", "$exception"},
                   {"distinct_id", "<anon0>"},
                   {"properties", props({{"$exception_type", "Oddity"},
                                         {"$exception_message", "Unknown"},
                                         {"$exception_stack_trace_raw", "only frame"}},
                                        false)}}}
            << QJsonArray{};

        // The action ignores its fixture argument on purpose. The event arrives through the shared
        // client, and it uses the fixture's anonymous id.
        QTest::newRow("uncaught std::exception through the handler")
            << Action([](Fixture&) { throwAndReport([] { throw std::runtime_error("boom"); }); })
            << QJsonArray{QJsonObject{
                   {"event", "$exception"},
                   {"distinct_id", "<anon0>"},
                   {"properties", props({{"$exception_type", "std::runtime_error"},
                                         {"$exception_message", "boom"},
                                         {"$exception_stack_trace_raw", "<stack>"}},
                                        false)}}}
            << QJsonArray{};

        // An int has no what(), so the type name is still reported but the message falls back to
        // "Unknown".
        QTest::newRow("uncaught non-standard exception through the handler")
            << Action([](Fixture&) { throwAndReport([] { throw 42; }); })
            << QJsonArray{QJsonObject{
                   {"event", "$exception"},
                   {"distinct_id", "<anon0>"},
                   {"properties", props({{"$exception_type", "int"},
                                         {"$exception_message", "Unknown"},
                                         {"$exception_stack_trace_raw", "<stack>"}},
                                        false)}}}
            << QJsonArray{};
    }

    void requestBodies()
    {
        QFETCH(Action, action);
        QFETCH(QJsonArray, captures);
        QFETCH(QJsonArray, entries);

        Fixture f;
        // The manual clock stands still until advance is called, so the time read before the
        // action is exactly the timestamp expected in each capture body.
        const QDateTime actionTime = f.clock.now();
        action(f);

        QTRY_COMPARE(f.fake.count(capturePath), int(captures.size()));
        // The request count alone says that the requests arrived; waiting for zero pending sends
        // also lets the client finish with the replies before the bodies are read.
        QTRY_COMPARE(f.postHog->pendingSendCount(), 0);
        const QList<QJsonObject> bodies = f.captureBodies();
        for (int i = 0; i < bodies.size(); ++i) {
            const QJsonObject& body = bodies[i];
            // Key and timestamp are the same for each row, so they are checked once here and then
            // removed, which keeps them out of the expected objects.
            QCOMPARE(body.value("api_key").toString(), testKey);
            QCOMPARE(body.value("timestamp").toString(), actionTime.toString(Qt::ISODate));
            const QJsonObject got = withoutKeys(body, {"api_key", "timestamp"});
            // Indexing captures with i stays in range because the counts were compared above, and
            // a failed QTRY_COMPARE returns from the test function.
            const QJsonValue expected = resolve(captures[i], got, f);
            QCOMPARE(compact(got), compact(expected.toObject()));
        }

        // Reaches the first flush tick. Until now the entries have been sitting in the queue,
        // unless a reset has already delivered some of them.
        f.clock.advance(60s);
        QTRY_COMPARE(f.batchEntries().size(), int(entries.size()));
        const QList<QJsonObject> sent = f.batchEntries();
        for (int i = 0; i < sent.size(); ++i) {
            const QJsonObject& entry = sent[i];
            // The start time of the manual clock, although the flush happens a minute later: an
            // entry carries the moment it was queued, not the moment it was sent.
            QCOMPARE(entry.value("time").toString(), "2026-01-01T12:00:00.000Z");
            QVERIFY(!QUuid::fromString(entry.value("insert_id").toString()).isNull());
            const QJsonObject got = withoutKeys(entry, {"time", "insert_id"});
            const QJsonValue expected = resolve(entries[i], got, f);
            QCOMPARE(compact(got), compact(expected.toObject()));
        }
    }

    void captureRequestShape()
    {
        // Ten events are captured without waiting in between, and each must become a request of
        // its own, since the capture client does not batch.
        Fixture f;
        for (int i = 0; i < 10; ++i)
            f.postHog->capture(QStringLiteral("Event %1").arg(i));
        QTRY_COMPARE(f.fake.count(capturePath), 10);
        QTRY_COMPARE(f.postHog->pendingSendCount(), 0);
        for (const RecordedRequest& r : f.fake.requests(capturePath)) {
            QCOMPARE(r.method, QByteArray("POST"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            // The key travels in the body as "api_key", not in a header.
            QVERIFY(!r.hasHeader("Authorization"));
            // Compact JSON: no line breaks or padding.
            QVERIFY(!r.body.contains('\n'));
        }
    }

    void captureIsNotRetriedAfterRejection()
    {
        Fixture f;
        f.fake.route("POST", capturePath,
                     [](const RecordedRequest&) { return ScriptedReply::text(503, "busy"); });
        // Created after the fixture, so messages logged while the clients are built do not count.
        LogCapture log;
        f.postHog->capture("App Opened");
        f.postHog->capture("App Opened");
        // The pending count falls to zero whatever the answer was, so it marks the point after
        // which a retry would show up as a third request.
        QTRY_COMPARE(f.postHog->pendingSendCount(), 0);
        QCOMPARE(f.fake.count(capturePath), 2);
        // A rejection by the service is not noticed.
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.all()));
    }

    void captureTransportFailureIsLogged()
    {
        Fixture f;
        f.fake.route("POST", capturePath,
                     [](const RecordedRequest&) { return ScriptedReply::drop(); });
        LogCapture log;
        f.postHog->capture("App Opened");
        QTRY_COMPARE(f.postHog->pendingSendCount(), 0);
        // Qt itself resends a request whose connection closes before any answer; the service
        // adds no retry of its own, and logs once.
        QVERIFY(f.fake.count(capturePath) >= 1);
        // The failure is logged once per event, however many times Qt sent the request underneath.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith("[PostHog] Send failed: "), qPrintable(log.all()));
        QVERIFY(!log.all().contains(testKey));
    }

    void anonymousIdIsStoredAndReused()
    {
        Fixture f;
        const QString stored = f.preferences->stringValue(PostHogService::anonymousIdKey);
        // 36 characters are a UUID without braces: 32 hexadecimal digits and 4 hyphens. The next
        // check requires upper case.
        QCOMPARE(stored.size(), 36);
        QCOMPARE(stored, stored.toUpper());
        QVERIFY(!QUuid::fromString(stored).isNull());
        QCOMPARE(f.postHog->distinctId(), std::optional<QString>(stored));
        QVERIFY(!f.postHog->isIdentified());

        // A restart starts anonymous with the stored id.
        f.postHog->identify("user-1", "ada@example.com");
        // The identified state lives in memory alone, so new clients over the same preferences go
        // back to the stored anonymous id and forget "user-1".
        f.makeClients();
        QCOMPARE(f.postHog->distinctId(), std::optional<QString>(stored));
        QVERIFY(!f.postHog->isIdentified());
    }

    void storedAnonymousIdIsTakenAsItStands()
    {
        Fixture f;
        // Not a UUID on purpose: a stored value is used unchanged, neither validated nor replaced.
        f.preferences->setString(PostHogService::anonymousIdKey, "kept-from-before");
        f.makeClients();
        QCOMPARE(f.postHog->distinctId(), std::optional<QString>("kept-from-before"));
    }

    void resetReplacesStoredAnonymousId()
    {
        Fixture f;
        f.postHog->identify("user-1", "ada@example.com");
        QVERIFY(f.postHog->isIdentified());
        f.postHog->reset();
        // Read from the preferences and then compared with the live id, so the test shows that the
        // new id was both put to use and stored.
        const QString stored = f.preferences->stringValue(PostHogService::anonymousIdKey);
        QVERIFY(stored != f.initialAnonymousId);
        QCOMPARE(f.postHog->distinctId(), std::optional<QString>(stored));
        QVERIFY(!f.postHog->isIdentified());
    }

    void resetBeforeInitializeKeepsAnonymousId()
    {
        // An uninitialized analytics client must not pass the reset on, otherwise the capture
        // client would replace its id. Both the live and the stored id are checked.
        Fixture f;
        f.analytics->reset();
        QCOMPARE(f.postHog->distinctId(), std::optional<QString>(f.initialAnonymousId));
        QCOMPARE(f.preferences->stringValue(PostHogService::anonymousIdKey), f.initialAnonymousId);
    }

    void logLines_data()
    {
        // The expected lists are complete and ordered, because logLines compares the whole
        // capture: an additional message fails a row just as a missing one does.
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("identify before initialize")
            << Action([](Fixture& f) { f.analytics->identify("user-1", "ada@example.com"); })
            << QStringList{"[Analytics] Cannot identify - not initialized"};
        QTest::newRow("track before initialize")
            << Action([](Fixture& f) { f.analytics->track("App Opened"); })
            << QStringList{"[Analytics] Cannot track - not initialized"};
        QTest::newRow("reset before initialize")
            << Action([](Fixture& f) { f.analytics->reset(); })
            << QStringList{"[Analytics] Cannot reset - not initialized"};
        QTest::newRow("initialize twice") << Action([](Fixture& f) {
            f.analytics->initialize();
            f.analytics->initialize();
        })
                                          << QStringList{"[Analytics] Analytics client initialized",
                                                         "[Analytics] Already initialized"};
        // The user id and event name appear in the log, but the email and the properties do not.
        QTest::newRow("identify, track and reset")
            << Action([](Fixture& f) {
                   f.analytics->initialize();
                   f.analytics->identify("user-1", "ada@example.com");
                   f.analytics->track("App Opened");
                   f.analytics->reset();
               })
            << QStringList{"[Analytics] Analytics client initialized",
                           "[Analytics] User identified: user-1",
                           "[Analytics] Event tracked: App Opened", "[Analytics] Analytics reset"};
    }

    void logLines()
    {
        QFETCH(Action, action);
        QFETCH(QStringList, expected);
        Fixture f;
        // Starts after the fixture is built and before the action runs, so the list holds the
        // messages of the action alone.
        LogCapture log;
        action(f);
        QCOMPARE(log.lines(), expected);
    }

    void flushEverySixtySeconds()
    {
        Fixture f;
        f.analytics->initialize();
        QVERIFY(f.analytics->isInitialized());
        f.analytics->track("App Opened");
        f.analytics->track("Job Opened", {{"job_id", 7}});

        // The two steps pin the interval from both sides: nothing at 59 seconds, one request at
        // 60.
        f.clock.advance(59s);
        QCOMPARE(f.fake.count(batchPath), 0);
        f.clock.advance(1s);
        QTRY_COMPARE(f.fake.count(batchPath), 1);
        const QJsonObject body = f.fake.lastRequest(batchPath).json().toObject();
        QCOMPARE(body.value("token").toString(), testToken);
        // The clock started at 12:00:00 and has moved by 59 + 1 seconds. Unlike an entry's "time",
        // this field follows the flush.
        QCOMPARE(body.value("sent_at").toString(), "2026-01-01T12:01:00.000Z");
        const QJsonArray batch = body.value("batch").toArray();
        QCOMPARE(batch.size(), 2);
        QCOMPARE(batch[0]["event"].toString(), "App Opened");
        QCOMPARE(batch[1]["event"].toString(), "Job Opened");
        const RecordedRequest request = f.fake.lastRequest(batchPath);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));

        // An empty queue sends nothing; the next event goes with the next tick.
        f.clock.advance(60s);
        // The tick at 12:02 has just passed with an empty queue, so this event waits for the one
        // at 12:03, which is the "sent_at" expected below.
        f.analytics->track("App Opened");
        QCOMPARE(f.fake.count(batchPath), 1);
        f.clock.advance(60s);
        QTRY_COMPARE(f.fake.count(batchPath), 2);
        QCOMPARE(f.fake.lastRequest(batchPath).json()["sent_at"].toString(),
                 "2026-01-01T12:03:00.000Z");
        QCOMPARE(f.fake.lastRequest(batchPath).json()["batch"].toArray().size(), 1);
    }

    void resetDeliversTheQueueAtOnce()
    {
        Fixture f;
        f.analytics->initialize();
        f.analytics->identify("user-1", "ada@example.com");
        f.analytics->track("App Opened");
        f.analytics->reset();
        // The clock is never advanced in this test, so the request can come from nothing but the
        // reset itself.
        QTRY_COMPARE(f.fake.count(batchPath), 1);
        // Four entries from two calls: identify queues the identify, profile_set and profile_union
        // entries, and track adds one.
        QCOMPARE(f.fake.lastRequest(batchPath).json()["batch"].toArray().size(), 4);
    }

    void failedBatchIsSentAgain()
    {
        Fixture f;
        // Scripts a single reply; once it is used up, the fixture's default route answers 200
        // again, which lets the second attempt succeed.
        f.fake.enqueue("POST", batchPath, ScriptedReply::text(503, "busy"));
        f.analytics->initialize();
        f.analytics->track("App Opened");
        f.clock.advance(60s);
        QTRY_COMPARE(f.fake.count(batchPath), 1);
        const QJsonArray first = f.fake.lastRequest(batchPath).json()["batch"].toArray();

        // Queued after the failed attempt, so it must come behind the kept entry and travel in the
        // same batch.
        f.analytics->track("Job Opened");
        f.clock.advance(60s);
        QTRY_COMPARE(f.fake.count(batchPath), 2);
        const QJsonArray second = f.fake.lastRequest(batchPath).json()["batch"].toArray();
        QCOMPARE(second.size(), 2);
        QCOMPARE(second[0].toObject(), first[0].toObject()); // same entry, same insert_id
        QCOMPARE(second[1]["event"].toString(), "Job Opened");

        // Delivered: nothing left to send.
        f.clock.advance(60s);
        QCOMPARE(f.fake.count(batchPath), 2);
    }

    void rejectedBatchIsDropped()
    {
        Fixture f;
        // Unlike the 503 in failedBatchIsSentAgain, a 400 makes the client give the batch up, so
        // the next tick has nothing to send.
        f.fake.enqueue("POST", batchPath, ScriptedReply::text(400, "bad token"));
        f.analytics->initialize();
        LogCapture log;
        f.analytics->track("App Opened");
        f.clock.advance(60s);
        QTRY_COMPARE(f.fake.count(batchPath), 1);
        // Arrival of the request does not mean its answer has been handled. Waiting for the log
        // line makes sure of that before the clock moves on to the next tick.
        QTRY_VERIFY(log.all().contains("[Analytics] Flush rejected with HTTP 400"));
        f.clock.advance(60s);
        QCOMPARE(f.fake.count(batchPath), 1);
    }

    void queueAndBatchLimits()
    {
        // The client's own bounds: a full queue drops its oldest entries, and a queue longer
        // than one batch goes out as consecutive batches on the same tick.
        Fixture f;
        // Uses a client of its own, because the queue limits belong to AnalyticsClient. The
        // fixture's analytics client is not initialized here, so the batches recorded come from
        // this one.
        AnalyticsClient client(testToken, AnalyticsService::flushInterval, f.fake.url(batchPath),
                               f.clock, f.network);
        const int extra = 5;
        LogCapture log;
        // Events are numbered so that the survivors can be told apart. With 5 extra events, E0 to
        // E4 are pushed out and E5 becomes the oldest.
        for (int i = 0; i < AnalyticsClient::maxQueuedEntries + extra; ++i)
            client.track(QStringLiteral("E%1").arg(i), {});
        QCOMPARE(client.queuedCount(), AnalyticsClient::maxQueuedEntries);
        // Each overflowing event drops exactly one entry and logs its own line, so 5 extra events
        // give 5 lines.
        QCOMPARE(log.lines().count("[Analytics] Queue full, dropped 1 oldest entries"), extra);

        f.clock.advance(60s);
        QTRY_COMPARE(f.fake.count(batchPath), 2);
        QTRY_COMPARE(client.queuedCount(), 0);
        const QList<RecordedRequest> sent = f.fake.requests(batchPath);
        const QJsonArray first = sent[0].json()["batch"].toArray();
        const QJsonArray second = sent[1].json()["batch"].toArray();
        QCOMPARE(first.size(), AnalyticsClient::maxBatchEntries);
        // The remainder after one full batch. Together with the count of 2 this holds as long as
        // the queue limit is above one batch and at most two.
        QCOMPARE(second.size(),
                 AnalyticsClient::maxQueuedEntries - AnalyticsClient::maxBatchEntries);
        QCOMPARE(first.first()["event"].toString(), QStringLiteral("E%1").arg(extra));
        // Entries continue without a gap: the first batch covers E5 up to E(5 + maxBatchEntries -
        // 1), and this is the next one.
        QCOMPARE(second.first()["event"].toString(),
                 QStringLiteral("E%1").arg(extra + AnalyticsClient::maxBatchEntries));
        QCOMPARE(second.last()["event"].toString(),
                 QStringLiteral("E%1").arg(AnalyticsClient::maxQueuedEntries + extra - 1));
    }

    void noTokenMeansNotInitialized()
    {
        // Clears the token alone and leaves the capture settings intact, so the silence checked
        // below comes from the analytics client's gate and not from a capture client that cannot
        // send.
        Fixture f([](BuildConfig& c) { c.analyticsToken.clear(); });
        LogCapture log;
        f.analytics->initialize();
        QVERIFY(!f.analytics->isInitialized());
        f.analytics->identify("user-1", "ada@example.com");
        f.analytics->track("App Opened");
        // Two full flush intervals, enough for a timer started by mistake to fire.
        f.clock.advance(120s);
        QCOMPARE(
            log.lines(),
            QStringList({"[Analytics] No project token or endpoint configured - not initialized",
                         "[Analytics] Cannot identify - not initialized",
                         "[Analytics] Cannot track - not initialized"}));
        QCOMPARE(f.postHog->pendingSendCount(), 0);
        // Stronger than seeing no request: with an empty queue a running timer would send nothing
        // either.
        QCOMPARE(f.clock.activeTimerCount(), 0);
        // Called without a path, so requests to either service would count.
        QCOMPARE(f.fake.count(), 0);
    }

    void noCaptureKeyMeansNothingSent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("origin");
        // The word "fake" marks rows that keep the fixture's own origin, which is not known until
        // the service is listening.
        QTest::newRow("no key") << QString() << QString("fake");
        QTest::newRow("no origin") << testKey << QString();
        // Key and origin are both present here, so it is the kind of origin that has to be
        // refused, not a missing value.
        QTest::newRow("plain http to another host") << testKey << QString("http://example.com");
    }

    void noCaptureKeyMeansNothingSent()
    {
        QFETCH(QString, key);
        QFETCH(QString, origin);
        Fixture f([&](BuildConfig& c) {
            c.captureKey = key;
            if (origin != "fake")
                c.captureOrigin = origin;
        });
        QVERIFY(!f.postHog->canSend());
        f.postHog->capture("App Opened");
        f.postHog->identify("user-1", "ada@example.com");
        // Also covers an exception with neither a reason nor frames.
        f.postHog->captureException({"Oddity", std::nullopt, {}});
        QCOMPARE(f.postHog->pendingSendCount(), 0);
        QCOMPARE(f.fake.count(), 0);
        // The identity still follows the calls.
        QCOMPARE(f.postHog->distinctId(), std::optional<QString>("user-1"));
    }

    void appVersionUnknownWhenMissing()
    {
        // Cleared before the fixture and its clients are created, so no part of them can have seen
        // the real version.
        QCoreApplication::setApplicationVersion(QString());
        Fixture f;
        f.analytics->initialize();
        f.analytics->identify("user-1", "ada@example.com");
        f.analytics->track("App Opened");
        QTRY_COMPARE(f.fake.count(capturePath), 2);
        const QList<QJsonObject> bodies = f.captureBodies();
        // For "$identify" the version sits inside "$set", whereas for the tracked event it is
        // directly among the properties.
        QCOMPARE(bodies[0]["properties"]["$set"]["app_version"].toString(), "unknown");
        QCOMPARE(bodies[1]["properties"]["app_version"].toString(), "unknown");
        f.clock.advance(60s);
        QTRY_COMPARE(f.batchEntries().size(), 4);
        const QList<QJsonObject> entries = f.batchEntries();
        // Index 1 is the profile_set entry, which follows the identify entry; of the four batch
        // entries it is the one that carries a version.
        QCOMPARE(entries[1]["properties"]["app_version"].toString(), "unknown");
    }

    void noSecretInLogs()
    {
        // Declared outside the block that holds the fixture, so messages logged while the clients
        // are being destroyed are searched too.
        LogCapture log;
        {
            Fixture f;
            f.fake.route("POST", capturePath,
                         [](const RecordedRequest&) { return ScriptedReply::drop(); });
            f.fake.route("POST", batchPath,
                         [](const RecordedRequest&) { return ScriptedReply::drop(); });
            f.analytics->initialize();
            f.analytics->identify("user-1", "ada@example.com");
            f.analytics->track("App Opened");
            f.clock.advance(60s);
            // Both failures have to be over before the block ends, otherwise the error messages
            // under test might not have been written yet.
            QTRY_VERIFY(log.all().contains("[Analytics] Flush failed"));
            QTRY_COMPARE(f.postHog->pendingSendCount(), 0);
        }
        // Without this check the two searches below would also succeed on an empty log.
        QVERIFY(!log.lines().isEmpty());
        QVERIFY(!log.all().contains(testToken));
        QVERIFY(!log.all().contains(testKey));
    }

    void handlerIsInstalled()
    {
        // The terminate handler belongs to the whole process, so the previous one is put back at
        // the end and the tests that follow run with their usual handler.
        const std::terminate_handler before = std::get_terminate();
        PostHogService::installUncaughtExceptionHandler();
        QVERIFY(std::get_terminate() != before);
        std::set_terminate(before);
    }

    void uncaughtExceptionIsReportedBeforeAbort_data()
    {
        // The messages differ between the rows, so a report also proves which of the child's two
        // throws produced it.
        QTest::addColumn<bool>("onWorker");
        QTest::addColumn<QString>("message");
        QTest::newRow("main thread") << false << "boom in child";
        QTest::newRow("worker thread") << true << "boom on a worker";
    }

    void uncaughtExceptionIsReportedBeforeAbort()
    {
        QFETCH(bool, onWorker);
        QFETCH(QString, message);
        // No Fixture is needed, since the client under test lives in the child process. This
        // process supplies just the service that receives the report.
        FakeService fake;
        QVERIFY(fake.listen());
        fake.route("POST", capturePath,
                   [](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{}); });

        QTemporaryDir dir;
        QProcess child;
        // Starts from a copy of the system environment so that the child can still find its
        // libraries and plugins; setting a fresh one would drop those variables. The additions
        // reach the child alone, so this process does not enter child mode.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVANE_TEST_CHILD_PREFS", dir.filePath("prefs.ini"));
        env.insert("QUORVANE_TEST_CHILD_ORIGIN", fake.origin().toString());
        env.insert("QUORVANE_TEST_CHILD_THREAD", onWorker ? "1" : "0");
        child.setProcessEnvironment(env);
        // Passes the child's error output on to this process's own, where it appears beside the
        // test results.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs this same executable; main sees the origin variable and goes to runTerminatingChild
        // instead of running the tests.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());

        // The waiting macro keeps this process's event loop turning, which the service needs in
        // order to answer the child. A blocking wait for the process to finish would leave the
        // child's request unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(fake.count(capturePath), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 15000);
        // The report must not turn the death into an orderly exit: after sending, the process
        // still has to end as a crash.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QJsonObject body = fake.lastRequest(capturePath).json().toObject();
        QCOMPARE(body["event"].toString(), "$exception");
        const QJsonObject properties = body["properties"].toObject();
        QCOMPARE(properties["$exception_type"].toString(), "std::runtime_error");
        QCOMPARE(properties["$exception_message"].toString(), message);
        QVERIFY(!properties["$exception_stack_trace_raw"].toString().isEmpty());
        QCOMPARE(properties["app_version"].toString(), testVersion);
    }
};

// The child check comes before the application object is created, because runTerminatingChild
// makes its own and a process may have just one. Otherwise the tests run, and the exit code is the
// number of failed ones, so zero means success.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QUORVANE_TEST_CHILD_ORIGIN"))
        return runTerminatingChild(argc, argv);
    QCoreApplication app(argc, argv);
    AnalyticsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_analytics.moc"
