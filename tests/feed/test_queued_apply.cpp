// The queued-apply tracker: entries from queued-apply announcements, batch polling every 0.3 s
// on the manual clock against the stand-in service, the folding of replies and the end of
// polling.

#include "feed/ApplyStatusViewModel.h"
#include "feed/FeedViewsFixture.h"
#include "feed/NotificationViewModel.h"

#include <QJsonArray>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

QHash<QString, ApplyStatus> reply(std::initializer_list<std::pair<QString, ApplyStatus>> entries)
{
    QHash<QString, ApplyStatus> out;
    for (const auto& [key, status] : entries)
        out.insert(key, status);
    return out;
}

ApplyStatus status(const char* text, std::optional<QString> step = std::nullopt)
{
    return ApplyStatus{QString::fromLatin1(text), step};
}

QList<qint64> askedIds(const RecordedRequest& request)
{
    QList<qint64> ids;
    for (const QJsonValue& value : request.json().toObject().value("job_ids").toArray())
        ids.append(value.toInteger());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A tracker whose requests go nowhere (no session): for the folding rules alone.
struct Offline {
    ManualClock clock;
    ApplyStatusViewModel tracker{[]() -> APIService { throw std::runtime_error("offline"); },
                                 clock};
};

} // namespace

class QueuedApplyTest : public QObject {
    Q_OBJECT

private slots:
    void jobKeys_data();
    void jobKeys();
    void announcementsAreChecked();
    void sameJobTwiceIsOneEntry();
    void foldingSteps();
    void terminalStatusRemovesTheJob();
    void okOnlyInUpperCase();
    void everyEndOfAFeedApplyEndsTracking_data();
    void everyEndOfAFeedApplyEndsTracking();
    void untrackedAndBadKeysChangeNothing();
    void pollingAgainstTheService();
    void lastJobEndingStopsPollingAndANewOneStartsAtOnce();
    void failedPollsKeepEverything();
};

void QueuedApplyTest::jobKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("digits") << "42" << true << qint64(42);
    QTest::newRow("plus") << "+42" << true << qint64(42);
    QTest::newRow("minus") << "-7" << true << qint64(-7);
    QTest::newRow("letters") << "abc" << false << qint64(0);
    QTest::newRow("blank inside") << "4 2" << false << qint64(0);
    QTest::newRow("leading blank") << " 42" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign alone") << "+" << false << qint64(0);
    QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << qint64(0);
}

void QueuedApplyTest::jobKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const std::optional<qint64> parsed = ApplyStatusViewModel::parseJobKey(key);
    QCOMPARE(parsed.has_value(), ok);
    if (ok)
        QCOMPARE(*parsed, value);
}

void QueuedApplyTest::announcementsAreChecked()
{
    Offline o;
    o.tracker.applyQueued({{"job_id", "12"}, {"company_name", "Acme"}}); // text id
    o.tracker.applyQueued({{"job_id", 12}});                             // no company
    o.tracker.applyQueued({{"job_id", 12.5}, {"company_name", "Acme"}}); // not whole
    o.tracker.applyQueued({{"job_id", 12}, {"company_name", 3}});        // company not text
    QCoreApplication::processEvents();
    QVERIFY(o.tracker.activeApplies().isEmpty());

    o.tracker.applyQueued({{"job_id", qint64(12)}, {"company_name", "Acme"}});
    QVERIFY(o.tracker.activeApplies().isEmpty()); // done on the object's turn, not inline
    QTRY_COMPARE(o.tracker.activeApplies().size(), 1);
    QCOMPARE(o.tracker.activeApplies()[0].jobId, 12);
    QCOMPARE(o.tracker.activeApplies()[0].companyName, QStringLiteral("Acme"));
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("pending"));

    // From another thread too.
    std::thread poster([&] {
        o.tracker.applyQueued({{"job_id", qint64(13)}, {"company_name", "Beta"}});
    });
    poster.join();
    QTRY_COMPARE(o.tracker.activeApplies().size(), 2);
}

void QueuedApplyTest::sameJobTwiceIsOneEntry()
{
    Offline o;
    o.tracker.track(5, QStringLiteral("Acme"));
    QVERIFY(o.tracker.isPolling());
    QCOMPARE(o.clock.activeTimerCount(), 1);
    o.tracker.applyBatchStatus(reply({{"5", status("pending", QStringLiteral("filling_form"))}}));
    o.tracker.track(5, QStringLiteral("Acme renamed"));
    QCOMPARE(o.tracker.activeApplies().size(), 1);
    QCOMPARE(o.tracker.activeApplies()[0].companyName, QStringLiteral("Acme"));
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("filling_form"));
    QCOMPARE(o.clock.activeTimerCount(), 1); // no second timer
}

void QueuedApplyTest::foldingSteps()
{
    Offline o;
    o.tracker.track(1, QStringLiteral("A"));
    o.tracker.applyBatchStatus(reply({{"1", status("pending", QStringLiteral("filling_form"))}}));
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("filling_form"));
    o.tracker.applyBatchStatus(reply({{"1", status("pending")}}));
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("pending"));
    o.tracker.applyBatchStatus(reply({{"1", status("unknown")}}));
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("unknown"));
    o.tracker.applyBatchStatus({}); // an empty reply changes nothing
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("unknown"));
    QVERIFY(o.tracker.isPolling());
    const QVariantMap shown = o.tracker.activeApplyList()[0].toMap();
    QCOMPARE(shown.value("jobId").toLongLong(), 1);
    QCOMPARE(shown.value("step").toString(), QStringLiteral("unknown"));
}

void QueuedApplyTest::terminalStatusRemovesTheJob()
{
    const QStringList terminal = ApplyStatusViewModel::terminalStatuses();
    for (const QString& end : terminal) {
        Offline o;
        o.tracker.track(1, QStringLiteral("A"));
        o.tracker.track(2, QStringLiteral("B"));
        o.tracker.track(3, QStringLiteral("C"));
        o.tracker.applyBatchStatus(reply({{"2", ApplyStatus{end, std::nullopt}}}));
        QCOMPARE(o.tracker.activeApplies().size(), 2);
        QCOMPARE(o.tracker.activeApplies()[0].jobId, 1); // the rest keep their order
        QCOMPARE(o.tracker.activeApplies()[1].jobId, 3);
        QCOMPARE(o.tracker.trackedJobIds(), (QSet<qint64>{1, 3}));
        QVERIFY2(o.tracker.isPolling(), qPrintable(end));
    }
}

void QueuedApplyTest::okOnlyInUpperCase()
{
    Offline o;
    o.tracker.track(1, QStringLiteral("A"));
    o.tracker.applyBatchStatus(reply({{"1", status("ok", QStringLiteral("submitting"))}}));
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("submitting"));
    o.tracker.applyBatchStatus(reply({{"1", status("ok")}}));
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("ok"));
    o.tracker.applyBatchStatus(reply({{"1", status("OK")}}));
    QVERIFY(o.tracker.activeApplies().isEmpty());
    QVERIFY(!o.tracker.isPolling());
    QCOMPARE(o.clock.activeTimerCount(), 0);
}

// The tracker has no deadline: a status that ends an apply started from the feed but not the
// tracking would keep it asking every 0.3 s for good.
void QueuedApplyTest::everyEndOfAFeedApplyEndsTracking_data()
{
    QTest::addColumn<QString>("end");
    for (const char* end :
         {"submitted", "confirmed", "submitted_unconfirmed", "failed", "timeout", "bot_blocked",
          "no_proxy", "unsupported_fields", "expired", "skipped", "non_english", "cancelled"})
        QTest::newRow(end) << QString::fromLatin1(end);
}

void QueuedApplyTest::everyEndOfAFeedApplyEndsTracking()
{
    QFETCH(QString, end);
    // The feed's own applies end there too: submitted, or with an outcome badge.
    QVERIFY(NotificationViewModel::appliedStatuses().contains(end) ||
            NotificationViewModel::outcomeBadge(end));
    Offline o;
    o.tracker.track(1, QStringLiteral("A"));
    o.tracker.applyBatchStatus(reply({{"1", ApplyStatus{end, QStringLiteral("submitting")}}}));
    QVERIFY(o.tracker.activeApplies().isEmpty());
    QVERIFY(o.tracker.trackedJobIds().isEmpty());
    QVERIFY(!o.tracker.isPolling());
    QCOMPARE(o.clock.activeTimerCount(), 0);
}

void QueuedApplyTest::untrackedAndBadKeysChangeNothing()
{
    Offline o;
    o.tracker.track(7, QStringLiteral("A"));
    o.tracker.applyBatchStatus(reply({{"8", status("submitted")},
                                      {"9", status("pending", QStringLiteral("x"))},
                                      {"seven", status("submitted")}}));
    QCOMPARE(o.tracker.activeApplies().size(), 1);
    QCOMPARE(o.tracker.activeApplies()[0].step, QStringLiteral("pending"));
    o.tracker.applyBatchStatus(reply({{"+7", status("skipped")}}));
    QVERIFY(o.tracker.activeApplies().isEmpty());
}

void QueuedApplyTest::pollingAgainstTheService()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    // Jobs 1 and 2 are being applied to on the service's side.
    f.rest->applyRuns.insert(
        1, {{QStringLiteral("filling_form"), QStringLiteral("submitting")}, 0, {}});
    f.rest->applyRuns.insert(2, {{QStringLiteral("filling_form")}, 0, {}});
    ApplyStatusViewModel tracker(f.api(), f.h.clock);
    tracker.track(1, QStringLiteral("Acme"));
    // The first request goes at once.
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::batchStatusPath), 1, 10000);
    tracker.track(2, QStringLiteral("Beta"));
    QCOMPARE(tracker.activeApplies().size(), 2);
    QTest::qWait(50);
    QCOMPARE(f.h.fake.count(RestRoutes::batchStatusPath), 1); // polling already ran

    f.h.clock.advance(300ms);
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::batchStatusPath), 2, 10000);
    QCOMPARE(askedIds(f.h.fake.lastRequest(RestRoutes::batchStatusPath)), (QList<qint64>{1, 2}));

    // Job 2 ends on the service; the next request names only job 1.
    f.h.fake.enqueue(
        "POST", RestRoutes::batchStatusPath,
        ScriptedReply::json(200, QJsonObject{{"2", QJsonObject{{"status", "submitted"}}},
                                             {"1", QJsonObject{{"status", "pending"},
                                                               {"step", "uploading_resume"}}}}));
    f.h.clock.advance(300ms);
    QTRY_COMPARE_WITH_TIMEOUT(tracker.activeApplies().size(), 1, 10000);
    QCOMPARE(tracker.activeApplies()[0].step, QStringLiteral("uploading_resume"));
    f.h.clock.advance(300ms);
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::batchStatusPath), 4, 10000);
    QCOMPARE(askedIds(f.h.fake.lastRequest(RestRoutes::batchStatusPath)), (QList<qint64>{1}));
}

void QueuedApplyTest::lastJobEndingStopsPollingAndANewOneStartsAtOnce()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue(
        "POST", RestRoutes::batchStatusPath,
        ScriptedReply::json(200, QJsonObject{{"1", QJsonObject{{"status", "failed"}}}}));
    ApplyStatusViewModel tracker(f.api(), f.h.clock);
    tracker.track(1, QStringLiteral("Acme"));
    QTRY_VERIFY_WITH_TIMEOUT(!tracker.isPolling(), 10000);
    QVERIFY(tracker.activeApplies().isEmpty());
    QCOMPARE(f.h.clock.activeTimerCount(), 0);
    f.h.clock.advance(3s);
    QTest::qWait(50);
    QCOMPARE(f.h.fake.count(RestRoutes::batchStatusPath), 1);

    tracker.track(2, QStringLiteral("Beta"));
    QVERIFY(tracker.isPolling());
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::batchStatusPath), 2, 10000);
}

void QueuedApplyTest::failedPollsKeepEverything()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue("POST", RestRoutes::batchStatusPath, ScriptedReply::text(500, "boom"));
    f.h.fake.enqueue("POST", RestRoutes::batchStatusPath,
                     ScriptedReply::json(200, QJsonArray{1, 2})); // not an object of objects
    ApplyStatusViewModel tracker(f.api(), f.h.clock);
    tracker.track(1, QStringLiteral("Acme"));
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::batchStatusPath), 1, 10000);
    f.h.clock.advance(300ms);
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::batchStatusPath), 2, 10000);
    QTest::qWait(50);
    QCOMPARE(tracker.activeApplies().size(), 1);
    QCOMPARE(tracker.activeApplies()[0].step, QStringLiteral("pending"));
    QVERIFY(tracker.isPolling());
}

QTEST_MAIN(QueuedApplyTest)
#include "test_queued_apply.moc"
