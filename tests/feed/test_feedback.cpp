// The feedback box of the feed tab: its length limit and its send, which empties the box at
// once and, when the report does not reach the service, puts the text back and says so.

#include "feed/FeedScreenController.h"
#include "feed/FeedViewsFixture.h"

#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

class FeedbackTest : public QObject {
    Q_OBJECT

private slots:
    void limitKeepsTheFirst4000Characters();
    void whiteSpaceOnlySendsNothing();
    void sendClearsAtOnceAndReports();
    void failedSendPutsTheTextBack();
    void failedSendKeepsWhatWasTypedMeanwhile();
    void editingClearsTheNotSentNotice();
    void serviceUnreachable();
};

void FeedbackTest::limitKeepsTheFirst4000Characters()
{
    FeedScreenController controller({});
    controller.setFeedback(QStringLiteral("x").repeated(5000));
    QCOMPARE(controller.feedback(), QStringLiteral("x").repeated(4000));
    const QString flag = QString::fromUtf8("🇫🇷");
    controller.setFeedback(flag.repeated(4001));
    QCOMPARE(controller.feedback(), flag.repeated(4000));
}

void FeedbackTest::whiteSpaceOnlySendsNothing()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    FeedScreenController controller(f.screenServices());
    controller.setFeedback(QStringLiteral("  \n\t "));
    QVERIFY(!controller.feedback().isEmpty()); // the button is enabled on the raw text
    controller.sendFeedback();
    QCOMPARE(controller.feedback(), QString());
    QTest::qWait(100);
    QCOMPARE(f.h.fake.count(RestRoutes::feedbackPath), 0);
    QVERIFY(f.events.isEmpty());
    QVERIFY(!controller.feedbackNotSent());
}

void FeedbackTest::sendClearsAtOnceAndReports()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    FeedScreenController controller(f.screenServices());
    controller.setFeedback(QStringLiteral("  The alerts are great \n"));
    controller.sendFeedback();
    QCOMPARE(controller.feedback(), QString()); // before the request completes
    QCOMPARE(f.events.size(), 1);
    QCOMPARE(f.events[0].name, QStringLiteral("Feedback Sent"));
    QCOMPARE(f.events[0].properties, (QVariantMap{{"source", "menu_bar"}, {"platform", "linux"}}));
    QTRY_COMPARE_WITH_TIMEOUT(f.rest->feedbackReports.size(), 1, 10000);
    const QJsonObject report = f.rest->feedbackReports[0];
    QCOMPARE(report.value("text").toString(), QStringLiteral("The alerts are great"));
    QCOMPARE(report.value("kind").toString(), QStringLiteral("home"));
    QTest::qWait(100);
    QCOMPARE(controller.feedback(), QString());
    QVERIFY(!controller.feedbackNotSent());
}

void FeedbackTest::failedSendPutsTheTextBack()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::text(503, "busy"));
    FeedScreenController controller(f.screenServices());
    QSignalSpy notSent(&controller, &FeedScreenController::feedbackNotSentChanged);
    const QString text = QStringLiteral("Please add more remote roles\n");
    controller.setFeedback(text);
    controller.sendFeedback();
    QCOMPARE(controller.feedback(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(controller.feedbackNotSent(), 10000);
    QCOMPARE(controller.feedback(), text);
    QCOMPARE(FeedScreenController::feedbackNotSentText(),
             QStringLiteral("Feedback not sent. Please try again."));

    // Sending again works and clears the notice.
    controller.sendFeedback();
    QVERIFY(!controller.feedbackNotSent());
    QTRY_COMPARE_WITH_TIMEOUT(f.rest->feedbackReports.size(), 1, 10000);
    QTest::qWait(100);
    QVERIFY(!controller.feedbackNotSent());
    QCOMPARE(controller.feedback(), QString());
}

void FeedbackTest::failedSendKeepsWhatWasTypedMeanwhile()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue("POST", RestRoutes::feedbackPath,
                     ScriptedReply::text(500, "boom").withDelay(200));
    FeedScreenController controller(f.screenServices());
    controller.setFeedback(QStringLiteral("first"));
    controller.sendFeedback();
    controller.setFeedback(QStringLiteral("second, typed while the first was out"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.feedbackNotSent(), 10000);
    QCOMPARE(controller.feedback(), QStringLiteral("second, typed while the first was out"));
}

void FeedbackTest::editingClearsTheNotSentNotice()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::text(500, "boom"));
    FeedScreenController controller(f.screenServices());
    controller.setFeedback(QStringLiteral("text"));
    controller.sendFeedback();
    QTRY_VERIFY_WITH_TIMEOUT(controller.feedbackNotSent(), 10000);
    controller.setFeedback(QStringLiteral("text, edited"));
    QVERIFY(!controller.feedbackNotSent());
}

void FeedbackTest::serviceUnreachable()
{
    // A transport failure reads the same as a refused report.
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::drop());
    f.h.fake.enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::drop());
    FeedScreenController controller(f.screenServices());
    controller.setFeedback(QStringLiteral("text"));
    controller.sendFeedback();
    QTRY_VERIFY_WITH_TIMEOUT(controller.feedbackNotSent(), 10000);
    QCOMPARE(controller.feedback(), QStringLiteral("text"));
}

QTEST_MAIN(FeedbackTest)
#include "test_feedback.moc"
