// The feed model against the stand-in service on a fake clock: the event observers and the
// popover rule, the first page and Retry, paging, the refresh merge with its prune window and
// protections, the row actions, the auto-apply state, the apply flow with its polling and
// deadline, the list model's row-level changes, bursts, stale results and teardown while
// requests are out.

#include "FeedHarness.h"

#include "api/Job.h"
#include "feed/JobCardRules.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// Drives the feed model through its public calls and the harness's event signals, and checks both
// what it holds and what it asked the service for. Time is the fake clock's, moved by advance,
// while replies still travel through the real event loop; a test therefore advances first and then
// waits for the answer. Scripted replies queued with enqueue stand in for the service's own routes
// one request at a time. Most checks right after a call, with no wait between, are deliberate:
// they require the model to change its state before control returns to the event loop.
class FeedModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FeedHarness> h;

    // A model with `jobs` loaded as its first page (the service's own routes).
    NotificationViewModel& loaded(const QList<QJsonObject>& jobs)
    {
        // The jobs must be in the service before the model asks for them. The spy and the request
        // count are taken before the load, so that the wait further down compares only the replies
        // and requests this load causes.
        h->rest->jobs = jobs;
        NotificationViewModel& model = h->create();
        QSignalSpy answered(&h->session.network, &QNetworkAccessManager::finished);
        const int requestsBefore = h->session.fake.count();
        model.loadJobs();
        // On failure the QTRY macros execute a plain return, which would not compile in a function
        // that returns a reference. The lambda takes that return instead; the failure is recorded,
        // and this helper still runs on to hand back its model.
        [&] { QTRY_VERIFY(!model.isLoading()); }();
        // The resume and auto-apply loads that follow a first page are done too: every reply
        // has reached its caller, whose deadline timer is then gone.
        [&] { QTRY_COMPARE(h->session.fake.count(RestRoutes::applicationsPath), 1); }();
        // Tests count requests, replies and active timers from here on, so a late reply from the
        // first load would spoil their numbers. Equal counts mean that no request of this load is
        // still out.
        [&] { QTRY_COMPARE(answered.count(), h->session.fake.count() - requestsBefore); }();
        QCoreApplication::processEvents();
        return model;
    }

    // Refreshes from a scripted page and waits for the merge.
    void refreshWith(NotificationViewModel& model, const QJsonObject& page)
    {
        // The page is queued before the refresh, so the request finds it waiting. The request
        // count is checked before the end of the refresh, which proves that the merge came from a
        // request of this call. A failed wait leaves only this helper, not the test that called
        // it.
        h->enqueueFeed(page);
        const int before = h->feedRequests();
        model.refresh();
        QTRY_COMPARE(h->feedRequests(), before + 1);
        QTRY_VERIFY(!model.isRefreshing());
    }

    // Advances the clock by one polling interval and waits for that poll's answer.
    void pollOnce()
    {
        // The spy has to exist before the clock moves, because the tick sends the poll. One
        // interval gives one tick, so exactly one reply is expected, provided that one job is
        // being polled and no other request is out.
        QSignalSpy answered(&h->session.network, &QNetworkAccessManager::finished);
        h->session.clock.advance(NotificationViewModel::applyPollInterval);
        waitForReplies(answered, 1);
    }

    // Waits until `count` more replies have reached the client.
    static void waitForReplies(QSignalSpy& answered, int count)
    {
        // Each wait returns when a reply arrives, or false after 5 s of silence, which ends the
        // loop. The exact comparison then fails for a missing reply and for one too many. The
        // count is the spy's total, so a test that calls this repeatedly with one spy clears it
        // between calls.
        while (answered.count() < count && answered.wait(5000)) {
        }
        QCOMPARE(answered.count(), count);
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        // A new harness for each test gives it its own service, clock and events, so queued
        // replies and request counts do not carry over from the test before.
        h = std::make_unique<FeedHarness>();
        QVERIFY(h->start());
    }
    void cleanup() { h.reset(); }

    // --- Creation, observers, popover rule

    void newModelIsLoadingWithAnEmptyList()
    {
        NotificationViewModel& model = h->create();
        // Loading is already true although no request has gone out, so isLoading by itself does
        // not prove that a load has started. It takes loadJobs or the opening of the popover to
        // send the first one.
        QVERIFY(model.isLoading());
        QCOMPARE(model.jobs()->count(), 0);
        QVERIFY(!model.error());
        QVERIFY(!model.hasPollTimer());
        QCOMPARE(h->feedRequests(), 0);
    }

    void popoverOpenRule_data()
    {
        QTest::addColumn<bool>("hasList");
        QTest::addColumn<int>("fetchedAgoMs");
        QTest::addColumn<bool>("expectLoad");
        QTest::addColumn<bool>("expectRefresh");
        // A list that is exactly 1.0 s old still counts as fresh; only an older one is refreshed.
        // Without a list the age does not matter, and the opening does a first load instead of a
        // refresh.
        QTest::newRow("empty list loads") << false << 0 << true << false;
        QTest::newRow("fetched 0.5 s ago: nothing") << true << 500 << false << false;
        QTest::newRow("fetched 1.0 s ago: nothing") << true << 1000 << false << false;
        QTest::newRow("fetched 1.5 s ago: refresh") << true << 1500 << false << true;
    }
    void popoverOpenRule()
    {
        QFETCH(bool, hasList);
        QFETCH(int, fetchedAgoMs);
        QFETCH(bool, expectLoad);
        QFETCH(bool, expectRefresh);

        NotificationViewModel& model =
            hasList ? loaded({h->job(1, 60), h->job(2, 120)}) : h->create();
        // The model noted its fetch time from the fake clock during the load, so this advance is
        // exactly the age of the list when the popover opens.
        h->session.clock.advance(std::chrono::milliseconds(fetchedAgoMs));
        const int feedBefore = h->feedRequests();
        const int resumesBefore = h->session.fake.count(RestRoutes::resumesPath);
        emit h->events.popoverDidShow();

        QVERIFY(model.popoverShown());
        QVERIFY(model.hasPollTimer());
        // No events have run since the signal, so the refresh must have been started by the
        // signal's own handler and not by a later timer.
        QCOMPARE(model.isRefreshing(), expectRefresh);
        if (expectLoad)
            QVERIFY(model.isLoading());
        QTRY_VERIFY(!model.isLoading() && !model.isRefreshing());
        // An opening costs one feed request at most: the first load and the refresh exclude each
        // other.
        QCOMPARE(h->feedRequests() - feedBefore, (expectLoad || expectRefresh) ? 1 : 0);
        // No resumes are held, so every opening asks for them.
        QTRY_VERIFY(h->session.fake.count(RestRoutes::resumesPath) > resumesBefore);
    }

    void popoverOpenLoadsResumesOnlyWhileNoneAreHeld()
    {
        h->rest->resumes = {RestRoutes::makeResume(301, u"CV"_s, true, h->now())};
        NotificationViewModel& model = loaded({h->job(1, 60)});
        // The resumes come in after the first page. They have to be held before the popover opens,
        // or the opening would rightly ask for them and the count below would rise.
        QTRY_COMPARE(model.resumes().size(), 1);
        const int before = h->session.fake.count(RestRoutes::resumesPath);
        emit h->events.popoverDidShow();
        // The absence of a request cannot be waited for. A short stretch of real time lets a
        // request that should not exist reach the service, where it would be counted.
        QTest::qWait(50);
        QCOMPARE(h->session.fake.count(RestRoutes::resumesPath), before);
    }

    void popoverCloseStopsThePeriodicRefresh()
    {
        NotificationViewModel& model = loaded({h->job(1, 60)});
        emit h->events.popoverDidShow();
        QTRY_VERIFY(!model.isRefreshing());
        // The list was fetched at this same fake time, so the opening itself does not refresh. The
        // count is taken after it all the same, so that the next request can only come from the
        // periodic timer.
        const int afterOpen = h->feedRequests();

        h->session.clock.advance(NotificationViewModel::refreshInterval);
        QTRY_COMPARE(h->feedRequests(), afterOpen + 1);
        QTRY_VERIFY(!model.isRefreshing());

        emit h->events.popoverDidClose();
        QVERIFY(!model.popoverShown());
        QVERIFY(!model.hasPollTimer());
        // Three intervals would have given three more requests if the timer had merely been hidden
        // from hasPollTimer and not stopped.
        h->session.clock.advance(NotificationViewModel::refreshInterval * 3);
        QTest::qWait(50);
        QCOMPARE(h->feedRequests(), afterOpen + 1);
    }

    void reopeningRestartsTheRefreshInterval()
    {
        NotificationViewModel& model = loaded({h->job(1, 60)});
        emit h->events.popoverDidShow();
        // The list is 200 s old at the second opening, well over the 1 s limit, so that opening
        // also refreshes. The request count is read only after this refresh has ended.
        h->session.clock.advance(200s);
        emit h->events.popoverDidShow();
        QTRY_VERIFY(!model.isRefreshing());
        const int before = h->feedRequests();
        // 300 s after the first opening but only 100 s after the second: no tick yet.
        h->session.clock.advance(100s);
        QTest::qWait(50);
        QCOMPARE(h->feedRequests(), before);
        // This reaches 500 s after the first opening and 300 s after the second, which is one full
        // interval of the restarted timer. A timer left over from the first opening would have
        // ticked at 300 s.
        h->session.clock.advance(200s);
        QTRY_COMPARE(h->feedRequests(), before + 1);
    }

    void eventsThatRefresh_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("popoverOpen");
        QTest::addColumn<bool>("expectRefresh");
        // A tap and a push refresh whether or not the popover is open. A reconnect does so only
        // while it is open, since nobody sees the list otherwise and the next opening checks its
        // age anyway.
        QTest::newRow("tap, closed") << u"tap"_s << false << true;
        QTest::newRow("push, closed") << u"push"_s << false << true;
        QTest::newRow("push, open") << u"push"_s << true << true;
        QTest::newRow("reconnect, closed") << u"reconnect"_s << false << false;
        QTest::newRow("reconnect, open") << u"reconnect"_s << true << true;
    }
    void eventsThatRefresh()
    {
        QFETCH(QString, event);
        QFETCH(bool, popoverOpen);
        QFETCH(bool, expectRefresh);
        NotificationViewModel& model = loaded({h->job(1, 60)});
        if (popoverOpen) {
            // After 2 s the list is old enough for the opening to refresh it, and that refresh is
            // waited out before the count is read. The event then follows at the same fake time,
            // which shows that the 1 s freshness rule holds for openings and not for these events.
            h->session.clock.advance(2s);
            emit h->events.popoverDidShow();
            QTRY_VERIFY(!model.isRefreshing());
        }
        const int before = h->feedRequests();
        if (event == "tap"_L1)
            emit h->events.notificationTapped();
        else if (event == "push"_L1)
            emit h->events.wsNotificationReceived(QJsonObject{{u"job_id"_s, 999}});
        else
            emit h->events.wsReconnected();
        // Checked before any event is processed: a refresh begins inside the signal's handler. For
        // a reconnect with the popover closed, it also shows that nothing began.
        QCOMPARE(model.isRefreshing(), expectRefresh);
        QTRY_VERIFY(!model.isRefreshing());
        QTest::qWait(20);
        QCOMPARE(h->feedRequests() - before, expectRefresh ? 1 : 0);
        // The push's content never reaches the list by itself.
        QCOMPARE(h->ids(), QList<qint64>{1});
    }

    void aBurstOfPushesCostsOneRequestAndOneQueued()
    {
        NotificationViewModel& model = loaded({h->job(1, 60)});
        const int before = h->feedRequests();
        // The loop never returns to the event loop, so the first refresh stays unanswered through
        // all 2000 signals. The first signal starts it, and the other 1999 collapse into a single
        // queued refresh, which makes two requests in total.
        for (int i = 0; i < 2000; ++i) {
            if (i % 2)
                emit h->events.wsNotificationReceived(QJsonObject{{u"n"_s, i}});
            else
                emit h->events.notificationTapped();
        }
        QTRY_VERIFY(!model.isRefreshing());
        QTest::qWait(50);
        QCOMPARE(h->feedRequests() - before, 2);

        // The queued refresh sees what arrived during the first one.
        h->rest->jobs.append(h->job(2, 1));
        emit h->events.notificationTapped();
        QTRY_VERIFY(!model.isRefreshing());
        QCOMPARE(h->ids(), (QList<qint64>{2, 1}));
    }

    // --- First page and Retry

    void firstPageReplacesTheListInServiceOrder()
    {
        h->rest->resumes = {RestRoutes::makeResume(301, u"CV"_s, true, h->now())};
        NotificationViewModel& model = loaded({h->job(1, 300), h->job(2, 200), h->job(3, 100)});
        // The jobs were given oldest first, with ages of 300, 200 and 100 s; the service lists the
        // newest first, which gives 3, 2, 1.
        QCOMPARE(h->ids(), (QList<qint64>{3, 2, 1}));
        QVERIFY(!model.hasMore());
        QVERIFY(!model.nextCursor());
        QCOMPARE(model.lastFetchTime(), std::optional<QDateTime>(h->now()));
        QTRY_COMPARE(model.resumes().size(), 1);
        // Job 2 is 200 s old: three whole minutes and 20 s, and the rest is cut off. For an id
        // that is not held, both relativeTime and job return something empty, not an error.
        QCOMPARE(model.relativeTime(2), u"3m"_s);
        QCOMPARE(model.relativeTime(404), QString());
        const QVariantMap job = model.job(3);
        QCOMPARE(job.value(u"title"_s).toString(), u"Job 3"_s);
        QCOMPARE(job.value(u"jobState"_s).toString(), u"unread"_s);
        QCOMPARE(job.value(u"shownNotInterested"_s).toBool(), false);
        QVERIFY(model.job(404).isEmpty());

        // Not re-sorted: the page's order stands, and jobs paged in before are gone.
        h->enqueueFeed(FeedHarness::page({h->job(5, 500), h->job(9, 10)}, false));
        // A second first page replaces the list. Jobs 1 to 3 are gone, and job 5 (500 s) stays
        // ahead of job 9 (10 s) because the page had them that way round.
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(h->ids(), (QList<qint64>{5, 9}));
    }

    void firstPageEmptiesTheTogglesAtOnce()
    {
        NotificationViewModel& model = loaded({h->job(1, 60)});
        model.toggleNotInterested(1);
        QTRY_COMPARE(h->rest->notInterestedJobIds.size(), 1);
        QVERIFY(model.notInterestedIds().contains(1));
        model.loadJobs();
        // The toggles are emptied when the load is called, before any answer. A toggle request
        // still out at that moment must therefore not write to the set later, which one of the
        // stale result tests covers.
        QVERIFY(model.notInterestedIds().isEmpty());
        QVERIFY(model.isLoading());
        QTRY_VERIFY(!model.isLoading());
    }

    void firstPageFailure_data()
    {
        QTest::addColumn<bool>("sessionExpired");
        QTest::addColumn<QString>("expectedError");
        // Only the server error puts a text on show. An expired session leaves the error empty,
        // but like the other case it ends the loading and keeps the list and its fetch time.
        QTest::newRow("server error") << false << u"Failed to load jobs"_s;
        QTest::newRow("session expired") << true << QString();
    }
    void firstPageFailure()
    {
        QFETCH(bool, sessionExpired);
        QFETCH(QString, expectedError);
        NotificationViewModel& model = loaded({h->job(1, 60), h->job(2, 30)});
        const std::optional<QDateTime> fetched = model.lastFetchTime();
        // The clock moves on so that a failed load which wrongly stored a new fetch time would
        // differ from the saved one. Keeping the old time matters, because the next opening of the
        // popover decides by it whether to refresh.
        h->session.clock.advance(10s);
        if (sessionExpired)
            h->rest->acceptToken = [](const QString&) { return false; };
        else
            h->session.fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::text(500, "x"));
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.errorText(), expectedError);
        QCOMPARE(model.error().has_value(), !expectedError.isEmpty());
        QCOMPARE(h->ids(), (QList<qint64>{2, 1}));
        QCOMPARE(model.lastFetchTime(), fetched);
    }

    void retryAfterAFailureLoadsAndClearsTheError()
    {
        h->rest->jobs = {h->job(1, 60)};
        NotificationViewModel& model = h->create();
        h->session.fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::text(503, "busy"));
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.errorText(), u"Failed to load jobs"_s);
        QCOMPARE(model.jobs()->count(), 0);

        // The spy starts after the failure, so it counts only what the retry does. Its one signal
        // comes before the answer: the old error must not stay visible while the new load runs.
        QSignalSpy errorChanged(&model, &NotificationViewModel::errorChanged);
        model.loadJobs();                  // Retry
        QCOMPARE(errorChanged.count(), 1); // cleared at once
        QTRY_VERIFY(!model.isLoading());
        QVERIFY(!model.error());
        QCOMPARE(h->ids(), QList<qint64>{1});
    }

    // --- Paging

    void pagingLoadsAheadOfTheLastFiveRows()
    {
        QList<QJsonObject> jobs;
        // Job i is 10000 - 60 * i seconds old, so a higher id is newer. Job 60 is 6400 s old and
        // comes first; job 1, at 9940 s, comes last. With 60 jobs and pages of 50, the second page
        // holds the remaining 10.
        for (int i = 1; i <= 60; ++i)
            jobs.append(h->job(i, 10000 - i * 60));
        NotificationViewModel& model = loaded(jobs);
        QCOMPARE(model.jobs()->count(), 50);
        QVERIFY(model.hasMore());
        QVERIFY(model.nextCursor());

        const QList<qint64> shown = h->ids();
        // With 50 rows, the last five have the indexes 45 to 49. Index 44 is one row too early and
        // starts nothing, while index 45 is the first that loads the next page.
        model.loadMoreIfNeeded(shown.at(44));
        QVERIFY(!model.isLoadingMore());
        model.loadMoreIfNeeded(123456); // not in the list
        QVERIFY(!model.isLoadingMore());
        model.loadMoreIfNeeded(shown.at(45));
        QVERIFY(model.isLoadingMore());
        model.loadMoreIfNeeded(shown.at(49)); // one at a time
        QTRY_VERIFY(!model.isLoadingMore());
        // The first page and one next page. The call for index 49 came while that page was still
        // loading and did not add a request.
        QCOMPARE(h->feedRequests(), 2);
        QCOMPARE(model.jobs()->count(), 60);
        QVERIFY(!model.hasMore());
        QCOMPARE(h->session.fake.lastRequest(RestRoutes::feedPath).queryItem(u"limit"_s), u"50"_s);

        model.loadMoreIfNeeded(h->ids().last()); // no more pages
        QVERIFY(!model.isLoadingMore());
    }

    void loadMoreNeedsACursor()
    {
        // The page claims that there is more but brings no cursor. Job 2 is within the last five
        // rows and hasMore is true, so the missing cursor is the only thing that holds the request
        // back; without one, the service could not be told where to go on.
        h->enqueueFeed(FeedHarness::page({h->job(1, 60), h->job(2, 70)}, true));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QVERIFY(model.hasMore());
        model.loadMoreIfNeeded(2);
        QVERIFY(!model.isLoadingMore());
        QCOMPARE(h->feedRequests(), 1);
    }

    void aFailedNextPageKeepsTheCursor()
    {
        h->enqueueFeed(FeedHarness::page({h->job(1, 60), h->job(2, 70)}, true, u"c1"_s));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        // The failure of a next page is silent: no error is shown, since the list on screen is
        // still good. Because the cursor c1 survives, the second loadMore asks for the very same
        // page and nothing is skipped.
        h->session.fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::text(500, "x"));
        model.loadMore();
        QTRY_VERIFY(!model.isLoadingMore());
        QCOMPARE(model.nextCursor(), std::optional<QString>(u"c1"_s));
        QVERIFY(!model.error());
        h->enqueueFeed(FeedHarness::page({h->job(3, 80)}, false));
        model.loadMore();
        QTRY_VERIFY(!model.isLoadingMore());
        QCOMPARE(h->session.fake.lastRequest(RestRoutes::feedPath).queryItem(u"cursor"_s), u"c1"_s);
        QCOMPARE(h->ids(), (QList<qint64>{1, 2, 3}));
    }

    void aNextPageOfKnownJobsStillTakesItsCursor()
    {
        h->enqueueFeed(FeedHarness::page({h->job(1, 60), h->job(2, 70)}, true, u"c1"_s));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        // The page brings nothing but a job already held, so no row is added. The cursor has to
        // move on to c2 regardless; keeping c1 would fetch this same page again at every further
        // attempt.
        h->enqueueFeed(FeedHarness::page({h->job(2, 70)}, true, u"c2"_s));
        model.loadMore();
        QTRY_VERIFY(!model.isLoadingMore());
        QCOMPARE(h->ids(), (QList<qint64>{1, 2}));
        QCOMPARE(model.nextCursor(), std::optional<QString>(u"c2"_s));
        QVERIFY(model.hasMore());
    }

    void aNextPagePrunesOnlyWithinItsSpan()
    {
        // Ages in seconds. The next page spans from job 2 (200 s, its newest) to job 8 (450 s,
        // its oldest): within it, 6 (250 s) is unlisted and goes, 7 (350 s) carries an apply and
        // stays; 1 (100 s) and 5 (500 s) lie outside it.
        h->enqueueFeed(
            FeedHarness::page({h->job(1, 100), h->job(2, 200), h->job(6, 250), h->job(3, 300),
                               h->job(7, 350), h->job(4, 400), h->job(5, 500)},
                              true, u"c1"_s));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        h->enqueueFeed(FeedHarness::page(
            {h->job(2, 200), h->job(3, 300), h->job(4, 400), h->job(8, 450)}, true, u"c2"_s));
        // Job 7 carries an apply of the user's: it is never pruned.
        h->session.fake.enqueue("POST", RestRoutes::applyPath(7), ScriptedReply::text(500, "x"));
        // The apply fails, and its entry remains in applyStates with the status failed. That entry
        // is enough to protect the job from the prune, although the job itself was never marked as
        // applied.
        model.apply(7, {});
        QTRY_COMPARE(model.applyStates().value(7).status, u"failed"_s);
        model.loadMore();
        QTRY_VERIFY(!model.isLoadingMore());
        // The page's newest is 2 (200 s) and its oldest 8 (450 s): 6 (250 s) goes.
        QCOMPARE(h->ids(), (QList<qint64>{1, 2, 3, 7, 4, 5, 8}));
    }

    void anEmptyNextPagePrunesNothing()
    {
        h->enqueueFeed(FeedHarness::page({h->job(1, 60), h->job(2, 70)}, true, u"c1"_s));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        FeedLogCapture log;
        // An empty page has no newest and no oldest job, so there is no span to prune in. That
        // differs from a refresh, where an empty page without more removes the unprotected jobs.
        // The end of paging is still taken from it.
        h->enqueueFeed(FeedHarness::page({}, false));
        model.loadMore();
        QTRY_VERIFY(!model.isLoadingMore());
        QCOMPARE(h->ids(), (QList<qint64>{1, 2}));
        QVERIFY(!model.hasMore());
        QVERIFY(log.texts(QtInfoMsg).isEmpty());
    }

    void aPageKeepsTheFirstOfARepeatedId()
    {
        QJsonObject first = h->job(1, 60);
        // The repeat has the same id but another age and title, so the checks on order and title
        // show which of the two was kept. Without the check, one id would own two rows, and a
        // lookup by id would be ambiguous.
        QJsonObject repeat = h->job(1, 10);
        repeat.insert(u"title"_s, u"Repeat"_s);
        h->enqueueFeed(FeedHarness::page({first, h->job(2, 30), repeat}, true, u"c1"_s));
        NotificationViewModel& model = h->create();
        // The tester follows the model's signals and checks them against its contents, so a row
        // announced but not inserted would be reported as a test failure.
        QAbstractItemModelTester tester(model.jobs(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(h->ids(), (QList<qint64>{1, 2}));
        QCOMPARE(model.jobList().first().title, u"Job 1"_s);

        QJsonObject three = h->job(3, 90);
        QJsonObject threeAgain = h->job(3, 95);
        threeAgain.insert(u"title"_s, u"Repeat"_s);
        h->enqueueFeed(FeedHarness::page({three, threeAgain}, false));
        model.loadMore();
        QTRY_VERIFY(!model.isLoadingMore());
        QCOMPARE(h->ids(), (QList<qint64>{1, 2, 3}));
        QCOMPARE(model.jobList().last().title, u"Job 3"_s);

        QJsonObject four = h->job(4, 5);
        QJsonObject fourAgain = h->job(4, 5);
        // Only the second copy of job 4 is flagged, so an unflagged job in the end proves that the
        // refresh took the first copy and did not overwrite it with the later one.
        fourAgain.insert(u"is_not_interested"_s, true);
        refreshWith(model,
                    FeedHarness::page({four, fourAgain, first, h->job(2, 30), three}, false));
        // Job 4 is new, so this refresh sorts the list by age: 4 (5 s), 2 (30 s), 1 (60 s), 3 (90
        // s). Before it, 1 stood ahead of 2, as the first page had it.
        QCOMPARE(h->ids(), (QList<qint64>{4, 2, 1, 3}));
        QVERIFY(!model.jobs()->find(4)->isNotInterested);
    }

    // --- Refresh merge

    void refreshPruneWindow_data()
    {
        QTest::addColumn<bool>("more");
        QTest::addColumn<QList<qint64>>("expected");
        // Held, by age: 10 (50 s), 11 (80 s), 20 (100 s), 12 (in the same second as 20), 13
        // (200 s). The page lists 1 (new, 10 s) and 20, its last.
        QTest::newRow("more: newer goes, same second and older stay")
            << true << QList<qint64>{1, 20, 12, 13};
        // Without more pages the service has listed its whole feed, so a job missing from it is
        // gone, whatever its age. With more, the page says nothing about jobs older than its last
        // one, and those have to stay.
        QTest::newRow("no more: everything unlisted goes") << false << QList<qint64>{1, 20};
    }
    void refreshPruneWindow()
    {
        QFETCH(bool, more);
        QFETCH(QList<qint64>, expected);
        // Job 12 is in the same second as job 20 and differs only in its fraction of 400 ms. The
        // prune compares whole seconds, so 12 does not count as newer than the last listed job and
        // survives when there is more.
        h->enqueueFeed(FeedHarness::page({h->job(10, 50), h->job(11, 80), h->job(20, 100),
                                          h->job(12, 100, 400), h->job(13, 200)},
                                         false));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        FeedLogCapture log;
        refreshWith(model, FeedHarness::page({h->job(1, 10), h->job(20, 100)}, more));
        // Job 1 is new, so the list is also sorted. In the tie between 20 and 12 the larger id
        // goes first.
        QCOMPARE(h->ids(), expected);
        const QStringList infos = log.texts(QtInfoMsg);
        QCOMPARE(infos.size(), 1);
        // With more, jobs 10 and 11 go, which makes 2. Without it, 12 and 13 go as well, which
        // makes 4. The new job 1 does not enter into the count.
        QCOMPARE(infos.first(),
                 u"[Feed] Removed %1 jobs no longer in the server feed"_s.arg(more ? 2 : 4));
    }

    void refreshKeepsTheUsersMarkedJobs()
    {
        QJsonObject flagged = h->job(3, 30);
        flagged.insert(u"is_not_interested"_s, true);
        QJsonObject applied = h->job(4, 40);
        applied.insert(u"is_applied"_s, true);
        // Jobs 2 to 5 each have a different reason to stay: a local toggle, the service's not
        // interested flag, the applied flag and an apply entry. Jobs 1 and 6 have none; they are
        // the two removed.
        h->enqueueFeed(FeedHarness::page(
            {h->job(1, 10), h->job(2, 20), flagged, applied, h->job(5, 50), h->job(6, 60)}, false));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        // The request is never answered, so the toggle is neither confirmed nor taken back while
        // the refresh runs. The job has to be kept by the local toggle alone.
        h->session.fake.enqueue("POST", RestRoutes::notInterestedPath(2),
                                ScriptedReply::noAnswer());
        model.toggleNotInterested(2); // toggled, request still out
        h->session.fake.enqueue("POST", RestRoutes::applyPath(5), ScriptedReply::text(500, ""));
        model.apply(5, {});
        QTRY_COMPARE(model.applyStates().value(5).status, u"failed"_s);
        FeedLogCapture log;
        // An empty page with no more to come is the harshest case: each job without protection is
        // removed.
        refreshWith(model, FeedHarness::page({}, false));
        QCOMPARE(h->ids(), (QList<qint64>{2, 3, 4, 5}));
        QCOMPARE(log.texts(QtInfoMsg),
                 QStringList{u"[Feed] Removed 2 jobs no longer in the server feed"_s});
    }

    void refreshWithMoreAndAnEmptyPageRemovesNothing()
    {
        NotificationViewModel& model = loaded({h->job(1, 10), h->job(2, 20)});
        FeedLogCapture log;
        // There is no last listed job to measure the others by, and the service says that more
        // exist. Nothing can be concluded about the held jobs, so none is removed and no line is
        // logged.
        refreshWith(model, FeedHarness::page({}, true));
        QCOMPARE(h->ids(), (QList<qint64>{1, 2}));
        QVERIFY(log.texts(QtInfoMsg).isEmpty());
    }

    void refreshSortsOnlyWhenSomethingIsNew()
    {
        // A first page out of order stays so while refreshes bring nothing new.
        const QList<QJsonObject> held = {h->job(1, 300), h->job(2, 100), h->job(3, 200)};
        h->enqueueFeed(FeedHarness::page(held, false));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        // The page lists the same three jobs. With nothing new, the merge must leave the order 1,
        // 2, 3 alone, although by age it would be 2, 3, 1; rows do not jump at each periodic
        // refresh.
        refreshWith(model, FeedHarness::page(held, false));
        QCOMPARE(h->ids(), (QList<qint64>{1, 2, 3}));

        // One new job: the whole list is newest first. 4 and 5 share a second with 2 (the
        // fractions 0.4 s apart do not count); the larger id goes first.
        QList<QJsonObject> page = held;
        page.append(h->job(4, 100, 400));
        page.append(h->job(5, 100, 0));
        QAbstractItemModelTester tester(model.jobs(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        refreshWith(model, FeedHarness::page(page, false));
        // Jobs 5, 4 and 2 are all 100 s old by whole seconds and follow in falling order of id.
        // Then come 3 at 200 s and 1 at 300 s.
        QCOMPARE(h->ids(), (QList<qint64>{5, 4, 2, 3, 1}));
    }

    void refreshTakesTheServicesReadAndNotInterestedState_data()
    {
        QTest::addColumn<bool>("readLocally");
        QTest::addColumn<bool>("serverRead");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unread, server old") << false << true << u"old"_s;
        QTest::newRow("unread, server unread") << false << false << u"unread"_s;
        // A job read in this session stays active even when the service already reports it as
        // read. Only a job that is still unread locally turns old.
        QTest::newRow("active, server old") << true << true << u"active"_s;
    }
    void refreshTakesTheServicesReadAndNotInterestedState()
    {
        QFETCH(bool, readLocally);
        QFETCH(bool, serverRead);
        QFETCH(QString, expected);
        NotificationViewModel& model = loaded({h->job(1, 10)});
        if (readLocally) {
            // The scripted 500 answers the read request. The row's state is set locally by
            // markRead, and the page below is what tries to change it.
            h->session.fake.enqueue("POST", RestRoutes::jobReadPath(1), ScriptedReply::empty(500));
            model.markRead(1);
        }
        QJsonObject server = h->job(1, 10);
        if (serverRead)
            server.insert(u"read_at"_s, isoMs(h->now()));
        refreshWith(model, FeedHarness::page({server}, false));
        const QModelIndex row = model.jobs()->index(0);
        QCOMPARE(row.data(JobListModel::JobStateRole).toString(), expected);
    }

    void aToggleTheServiceCaughtUpWithIsDropped()
    {
        NotificationViewModel& model = loaded({h->job(1, 10), h->job(2, 20)});
        h->session.fake.enqueue("POST", RestRoutes::notInterestedPath(1),
                                ScriptedReply::noAnswer());
        h->session.fake.enqueue("POST", RestRoutes::notInterestedPath(2),
                                ScriptedReply::noAnswer());
        // A toggle is held as an id in a set and turns the service's flag round when shown.
        // Neither request is answered, so both ids are still in the set when the refresh arrives.
        model.toggleNotInterested(1);
        model.toggleNotInterested(2);
        QJsonObject caughtUp = h->job(1, 10);
        caughtUp.insert(u"is_not_interested"_s, true);
        refreshWith(model, FeedHarness::page({caughtUp, h->job(2, 20)}, false));
        // The service now flags job 1 itself. If its id stayed in the set, it would turn the new
        // flag round and show the job as interested again, so the id has to go. Job 2 is still
        // unflagged and needs its toggle.
        QCOMPARE(model.notInterestedIds(), QSet<qint64>{2});
        const Job* one = model.jobs()->find(1);
        QVERIFY(one->isNotInterested);
        QVERIFY(model.isShownNotInterested(*one));
        QVERIFY(model.isShownNotInterested(*model.jobs()->find(2)));
    }

    void aRefreshThatChangesOneJobEmitsRowChangesNotAReset()
    {
        NotificationViewModel& model =
            loaded({h->job(1, 10), h->job(2, 20), h->job(3, 30), h->job(4, 40)});
        JobListModel* jobs = model.jobs();
        QAbstractItemModelTester tester(jobs,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(jobs, &QAbstractItemModel::modelReset);
        QSignalSpy layout(jobs, &QAbstractItemModel::layoutChanged);
        QSignalSpy changed(jobs, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(jobs, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(jobs, &QAbstractItemModel::rowsRemoved);

        // Changes a single field of a single job in the service, so the refresh can differ from
        // the held list in one row only.
        h->rest->findJob(2)->insert(u"read_at"_s, isoMs(h->now()));
        emit h->events.notificationTapped();
        QTRY_VERIFY(!model.isRefreshing());

        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        // One signal for row 1 alone that names one role. A reset, or a change sent for the whole
        // list, would make a view rebuild rows that did not change.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        const QList<int> roles = changed.first().at(2).value<QList<int>>();
        // Reading turned the job from unread to old, which shows in the state role. The comparison
        // is exact: naming further roles, even harmless ones, fails here.
        QCOMPARE(roles, QList<int>{JobListModel::JobStateRole});

        // A new job comes in as one inserted row at the top.
        changed.clear();
        // Job 5 is 1 s old and so belongs at the top. The others only move down, which an
        // insertion at row 0 expresses by itself, with no layout change and no dataChanged.
        h->rest->jobs.append(h->job(5, 1));
        emit h->events.wsNotificationReceived({});
        QTRY_VERIFY(!model.isRefreshing());
        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(h->ids(), (QList<qint64>{5, 1, 2, 3, 4}));
    }

    void aRetriedFirstPageUpdatesRowsInPlace()
    {
        NotificationViewModel& model = loaded({h->job(1, 10), h->job(2, 20)});
        QSignalSpy reset(model.jobs(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(model.jobs(), &QAbstractItemModel::rowsRemoved);
        h->rest->findJob(1)->insert(u"title"_s, u"Renamed"_s);
        // A first page replaces the list by content, but rows whose ids are still there are
        // updated and not removed and inserted again. The new title arrives without a reset.
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model.jobs()->index(0).data(JobListModel::TitleRole).toString(), u"Renamed"_s);
    }

    // --- Row actions

    void markReadMakesTheJobActiveAndTellsTheService()
    {
        QJsonObject old = h->job(1, 10);
        old.insert(u"read_at"_s, isoMs(h->now()));
        NotificationViewModel& model = loaded({old, h->job(2, 20)});
        // The service's read time makes the job old at loading. Marking it read again turns it
        // active at once, without waiting for the answer, and announces one row change.
        QCOMPARE(model.jobs()->find(1)->state, JobState::old);
        QSignalSpy changed(model.jobs(), &QAbstractItemModel::dataChanged);
        model.markRead(1);
        QCOMPARE(model.jobs()->find(1)->state, JobState::active);
        QCOMPARE(changed.count(), 1);
        model.markRead(777); // not held: still sent
        // The two requests are independent, so the test checks which ids arrived and not in what
        // order.
        QTRY_COMPARE(h->rest->readJobIds.size(), 2);
        QVERIFY(h->rest->readJobIds.contains(1) && h->rest->readJobIds.contains(777));
        QCOMPARE(h->ids(), (QList<qint64>{1, 2}));
    }

    void idsFromTheViewsAreTextNeverNumbers()
    {
        const qint64 id = 9007199254740991; // 2^53-1: a double would round it up
        // The resume id is derived from the job id: 9007199254740991 - 7 = 9007199254740984. The
        // two differ only in their last digits, so a lost digit in either would show.
        h->rest->resumes = {RestRoutes::makeResume(id - 7, u"CV"_s, true, h->now())};
        NotificationViewModel& model = loaded({h->job(id, 10)});
        QCOMPARE(model.jobs()->index(0).data(JobListModel::JobIdRole).toString(),
                 u"9007199254740991"_s);
        QCOMPARE(model.resumeList().first().toMap().value(u"id"_s).toString(),
                 u"9007199254740984"_s);

        // A QML number is no id: nothing goes out, and the drop is logged.
        FeedLogCapture log;
        const QVariant number = QVariant::fromValue(double(id));
        model.markRead(number);
        model.toggleNotInterested(number);
        model.apply(number, {});
        // Here the job id is proper text and only the resume id is a number. The whole apply is
        // dropped, not sent without a resume, which makes this the fourth warning after the three
        // calls with a number as job id.
        model.apply(u"9007199254740991"_s, number);
        QCOMPARE(log.texts(QtWarningMsg).size(), 4);
        QVERIFY(model.notInterestedIds().isEmpty());
        QVERIFY(model.applyStates().isEmpty());

        model.markRead(u"9007199254740991"_s);
        model.toggleNotInterested(u"9007199254740991"_s);
        model.apply(u"9007199254740991"_s, u"9007199254740984"_s);
        QTRY_COMPARE(h->rest->readJobIds, QList<qint64>{id});
        QTRY_COMPARE(h->rest->notInterestedJobIds, QList<qint64>{id});
        QTRY_COMPARE(h->rest->applyRequests.size(), 1);
        QCOMPARE(h->rest->applyRequests[0].jobId, id);
        // The text is turned back into a 64-bit integer on its way to the service, with every
        // digit kept.
        QCOMPARE(h->rest->applyRequests[0].resumeId, std::optional<qint64>(id - 7));
        QCOMPARE(model.notInterestedIdList(), QVariantList{u"9007199254740991"_s});
    }

    void toggleNotInterestedFlipsAndRevertsOnFailure()
    {
        QJsonObject flagged = h->job(2, 20);
        flagged.insert(u"is_not_interested"_s, true);
        NotificationViewModel& model = loaded({h->job(1, 10), flagged});

        QSignalSpy rowChanged(model.jobs(), &QAbstractItemModel::dataChanged);
        QSignalSpy answered(&h->session.network, &QNetworkAccessManager::finished);
        model.toggleNotInterested(1);
        QVERIFY(model.isShownNotInterested(*model.jobs()->find(1)));
        QCOMPARE(rowChanged.count(), 1);
        // The toggle changes only how the row is shown, not the service's flag on the job, so this
        // is the one role in the signal.
        QCOMPARE(rowChanged.first().at(2).value<QList<int>>(),
                 QList<int>{JobListModel::ShownNotInterestedRole});
        waitForReplies(answered, 1);
        QCOMPARE(h->rest->notInterestedJobIds, QList<qint64>{1});
        QVERIFY(model.notInterestedIds().contains(1));
        // waitForReplies compares the spy's total, so the spy is emptied before the next toggle is
        // counted from zero.
        answered.clear();

        // A job the service flags: the toggle shows it as interested again, same request.
        model.toggleNotInterested(2);
        // The service's flag is true and the id is now in the set, so the two cancel out and the
        // job shows as interested.
        QVERIFY(!model.isShownNotInterested(*model.jobs()->find(2)));
        waitForReplies(answered, 1);
        QCOMPARE(h->rest->notInterestedJobIds, (QList<qint64>{1, 2}));
        answered.clear();

        // Two quick toggles, both failing: back where it started.
        const QSet<qint64> before = model.notInterestedIds();
        h->session.fake.enqueue("POST", RestRoutes::notInterestedPath(1),
                                ScriptedReply::empty(500));
        h->session.fake.enqueue("POST", RestRoutes::notInterestedPath(1),
                                ScriptedReply::empty(500));
        model.toggleNotInterested(1);
        model.toggleNotInterested(1);
        waitForReplies(answered, 2);
        QTRY_COMPARE(model.notInterestedIds(), before);
        // One request from the successful toggle at the top and two from the failed pair. Quick
        // toggles are not merged into one request.
        QCOMPARE(h->session.fake.count(RestRoutes::notInterestedPath(1)), 3);
    }

    void resumesLoadAndAFailureKeepsThem()
    {
        h->rest->resumes = {RestRoutes::makeResume(301, u"CV"_s, true, h->now()),
                            RestRoutes::makeResume(302, u"Short"_s, false, h->now())};
        FeedLogCapture log;
        NotificationViewModel& model = h->create();
        model.loadResumes();
        QTRY_COMPARE(model.resumes().size(), 2);
        QCOMPARE(model.resumeList().first().toMap().value(u"title"_s).toString(), u"CV"_s);
        // These progress lines are logged at the critical level even on success, so their presence
        // there does not signal a failure.
        QCOMPARE(log.texts(QtCriticalMsg),
                 (QStringList{u"[Resumes] loadResumes called"_s, u"[Resumes] Loaded 2 resumes"_s}));

        log.clear();
        h->session.fake.enqueue("GET", RestRoutes::resumesPath, ScriptedReply::empty(500));
        model.loadResumes();
        // The first of the two lines is the one written at the start of the call; the second tells
        // how it ended. The two resumes from the earlier load stay available.
        QTRY_COMPARE(log.texts(QtCriticalMsg).size(), 2);
        QCOMPARE(log.texts(QtCriticalMsg).at(1), u"[Resumes] Failed: requestFailed"_s);
        QCOMPARE(model.resumes().size(), 2);
    }

    // --- Auto-apply state

    void autoApplyFlagFromTheProfile_data()
    {
        QTest::addColumn<QJsonValue>("flag");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("expectWrite");
        // Only a JSON true switches the state on. A missing field, null and the text "true" all
        // count as off, so a state that was on is switched off by them. A write is expected just
        // where the value before and the expected one differ.
        QTest::newRow("missing, on") << QJsonValue(QJsonValue::Undefined) << true << false << true;
        QTest::newRow("null, on") << QJsonValue(QJsonValue::Null) << true << false << true;
        QTest::newRow("text, on") << QJsonValue(u"true"_s) << true << false << true;
        QTest::newRow("true, on") << QJsonValue(true) << true << true << false;
        QTest::newRow("true, off") << QJsonValue(true) << false << true << true;
        QTest::newRow("false, off") << QJsonValue(false) << false << false << false;
    }
    void autoApplyFlagFromTheProfile()
    {
        QFETCH(QJsonValue, flag);
        QFETCH(bool, before);
        QFETCH(bool, expected);
        QFETCH(bool, expectWrite);
        TovrakState& tovrak = *h->session.tovrak;
        tovrak.setEnabled(before);
        // The profile route adds "auto_apply_enabled" itself; a scripted reply says exactly this.
        QJsonObject profile{{u"email"_s, u"ada@example.com"_s}};
        // An undefined value stands for the row without the field, so nothing is inserted and the
        // reply has no such key at all. Null is inserted and stays a separate case.
        if (!flag.isUndefined())
            profile.insert(u"auto_apply_enabled"_s, flag);
        h->session.fake.enqueue("GET", RestRoutes::userPath, ScriptedReply::json(200, profile));
        // Three applications for two jobs. Job 1 has two of them, and the map keeps the first
        // listed, number 11, so a later failed entry does not hide the submitted one.
        h->rest->applications = {
            RestRoutes::makeApplication(11, 1, u"submitted"_s, u"A"_s, u"B"_s, h->now()),
            RestRoutes::makeApplication(12, 1, u"failed"_s, u"A"_s, u"B"_s, h->now()),
            RestRoutes::makeApplication(13, 2, u"failed"_s, u"C"_s, u"D"_s, h->now()),
        };
        NotificationViewModel& model = h->create();
        QSignalSpy enabledChanged(&tovrak, &TovrakState::enabledChanged);
        QSignalSpy applications(&model, &NotificationViewModel::applicationsByJobIdChanged);
        // Runs the event loop until the task is done, so that the checks below see both answers,
        // the profile and the applications, already taken over.
        QCoro::waitFor(model.loadTovrakState());
        QCOMPARE(tovrak.enabled(), expected);
        // The state is written only when it changes. A signal for an equal value would tell its
        // listeners of a switch that never happened.
        QCOMPARE(enabledChanged.count(), expectWrite ? 1 : 0);
        QCOMPARE(applications.count(), 1);
        QCOMPARE(model.applicationsByJobId().size(), 2);
        QCOMPARE(model.applicationsByJobId().value(1).id, 11); // the first listed wins
        // In the map made for the views, the keys are job ids as text.
        QCOMPARE(model.applicationMap().value(u"2"_s).toMap().value(u"status"_s).toString(),
                 u"failed"_s);
    }

    void autoApplyStateFailureChangesNothing_data()
    {
        QTest::addColumn<QString>("failingPath");
        QTest::newRow("profile") << RestRoutes::userPath;
        QTest::newRow("applications") << RestRoutes::applicationsPath;
    }
    void autoApplyStateFailureChangesNothing()
    {
        QFETCH(QString, failingPath);
        TovrakState& tovrak = *h->session.tovrak;
        tovrak.setEnabled(false);
        // The service would switch the state on and deliver one application. Whichever of the two
        // requests fails, the good answer of the other must not be applied by itself, so both
        // checks below expect the starting values.
        h->rest->autonomousEnabled = true;
        h->rest->applications = {
            RestRoutes::makeApplication(11, 1, u"submitted"_s, u"A"_s, u"B"_s, h->now())};
        h->session.fake.enqueue("GET", failingPath, ScriptedReply::text(500, "x"));
        NotificationViewModel& model = h->create();
        FeedLogCapture log;
        QCoro::waitFor(model.loadTovrakState());
        QVERIFY(!tovrak.enabled());
        QVERIFY(model.applicationsByJobId().isEmpty());
        // A failure writes one line, the same for both paths; it does not say which request
        // failed.
        QCOMPARE(log.texts(QtCriticalMsg),
                 QStringList{u"[Tovrak] loadTovrakState failed: requestFailed"_s});
    }

    void applicationRolesChangeByRow()
    {
        h->rest->applications = {
            RestRoutes::makeApplication(11, 2, u"submitted"_s, u"A"_s, u"B"_s, h->now())};
        h->rest->jobs = {h->job(1, 10), h->job(2, 20)};
        NotificationViewModel& model = h->create();
        QSignalSpy changed(model.jobs(), &QAbstractItemModel::dataChanged);
        model.loadJobs();
        // The applications arrive after the page, so the rows already exist when their application
        // roles change. The row must therefore be announced again, or a view would keep showing it
        // without its application.
        QTRY_VERIFY(model.applicationsByJobId().contains(2));
        const QModelIndex row = model.jobs()->index(1);
        QVERIFY(row.data(JobListModel::HasApplicationRole).toBool());
        QCOMPARE(row.data(JobListModel::ApplicationRole).toMap().value(u"id"_s).toLongLong(), 11);
        QVERIFY(!model.jobs()->index(0).data(JobListModel::HasApplicationRole).toBool());
        bool sawRow = false;
        // Other changes may be announced too, so the test looks for one signal that starts at row
        // 1 and names the application role, instead of expecting an exact count.
        for (const QList<QVariant>& signal : std::as_const(changed)) {
            if (signal.at(0).toModelIndex().row() == 1 &&
                signal.at(2).value<QList<int>>().contains(JobListModel::ApplicationRole))
                sawRow = true;
        }
        QVERIFY(sawRow);
    }

    // --- Apply

    void applyStepLabel_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("expected");
        // A known step decides the label, whatever the status. Without one, queuing and pending
        // fall back on a text of their own, and in_progress shows nothing. An unknown step counts
        // as none: queuing with "dancing" still reads "Queuing...".
        QTest::newRow("no entry") << QString() << QString() << QString();
        QTest::newRow("queuing") << u"queuing"_s << QString() << u"Queuing..."_s;
        QTest::newRow("pending") << u"pending"_s << QString() << u"Processing..."_s;
        QTest::newRow("pending, filling")
            << u"pending"_s << u"filling_form"_s << u"Filling form..."_s;
        QTest::newRow("in progress, signing in")
            << u"in_progress"_s << u"authenticating"_s << u"Signing in..."_s;
        QTest::newRow("in progress, no step") << u"in_progress"_s << QString() << QString();
        QTest::newRow("in progress, unknown step") << u"in_progress"_s << u"dancing"_s << QString();
        QTest::newRow("queuing, unknown step") << u"queuing"_s << u"dancing"_s << u"Queuing..."_s;
    }
    void applyStepLabel()
    {
        QFETCH(QString, status);
        QFETCH(QString, step);
        QFETCH(QString, expected);
        NotificationViewModel& model = loaded({h->job(1, 10)});
        // The row with an empty status makes no apply, and so checks the label of a job that has
        // no entry at all.
        if (!status.isEmpty()) {
            // A scripted poll answer puts the status and step in place.
            h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                    ScriptedReply::json(202, QJsonObject{}));
            // The answer is an object keyed by the job's id as text, with the status and, where
            // the row has one, the step. A missing step is left out, not sent as empty text.
            QJsonObject entry{{u"status"_s, status}};
            if (!step.isEmpty())
                entry.insert(u"step"_s, step);
            h->session.fake.enqueue("POST", RestRoutes::batchStatusPath,
                                    ScriptedReply::json(200, QJsonObject{{u"1"_s, entry}}));
            model.apply(1, {});
            QTRY_VERIFY(model.hasApplyPollTimer(1));
            pollOnce();
        }
        QCOMPARE(model.applyStepLabel(1), expected);
        // The list model has to give the same label as the direct call, since the cards read it
        // through the role.
        QCOMPARE(model.jobs()->index(0).data(JobListModel::ApplyStepLabelRole).toString(),
                 expected);
    }

    void applyOutcomeBadge_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("badge");
        const QStringList failed{u"failed"_s, u"timeout"_s, u"bot_blocked"_s, u"no_proxy"_s,
                                 u"unsupported_fields"_s};
        for (const QString& status : failed)
            QTest::newRow(qPrintable(status)) << status << u"FAILED"_s;
        QTest::newRow("expired") << u"expired"_s << u"EXPIRED"_s;
        for (const QString& status : {u"skipped"_s, u"non_english"_s, u"cancelled"_s})
            QTest::newRow(qPrintable(status)) << status << u"SKIPPED"_s;
        QTest::newRow("submitted") << u"submitted"_s << QString();
        // Statuses are compared by exact case, so "FAILED" is an unknown status and gets no badge,
        // although it looks like the badge's own text.
        QTest::newRow("upper case") << u"FAILED"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void applyOutcomeBadge()
    {
        QFETCH(QString, status);
        QFETCH(QString, badge);
        QCOMPARE(NotificationViewModel::outcomeBadge(status).value_or(QString()), badge);
        // With value_or alone, no badge and a badge with empty text would look the same. The
        // second check requires that a missing badge really is an empty optional.
        QCOMPARE(NotificationViewModel::outcomeBadge(status).has_value(), !badge.isEmpty());
    }

    void appliedStatusesAndStepLabels()
    {
        // These three statuses mark a job as applied when an apply ends in one of them. Comparing
        // the whole set makes any addition or removal fail here.
        QCOMPARE(NotificationViewModel::appliedStatuses(),
                 (QSet<QString>{u"submitted"_s, u"confirmed"_s, u"submitted_unconfirmed"_s}));
        QCOMPARE(NotificationViewModel::applyStepLabels().size(), 7);
        QCOMPARE(NotificationViewModel::applyStepLabelMap().value(u"uploading_resume"_s).toString(),
                 u"Uploading resume..."_s);
    }

    void applyRunsToItsOutcome_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("badge");
        QTest::newRow("submitted") << u"submitted"_s << true << QString();
        QTest::newRow("confirmed") << u"confirmed"_s << true << QString();
        QTest::newRow("submitted_unconfirmed") << u"submitted_unconfirmed"_s << true << QString();
        // The last three outcomes end the polling just as the first three do, but they leave the
        // job unapplied and show a badge in place of it.
        QTest::newRow("timeout") << u"timeout"_s << false << u"FAILED"_s;
        QTest::newRow("expired") << u"expired"_s << false << u"EXPIRED"_s;
        QTest::newRow("skipped") << u"skipped"_s << false << u"SKIPPED"_s;
    }
    void applyRunsToItsOutcome()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, applied);
        QFETCH(QString, badge);
        h->rest->resumes = {RestRoutes::makeResume(301, u"CV"_s, true, h->now())};
        h->rest->applyOutcomes.insert(1, outcome);
        NotificationViewModel& model = loaded({h->job(1, 10)});

        // An integer is accepted as a resume id, unlike the floating point number that QML would
        // pass.
        model.apply(1, QVariant(301));
        // The status is queuing as soon as apply returns, so the card responds before the service
        // has answered. The accepted request then turns it to pending and starts the poll timer.
        QCOMPARE(model.applyStates().value(1).status, u"queuing"_s);
        QCOMPARE(model.applyStepLabel(1), u"Queuing..."_s);
        QTRY_COMPARE(model.applyStates().value(1).status, u"pending"_s);
        QVERIFY(model.hasApplyPollTimer(1));
        QCOMPARE(h->rest->applyRequests.size(), 1);
        QCOMPARE(h->rest->applyRequests.first().resumeId, std::optional<qint64>(301));

        QStringList labels;
        // The loop ends when the final status removes the timer. The limit of 12 polls, one minute
        // of fake time, stops a run that never gets there, and the check after the loop then
        // fails.
        for (int i = 0; i < 12 && model.hasApplyPollTimer(1); ++i) {
            pollOnce();
            labels << model.applyStepLabel(1);
        }
        QVERIFY(!model.hasApplyPollTimer(1));
        QVERIFY(labels.contains(u"Uploading resume..."_s));
        QVERIFY(labels.contains(u"Submitting..."_s));
        QCOMPARE(model.applyStates().value(1).status, outcome);
        QCOMPARE(model.jobs()->find(1)->isApplied, applied);
        const QModelIndex row = model.jobs()->index(0);
        QCOMPARE(row.data(JobListModel::AppliedRole).toBool(), applied);
        QCOMPARE(row.data(JobListModel::ApplyOutcomeBadgeRole).toString(), badge);
        QCOMPARE(row.data(JobListModel::ApplyStepLabelRole).toString(), QString());

        // Nothing polls any more.
        const int polls = h->session.fake.count(RestRoutes::batchStatusPath);
        h->session.clock.advance(60s);
        QTest::qWait(30);
        QCOMPARE(h->session.fake.count(RestRoutes::batchStatusPath), polls);
    }

    void applyTrackedWithExactlyFourProperties()
    {
        NotificationViewModel& model = loaded({h->job(1, 10)});
        model.apply(1, {});
        // The event is recorded during the call itself, before the service has answered, so a tap
        // is counted even when the apply later fails.
        QCOMPARE(h->tracked.size(), 1);
        QCOMPARE(h->tracked.first().first, u"Apply Tapped"_s);
        const QVariantMap properties = h->tracked.first().second;
        QCOMPARE(properties.size(), 4);
        QCOMPARE(properties.value(u"source"_s).toString(), u"feed"_s);
        // The tracked id is a 64-bit integer, whereas the views get ids as text. The type is
        // checked separately, because toLongLong would convert text without complaint.
        QCOMPARE(properties.value(u"job_id"_s).typeId(), QMetaType::LongLong);
        QCOMPARE(properties.value(u"job_id"_s).toLongLong(), 1);
        QCOMPARE(properties.value(u"company_name"_s).toString(), u"Company 1"_s);
        QCOMPARE(properties.value(u"job_title"_s).toString(), u"Job 1"_s);
        QTRY_COMPARE(h->rest->applyRequests.size(), 1);
        QVERIFY(!h->rest->applyRequests.first().resumeId);
        // An apply without a resume sends an empty body, not an object with an empty field.
        QVERIFY(h->session.fake.lastRequest(RestRoutes::applyPath(1)).body.isEmpty());
    }

    void applyAlreadyApplied_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("note");
        QTest::newRow("with detail") << QJsonObject{{u"code"_s, u"job_already_applied"_s},
                                                    {u"detail"_s, u"Applied on Monday"_s}}
                                     << u"Applied on Monday"_s;
        QTest::newRow("without detail")
            << QJsonObject{{u"code"_s, u"job_already_applied"_s}} << QString();
    }
    void applyAlreadyApplied()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, note);
        NotificationViewModel& model = loaded({h->job(1, 10)});
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1), ScriptedReply::json(409, body));
        model.apply(1, {});
        // A 409 with the code job_already_applied counts as success: the job is marked as applied
        // and nothing is polled, since no run was started.
        QTRY_COMPARE(model.applyStates().value(1).status, u"submitted"_s);
        QVERIFY(model.jobs()->find(1)->isApplied);
        // Without a detail there is no entry in the notes at all. value would return empty text in
        // either case, so contains has to be asked as well.
        QCOMPARE(model.applyNotes().contains(1), !note.isEmpty());
        QCOMPARE(model.applyNotes().value(1), note);
        QCOMPARE(model.jobs()->index(0).data(JobListModel::ApplyNoteRole).toString(), note);
        QVERIFY(!model.hasApplyPollTimer(1));
    }

    void applyFailureShowsFailed()
    {
        NotificationViewModel& model = loaded({h->job(1, 10)});
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1), ScriptedReply::empty(500));
        // The spy is created after the first page has loaded, so its count covers this apply and
        // nothing before it.
        QSignalSpy changed(model.jobs(), &QAbstractItemModel::dataChanged);
        model.apply(1, {});
        QTRY_COMPARE(model.applyStates().value(1).status, u"failed"_s);
        QCOMPARE(model.applyOutcomeBadge(model.applyStates().value(1).status), u"FAILED"_s);
        // "queuing", then "failed": each a change of the job's row and its apply roles only.
        QCOMPARE(changed.count(), 2);
        for (const QList<QVariant>& signal : std::as_const(changed)) {
            QCOMPARE(signal.at(0).toModelIndex().row(), 0);
            QCOMPARE(signal.at(1).toModelIndex().row(), 0);
            QVERIFY(signal.at(2).value<QList<int>>().contains(JobListModel::ApplyStatusRole));
            // The apply roles change without the card's fixed texts being announced along with
            // them; a title in the list would mean that the whole row was sent.
            QVERIFY(!signal.at(2).value<QList<int>>().contains(JobListModel::TitleRole));
        }
        QCOMPARE(model.jobs()->index(0).data(JobListModel::ApplyOutcomeBadgeRole).toString(),
                 u"FAILED"_s);
        QVERIFY(!model.hasApplyPollTimer(1));
        QVERIFY(!model.jobs()->find(1)->isApplied);
    }

    void pollingGoesOnThroughEmptyAndFailedAnswers()
    {
        NotificationViewModel& model = loaded({h->job(1, 10)});
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::json(202, QJsonObject{}));
        model.apply(1, {});
        QTRY_VERIFY(model.hasApplyPollTimer(1));
        // Three answers in a row that bring no final status: one that does not mention the job,
        // one that fails, and one with a status the model does not know. None of them may end the
        // polling.
        h->session.fake.enqueue("POST", RestRoutes::batchStatusPath,
                                ScriptedReply::json(200, QJsonObject{}));
        h->session.fake.enqueue("POST", RestRoutes::batchStatusPath, ScriptedReply::empty(500));
        h->session.fake.enqueue(
            "POST", RestRoutes::batchStatusPath,
            ScriptedReply::json(200,
                                QJsonObject{{u"1"_s, QJsonObject{{u"status"_s, u"weird"_s}}}}));
        for (int i = 1; i <= 3; ++i) {
            h->session.clock.advance(NotificationViewModel::applyPollInterval);
            // Each poll must have reached the service before the clock moves again, so the
            // scripted answers are used up in order, one per tick.
            QTRY_COMPARE(h->session.fake.count(RestRoutes::batchStatusPath), i);
        }
        // An unknown status is stored just as it came. It is not among the final ones, so the
        // timer stays.
        QTRY_COMPARE(model.applyStates().value(1).status, u"weird"_s);
        QVERIFY(model.hasApplyPollTimer(1));
    }

    void pollingStopsAtTheFirstTickAfterTheDeadline()
    {
        NotificationViewModel& model = loaded({h->job(1, 10)});
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::json(202, QJsonObject{}));
        // The service never says anything about the job.
        h->session.fake.route("POST", RestRoutes::batchStatusPath, [](const RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{});
        });
        model.apply(1, {});
        QTRY_VERIFY(model.hasApplyPollTimer(1));
        // Dividing one duration by another gives a plain number: 900 s / 5 s = 180 ticks.
        const int ticks = int(NotificationViewModel::applyPollDeadline /
                              NotificationViewModel::applyPollInterval);
        for (int i = 0; i < ticks; ++i)
            pollOnce();
        // The tick at exactly 900 s still polled; the next one ends it.
        QVERIFY(model.hasApplyPollTimer(1));
        QCOMPARE(h->session.fake.count(RestRoutes::batchStatusPath), 180);
        // The tick at 905 s finds the deadline passed. It removes the timer and the entry and
        // sends no further poll, so the count stays at 180.
        h->session.clock.advance(NotificationViewModel::applyPollInterval);
        QVERIFY(!model.hasApplyPollTimer(1));
        // The apply is given up: no progress is left to show.
        QVERIFY(!model.applyStates().contains(1));
        QTest::qWait(20);
        QCOMPARE(h->session.fake.count(RestRoutes::batchStatusPath), 180);
    }

    void anApplyGivenUpAtTheDeadlineShowsWhatTheServiceSays_data()
    {
        QTest::addColumn<bool>("serviceApplied");
        QTest::newRow("the service applied") << true;
        QTest::newRow("the service did not") << false;
    }

    void anApplyGivenUpAtTheDeadlineShowsWhatTheServiceSays()
    {
        QFETCH(bool, serviceApplied);
        NotificationViewModel& model = loaded({h->job(1, 10)});
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::json(202, QJsonObject{}));
        // Every poll says the service is still at it.
        h->session.fake.route("POST", RestRoutes::batchStatusPath, [](const RecordedRequest&) {
            return ScriptedReply::json(
                200, QJsonObject{{u"1"_s, QJsonObject{{u"status"_s, u"running"_s},
                                                      {u"step"_s, u"filling_form"_s}}}});
        });
        model.apply(1, {});
        QTRY_VERIFY(model.hasApplyPollTimer(1));
        // The change is made after the first page was loaded with the job unapplied, so the model
        // can learn of it only by asking for the feed again.
        h->rest->jobs[0].insert(u"is_applied"_s, serviceApplied);
        const int feedBefore = h->feedRequests();
        FeedLogCapture log;

        // The polls go out, and none is answered before the tick past the deadline (the clock
        // jumps so far that the older ones time out on it; the last ones are still out).
        h->session.clock.advance(NotificationViewModel::applyPollDeadline +
                                 NotificationViewModel::applyPollInterval);
        QVERIFY(!model.hasApplyPollTimer(1));
        QVERIFY(!model.applyStates().contains(1));
        // Giving up an apply causes one refresh, because the model no longer knows how the run
        // ended and has to take the feed's word for it. The long limit is real time.
        QTRY_COMPARE_WITH_TIMEOUT(h->feedRequests(), feedBefore + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRefreshing(), 10000);
        // The polls still out speak for the apply given up: they bring no progress back.
        QTRY_VERIFY_WITH_TIMEOUT(model.droppedStaleResults() > 0, 10000);
        QVERIFY(!model.applyStates().contains(1));

        const QModelIndex row = model.jobs()->index(0);
        QCOMPARE(row.data(JobListModel::ApplyStatusRole).toString(), QString());
        QCOMPARE(row.data(JobListModel::ApplyStepLabelRole).toString(), QString());
        QCOMPARE(row.data(JobListModel::AppliedRole).toBool(), serviceApplied);
        // Feeds the row's roles into the rule that picks the card's apply area. The user then sees
        // either the applied mark or the apply button again, and not a progress display that would
        // never end.
        ApplyAreaInput card;
        card.isApplied = row.data(JobListModel::AppliedRole).toBool();
        card.isApplySupported = row.data(JobListModel::IsApplySupportedRole).toBool();
        QCOMPARE(applyAreaName(chooseApplyArea(card).area),
                 serviceApplied ? u"applied"_s : u"applyButton"_s);
        const QStringList lines = log.texts(QtInfoMsg);
        // The line is found by its beginning, since the refresh may log lines of its own; when it
        // is missing, the message prints all that were logged.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [](const QString& line) {
                                 return line.startsWith(
                                     u"[Apply] Job 1: no final status within 15 minutes"_s);
                             }),
                 qPrintable(lines.join(u'\n')));
    }

    void applyingTwiceLeavesOneTimer()
    {
        NotificationViewModel& model = loaded({h->job(1, 10), h->job(2, 20)});
        const int timersBefore = h->session.clock.activeTimerCount();
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::json(202, QJsonObject{}));
        // Two answers are queued for job 1, one for each of its applies. Job 2 is answered by the
        // service's own route.
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::json(202, QJsonObject{}));
        model.apply(1, {});
        QTRY_VERIFY(model.hasApplyPollTimer(1));
        model.apply(2, {});
        model.apply(1, {});
        // The second apply set the status back to queuing, so pending here means that its own
        // request has been accepted.
        QTRY_COMPARE(model.applyStates().value(1).status, u"pending"_s);
        QTRY_COMPARE(model.applyStates().value(2).status, u"pending"_s);
        QCOMPARE(model.applyPollTimerCount(), 2);
        // Two jobs, two timers: the second apply for job 1 replaced its timer and did not add one,
        // which would have doubled its polls. The wait gives the timers belonging to the requests
        // time to disappear.
        QTRY_COMPARE(h->session.clock.activeTimerCount(), timersBefore + 2);
    }

    // --- Stale results

    void aFirstPageOverTakenByALaterLoadIsDropped()
    {
        h->enqueueFeed(FeedHarness::page({h->job(1, 10)}, false), 300);
        h->enqueueFeed(FeedHarness::page({h->job(2, 20)}, true, u"c2"_s));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        // The first request must have reached the service before the second load starts, so that
        // it takes the page with the 300 ms delay and the second one takes the quick page.
        QTRY_COMPARE(h->feedRequests(), 1);
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(h->ids(), QList<qint64>{2});
        // The late page is counted and thrown away. Had it been applied, job 1 would have replaced
        // job 2, and the cursor c2 would have been lost.
        QTRY_COMPARE(model.droppedStaleResults(), 1);
        QCOMPARE(h->ids(), QList<qint64>{2});
        QCOMPARE(model.nextCursor(), std::optional<QString>(u"c2"_s));
        QVERIFY(!model.isLoading());
    }

    void aRefreshOvertakenByALaterLoadIsDropped()
    {
        NotificationViewModel& model = loaded({h->job(1, 20), h->job(2, 10)});
        QCOMPARE(h->ids(), (QList<qint64>{2, 1}));
        FeedLogCapture log;
        // This page was written before job 3 existed and says that there is no more. Merged after
        // the newer list, it would remove job 3 as no longer listed, so it has to be dropped
        // whole.
        h->enqueueFeed(FeedHarness::page({h->job(2, 10), h->job(1, 20)}, false), 300);
        model.refresh();
        QTRY_COMPARE(h->feedRequests(), 2);
        h->enqueueFeed(FeedHarness::page({h->job(3, 5), h->job(2, 10), h->job(1, 20)}, false));
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(h->ids(), (QList<qint64>{3, 2, 1}));

        // A dropped refresh must still end the refreshing state, or later refreshes would queue up
        // behind it without end.
        QTRY_VERIFY(!model.isRefreshing());
        QCOMPARE(model.droppedStaleResults(), 1);
        QCOMPARE(h->ids(), (QList<qint64>{3, 2, 1}));
        for (const QString& line : log.texts(QtInfoMsg))
            QVERIFY2(!line.startsWith(u"[Feed] Removed"_s), qPrintable(line));
    }

    void aNextPageForAReplacedListIsDropped()
    {
        h->enqueueFeed(FeedHarness::page({h->job(1, 10), h->job(2, 20)}, true, u"c1"_s));
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        // This page continues the list that ended at c1. Once the list has been replaced, its job
        // 3 has no place there, and its cursor would send the paging down the old list.
        h->enqueueFeed(FeedHarness::page({h->job(3, 30)}, true, u"old-next"_s), 300);
        model.loadMore();
        QTRY_COMPARE(h->feedRequests(), 2);
        h->enqueueFeed(FeedHarness::page({h->job(7, 5)}, true, u"new-cursor"_s));
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        QTRY_VERIFY(!model.isLoadingMore());
        QCOMPARE(model.droppedStaleResults(), 1);
        QCOMPARE(h->ids(), QList<qint64>{7});
        QCOMPARE(model.nextCursor(), std::optional<QString>(u"new-cursor"_s));
    }

    void aToggleRevertAfterTheTogglesWereResetIsDropped()
    {
        NotificationViewModel& model = loaded({h->job(1, 10)});
        // The delay of 300 ms makes the failure arrive after loadJobs has emptied the toggles.
        h->session.fake.enqueue("POST", RestRoutes::notInterestedPath(1),
                                ScriptedReply::empty(500).withDelay(300));
        model.toggleNotInterested(1);
        QTRY_COMPARE(h->session.fake.count(RestRoutes::notInterestedPath(1)), 1);
        model.loadJobs();
        QVERIFY(model.notInterestedIds().isEmpty());
        // Undoing a toggle flips the id in the set. With the set already emptied, that flip would
        // add job 1 and show it as not interested, so the late failure is dropped.
        QTRY_COMPARE(model.droppedStaleResults(), 1);
        QTRY_VERIFY(!model.isLoading());
        QVERIFY(model.notInterestedIds().isEmpty());
    }

    void aPollAnswerOfAnEarlierApplyIsDropped()
    {
        NotificationViewModel& model = loaded({h->job(1, 10)});
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::json(202, QJsonObject{}));
        model.apply(1, {});
        QTRY_VERIFY(model.hasApplyPollTimer(1));
        // The old run's answer is failed, a final status. Taken for the new apply, it would show a
        // failure for a run that has only just begun.
        h->session.fake.enqueue(
            "POST", RestRoutes::batchStatusPath,
            ScriptedReply::json(200, QJsonObject{{u"1"_s, QJsonObject{{u"status"_s, u"failed"_s}}}})
                .withDelay(300));
        h->session.clock.advance(NotificationViewModel::applyPollInterval);
        QTRY_COMPARE(h->session.fake.count(RestRoutes::batchStatusPath), 1);
        // The second apply is never answered, so it stays at queuing, and a change of status could
        // come only from the old poll.
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1), ScriptedReply::noAnswer());
        model.apply(1, {}); // the user applies again while the old answer is out
        QTRY_COMPARE(model.droppedStaleResults(), 1);
        QCOMPARE(model.applyStates().value(1).status, u"queuing"_s);
    }

    void aProfileReadOlderThanTheUsersFlipIsDropped()
    {
        TovrakState& tovrak = *h->session.tovrak;
        tovrak.setEnabled(false);
        h->rest->autonomousEnabled = false;
        h->session.fake.enqueue(
            "GET", RestRoutes::userPath,
            ScriptedReply::json(200, QJsonObject{{u"auto_apply_enabled"_s, false}}).withDelay(300));
        NotificationViewModel& model = h->create();
        QCoro::Task<> load = model.loadTovrakState();
        // The request is out and its answer, read before the flip, is on the way. Only then does
        // the user's switch change the state, so the order of the two is certain.
        QTRY_COMPARE(h->session.fake.count(RestRoutes::userPath), 1);
        tovrak.setEnabled(true); // the user's switch
        // The service's false is older than the user's true and must not undo it. The task still
        // ends normally, and the result counts as dropped.
        QCoro::waitFor(std::move(load));
        QVERIFY(tovrak.enabled());
        QCOMPARE(model.droppedStaleResults(), 1);
    }

    void aProfileReadThatEndsAfterSignOutChangesNothing()
    {
        TovrakState& tovrak = *h->session.tovrak;
        tovrak.setEnabled(false);
        h->session.fake.enqueue(
            "GET", RestRoutes::userPath,
            ScriptedReply::json(200, QJsonObject{{u"auto_apply_enabled"_s, true}}).withDelay(300));
        NotificationViewModel& model = h->create();
        QCoro::Task<> load = model.loadTovrakState();
        QTRY_COMPARE(h->session.fake.count(RestRoutes::userPath), 1);
        // The answer belongs to the account that has just signed out. Its true must not switch the
        // state on afterwards, and no applications may be filled in.
        h->session.auth->signOut();
        QCoro::waitFor(std::move(load));
        QVERIFY(!tovrak.enabled());
        QVERIFY(model.applicationsByJobId().isEmpty());
    }

    // --- Teardown

    void destroyedWhileRequestsAreOutDoesNothing()
    {
        h->rest->resumes = {RestRoutes::makeResume(301, u"CV"_s, true, h->now())};
        NotificationViewModel& model = loaded({h->job(1, 10), h->job(2, 20)});
        // Counted before the popover opens and before any request, so that the last check covers
        // the refresh timer as well as the timers of the requests.
        const int timersBefore = h->session.clock.activeTimerCount();
        emit h->events.popoverDidShow();
        for (const QString& path : {RestRoutes::feedPath, RestRoutes::resumesPath,
                                    RestRoutes::userPath, RestRoutes::applicationsPath}) {
            h->session.fake.enqueue("GET", path,
                                    ScriptedReply::json(200, QJsonObject{}).withDelay(200));
        }
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::empty(500).withDelay(200));
        h->session.fake.enqueue("POST", RestRoutes::notInterestedPath(2),
                                ScriptedReply::empty(500).withDelay(200));
        // The opening above sends nothing: the list is fresh and a resume is held. The seven
        // replies are the first page, the refresh, the resumes, the apply, the toggle, and the two
        // reads of loadTovrakState, the profile and the applications.
        QSignalSpy answered(&h->session.network, &QNetworkAccessManager::finished);
        model.loadJobs();
        model.refresh();
        model.loadResumes();
        model.apply(1, {});
        model.toggleNotInterested(2);
        (void)model.loadTovrakState();
        // Destroys the model while its requests are out. From here on the reference to it is
        // dangling, so the rest of the test goes through the harness alone.
        h->model.reset();

        // Answers arrive for a model that is gone; a timer tick and an event reach nothing.
        waitForReplies(answered, 7);
        // The popover was open, so a refresh timer that had outlived the model would tick now.
        // Together with the two events, this checks that nothing still calls into the destroyed
        // object.
        h->session.clock.advance(NotificationViewModel::refreshInterval);
        emit h->events.notificationTapped();
        emit h->events.popoverDidShow();
        QTRY_COMPARE(h->session.clock.activeTimerCount(), timersBefore);
    }

    void teardownStopsEveryTimer()
    {
        NotificationViewModel& model = loaded({h->job(1, 10), h->job(2, 20)});
        const int timersBefore = h->session.clock.activeTimerCount();
        emit h->events.popoverDidShow();
        h->session.fake.enqueue("POST", RestRoutes::applyPath(1),
                                ScriptedReply::json(202, QJsonObject{}));
        h->session.fake.enqueue("POST", RestRoutes::applyPath(2),
                                ScriptedReply::json(202, QJsonObject{}));
        model.apply(1, {});
        model.apply(2, {});
        QTRY_COMPARE(model.applyPollTimerCount(), 2);
        QTRY_VERIFY(!model.isRefreshing());
        // One timer for the periodic refresh and one poll timer for each of the two applies. The
        // wait lets the timers of the answered requests go first.
        QTRY_COMPARE(h->session.clock.activeTimerCount(), timersBefore + 3);
        h->model.reset();
        // Compared without a wait: the timers have to be gone when the destructor returns, not at
        // some later turn of the event loop.
        QCOMPARE(h->session.clock.activeTimerCount(), timersBefore);
        const int before = h->feedRequests();
        h->session.clock.advance(NotificationViewModel::refreshInterval);
        QTest::qWait(30);
        QCOMPARE(h->feedRequests(), before);
    }

    void factoryParentsTheModelToItsOwner()
    {
        auto owner = std::make_unique<QObject>();
        NotificationViewModelFactory factory(h->services());
        // The pointer clears itself when the object is destroyed, which makes the last check
        // possible without touching freed memory.
        QPointer<QObject> made = factory.create(owner.get());
        QVERIFY(qobject_cast<NotificationViewModel*>(made));
        QCOMPARE(made->parent(), owner.get());
        // The caller never deletes the model; as a child it goes with its owner. A second delete
        // elsewhere would break this ownership.
        owner.reset();
        QVERIFY(made.isNull());
    }
};

// Runs the tests with a core application and no GUI, which is enough because the list model is
// tested without a view.
QTEST_GUILESS_MAIN(FeedModelTest)
#include "test_feed_model.moc"
