// The persisted auto-apply flag.

#include "autoapply/TovrakState.h"
#include "platform/Preferences.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvane;

// Each test builds a TovrakState over a Preferences file in its own temporary directory, so no
// stored flag carries over between tests. Where persistence matters, a second Preferences on the
// same path reads the flag back.
class TestTovrakState : public QObject {
    Q_OBJECT

private slots:
    void absentKeyReadsOff();
    void createdFromStoredValueWithoutWritingBack();
    void everyAssignmentIsStored();
};

void TestTovrakState::absentKeyReadsOff()
{
    QTemporaryDir dir;
    Preferences preferences(dir.filePath("prefs.ini"));
    TovrakState state(preferences);
    QVERIFY(!state.enabled());
    QVERIFY(!state.isToggling());
    // Tells an unset key from a stored false: building and reading the state must not create it.
    QVERIFY(!preferences.contains(TovrakState::enabledKey));
}

void TestTovrakState::createdFromStoredValueWithoutWritingBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.ini");
    {
        // Scoped so that this object is gone before the next one opens the path.
        Preferences preferences(path);
        preferences.setBool(TovrakState::enabledKey, true);
    }
    Preferences preferences(path);
    TovrakState state(preferences);
    QVERIFY(state.enabled());
    // Looked up by name at run time: an unknown property would give an invalid QVariant, which
    // reads as false.
    QCOMPARE(state.property("enabled").toBool(), true);
}

void TestTovrakState::everyAssignmentIsStored()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.ini");
    Preferences preferences(path);
    TovrakState state(preferences);
    QSignalSpy changes(&state, &TovrakState::enabledChanged);

    state.setEnabled(false); // the same value: stored all the same, no change notified
    QVERIFY(preferences.contains(TovrakState::enabledKey));
    QCOMPARE(changes.count(), 0);

    state.setEnabled(true);
    QCOMPARE(changes.count(), 1);
    // The first Preferences is still open when the second reads the path, hence the explicit sync.
    preferences.sync();
    Preferences reread(path);
    QCOMPARE(reread.boolValue(TovrakState::enabledKey), true);
    QVERIFY(TovrakState(reread).enabled());
}

QTEST_GUILESS_MAIN(TestTovrakState)
#include "test_tovrakstate.moc"
