// The auto-apply switch against the stand-in service: the press moves it at once, the
// service's answer has the last word, a failure puts it back, and an answer that arrives in
// another session changes nothing.

#include "autoapply/AutoApplyHarness.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

class TestTovrakToggle : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { h.reset(); }

    void pressMovesAtOnceAndServiceConfirms();
    void secondPressWhileWaitingIsIgnored();
    void serviceAnswersTheOtherValue();
    void answerEqualToRequestIsStillStored();
    void failureRevertsAndLogs();
    void answerAfterSignOutChangesNothing();
    void answerAfterAnotherSignInChangesNothing();
    void profileReadFromBeforeThePressIsDropped();
    void profileReadAgainstWhatHappenedMeanwhile_data();
    void profileReadAgainstWhatHappenedMeanwhile();

private:
    std::unique_ptr<AutoApplyHarness> h;
};

void TestTovrakToggle::init()
{
    h = std::make_unique<AutoApplyHarness>();
    QVERIFY(h->start());
}

void TestTovrakToggle::pressMovesAtOnceAndServiceConfirms()
{
    TovrakState& state = h->tovrak();
    QVERIFY(!state.enabled());
    state.toggle();
    QVERIFY(state.enabled());
    QVERIFY(state.isToggling());
    QCOMPARE(h->preferences().value(TovrakState::enabledKey).toBool(), true);
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(state.enabled());
    QCOMPARE(h->rest->autonomousRequests, QList<bool>{true});
    QVERIFY(h->rest->autonomousEnabled);

    state.toggle(); // pause
    QVERIFY(!state.enabled());
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(!state.enabled());
    QCOMPARE(h->rest->autonomousRequests, (QList<bool>{true, false}));
}

void TestTovrakToggle::secondPressWhileWaitingIsIgnored()
{
    h->fake().enqueue(
        "POST", RestRoutes::autonomousPath,
        ScriptedReply::json(200, QJsonObject{{"auto_apply_enabled", true}}).withDelay(150));
    TovrakState& state = h->tovrak();
    state.toggle();
    state.toggle();
    QVERIFY(state.enabled());
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(state.enabled());
    QCOMPARE(h->requestCount(RestRoutes::autonomousPath), 1);
}

void TestTovrakToggle::serviceAnswersTheOtherValue()
{
    h->fake().enqueue("POST", RestRoutes::autonomousPath,
                      ScriptedReply::json(200, QJsonObject{{"auto_apply_enabled", false}}));
    TovrakState& state = h->tovrak();
    QSignalSpy changes(&state, &TovrakState::enabledChanged);
    state.toggle();
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(!state.enabled());
    QCOMPARE(changes.count(), 2);
    QCOMPARE(h->preferences().value(TovrakState::enabledKey).toBool(), false);
}

void TestTovrakToggle::answerEqualToRequestIsStillStored()
{
    TovrakState& state = h->tovrak();
    state.toggle();
    h->preferences().remove(TovrakState::enabledKey);
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(h->preferences().contains(TovrakState::enabledKey));
    QCOMPARE(h->preferences().value(TovrakState::enabledKey).toBool(), true);
}

void TestTovrakToggle::failureRevertsAndLogs()
{
    h->fake().enqueue("POST", RestRoutes::autonomousPath, ScriptedReply::text(500, "boom"));
    TovrakState& state = h->tovrak();
    QTest::ignoreMessage(QtCriticalMsg, "[Tovrak] toggle failed: requestFailed");
    state.toggle();
    QVERIFY(state.enabled());
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(!state.enabled());
    QCOMPARE(h->preferences().value(TovrakState::enabledKey).toBool(), false);

    // A reply without the Boolean is a failure too.
    state.setEnabled(true);
    h->fake().enqueue("POST", RestRoutes::autonomousPath,
                      ScriptedReply::json(200, QJsonObject{{"auto_apply_enabled", "yes"}}));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\\[Tovrak\\] toggle failed: "));
    state.toggle();
    QVERIFY(!state.enabled());
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(state.enabled());
}

void TestTovrakToggle::answerAfterSignOutChangesNothing()
{
    h->fake().enqueue(
        "POST", RestRoutes::autonomousPath,
        ScriptedReply::json(200, QJsonObject{{"auto_apply_enabled", true}}).withDelay(150));
    TovrakState& state = h->tovrak();
    state.toggle();
    QVERIFY(state.enabled());
    h->auth().signOut(); // turns the switch off
    QVERIFY(!state.enabled());
    QTRY_VERIFY(!state.isToggling());
    QCOMPARE(h->requestCount(RestRoutes::autonomousPath), 1);
    QVERIFY(!state.enabled());
    QCOMPARE(h->preferences().value(TovrakState::enabledKey).toBool(), false);
}

void TestTovrakToggle::answerAfterAnotherSignInChangesNothing()
{
    h->fake().enqueue("POST", RestRoutes::autonomousPath,
                      ScriptedReply::text(500, "late").withDelay(150));
    TovrakState& state = h->tovrak();
    state.toggle();
    h->auth().signOut();
    h->session.signInNative({QStringLiteral("grace@example.com"), QStringLiteral("user-2")}, 3600);
    state.setEnabled(true); // the new user's profile said on
    QTRY_VERIFY(!state.isToggling());
    // The failed answer belonged to the first user: no revert over the new user's state.
    QVERIFY(state.enabled());
}

void TestTovrakToggle::profileReadFromBeforeThePressIsDropped()
{
    TovrakState& state = h->tovrak();
    const quint64 before = state.switchEpoch();
    state.toggle();
    // A profile read that started before the press ends now, with the old value.
    QVERIFY(!state.assignFromProfile(false, before));
    QVERIFY(state.enabled());
    QTRY_VERIFY(!state.isToggling());
    QVERIFY(!state.assignFromProfile(false, before));
    QVERIFY(state.enabled());
    // One that started after the answer is applied, and only when it differs.
    const quint64 after = state.switchEpoch();
    QSignalSpy changes(&state, &TovrakState::enabledChanged);
    QVERIFY(!state.assignFromProfile(true, after));
    QVERIFY(state.assignFromProfile(false, after));
    QVERIFY(!state.enabled());
    QCOMPARE(changes.count(), 1);
}

// What may happen to the switch while a profile read is out (the switch is off at first), and
// whether the read's "on" or "off", whichever differs from the switch then, is written.
void TestTovrakToggle::profileReadAgainstWhatHappenedMeanwhile_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("assigned");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("sign-out or another direct write turned it on") << "direct change" << false;
    QTest::newRow("a direct write of the value it had") << "direct same" << true;
    QTest::newRow("a press still waiting for the service") << "press waiting" << false;
    QTest::newRow("a press the service has answered") << "press answered" << false;
    // The press came first; its answer has the last word.
    QTest::newRow("read begun while a press waits") << "during press" << false;
    // Profile reads are not ordered among themselves: each writes what its profile says.
    QTest::newRow("another profile read wrote it") << "profile write" << true;
}

void TestTovrakToggle::profileReadAgainstWhatHappenedMeanwhile()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, assigned);
    TovrakState& state = h->tovrak();
    QVERIFY(!state.enabled());
    if (meanwhile == "during press") {
        h->fake().enqueue("POST", RestRoutes::autonomousPath, ScriptedReply::noAnswer());
        state.toggle();
    }
    const quint64 epochAtStart = state.switchEpoch();
    if (meanwhile == "direct change") {
        state.setEnabled(true);
    } else if (meanwhile == "direct same") {
        state.setEnabled(false);
    } else if (meanwhile == "press waiting") {
        h->fake().enqueue("POST", RestRoutes::autonomousPath, ScriptedReply::noAnswer());
        state.toggle();
    } else if (meanwhile == "press answered") {
        state.toggle();
        QTRY_VERIFY(!state.isToggling());
    } else if (meanwhile == "profile write") {
        QVERIFY(state.assignFromProfile(true, epochAtStart));
    }
    const bool before = state.enabled();
    QCOMPARE(state.isProfileReadStale(epochAtStart), !assigned);
    QCOMPARE(state.assignFromProfile(!before, epochAtStart), assigned);
    QCOMPARE(state.enabled(), assigned ? !before : before);
    QCOMPARE(h->preferences().value(TovrakState::enabledKey).toBool(), state.enabled());
}

QTEST_GUILESS_MAIN(TestTovrakToggle)
#include "test_tovrak_toggle.moc"
