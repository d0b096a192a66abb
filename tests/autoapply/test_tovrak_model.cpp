// The auto-apply status model on the fake clock against the stand-in service: the cache, the
// 30 s rule and its timer, the popover hook, polling only behind an open popover, paging with
// repeats and against a total that overstates the list, statistics failing, the two failure
// texts, a sign-out during a load and cancellation by a newer refresh.

#include "autoapply/AutoApplyHarness.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

// Keeps the list's order, so that one comparison of ids checks which applications are listed,
// their order and that none is repeated.
QList<qint64> idsOf(const QList<Application>& list)
{
    QList<qint64> ids;
    for (const Application& a : list)
        ids.append(a.id);
    return ids;
}

// Both ends are included: range(40, 44) gives 40, 41, 42, 43 and 44. The list is empty when `to`
// is below `from`.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> ids;
    for (qint64 i = from; i <= to; ++i)
        ids.append(i);
    return ids;
}

// The preferences key of the model's cached list. Tests plant a blob under it before making a
// model and read it back after a load.
const QString kCacheKey = QString::fromLatin1(TovrakStatusViewModel::cacheKey);

// The load's bound on applications in the tests that reach it.
constexpr int kTestBound = 2000;

} // namespace

// Lets the enum travel in a QVariant, which the data table's column and QFETCH rely on. The macro
// specialises a Qt template and so has to stand outside the namespaces.
Q_DECLARE_METATYPE(quorvane::test::RestRoutes::PastEnd)

class TestTovrakModel : public QObject {
    Q_OBJECT

private slots:
    void init();
    // Models are locals of the test functions, so they are gone before the harness that they
    // depend on is destroyed here, even when a check ends a test early.
    void cleanup() { h.reset(); }

    void firstLaunchLoadsEverythingAndCaches();
    void readableCacheShowsAtOnce();
    void unreadableCacheIsIgnoredAndKeptUntilReplaced();
    void thirtySecondRuleAndTimer();
    void popoverOpeningRefreshesAfterStopPolling();
    void closedPopoverStopsPolling();
    void tabShownBehindAClosedPopoverWaitsForIt();
    void pagingDropsRepeatsAcrossPages();
    void emptyLaterPageEndsPaging();
    void overstatedTotalEndsPaging_data();
    void overstatedTotalEndsPaging();
    void totalZeroStoresEmptyList();
    void statisticsFailingFirst();
    void statisticsFailingLater();
    void profileFlagCopiedOnlyWhenDifferent();
    void profileWithoutFlagTurnsOff();
    void sessionExpired();
    void failureWithNothingListed();
    void failureWithCacheShowsNoError();
    void laterPageFailureKeepsWhatIsListed();
    void signOutDuringLoadWritesNothing();
    void otherUserSignedInDuringLoadWritesNoCache();
    void newRefreshCancelsRunningLoad();
    void profileReadBeforeToggleDoesNotFlipBack();
    void headerValues();

private:
    // Waits for the model's next `n` load ends.
    bool waitLoads(TovrakStatusViewModel& model, int n = 1);
    // Made anew by init() for each test, so that request counts start at zero and a scripted reply
    // left over in one test does not answer the next.
    std::unique_ptr<AutoApplyHarness> h;
};

// A check that fails here makes QtTest skip the test function, so the tests can use the harness
// without checking it again.
void TestTovrakModel::init()
{
    h = std::make_unique<AutoApplyHarness>();
    QVERIFY(h->start());
}

// The spy is made inside the call, so a load that ended earlier is not counted and the wait would
// run out. Call it straight after the step that starts the load, before the event loop runs again.
// The 15 s are real time, not the fake clock's; the result is false when they pass.
bool TestTovrakModel::waitLoads(TovrakStatusViewModel& model, int n)
{
    QSignalSpy finished(&model, &TovrakStatusViewModel::loadFinished);
    return QTest::qWaitFor([&] { return finished.count() >= n; }, 15000);
}

// 120 applications take two requests: the first page brings 50 and the second the remaining 70.
// With no cache to show, the model has to report loading from its creation until the load is done.
void TestTovrakModel::firstLaunchLoadsEverythingAndCaches()
{
    h->rest->applications = h->applications(120);
    h->rest->autonomousEnabled = true;
    auto model = h->makeModel();
    QVERIFY(model->isLoading());
    QVERIFY(!model->fullyLoaded());
    QVERIFY(model->applications().isEmpty());
    QCOMPARE(h->requestCount(RestRoutes::applicationsPath), 0); // creation sends nothing

    QSignalSpy loading(model.get(), &TovrakStatusViewModel::isLoadingChanged);
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(idsOf(model->applications()), range(1, 120));
    QVERIFY(!model->isLoading());
    QVERIFY(model->fullyLoaded());
    // One change in all, from loading to not loading: the model already reported loading when it
    // was made, so startPolling has nothing to announce.
    QCOMPARE(loading.count(), 1);
    QCOMPARE(model->totalSubmitted(), 120);
    QVERIFY(model->serverBucketCounts());
    QCOMPARE(model->serverBucketCounts()->size(), 8);
    QVERIFY(!model->hasError());
    QVERIFY(model->lastRefreshAt());
    // The profile's flag has reached the switch state, which the test did not set itself.
    QVERIFY(h->tovrak().enabled());

    // First 50, then pages of 500.
    const QList<RecordedRequest> pages = h->fake().requests(RestRoutes::applicationsPath);
    // The second request asks for a full 500 although 70 are left, and its offset is the number of
    // rows already received.
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[0].queryItem("limit"), QStringLiteral("50"));
    QCOMPARE(pages[0].queryItem("offset"), QStringLiteral("0"));
    QCOMPARE(pages[1].queryItem("limit"), QStringLiteral("500"));
    QCOMPARE(pages[1].queryItem("offset"), QStringLiteral("50"));

    // Decoding the stored blob must give back equal applications in the same order, so neither
    // encoding nor decoding may lose a field that the comparison covers.
    const QList<Application> cached = decodeApplications(h->preferences().dataValue(kCacheKey));
    QCOMPARE(cached, model->applications());
}

void TestTovrakModel::readableCacheShowsAtOnce()
{
    QList<Application> list;
    for (const QJsonObject& o : h->applications(3, 40))
        list.append(Application::fromAPIApplication(decodeObject<APIApplication>(o)));
    // Planted before the model is made, because the checks that follow expect the rows right after
    // creation, without a request.
    h->preferences().setData(kCacheKey, encodeApplications(list));
    h->rest->applications = h->applications(5, 40);

    auto model = h->makeModel();
    QCOMPARE(idsOf(model->applications()), (QList<qint64>{40, 41, 42}));
    // Before any statistics have arrived the total is the number of cached rows, 3; after the load
    // it is the service's 5.
    QCOMPARE(model->totalSubmitted(), 3);
    QVERIFY(model->fullyLoaded());
    QVERIFY(!model->isLoading());

    QSignalSpy loading(model.get(), &TovrakStatusViewModel::isLoadingChanged);
    model->startPolling();
    QVERIFY(!model->isLoading());
    QVERIFY(waitLoads(*model));
    // With rows from the cache on show, the refresh runs without ever switching to the loading
    // state, so the view does not flicker.
    QCOMPARE(loading.count(), 0);
    QCOMPARE(idsOf(model->applications()), range(40, 44));
    QCOMPARE(model->totalSubmitted(), 5);
}

void TestTovrakModel::unreadableCacheIsIgnoredAndKeptUntilReplaced()
{
    // One element without "createdAt" spoils the whole blob.
    const QByteArray blob =
        R"([{"id":1,"jobId":2,"status":"submitted","jobTitle":"A","companyName":"B","createdAt":1.5},)"
        R"({"id":2,"jobId":3,"status":"submitted","jobTitle":"A","companyName":"B"}])";
    h->preferences().setData(kCacheKey, blob);
    // The profile request has to fail here: a load that succeeds would write its own list over the
    // blob, and the comparison below could not show that it was kept.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::text(500, "down"));
    auto model = h->makeModel();
    QVERIFY(model->applications().isEmpty());
    QVERIFY(model->isLoading());
    QVERIFY(!model->fullyLoaded());
    QTest::ignoreMessage(QtCriticalMsg, "[Tovrak] refresh failed: requestFailed");
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(model->error(), QStringLiteral("Couldn't load Tovrak status"));
    QCOMPARE(h->preferences().dataValue(kCacheKey), blob);

    // Garbage reads as none as well.
    h->preferences().setData(kCacheKey, "not json");
    // A second model, made and destroyed within this statement, reads the new value; the first one
    // goes on polling.
    QVERIFY(h->makeModel()->isLoading());

    h->rest->applications = h->applications(2);
    // A failed load does not end the polling: the tick due 30 s after startPolling falls within
    // these 31 s and starts the load that replaces the garbage.
    h->clock().advance(31s); // the timer's tick
    QVERIFY(waitLoads(*model));
    QCOMPARE(idsOf(decodeApplications(h->preferences().dataValue(kCacheKey))),
             (QList<qint64>{1, 2}));
    QVERIFY(!model->hasError());
}

// On the fake clock, with the first load done at 0 s: startPolling at 20 s and 30 s sends nothing
// but moves the next tick to 50 s and then to 60 s. Nothing comes at 59 s, the second load comes
// at 60 s. Polling stops at 80 s and starts at 91 s, 31 s after that load, which is late enough
// for a refresh at once.
void TestTovrakModel::thirtySecondRuleAndTimer()
{
    h->rest->applications = h->applications(3);
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 1);

    // Exactly 30 s after the completed load: no refresh, but the timer starts over.
    h->clock().advance(20s);
    // Without the restart here the first timer would tick at 30 s, and the count after the next
    // advance would be 2.
    model->startPolling();
    h->clock().advance(10s);
    model->startPolling();
    // There is no signal to wait for when nothing should happen. The short real wait gives an
    // unwanted request time to reach the service before the count is read.
    QTest::qWait(50);
    QCOMPARE(h->requestCount(RestRoutes::userPath), 1);
    h->clock().advance(29s);
    QTest::qWait(50);
    QCOMPARE(h->requestCount(RestRoutes::userPath), 1);
    h->clock().advance(1s); // 30 s after the last startPolling
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 2);

    // More than 30 s after the last completed load: startPolling refreshes.
    h->clock().advance(20s);
    // Stopped before the clock passes 90 s, when the timer would tick; the third request can then
    // come from startPolling alone.
    model->stopPolling();
    h->clock().advance(11s);
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 3);
    model->stopPolling();
    QVERIFY(!model->isPolling());
}

void TestTovrakModel::popoverOpeningRefreshesAfterStopPolling()
{
    auto model = h->makeModel();
    emit h->events.popoverDidShow(); // not registered before the tab first appeared
    QTest::qWait(50);
    QCOMPARE(h->requestCount(RestRoutes::userPath), 0);

    model->startPolling();
    QVERIFY(waitLoads(*model));
    // Were the model registered twice, one opening would call it twice; the count at the end has
    // to rise by just one.
    model->startPolling(); // registers only once
    model->stopPolling();
    // Twice the timer's interval, so a timer that survived stopPolling would show up in the count.
    h->clock().advance(60s);
    QTest::qWait(50);
    QCOMPARE(h->requestCount(RestRoutes::userPath), 1); // no timer

    emit h->events.popoverDidShow(); // no 30 s rule here
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 2);
}

// The model has to keep two things apart: whether the tab is shown, set by startPolling and
// stopPolling, and whether the popover is open, set by the events. The timer runs while both hold,
// whereas an opening refreshes in either case once the tab has appeared.
void TestTovrakModel::closedPopoverStopsPolling()
{
    h->rest->applications = h->applications(3);
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 1);

    // Closed on the tab (which stays "visible" in the hidden window): nothing for 150 s.
    emit h->events.popoverDidClose();
    QVERIFY(!model->isPolling());
    // Five intervals pass, so a timer that was merely delayed would be noticed as well.
    h->clock().advance(150s);
    QTest::qWait(50);
    QCOMPARE(h->requestCount(RestRoutes::applicationsPath), 1);
    QCOMPARE(h->requestCount(RestRoutes::userPath), 1);

    // Opened again on it: a refresh at once, then every 30 s.
    emit h->events.popoverDidShow();
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 2);
    // The timer is back without a new startPolling: closing the popover did not make the model
    // forget that its tab is shown.
    QVERIFY(model->isPolling());
    h->clock().advance(30s);
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 3);

    // The tab gone and the popover closed and opened: the opening still refreshes, but no
    // timer comes back for a tab that is not shown.
    model->stopPolling();
    emit h->events.popoverDidClose();
    emit h->events.popoverDidShow();
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 4);
    QVERIFY(!model->isPolling());
    h->clock().advance(90s);
    QTest::qWait(50);
    QCOMPARE(h->requestCount(RestRoutes::userPath), 4);
}

void TestTovrakModel::tabShownBehindAClosedPopoverWaitsForIt()
{
    // The signed-in screen made at start, before the popover ever opened.
    h->rest->applications = h->applications(3);
    AppEvents events;
    TovrakStatusDependencies dependencies = h->dependencies();
    // A separate events object on which no opening was ever signalled; with the harness's own,
    // startPolling loads straight away.
    dependencies.events = &events;
    // Declared after the events it points to, and therefore destroyed before them.
    TovrakStatusViewModel model(dependencies);
    // Sends nothing yet but is remembered: the opening below both loads and starts the timer with
    // no further call.
    model.startPolling();
    QVERIFY(!model.isPolling());
    h->clock().advance(90s);
    QTest::qWait(50);
    QCOMPARE(h->requestCount(RestRoutes::userPath), 0);

    emit events.popoverDidShow();
    QVERIFY(waitLoads(model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 1);
    QVERIFY(model.isPolling());
    h->clock().advance(30s);
    QVERIFY(waitLoads(model));
    QCOMPARE(h->requestCount(RestRoutes::userPath), 2);
}

// The first page brings ids 1 to 50. The second brings 51 to 55 and then 1 to 5 again, so 60 rows
// have to end up as 55 applications.
void TestTovrakModel::pagingDropsRepeatsAcrossPages()
{
    // 60 rows, of which the last five repeat ids of the first page with other titles.
    QList<QJsonObject> list = h->applications(55);
    for (int i = 0; i < 5; ++i) {
        QJsonObject repeat = list.at(i);
        repeat.insert(QStringLiteral("job_title"), QStringLiteral("Repeat"));
        list.append(repeat);
    }
    h->rest->applications = list;
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(idsOf(model->applications()), range(1, 55));
    // The first occurrence wins; had the later row replaced it, the title would be "Repeat".
    QCOMPARE(model->applications().at(0).jobTitle, QStringLiteral("Role 1"));
    QCOMPARE(model->totalSubmitted(), 60); // the statistics' total
}

void TestTovrakModel::emptyLaterPageEndsPaging()
{
    h->rest->applications = h->applications(50);
    // The first reply claims more than it has; the next page is empty.
    h->fake().route("GET", RestRoutes::applicationsPath, [this](const RecordedRequest& request) {
        QJsonArray page;
        // The limit is ignored, which does no harm here: the 50 rows held are just one first page.
        // Any later offset gets an empty page with the same claimed total.
        if (request.queryItem("offset") == QLatin1String("0")) {
            for (const QJsonObject& a : std::as_const(h->rest->applications))
                page.append(a);
        }
        return ScriptedReply::json(200, QJsonObject{{"applications", page}, {"total", 80}});
    });
    // Without statistics the total comes from the list's replies, which makes the claimed 80
    // visible below although 50 are listed.
    h->fake().enqueue("GET", RestRoutes::statsPath, ScriptedReply::text(500, "no stats"));
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));
    // The first page was full and the total promised more, hence the second request; its empty
    // page ends the load instead of asking at the same offset again.
    QCOMPARE(h->requestCount(RestRoutes::applicationsPath), 2);
    QCOMPARE(model->applications().size(), 50);
    QCOMPARE(model->totalSubmitted(), 80);
    QVERIFY(model->fullyLoaded());
    QVERIFY(model->lastRefreshAt());
}

void TestTovrakModel::overstatedTotalEndsPaging_data()
{
    using PastEnd = RestRoutes::PastEnd;
    // The first three columns set up the service: what it holds, what total it claims and what it
    // sends beyond its end. The last two are the requests and the rows expected of one load.
    QTest::addColumn<int>("held");
    // A row's values must have exactly the column's type, or QtTest stops the run; this is why the
    // totals below are wrapped in qint64.
    QTest::addColumn<qint64>("claimedTotal");
    QTest::addColumn<PastEnd>("pastEnd");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("listed");
    // A page shorter than asked for is the last one.
    QTest::newRow("short first page") << 30 << qint64(10000) << PastEnd::nothing << 1 << 30;
    // 120 rows come as 50 and then 70. Since 70 is less than the 500 asked for, no third request
    // follows, whatever the total says.
    QTest::newRow("short later page") << 120 << qint64(10000) << PastEnd::nothing << 2 << 120;
    // A full page of applications already held: the service ignores the offset.
    QTest::newRow("pages repeat") << 550 << qint64(100000) << PastEnd::repeat << 3 << 550;
    // New applications for ever: the load stops at its bound (here 2,000: 50, then 500,
    // 500, 500 and the 450 left).
    QTest::newRow("pages never end")
        << 0 << qint64(1000000000) << PastEnd::endless << 5 << kTestBound;
}

void TestTovrakModel::overstatedTotalEndsPaging()
{
    QFETCH(int, held);
    QFETCH(qint64, claimedTotal);
    QFETCH(RestRoutes::PastEnd, pastEnd);
    QFETCH(int, requests);
    QFETCH(int, listed);
    h->rest->applications = h->applications(held);
    h->rest->claimedApplicationsTotal = claimedTotal;
    h->rest->pagesPastEnd = pastEnd;
    // The default is checked on an object of its own, because the model below gets the smaller
    // bound that keeps the test to five pages a load.
    QCOMPARE(TovrakStatusDependencies().maxApplications, 50000);
    TovrakStatusDependencies dependencies = h->dependencies();
    dependencies.maxApplications = kTestBound;
    TovrakStatusViewModel model(dependencies);
    const QString stopped = QStringLiteral("[Tovrak] stopped loading at %1 applications of the "
                                           "%2 reported")
                                .arg(listed)
                                .arg(claimedTotal);
    // Just the endless case reaches the bound and warns. Announcing the message for the other rows
    // would fail them, as QtTest requires an announced message to appear.
    if (pastEnd == RestRoutes::PastEnd::endless)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(stopped));
    model.startPolling();
    QVERIFY(waitLoads(model));
    // Counted before the clock moves, so these are the requests of the first load alone.
    QCOMPARE(h->requestCount(RestRoutes::applicationsPath), requests);
    QCOMPARE(model.applications().size(), listed);
    // Ended as a complete load.
    QVERIFY(model.fullyLoaded());
    QVERIFY(!model.isLoading());
    QVERIFY(!model.hasError());
    QVERIFY(model.lastRefreshAt());

    // The next tick loads as far again, and no further.
    if (pastEnd == RestRoutes::PastEnd::endless)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(stopped));
    // The first announcement was used up by the first load, hence the second one above. The load
    // starts over at offset 0, so the count doubles, for instance from 5 to 10 for endless pages.
    h->clock().advance(30s);
    QVERIFY(waitLoads(model));
    QCOMPARE(h->requestCount(RestRoutes::applicationsPath), 2 * requests);
}

void TestTovrakModel::totalZeroStoresEmptyList()
{
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(h->requestCount(RestRoutes::applicationsPath), 1);
    QVERIFY(model->applications().isEmpty());
    QVERIFY(!model->isLoading());
    // An empty result is stored as an empty array, unlike a failed load, which leaves the key
    // absent.
    QCOMPARE(h->preferences().dataValue(kCacheKey), QByteArray("[]"));
}

void TestTovrakModel::statisticsFailingFirst()
{
    // 70 rows need two pages. The total falls back to the one the list reports, and it must be
    // announced once, not again with each page.
    h->rest->applications = h->applications(70);
    h->fake().enqueue("GET", RestRoutes::statsPath, ScriptedReply::text(500, "no stats"));
    auto model = h->makeModel();
    QSignalSpy totals(model.get(), &TovrakStatusViewModel::totalSubmittedChanged);
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QVERIFY(!model->serverBucketCounts());
    QCOMPARE(model->totalSubmitted(), 70);
    QCOMPARE(totals.count(), 1); // only at completion
    QVERIFY(model->fullyLoaded());
    QVERIFY(!model->hasError());
}

void TestTovrakModel::statisticsFailingLater()
{
    h->rest->applications = h->applications(4);
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));
    // A copy, so that the later comparison is against the first load's counts and not against the
    // model's current ones.
    const BucketCounts counts = *model->serverBucketCounts();
    QCOMPARE(model->totalSubmitted(), 4);

    h->rest->applications = h->applications(6);
    h->fake().enqueue("GET", RestRoutes::statsPath, ScriptedReply::text(503, "busy"));
    // An opening refreshes regardless of the 30 s rule, so the second load needs no move of the
    // clock.
    emit h->events.popoverDidShow();
    QVERIFY(waitLoads(*model));
    QCOMPARE(model->applications().size(), 6);
    QCOMPARE(*model->serverBucketCounts(), counts);
    QCOMPARE(model->totalSubmitted(), 4); // the list's total is not used
}

// An assignment can be seen in two ways: by the change signal and by the preferences key. The key
// matters because setting the value it already has need not emit a signal.
void TestTovrakModel::profileFlagCopiedOnlyWhenDifferent()
{
    h->rest->autonomousEnabled = false;
    auto model = h->makeModel();
    QSignalSpy changes(&h->tovrak(), &TovrakState::enabledChanged);
    // Removed first, so that finding the key after the load would mean that the load had written
    // it.
    h->preferences().remove(TovrakState::enabledKey);
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(changes.count(), 0);
    QVERIFY(!h->preferences().contains(TovrakState::enabledKey)); // nothing assigned
    h->rest->autonomousEnabled = true;
    emit h->events.popoverDidShow();
    QVERIFY(waitLoads(*model));
    QVERIFY(h->tovrak().enabled());
    QCOMPARE(h->preferences().value(TovrakState::enabledKey).toBool(), true);
}

void TestTovrakModel::profileWithoutFlagTurnsOff()
{
    // Switched on by hand, since from an off state the effect of the profile could not be seen.
    h->tovrak().setEnabled(true);
    h->fake().route("GET", RestRoutes::userPath, [](const RecordedRequest&) {
        // The field is there but holds a string. Anything that is not a boolean counts as off,
        // even a text that reads like "on".
        return ScriptedReply::json(200, QJsonObject{{"auto_apply_enabled", "on"}});
    });
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QVERIFY(!h->tovrak().enabled());
}

// A first good load puts three rows in the list. An ordinary failure would then stay silent, but
// an expired session is reported all the same.
void TestTovrakModel::sessionExpired()
{
    h->rest->applications = h->applications(3);
    auto model = h->makeModel();
    model->startPolling();
    QVERIFY(waitLoads(*model));

    // 401 twice: the session is renewed once, then the user is signed out.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::detail(401, "expired"));
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::detail(401, "expired"));
    emit h->events.popoverDidShow();
    QVERIFY(waitLoads(*model));
    QCOMPARE(model->error(), QStringLiteral("Session expired")); // even with rows listed
    // Signing out ends the session but does not clear the rows that this model already shows.
    QCOMPARE(model->applications().size(), 3);
    QVERIFY(!h->auth().isAuthenticated());
    QVERIFY(!model->isLoading());
}

void TestTovrakModel::failureWithNothingListed()
{
    // One scripted failure, used up by the first load; the refresh at the end gets the service's
    // regular answer.
    h->fake().enqueue("GET", RestRoutes::applicationsPath, ScriptedReply::text(500, "down"));
    auto model = h->makeModel();
    QTest::ignoreMessage(QtCriticalMsg, "[Tovrak] refresh failed: requestFailed");
    model->startPolling();
    QVERIFY(model->isLoading());
    QVERIFY(waitLoads(*model));
    QCOMPARE(model->error(), QStringLiteral("Couldn't load Tovrak status"));
    QVERIFY(!model->isLoading());
    // A failed load leaves no trace of success: no refresh time here and no cache below.
    QVERIFY(!model->lastRefreshAt());
    QVERIFY(!h->preferences().contains(kCacheKey));
    // Statistics of a failed load are not applied either.
    QVERIFY(!model->serverBucketCounts());

    // The next successful refresh clears it.
    emit h->events.popoverDidShow();
    QVERIFY(waitLoads(*model));
    QVERIFY(!model->hasError());
}

void TestTovrakModel::failureWithCacheShowsNoError()
{
    QList<Application> list;
    for (const QJsonObject& o : h->applications(2))
        list.append(Application::fromAPIApplication(decodeObject<APIApplication>(o)));
    h->preferences().setData(kCacheKey, encodeApplications(list));
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::drop());
    // Queued twice, so that repeating the dropped request finds no good answer either.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::drop());
    auto model = h->makeModel();
    // The pattern leaves the kind of error open; what matters is that one refresh failure is
    // logged.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\\[Tovrak\\] refresh failed: "));
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QVERIFY(!model->hasError());
    QCOMPARE(model->applications().size(), 2);
}

// The first page is listed as soon as it arrives and stays when the second one fails. The rows on
// show suppress the error text, yet the load does not count as completed: no refresh time is set
// and the partial list is not cached.
void TestTovrakModel::laterPageFailureKeepsWhatIsListed()
{
    h->rest->applications = h->applications(80);
    h->fake().route("GET", RestRoutes::applicationsPath, [this](const RecordedRequest& request) {
        if (request.queryItem("offset") != QLatin1String("0"))
            return ScriptedReply::text(500, "page broke");
        QJsonArray page;
        for (int i = 0; i < 50; ++i)
            page.append(h->rest->applications.at(i));
        return ScriptedReply::json(200, QJsonObject{{"applications", page}, {"total", 80}});
    });
    auto model = h->makeModel();
    QTest::ignoreMessage(QtCriticalMsg, "[Tovrak] refresh failed: requestFailed");
    model->startPolling();
    QVERIFY(waitLoads(*model));
    QCOMPARE(model->applications().size(), 50);
    QVERIFY(!model->hasError());
    QVERIFY(!model->isLoading());
    QVERIFY(!model->lastRefreshAt());
    QVERIFY(!h->preferences().contains(kCacheKey));
}

void TestTovrakModel::signOutDuringLoadWritesNothing()
{
    h->rest->applications = h->applications(5);
    h->rest->autonomousEnabled = true;
    h->fake().enqueue(
        "GET", RestRoutes::applicationsPath,
        ScriptedReply::json(200, QJsonObject{{"applications", QJsonArray{}}, {"total", 0}})
            .withDelay(150));
    auto model = h->makeModel();
    model->startPolling();
    // Called before the event loop runs again, so none of the load's replies has been handled yet.
    // The service says the switch is on; the checks below would catch that flag being applied
    // after the sign-out.
    h->auth().signOut();
    // The load still reports its end, and a sign-out is not treated as an error.
    QVERIFY(waitLoads(*model));
    QVERIFY(!h->tovrak().enabled());
    QVERIFY(!h->preferences().contains(kCacheKey));
    QVERIFY(!model->lastRefreshAt());
    QVERIFY(!model->hasError());
}

void TestTovrakModel::otherUserSignedInDuringLoadWritesNoCache()
{
    h->rest->applications = h->applications(5);
    // The delayed statistics hold the load open until the other sign-in has happened.
    h->fake().enqueue("GET", RestRoutes::statsPath,
                      ScriptedReply::json(200, h->rest->statistics()).withDelay(150));
    auto model = h->makeModel();
    model->startPolling();
    h->auth().signOut();
    // A signed-in state at the end is not enough: the load belongs to the earlier session, so its
    // rows must reach neither the list nor the cache.
    h->session.signInNative(h->session.defaultUser, 3600); // even the same address again
    QVERIFY(waitLoads(*model));
    QVERIFY(!h->preferences().contains(kCacheKey));
    QVERIFY(model->applications().isEmpty());
}

void TestTovrakModel::newRefreshCancelsRunningLoad()
{
    // The first load's profile comes late and says "on"; its list is the old one.
    h->rest->applications = h->applications(3, 1);
    h->fake().enqueue(
        "GET", RestRoutes::userPath,
        ScriptedReply::json(200, QJsonObject{{"auto_apply_enabled", true}}).withDelay(300));
    auto model = h->makeModel();
    // Made before the first load starts, because the cancelled load reports its end too and both
    // ends have to be counted.
    QSignalSpy finished(model.get(), &TovrakStatusViewModel::loadFinished);
    model->startPolling();
    // By the time the statistics are requested the first load is really under way, while its
    // delayed profile keeps it from finishing.
    QTRY_COMPARE(h->requestCount(RestRoutes::statsPath), 1);

    h->rest->applications = h->applications(2, 90);
    emit h->events.popoverDidShow();
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(idsOf(model->applications()), (QList<qint64>{90, 91}));
    // The second load's profile says off. An "on" here could only have come from the cancelled
    // load.
    QVERIFY(!h->tovrak().enabled());
    QVERIFY(!model->hasError());
    QCOMPARE(idsOf(decodeApplications(h->preferences().dataValue(kCacheKey))),
             (QList<qint64>{90, 91}));
}

// The profile answer still carries the value from before the press and arrives 200 ms later.
// Copying it blindly would turn the switch off again although the service has accepted the press.
void TestTovrakModel::profileReadBeforeToggleDoesNotFlipBack()
{
    h->rest->autonomousEnabled = false;
    h->fake().enqueue(
        "GET", RestRoutes::userPath,
        ScriptedReply::json(200, QJsonObject{{"auto_apply_enabled", false}}).withDelay(200));
    auto model = h->makeModel();
    model->startPolling();
    h->tovrak().toggle(); // on, while the profile read is under way
    QVERIFY(waitLoads(*model));
    // The load and the toggle may finish in either order, so the test waits for both before it
    // looks at the state.
    QTRY_VERIFY(!h->tovrak().isToggling());
    QVERIFY(h->tovrak().enabled());
}

void TestTovrakModel::headerValues()
{
    // Fixed, because the texts compared below are formatted for a locale and must not depend on
    // the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    h->rest->applications = h->applications(3);
    h->fake().enqueue("GET", RestRoutes::statsPath, ScriptedReply::text(500, "no stats"));
    auto model = h->makeModel();
    QVERIFY(!model->showsPipeline());
    model->startPolling();
    QVERIFY(waitLoads(*model));
    // Counted from the list: ids 1 and 3 applied, 2 screen (every fifth from the second).
    const QVariantList buckets = model->pipelineBuckets();
    // Stages without applications are left out, so two entries remain of the eight.
    QCOMPARE(buckets.size(), 2);
    QCOMPARE(buckets[0].toMap().value("bucket").toInt(), int(PipelineBucket::applied));
    QCOMPARE(buckets[0].toMap().value("countText").toString(), QStringLiteral("2"));
    QCOMPARE(buckets[1].toMap().value("title").toString(), QStringLiteral("Screen"));
    QCOMPARE(model->displayTotalText(), QStringLiteral("3"));
    QVERIFY(model->showsPipeline());
    // Two of three applications would fill 200 of 300; the expected width is 1 less.
    QCOMPARE(model->segmentWidth(300, 2), 199.0);
}

// Nothing here needs a window, so a core application with an event loop is enough.
QTEST_GUILESS_MAIN(TestTovrakModel)
#include "test_tovrak_model.moc"
