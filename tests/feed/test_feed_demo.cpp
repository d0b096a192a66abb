// The stand-in service's demo feed as the feed model meets it: every apply runs through its
// steps over about 20 s and ends by the job's id in a different state; the row actions are
// reported on the program's console.

#include "FeedHarness.h"

#include "fakeservice/FeedDemoRoutes.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// Applies jobs and runs row actions on the feed model while the demo routes answer, then compares
// the model's state with the lines the demo logged. Before each test, init builds a new harness
// and ties the demo to it: the demo reads the harness's clock, so a run of 20 s passes by
// advancing fake time, and its log lines collect in console. Tests that use the model set the
// service's jobs first, because the model reads them when it loads.
class FeedDemoTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FeedHarness> h;
    std::shared_ptr<FeedDemoRoutes> demo;
    QStringList console;

    void waitForReply()
    {
        // The wait ends at the first reply or after 5 s without one; in the second case the count
        // is 0 and the comparison fails. The closing processEvents lets the model act on the
        // answer before the caller looks at it.
        QSignalSpy answered(&h->session.network, &QNetworkAccessManager::finished);
        while (answered.isEmpty() && answered.wait(5000)) {
        }
        QCOMPARE(answered.count(), 1);
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        h = std::make_unique<FeedHarness>();
        QVERIFY(h->start());
        demo = installFeedDemoRoutes(h->session.fake, h->rest);
        demo->now = [this] { return h->now(); };
        demo->log = [this](const QString& line) { console << line; };
        console.clear();
    }
    void cleanup()
    {
        // Both callbacks given to the demo use this fixture, and now reads the time through h, so
        // the demo must not be asked for the time once h is empty.
        h.reset();
        demo.reset();
    }

    void eachJobEndsItsOwnWay_data()
    {
        QTest::addColumn<qint64>("jobId");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("badge");
        // The four ids are consecutive and each ends differently. Only the submitted run marks the
        // job as applied, and it has no badge.
        QTest::newRow("submitted") << qint64(100) << u"submitted"_s << true << QString();
        QTest::newRow("failed") << qint64(101) << u"failed"_s << false << u"FAILED"_s;
        QTest::newRow("expired") << qint64(102) << u"expired"_s << false << u"EXPIRED"_s;
        QTest::newRow("skipped") << qint64(103) << u"skipped"_s << false << u"SKIPPED"_s;
    }
    void eachJobEndsItsOwnWay()
    {
        QFETCH(qint64, jobId);
        QFETCH(QString, status);
        QFETCH(bool, applied);
        QFETCH(QString, badge);
        h->rest->jobs = {h->job(jobId, 60)};
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());

        model.apply(jobId, {});
        QTRY_VERIFY(model.hasApplyPollTimer(jobId));
        QStringList labels;
        int polls = 0;
        // Each turn moves the clock by one polling interval of 5 s. The polls at 5, 10 and 15 s
        // each give a step label; the one at 20 s brings the final status, whose label is empty
        // and is not collected. The limit of 10 keeps a run that never ends from looping forever.
        while (model.hasApplyPollTimer(jobId) && polls < 10) {
            h->session.clock.advance(NotificationViewModel::applyPollInterval);
            waitForReply();
            ++polls;
            if (!model.applyStepLabel(jobId).isEmpty())
                labels << model.applyStepLabel(jobId);
        }
        // The run takes 20 s: the fourth poll, 20 s after the apply, ends it.
        QCOMPARE(polls, 4);
        QCOMPARE(labels, (QStringList{u"Reading form..."_s, u"Filling form..."_s,
                                      u"Answering questions..."_s}));
        QCOMPARE(model.applyStates().value(jobId).status, status);
        QCOMPARE(model.jobs()->find(jobId)->isApplied, applied);
        QCOMPARE(model.applyOutcomeBadge(status), badge);
        QCOMPARE(console.first(),
                 u"[apply] job %1 queued; it will end %2 in about 20 s"_s.arg(jobId).arg(status));
        QCOMPARE(console.last(), u"[apply] job %1 ended: %2"_s.arg(jobId).arg(status));
        // The service's applications list knows the outcome now.
        QCOMPARE(h->rest->applications.first().value(u"job_id"_s).toInteger(), jobId);
    }

    void theFifthKindIsAlreadyApplied()
    {
        h->rest->jobs = {h->job(104, 60)};
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        // The list does not show the job as applied at first; the answer to the apply request
        // alone settles it, so no poll timer is ever needed.
        QVERIFY(!model.jobs()->find(104)->isApplied);
        model.apply(104, {});
        QTRY_COMPARE(model.applyStates().value(104).status, u"submitted"_s);
        QVERIFY(model.jobs()->find(104)->isApplied);
        QCOMPARE(model.applyNotes().value(104), u"You have already applied to this job."_s);
        QVERIFY(!model.hasApplyPollTimer(104));
    }

    void rowActionsAreReported()
    {
        h->rest->jobs = {h->job(7, 60)};
        NotificationViewModel& model = h->create();
        model.loadJobs();
        QTRY_VERIFY(!model.isLoading());
        model.markRead(7);
        // Waiting for each request to arrive before the next action fixes the order of the console
        // lines.
        QTRY_COMPARE(h->rest->readJobIds.size(), 1);
        model.toggleNotInterested(7);
        QTRY_COMPARE(h->rest->notInterestedJobIds.size(), 1);
        model.toggleNotInterested(7);
        QTRY_COMPARE(h->rest->notInterestedJobIds.size(), 2);
        QCOMPARE(console, (QStringList{u"[feed] job 7 marked read"_s,
                                       u"[feed] job 7 marked not interested"_s,
                                       u"[feed] job 7 marked interesting again"_s}));
    }

    void statusNeedsAToken()
    {
        // This request bypasses the model and its client, so it carries no authorization header
        // and must be answered with 401.
        QNetworkRequest request(h->session.fake.url(RestRoutes::batchStatusPath));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = h->session.network.post(request, R"({"job_ids":[1]})");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        reply->deleteLater();
    }
};

QTEST_GUILESS_MAIN(FeedDemoTest)
#include "test_feed_demo.moc"
