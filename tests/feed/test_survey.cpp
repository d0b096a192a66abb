// The survey: the screen's check at appearance ("Survey Shown", the card shown or not) and the
// card's controller driven through both steps against the stand-in service's survey routes.

#include "feed/FeedScreenController.h"
#include "feed/FeedViewsFixture.h"
#include "feed/SurveyController.h"

#include <QJsonDocument>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Two controllers are driven against a fake service: FeedScreenController asks for the survey
// status and decides whether a card shows, and SurveyController, mostly built straight from
// askingStatus(), takes the answer and feedback and posts them. Replies follow the fields set on
// f.rest unless a test queues its own on f.h.fake. The fixture has to be started before a
// controller is built from its services. Requests finish in the event loop, so results are awaited
// with the QTRY macros, while state that changes inside a call is checked right after it.
SurveyStatus askingStatus()
{
    SurveyStatus status;
    status.should_show = true;
    status.question = QStringLiteral("Has Quorvane helped you find a job?");
    status.attempt_number = 2;
    status.days_since_signup = 9;
    return status;
}

} // namespace

class SurveyTest : public QObject {
    Q_OBJECT

private slots:
    void checkNotAskingChangesNothing();
    void checkAskingShowsTheCardOnce();
    void checkFailureIsOnlyLogged();
    void completeHidesTheCard();

    void notYetPath();
    void yesPathSendsTrimmedFeedback();
    void emptyFeedbackLeavesTheKeyOut();
    void feedbackLimit();
    void failuresThenSkip();
    void submitIgnoredWhileSubmitting();
    void notPermanentlyCompletedStillCompletes();
    void controllerGoneWhileSubmitting();
};

// ---------------------------------------------------------------------------- the check

void SurveyTest::checkNotAskingChangesNothing()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    // The other fields are filled in as for a real survey, so should_show alone must keep the card
    // away.
    f.rest->surveyStatus = QJsonObject{
        {"should_show", false}, {"question", "?"}, {"attempt_number", 1}, {"days_since_signup", 3}};
    FeedScreenController controller(f.screenServices());
    QSignalSpy changed(&controller, &FeedScreenController::surveyChanged);
    controller.appeared();
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::surveyStatusPath), 1, 10000);
    // The count reaches 1 when the request arrives, which is before the controller has handled the
    // reply. Without this pause the checks below could pass simply by running too early.
    QTest::qWait(50);
    QVERIFY(!controller.showSurvey());
    QCOMPARE(changed.size(), 0);
    QVERIFY(f.eventsNamed("Survey Shown").isEmpty());
    // With nothing to ask, createSurvey() returns null, so a caller has to test the result.
    QCOMPARE(controller.createSurvey(nullptr), nullptr);
}

void SurveyTest::checkAskingShowsTheCardOnce()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    // The markup in the question shows that the text travels unchanged from the reply to the
    // screen's property and on to the card, neither stripped nor escaped.
    f.rest->surveyStatus = QJsonObject{{"should_show", true},
                                       {"question", "<b>Helped?</b>"},
                                       {"attempt_number", 2},
                                       {"days_since_signup", 9}};
    FeedScreenController controller(f.screenServices());
    controller.appeared();
    QTRY_VERIFY_WITH_TIMEOUT(controller.showSurvey(), 10000);
    QCOMPARE(controller.surveyQuestion(), QStringLiteral("<b>Helped?</b>"));
    const auto shown = f.eventsNamed("Survey Shown");
    QCOMPARE(shown.size(), 1);
    // The whole map is compared, so an added property fails here as well as a missing one.
    QCOMPARE(shown[0].properties, (QVariantMap{{"platform", "linux"},
                                               {"days_since_signup", qint64(9)},
                                               {"attempt_number", qint64(2)}}));
    // Created without a parent, the card belongs to this pointer. It is declared after the
    // controller and so is destroyed before it.
    std::unique_ptr<QObject> card(controller.createSurvey(nullptr));
    auto* survey = qobject_cast<SurveyController*>(card.get());
    QVERIFY(survey);
    QCOMPARE(survey->question(), QStringLiteral("<b>Helped?</b>"));
    QCOMPARE(survey->stepName(), QStringLiteral("question"));
}

void SurveyTest::checkFailureIsOnlyLogged()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue("GET", RestRoutes::surveyStatusPath, ScriptedReply::text(500, "boom"));
    FeedScreenController controller(f.screenServices());
    // Registered before the check because the message comes later, with the reply. Qt Test fails a
    // test whose expected message never appears, so this line is also the proof that the failure
    // is logged.
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression("^\\[NotificationView\\] Survey check failed: "));
    controller.surveyCheck();
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::surveyStatusPath), 1, 10000);
    QTest::qWait(100);
    QVERIFY(!controller.showSurvey());
    // No event of any name may be recorded, which is stricter than looking for "Survey Shown"
    // alone.
    QVERIFY(f.events.isEmpty());
}

void SurveyTest::completeHidesTheCard()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.rest->surveyStatus = QJsonObject{
        {"should_show", true}, {"question", "Q"}, {"attempt_number", 1}, {"days_since_signup", 1}};
    FeedScreenController controller(f.screenServices());
    controller.surveyCheck();
    QTRY_VERIFY_WITH_TIMEOUT(controller.showSurvey(), 10000);
    // Hiding takes effect inside the call, so no waiting is needed before the next check.
    controller.completeSurvey();
    QVERIFY(!controller.showSurvey());
    controller.completeSurvey(); // a second completion is harmless
    QVERIFY(!controller.showSurvey());
    QVERIFY(controller.surveyStatus().has_value()); // kept as last asked for
}

// ---------------------------------------------------------------------------- the card

void SurveyTest::notYetPath()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    SurveyController survey(askingStatus(), f.api());
    QCOMPARE(survey.icon(), QStringLiteral("📊"));
    QCOMPARE(survey.title(), QStringLiteral("Quick question"));
    survey.submit(); // no answer yet: nothing
    QVERIFY(!survey.isSubmitting());

    // Choosing an answer moves the card to its second step at once, and the icon, title, subtitle
    // and placeholder then depend on which answer was given.
    survey.selectAnswer(QStringLiteral("no"));
    QCOMPARE(survey.stepName(), QStringLiteral("feedback"));
    QCOMPARE(survey.icon(), QStringLiteral("💬"));
    QCOMPARE(survey.title(), QStringLiteral("Thanks for letting us know"));
    QCOMPARE(survey.subtitle(), QStringLiteral("What could we do better? (optional)"));
    QCOMPARE(survey.placeholder(), QStringLiteral("e.g., More job categories would help..."));
    QCOMPARE(survey.counterText(), QStringLiteral("0/2000"));
    // The choice itself is not sent; the answer goes out together with the feedback on submit().
    QCOMPARE(f.h.fake.count(RestRoutes::surveySubmitPath), 0);

    QSignalSpy completed(&survey, &SurveyController::completed);
    survey.setFeedback(QStringLiteral("More remote roles"));
    survey.submit();
    // The flag is already up when submit() returns, before any reply, which is what lets a second
    // call be turned away.
    QVERIFY(survey.isSubmitting());
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
    // Success leaves the flag set, unlike a failure, which clears it for another try.
    QVERIFY(survey.isSubmitting()); // the screen takes the card away
    QCOMPARE(f.rest->surveyAnswers.size(), 1);
    QCOMPARE(f.rest->surveyAnswers[0],
             (QJsonObject{
                 {"answer", "no"}, {"feedback_text", "More remote roles"}, {"platform", "linux"}}));
}

void SurveyTest::yesPathSendsTrimmedFeedback()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    SurveyController survey(askingStatus(), f.api());
    survey.selectAnswer(QStringLiteral("yes"));
    QCOMPARE(survey.icon(), QStringLiteral("🎉"));
    QCOMPARE(survey.title(), QStringLiteral("Good to hear"));
    QCOMPARE(survey.subtitle(),
             QStringLiteral("Any specific feedback you'd like to share? (optional)"));
    QCOMPARE(survey.placeholder(), QStringLiteral("e.g., I like the real-time alerts."));
    survey.selectAnswer(QStringLiteral("no")); // no way back to the question
    QCOMPARE(survey.answer(), QStringLiteral("yes"));

    QSignalSpy completed(&survey, &SurveyController::completed);
    // Whitespace is trimmed at both ends only: the spaces between the words must survive in the
    // posted text.
    survey.setFeedback(QStringLiteral("  \n Love the alerts \t\n"));
    survey.submit();
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
    QCOMPARE(f.rest->surveyAnswers[0].value("feedback_text").toString(),
             QStringLiteral("Love the alerts"));
    QCOMPARE(survey.feedback(), QStringLiteral("  \n Love the alerts \t\n")); // editor untouched
}

void SurveyTest::emptyFeedbackLeavesTheKeyOut()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    SurveyController survey(askingStatus(), f.api());
    survey.selectAnswer(QStringLiteral("yes"));
    // Whitespace alone trims down to nothing, and the key is then omitted instead of being sent
    // with an empty string.
    survey.setFeedback(QStringLiteral(" \n\n  "));
    QSignalSpy completed(&survey, &SurveyController::completed);
    survey.submit();
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
    QVERIFY(!f.rest->surveyAnswers[0].contains("feedback_text"));
    QCOMPARE(f.rest->surveyAnswers[0].value("answer").toString(), QStringLiteral("yes"));
}

void SurveyTest::feedbackLimit()
{
    // Nothing is submitted here, so the card gets an empty API argument and no fixture is started.
    SurveyController survey(askingStatus(), {});
    survey.selectAnswer(QStringLiteral("yes"));
    // Overlong text is cut, not refused: of 2500 letters the first 2000 stay.
    survey.setFeedback(QStringLiteral("a").repeated(2500));
    QCOMPARE(survey.feedback().size(), 2000);
    QCOMPARE(survey.counterText(), QStringLiteral("2000/2000"));

    // Exactly 2000 stays; an emoji of several code points counts as one.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    // One family is three emoji and two joiners, 5 code points or 8 UTF-16 units, so this text has
    // a QString size of 16000 and still counts as 2000. Limiting by size() would cut it to an
    // eighth.
    survey.setFeedback(family.repeated(2000));
    QCOMPARE(survey.characterCount(), 2000);
    QCOMPARE(survey.feedback(), family.repeated(2000));
    // The cut falls between whole characters: the 2001st family goes completely, leaving no half
    // emoji at the end.
    survey.setFeedback(family.repeated(2001));
    QCOMPARE(survey.feedback(), family.repeated(2000));
}

void SurveyTest::failuresThenSkip()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    // One failing reply for each of the three submits below.
    for (int i = 0; i < 3; ++i)
        f.h.fake.enqueue("POST", RestRoutes::surveySubmitPath, ScriptedReply::text(500, "no"));
    SurveyController survey(askingStatus(), f.api());
    survey.selectAnswer(QStringLiteral("no"));
    survey.setFeedback(QStringLiteral("text"));
    QSignalSpy completed(&survey, &SurveyController::completed);

    survey.submit();
    QTRY_VERIFY_WITH_TIMEOUT(!survey.isSubmitting(), 10000);
    QCOMPARE(survey.failedAttempts(), 1);
    QCOMPARE(survey.error(), QStringLiteral("Failed to submit. Please try again."));
    // A single failure only invites another try; skipping is offered from the second failure on.
    QVERIFY(!survey.canSkip());
    // The text outlives the failure, so the user can retry without typing it again.
    QCOMPARE(survey.feedback(), QStringLiteral("text"));

    survey.submit();
    QVERIFY(survey.error().isEmpty()); // cleared as the next submit starts
    QTRY_VERIFY_WITH_TIMEOUT(!survey.isSubmitting(), 10000);
    QCOMPARE(survey.error(), QStringLiteral("Still having trouble. You can skip for now."));
    QVERIFY(survey.canSkip());

    survey.submit();
    QTRY_VERIFY_WITH_TIMEOUT(!survey.isSubmitting(), 10000);
    QCOMPARE(survey.failedAttempts(), 3);
    QCOMPARE(survey.error(), QStringLiteral("Still having trouble. You can skip for now."));
    // A failed submit never completes the card, however often it is repeated.
    QCOMPARE(completed.size(), 0);

    // skip() emits completed directly and posts nothing, so the request count stays at 3.
    survey.skip();
    QCOMPARE(completed.size(), 1);
    QCOMPARE(f.h.fake.count(RestRoutes::surveySubmitPath), 3);
}

void SurveyTest::submitIgnoredWhileSubmitting()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    // The 300 ms delay keeps the first request open while the second submit() is made.
    f.h.fake.enqueue(
        "POST", RestRoutes::surveySubmitPath,
        ScriptedReply::json(200, QJsonObject{{"permanently_completed", true}}).withDelay(300));
    SurveyController survey(askingStatus(), f.api());
    survey.selectAnswer(QStringLiteral("yes"));
    QSignalSpy completed(&survey, &SurveyController::completed);
    survey.submit();
    survey.submit();
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
    // A second request could arrive after the first completes; this pause gives it time to be
    // counted.
    QTest::qWait(100);
    QCOMPARE(f.h.fake.count(RestRoutes::surveySubmitPath), 1);
}

void SurveyTest::notPermanentlyCompletedStillCompletes()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    // The service may answer that the survey is not finished for good. The card completes on any
    // accepted answer, whatever that field says.
    f.rest->surveyCompletesPermanently = false;
    SurveyController survey(askingStatus(), f.api());
    survey.selectAnswer(QStringLiteral("yes"));
    QSignalSpy completed(&survey, &SurveyController::completed);
    survey.submit();
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
}

void SurveyTest::controllerGoneWhileSubmitting()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    f.h.fake.enqueue("POST", RestRoutes::surveySubmitPath,
                     ScriptedReply::text(500, "x").withDelay(200));
    // Held by pointer so that the card can be destroyed while its request is still unanswered.
    auto survey = std::make_unique<SurveyController>(askingStatus(), f.api());
    survey->selectAnswer(QStringLiteral("yes"));
    survey->submit();
    survey.reset();
    // The request still reaches the service after the card is gone, so its failure reply, held
    // back 200 ms, arrives with no controller to receive it.
    QTRY_COMPARE_WITH_TIMEOUT(f.h.fake.count(RestRoutes::surveySubmitPath), 1, 10000);
    QTest::qWait(400); // the late failure finds no card and touches nothing
}

QTEST_MAIN(SurveyTest)
#include "test_survey.moc"
