// The auto-apply tab's pure rules: stages, the statistics mapping, de-duplication, the header
// strip's counts and widths, status capsules, relative dates and the list's filter and paging.

#include "api/DedupedById.h"
#include "autoapply/ApplicationListModel.h"
#include "autoapply/AutoApplyFixtures.h"
#include "autoapply/PipelineBucket.h"
#include "autoapply/TovrakListState.h"
#include "autoapply/TovrakPresentation.h"
#include "platform/Clock.h"
#include "platform/UrlOpener.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace quorvane;
using quorvane::test::makeApplication;

using OptText = std::optional<QString>;
using OptBool = std::optional<bool>;
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(OptBool)
Q_DECLARE_METATYPE(quorvane::PipelineBucket)
Q_DECLARE_METATYPE(quorvane::BucketCounts)

class TestPipeline : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void bucketRule_data();
    void bucketRule();
    void statisticsMapping();
    void statisticsWithoutOptionalBuckets();
    void dedupe_data();
    void dedupe();
    void stageTable();
    void headerCounts();
    void visibleBucketsKeepOrder();
    void displayTotalFallsBackToListed();
    void shareWidths_data();
    void shareWidths();
    void shareBarDivisor_data();
    void shareBarDivisor();
    void countFormat();
    void statusPill_data();
    void statusPill();
    void relativeDate_data();
    void relativeDate();
    void relativeDateReference();
    void rowTexts();
    void emptyTexts();
    void paging_data();
    void paging();
    void listModelChangesRowByRow();
    void listStateFilterAndPaging();
    void listStateFollowsSource();
    void openJobUrl();
};

void TestPipeline::bucketRule_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<OptText>("stage");
    QTest::addColumn<OptBool>("closed");
    QTest::addColumn<OptBool>("ineligible");
    QTest::addColumn<PipelineBucket>("bucket");
    const OptText none;
    const OptBool unset;
    QTest::newRow("expired before ineligible")
        << "expired" << none << unset << OptBool(true) << PipelineBucket::expired;
    QTest::newRow("failed but ineligible")
        << "failed" << none << unset << OptBool(true) << PipelineBucket::ineligible;
    QTest::newRow("timeout and closed")
        << "timeout" << none << OptBool(true) << unset << PipelineBucket::failed;
    QTest::newRow("closed offer") << "submitted" << OptText("offer") << OptBool(true) << unset
                                  << PipelineBucket::rejected;
    QTest::newRow("no stage") << "submitted" << none << unset << unset << PipelineBucket::applied;
    QTest::newRow("skipped no stage")
        << "skipped" << none << unset << unset << PipelineBucket::applied;
    QTest::newRow("rejected stage")
        << "confirmed" << OptText("rejected") << unset << unset << PipelineBucket::rejected;
    QTest::newRow("offer") << "submitted" << OptText("offer") << OptBool(false) << unset
                           << PipelineBucket::offer;
    QTest::newRow("interviewing") << "submitted" << OptText("interviewing") << unset << unset
                                  << PipelineBucket::interview;
    QTest::newRow("bare interview name")
        << "submitted" << OptText("interview") << unset << unset << PipelineBucket::applied;
    QTest::newRow("other case") << "submitted" << OptText("Interviewing") << unset << unset
                                << PipelineBucket::applied;
    QTest::newRow("screen") << "bot_blocked" << OptText("screen") << unset << unset
                            << PipelineBucket::screen;
    QTest::newRow("unknown stage")
        << "submitted" << OptText("onsite") << unset << unset << PipelineBucket::applied;
    QTest::newRow("ineligible false")
        << "failed" << none << unset << OptBool(false) << PipelineBucket::failed;
}

void TestPipeline::bucketRule()
{
    QFETCH(QString, status);
    QFETCH(OptText, stage);
    QFETCH(OptBool, closed);
    QFETCH(OptBool, ineligible);
    QFETCH(PipelineBucket, bucket);
    QCOMPARE(pipelineBucket(makeApplication(1, status, stage, closed, ineligible)), bucket);
}

void TestPipeline::statisticsMapping()
{
    ApplicationsStats::Buckets b;
    b.applied = 1;
    b.screen = 2;
    b.interviewing = 3;
    b.offer = 4;
    b.rejected = 5;
    b.failed = 6;
    b.ineligible = 7;
    b.expired = 8;
    const BucketCounts counts = bucketCountsFromStats(b);
    QCOMPARE(counts.size(), 8);
    qint64 expected = 1;
    for (PipelineBucket bucket : allPipelineBuckets)
        QCOMPARE(counts.value(bucket), expected++);
}

void TestPipeline::statisticsWithoutOptionalBuckets()
{
    ApplicationsStats::Buckets b;
    b.applied = 9;
    const BucketCounts counts = bucketCountsFromStats(b);
    QCOMPARE(counts.size(), 8);
    QCOMPARE(counts.value(PipelineBucket::ineligible, -1), 0);
    QCOMPARE(counts.value(PipelineBucket::expired, -1), 0);
    QCOMPARE(counts.value(PipelineBucket::applied), 9);
}

void TestPipeline::dedupe_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QList<qint64>>("kept");
    QTest::newRow("empty") << QList<qint64>{} << QList<qint64>{};
    QTest::newRow("5 7 5") << QList<qint64>{5, 7, 5} << QList<qint64>{5, 7};
    QTest::newRow("no repeats") << QList<qint64>{3, 2, 1} << QList<qint64>{3, 2, 1};
    QTest::newRow("runs") << QList<qint64>{1, 1, 2, 2, 1, 3} << QList<qint64>{1, 2, 3};
}

void TestPipeline::dedupe()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(QList<qint64>, kept);
    QList<Application> list;
    for (int i = 0; i < ids.size(); ++i) {
        Application a = makeApplication(ids.at(i), QStringLiteral("submitted"));
        a.jobTitle = QString::number(i); // later repeats differ in other fields
        list.append(a);
    }
    const QList<Application> result = dedupedById(list);
    QList<qint64> resultIds;
    for (const Application& a : result)
        resultIds.append(a.id);
    QCOMPARE(resultIds, kept);
    // The first occurrence wins.
    for (const Application& a : result)
        QCOMPARE(a.jobTitle, QString::number(ids.indexOf(a.id)));
}

void TestPipeline::stageTable()
{
    QCOMPARE(bucketLabel(PipelineBucket::ineligible), QStringLiteral("NOT ELIGIBLE"));
    QCOMPARE(bucketTitle(PipelineBucket::ineligible), QStringLiteral("Not eligible"));
    QCOMPARE(bucketColor(PipelineBucket::applied), QColor(QStringLiteral("#786C78")));
    QCOMPARE(bucketColor(PipelineBucket::screen), QColor(QStringLiteral("#5591B4")));
    QCOMPARE(bucketColor(PipelineBucket::interview), QColor(QStringLiteral("#375591")));
    QCOMPARE(bucketColor(PipelineBucket::offer), QColor(QStringLiteral("#232D5F")));
    QCOMPARE(bucketColor(PipelineBucket::rejected), QColor(QStringLiteral("#940C00")));
    QCOMPARE(bucketColor(PipelineBucket::failed), QColor(QStringLiteral("#A89EA8")));
    QCOMPARE(bucketColor(PipelineBucket::ineligible), QColor(QStringLiteral("#C4BEC6")));
    QCOMPARE(bucketColor(PipelineBucket::expired), QColor(QStringLiteral("#928A96")));
    QCOMPARE(bucketLabel(PipelineBucket::interview), QStringLiteral("INTERVIEW"));
    QCOMPARE(bucketTitle(PipelineBucket::expired), QStringLiteral("Expired"));
}

void TestPipeline::headerCounts()
{
    const QList<Application> apps = {
        makeApplication(1, QStringLiteral("submitted"), OptText("screen")),
        makeApplication(2, QStringLiteral("failed")),
        makeApplication(3, QStringLiteral("confirmed"), OptText("screen")),
    };
    // Without statistics: the listed ones counted, only stages that have some.
    const BucketCounts counted = headerBucketCounts(std::nullopt, apps);
    QCOMPARE(counted, (BucketCounts{{PipelineBucket::screen, 2}, {PipelineBucket::failed, 1}}));
    // With them: used unchanged, whatever is listed.
    const BucketCounts server{{PipelineBucket::offer, 4}};
    QCOMPARE(headerBucketCounts(server, apps), server);
    // Server counts all zero with applications listed: nothing visible.
    ApplicationsStats::Buckets zero;
    QVERIFY(visibleBuckets(headerBucketCounts(bucketCountsFromStats(zero), apps)).isEmpty());
}

void TestPipeline::visibleBucketsKeepOrder()
{
    const BucketCounts counts{{PipelineBucket::expired, 1},
                              {PipelineBucket::applied, 3},
                              {PipelineBucket::offer, 0},
                              {PipelineBucket::screen, 2}};
    QCOMPARE(visibleBuckets(counts),
             (QList<PipelineBucket>{PipelineBucket::applied, PipelineBucket::screen,
                                    PipelineBucket::expired}));
    QVERIFY(visibleBuckets({}).isEmpty());
}

void TestPipeline::displayTotalFallsBackToListed()
{
    QCOMPARE(displayTotal(0, 5), 5);
    QCOMPARE(displayTotal(1234, 5), 1234);
    QCOMPARE(displayTotal(-1, 2), 2);
}

void TestPipeline::shareWidths_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("expected");
    QTest::newRow("two thirds") << 300.0 << qint64(2) << qint64(3) << 199.0;
    QTest::newRow("one third") << 300.0 << qint64(1) << qint64(3) << 99.0;
    QTest::newRow("zero count") << 300.0 << qint64(0) << qint64(3) << 0.0;
    QTest::newRow("tiny share") << 100.0 << qint64(1) << qint64(1000) << 0.0;
    QTest::newRow("total 0 divides by 1") << 100.0 << qint64(1) << qint64(0) << 99.0;
    QTest::newRow("more than total") << 100.0 << qint64(3) << qint64(2) << 149.0;
}

void TestPipeline::shareWidths()
{
    QFETCH(double, width);
    QFETCH(qint64, count);
    QFETCH(qint64, total);
    QFETCH(double, expected);
    QCOMPARE(shareSegmentWidth(width, count, total), expected);
}

void TestPipeline::shareBarDivisor_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<BucketCounts>("counts");
    QTest::addColumn<qint64>("expected");
    const qint64 most = std::numeric_limits<qint64>::max();
    QTest::newRow("counts within the total")
        << qint64(10) << BucketCounts{{PipelineBucket::applied, 4}, {PipelineBucket::offer, 3}}
        << qint64(10);
    QTest::newRow("counts above the total")
        << qint64(10) << BucketCounts{{PipelineBucket::applied, 30}, {PipelineBucket::offer, 7}}
        << qint64(37);
    QTest::newRow("no total") << qint64(0) << BucketCounts{{PipelineBucket::screen, 2}}
                              << qint64(2);
    QTest::newRow("negative counts ignored")
        << qint64(1) << BucketCounts{{PipelineBucket::applied, -5}, {PipelineBucket::offer, 3}}
        << qint64(3);
    QTest::newRow("sum saturates")
        << qint64(1) << BucketCounts{{PipelineBucket::applied, most}, {PipelineBucket::offer, 9}}
        << most;
}

void TestPipeline::shareBarDivisor()
{
    QFETCH(qint64, total);
    QFETCH(BucketCounts, counts);
    QFETCH(qint64, expected);
    QCOMPARE(shareBarTotal(total, counts), expected);
}

void TestPipeline::countFormat()
{
    QCOMPARE(formatPipelineCount(1234), QStringLiteral("1,234"));
    QCOMPARE(formatPipelineCount(7), QStringLiteral("7"));
    QCOMPARE(formatPipelineCount(0), QStringLiteral("0"));
}

void TestPipeline::statusPill_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<OptText>("stage");
    QTest::addColumn<OptBool>("closed");
    QTest::addColumn<OptBool>("ineligible");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("foreground");
    QTest::addColumn<QString>("background");
    const OptText none;
    const OptBool unset;
    QTest::newRow("offer wins") << "failed" << OptText("offer") << OptBool(true) << unset << "OFFER"
                                << "#1e40af"
                                << "#dbeafe";
    QTest::newRow("interview wins over closed")
        << "submitted" << OptText("interviewing") << OptBool(true) << unset << "INTERVIEW"
        << "#3b82f6"
        << "#dbeafe";
    QTest::newRow("screen submitted")
        << "submitted" << OptText("screen") << unset << unset << "APPLIED"
        << "#2f8d6a"
        << "#e8f4ed";
    QTest::newRow("screen closed")
        << "submitted" << OptText("screen") << OptBool(true) << unset << "REJECTED"
        << "#940c00"
        << "#f6e6e4";
    QTest::newRow("rejected stage")
        << "confirmed" << OptText("rejected") << unset << unset << "REJECTED"
        << "#940c00"
        << "#f6e6e4";
    QTest::newRow("confirmed") << "confirmed" << none << unset << unset << "APPLIED"
                               << "#2f8d6a"
                               << "#e8f4ed";
    QTest::newRow("applied") << "applied" << none << unset << unset << "APPLIED"
                             << "#2f8d6a"
                             << "#e8f4ed";
    QTest::newRow("OK") << "OK" << none << unset << unset << "APPLIED"
                        << "#2f8d6a"
                        << "#e8f4ed";
    QTest::newRow("ok lower case") << "ok" << none << unset << unset << "APPLYING"
                                   << "#3498db"
                                   << "#dbeafe";
    QTest::newRow("Submitted capital") << "Submitted" << none << unset << unset << "APPLYING"
                                       << "#3498db"
                                       << "#dbeafe";
    QTest::newRow("failed") << "failed" << none << unset << unset << "FAILED"
                            << "#a89ea8"
                            << "#ffffff";
    QTest::newRow("timeout") << "timeout" << none << unset << unset << "FAILED"
                             << "#a89ea8"
                             << "#ffffff";
    QTest::newRow("bot_blocked") << "bot_blocked" << none << unset << unset << "BLOCKED"
                                 << "#92400e"
                                 << "#ffffff";
    QTest::newRow("expired") << "expired" << none << unset << unset << "EXPIRED"
                             << "#a89ea8"
                             << "#ffffff";
    QTest::newRow("skipped ineligible") << "skipped" << none << unset << OptBool(true) << "SKIPPED"
                                        << "#a89ea8"
                                        << "#ffffff";
    QTest::newRow("queuing") << "queuing" << none << unset << unset << "QUEUED"
                             << "#3498db"
                             << "#dbeafe";
    QTest::newRow("pending") << "pending" << none << unset << unset << "QUEUED"
                             << "#3498db"
                             << "#dbeafe";
    QTest::newRow("unknown") << "filling_form" << none << unset << unset << "APPLYING"
                             << "#3498db"
                             << "#dbeafe";
}

void TestPipeline::statusPill()
{
    QFETCH(QString, status);
    QFETCH(OptText, stage);
    QFETCH(OptBool, closed);
    QFETCH(OptBool, ineligible);
    QFETCH(QString, label);
    QFETCH(QString, foreground);
    QFETCH(QString, background);
    const StatusPillStyle style =
        statusPillLabelAndColor(makeApplication(1, status, stage, closed, ineligible));
    QCOMPARE(style.label, label);
    QCOMPARE(style.foreground.name(), foreground);
    QCOMPARE(style.background.name(), background);
}

void TestPipeline::relativeDate_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("future") << qint64(-3600000) << "now";
    QTest::newRow("59.9 s") << qint64(59900) << "now";
    QTest::newRow("60 s") << qint64(60000) << "1m";
    QTest::newRow("3599 s") << qint64(3599000) << "59m";
    QTest::newRow("3600 s") << qint64(3600000) << "1h";
    QTest::newRow("86399 s") << qint64(86399000) << "23h";
    QTest::newRow("86400 s") << qint64(86400000) << "1d";
    QTest::newRow("604799 s") << qint64(604799000) << "6d";
}

void TestPipeline::relativeDate()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    Application a = makeApplication(1, QStringLiteral("submitted"));
    a.createdAt = now.addMSecs(-elapsedMs);
    QCOMPARE(relativeShortDate(a, now), text);
}

void TestPipeline::relativeDateReference()
{
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    Application a = makeApplication(1, QStringLiteral("submitted"));
    // Seven days and beyond: month and day in local time, no year.
    a.createdAt = now.addSecs(-604800);
    QCOMPARE(relativeShortDate(a, now),
             QLocale().toString(a.createdAt.toLocalTime().date(), QStringLiteral("MMM d")));
    a.createdAt = QDateTime(QDate(2024, 3, 4), QTime(12, 0), Qt::LocalTime);
    QCOMPARE(relativeShortDate(a, now), QStringLiteral("Mar 4"));
    // submittedAt wins, even when createdAt is later.
    a.createdAt = now.addSecs(-30);
    a.submittedAt = now.addSecs(-7200);
    QCOMPARE(relativeShortDate(a, now), QStringLiteral("2h"));
}

void TestPipeline::rowTexts()
{
    Application a = makeApplication(1, QStringLiteral("submitted"));
    QCOMPARE(applicationDetailText(a), QStringLiteral("Auto-applied"));
    a.salaryMin = 120000;
    a.salaryMax = 150000;
    QCOMPARE(applicationDetailText(a), QStringLiteral("USD 120k - 150k"));
    a.jobTitle.clear();
    QCOMPARE(applicationTitleLine(a), QStringLiteral(" | Acme"));
    QCOMPARE(companyInitial(QStringLiteral("beta labs")), QStringLiteral("B"));
    QCOMPARE(companyInitial(QString()), QString());
}

void TestPipeline::emptyTexts()
{
    QCOMPARE(emptyListText(std::nullopt), QStringLiteral("No applications yet"));
    QCOMPARE(emptyListText(PipelineBucket::screen), QStringLiteral("No screen applications"));
    QCOMPARE(emptyListText(PipelineBucket::ineligible),
             QStringLiteral("No not eligible applications"));
    QCOMPARE(filterChipText(PipelineBucket::ineligible), QStringLiteral("\u00B7 NOT ELIGIBLE"));
}

void TestPipeline::paging_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("after");
    QTest::newRow("25: row 6 nothing") << 10 << 25 << 6 << 10;
    QTest::newRow("25: row 7 to 20") << 10 << 25 << 7 << 20;
    QTest::newRow("25: row 17 to 25") << 20 << 25 << 17 << 25;
    QTest::newRow("25: then nothing") << 25 << 25 << 24 << 25;
    QTest::newRow("12: row 7 to 12") << 10 << 12 << 7 << 12;
    QTest::newRow("12: later rows nothing") << 12 << 12 << 11 << 12;
    QTest::newRow("fewer than ten") << 10 << 4 << 3 << 10;
}

void TestPipeline::paging()
{
    QFETCH(int, shown);
    QFETCH(int, total);
    QFETCH(int, index);
    QFETCH(int, after);
    QCOMPARE(historyShownAfterRowAppeared(shown, total, index), after);
}

void TestPipeline::listModelChangesRowByRow()
{
    ManualClock clock;
    ApplicationListModel list(clock);
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QList<Application> apps;
    for (int i = 0; i < 5; ++i)
        apps.append(makeApplication(i + 1, QStringLiteral("submitted")));
    list.setApplications(apps.mid(0, 3));
    list.setApplications(apps); // a further page: two rows inserted
    QCOMPARE(inserted.count(), 5);
    apps[1].status = QStringLiteral("failed");
    apps.removeAt(3);
    list.setApplications(apps);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(list.count(), 4);
    QCOMPARE(list.index(1).data(ApplicationListModel::StatusLabelRole).toString(),
             QStringLiteral("FAILED"));
    QCOMPARE(list.index(0).data(ApplicationListModel::RelativeDateRole).toString(),
             relativeShortDate(apps.at(0), clock.now()));
}

void TestPipeline::listStateFilterAndPaging()
{
    ManualClock clock;
    RecordingUrlOpener opener;
    ApplicationListModel list(clock);
    QList<Application> apps;
    for (int i = 0; i < 25; ++i)
        apps.append(makeApplication(i + 1, QStringLiteral("submitted"),
                                    i % 5 == 0 ? OptText("offer") : OptText()));
    list.setApplications(apps);
    TovrakListState state(list, opener);
    QCOMPARE(state.rowCount(), 10);
    QCOMPARE(state.matchingCount(), 25);
    QVERIFY(!state.hasFilter());
    state.showMoreIfNeeded(7);
    QCOMPARE(state.rowCount(), 20);
    state.showMoreIfNeeded(17);
    QCOMPARE(state.rowCount(), 25);

    state.selectFilter(int(PipelineBucket::offer));
    QCOMPARE(state.historyShown(), 10);
    QCOMPARE(state.rowCount(), 5);
    QCOMPARE(state.filterChipText(), QStringLiteral("\u00B7 OFFER"));
    QCOMPARE(state.index(1, 0).data(ApplicationListModel::ApplicationIdRole).toLongLong(), 6);
    // Another stage switches; the same one again clears.
    state.selectFilter(int(PipelineBucket::ineligible));
    QCOMPARE(state.rowCount(), 0);
    QCOMPARE(state.emptyText(), QStringLiteral("No not eligible applications"));
    state.selectFilter(int(PipelineBucket::ineligible));
    QVERIFY(!state.hasFilter());
    QCOMPARE(state.rowCount(), 10);
    state.selectFilter(int(PipelineBucket::offer));
    state.clearFilter();
    QVERIFY(!state.hasFilter());
    QCOMPARE(state.historyShown(), 10);
    state.selectFilter(99); // not a stage: nothing
    QVERIFY(!state.hasFilter());
}

void TestPipeline::listStateFollowsSource()
{
    ManualClock clock;
    RecordingUrlOpener opener;
    ApplicationListModel list(clock);
    QList<Application> apps;
    for (int i = 0; i < 12; ++i)
        apps.append(makeApplication(i + 1, QStringLiteral("submitted")));
    list.setApplications(apps);
    TovrakListState state(list, opener);
    QCOMPARE(state.rowCount(), 10);
    // A new application at the top pushes the tenth out of the window.
    apps.prepend(makeApplication(100, QStringLiteral("failed")));
    list.setApplications(apps);
    QCOMPARE(state.rowCount(), 10);
    QCOMPARE(state.index(0, 0).data(ApplicationListModel::ApplicationIdRole).toLongLong(), 100);
    QCOMPARE(state.index(9, 0).data(ApplicationListModel::ApplicationIdRole).toLongLong(), 9);
    QCOMPARE(state.matchingCount(), 13);
    state.selectFilter(int(PipelineBucket::failed));
    QCOMPARE(state.rowCount(), 1);
    // A changed row leaves the stage.
    apps[0].status = QStringLiteral("submitted");
    list.setApplications(apps);
    QCOMPARE(state.rowCount(), 0);
}

void TestPipeline::openJobUrl()
{
    ManualClock clock;
    RecordingUrlOpener opener;
    ApplicationListModel list(clock);
    Application withUrl = makeApplication(1, QStringLiteral("submitted"));
    withUrl.jobUrl = QStringLiteral("https://jobs.example.com/1");
    Application without = makeApplication(2, QStringLiteral("submitted"));
    Application hostile = makeApplication(3, QStringLiteral("submitted"));
    hostile.jobUrl = QStringLiteral("file:///etc/passwd");
    list.setApplications({withUrl, without, hostile});
    TovrakListState state(list, opener);
    state.openJobURL(0);
    state.openJobURL(1);
    state.openJobURL(2);
    state.openJobURL(7);
    QCOMPARE(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://jobs.example.com/1"))});
}

QTEST_GUILESS_MAIN(TestPipeline)
#include "test_pipeline.moc"
