// The stand-in service's auto-apply demo: enough applications for paging, every stage and
// every status capsule, and the switch's scripted failure.

#include "autoapply/AutoApplyHarness.h"
#include "autoapply/PipelineBucket.h"
#include "autoapply/TovrakPresentation.h"
#include "fakeservice/AutoApplyDemoRoutes.h"
#include "fakeservice/DemoService.h"

#include <QSet>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

// Checks the demo data by reading it straight from a DemoService, and the scripted failure by
// pressing the switch of a full harness; the two tests share nothing.
class TestTovrakDemo : public QObject {
    Q_OBJECT

private slots:
    void demoCoversEveryStageAndCapsule();
    void scriptedToggleFailureReverts();
};

void TestTovrakDemo::demoCoversEveryStageAndCapsule()
{
    DemoService demo({.newJobMinMs = 0, .newJobMaxMs = 0});
    const QList<QJsonObject>& held = demo.rest().applications;
    // Strictly more than one first page, so that a load of the demo has to ask for a second.
    QVERIFY(held.size() > TovrakStatusViewModel::firstPageSize);

    QSet<int> buckets;
    QSet<QString> capsules;
    QSet<qint64> ids;
    for (const QJsonObject& object : held) {
        const Application a = Application::fromAPIApplication(decodeObject<APIApplication>(object));
        buckets.insert(int(pipelineBucket(a)));
        capsules.insert(statusPillLabelAndColor(a).label);
        ids.insert(a.id);
    }
    // The set drops repeats, so equal sizes mean that no id occurs twice.
    QCOMPARE(ids.size(), held.size());
    QCOMPARE(buckets.size(), 8);
    // The label doubles as the failure message, which then names the missing capsule.
    for (const char* label : {"OFFER", "INTERVIEW", "REJECTED", "APPLIED", "FAILED", "BLOCKED",
                              "EXPIRED", "SKIPPED", "QUEUED", "APPLYING"})
        QVERIFY2(capsules.contains(QLatin1String(label)), label);

    // Newest first, as the service lists them.
    for (qsizetype i = 1; i < held.size(); ++i)
        QVERIFY(held.at(i - 1).value("created_at").toString() >=
                held.at(i).value("created_at").toString());
}

void TestTovrakDemo::scriptedToggleFailureReverts()
{
    AutoApplyHarness h;
    QVERIFY(h.start());
    failNextAutonomousToggles(h.fake(), 1);
    // Announced before the press, because the message comes while the request is handled; the test
    // also fails if it does not come.
    QTest::ignoreMessage(QtCriticalMsg, "[Tovrak] toggle failed: requestFailed");
    h.tovrak().toggle();
    QTRY_VERIFY(!h.tovrak().isToggling());
    // The failed press leaves both sides off, the local state and the service's flag.
    QVERIFY(!h.tovrak().enabled());
    QVERIFY(!h.rest->autonomousEnabled);
    // The next press goes through and flips the service's flag.
    h.tovrak().toggle();
    QTRY_VERIFY(!h.tovrak().isToggling());
    QVERIFY(h.tovrak().enabled());
    QVERIFY(h.rest->autonomousEnabled);
}

QTEST_GUILESS_MAIN(TestTovrakDemo)
#include "test_tovrak_demo.moc"
