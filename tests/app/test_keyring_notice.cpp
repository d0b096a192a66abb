// A keyring that refuses (none set up and its new-keyring prompt cancelled, a locked one whose
// unlock prompt was cancelled, or none running at all): the session is kept for the run, the
// keyring is asked once, the popover says plainly that the sign-in is not kept, and the sign-in
// screen says why the user is signed out.

#include "app/AccessibilityTree.h"
#include "app/AppWiring.h"
#include "app/KeyringNotice.h"
#include "app/Popover.h"
#include "app/RootViewModel.h"
#include "app/ScreenRenderer.h"
#include "app/ShellFakes.h"
#include "app/Theme.h"
#include "fakeservice/Jwt.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "session/AuthService.h"
#include "session/CredentialBackend.h"
#include "session/KeychainHelper.h"
#include "session/SessionHarness.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Every call that reaches it would put a keyring prompt in front of the user; each is refused as
// a cancelled prompt is. Reads of a keyring that does not exist yet find nothing without asking.
// With no keyring running at all, nothing is asked: every call fails at once, and the service
// does not start in the time it is waited for.
class RefusingKeyring final : public CredentialBackend {
public:
    enum class Kind { notSetUp, locked, notRunning };
    explicit RefusingKeyring(bool locked) : m_kind(locked ? Kind::locked : Kind::notSetUp) {}
    explicit RefusingKeyring(Kind kind) : m_kind(kind) {}

    // A locked keyring asks to be unlocked once, before the reads; after a cancelled unlock a
    // read would ask again and find nothing.
    QCoro::Task<CredentialResult> unlock() override
    {
        if (m_kind != Kind::locked)
            co_return CredentialResult::ok();
        co_return refuse();
    }

    QCoro::Task<CredentialResult> read(QString) override
    {
        if (m_kind == Kind::notRunning)
            co_return refuse();
        if (m_kind == Kind::locked)
            ++prompts;
        co_return CredentialResult::notFound();
    }
    QCoro::Task<CredentialResult> write(QString, QString) override { co_return refuse(); }
    QCoro::Task<CredentialResult> erase(QString) override { co_return refuse(); }
    QCoro::Task<ServiceState> awaitService() override
    {
        co_return m_kind == Kind::notRunning ? ServiceState::Missing : ServiceState::Present;
    }

    int prompts = 0;
    int calls = 0;

private:
    CredentialResult refuse()
    {
        ++calls;
        if (m_kind == Kind::notRunning)
            return {CredentialResult::Status::Unavailable,
                    {},
                    QStringLiteral("The name org.freedesktop.secrets was not provided")};
        ++prompts;
        return {CredentialResult::Status::Unavailable, {}, QStringLiteral("Prompt dismissed")};
    }
    Kind m_kind;
};

// One run of the app's session on the refusing keyring, with the preferences of `dir`.
struct Run {
    Run(RefusingKeyring& store, const QString& prefsFile)
        : session(&store, prefsFile), auth(&session.createAuth()), preferences(session.preferences),
          keychain(session.keychain)
    {
        notice = std::make_unique<KeyringNotice>(keychain, *auth, preferences);
        auth->start();
    }

    void signIn() { session.signInNative(session.defaultUser, /*expiresIn=*/3600); }

    SessionHarness session;
    AuthService* auth;
    Preferences& preferences;
    KeychainHelper& keychain;
    std::unique_ptr<KeyringNotice> notice;
};

// The popover's root view over a run's session, for the pictures.
struct RootView {
    explicit RootView(Run& run)
        : session(*run.auth), model(session, socket), popover(clock, events, false)
    {
        popover.setContent(
            QUrl(QStringLiteral("qrc:/quorvane/qml/ContentView.qml")),
            {{QStringLiteral("authService"), QVariant::fromValue<QObject*>(&session)},
             {QStringLiteral("rootView"), QVariant::fromValue<QObject*>(&model)},
             {QStringLiteral("keyringNotice"), QVariant::fromValue<QObject*>(run.notice.get())}});
        popover.show(QRect(0, 0, 24, 24));
    }
    QQuickItem* find(const char* name) const
    {
        return qobject_cast<QQuickView*>(popover.window())
            ->rootObject()
            ->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    ManualClock clock;
    AppEvents events;
    AuthServiceSession session;
    FakeSocket socket;
    RootViewModel model;
    Popover popover;
};

} // namespace

class KeyringNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerThemeTypes(); }

    void refusedKeyringIsAskedOncePerRun_data();
    void refusedKeyringIsAskedOncePerRun();
    void workingKeyringShowsNothing();
    void noticeAndReasonRender();
    void unreadableKeyringIsExplainedOnTheSignInScreen_data();
    void unreadableKeyringIsExplainedOnTheSignInScreen();
};

void KeyringNoticeTest::refusedKeyringIsAskedOncePerRun_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("no keyring, new-keyring prompt cancelled") << false;
    QTest::newRow("locked keyring, unlock prompt cancelled") << true;
}

void KeyringNoticeTest::refusedKeyringIsAskedOncePerRun()
{
    QFETCH(bool, locked);
    QTemporaryDir dir;
    const QString prefs = dir.filePath(QStringLiteral("prefs.ini"));
    RefusingKeyring store(locked);
    {
        Run run(store, prefs);
        QTRY_VERIFY(!run.auth->isLoading());
        QCOMPARE(store.prompts, locked ? 1 : 0);
        QVERIFY(!run.notice->isShown());
        QCOMPARE(run.notice->signInReason(), locked ? KeyringNotice::lockedReason() : QString());

        // One sign-in writes four items (and the socket its device id): one prompt in all.
        run.signIn();
        QTRY_VERIFY(!run.keychain.hasPendingWrites());
        QCOMPARE(store.prompts, 1);
        // The session is kept for the run, and the user is told it is not kept after it.
        QVERIFY(run.auth->isAuthenticated());
        QCOMPARE(run.auth->userEmail(), QStringLiteral("ada@example.com"));
        QVERIFY(run.notice->isShown());
        QCOMPARE(run.notice->text(), KeyringNotice::noticeText());

        // Signing out and in again asks nobody either.
        run.auth->signOut();
        QVERIFY(!run.notice->isShown());
        run.signIn();
        QTRY_VERIFY(!run.keychain.hasPendingWrites());
        QCOMPARE(store.prompts, 1);
        QVERIFY(run.notice->isShown());
        run.preferences.sync();
    }

    // The next run starts signed out and says why: a locked keyring, read at start, is the
    // reason itself; one that only refused to keep the sign-in is told by the mark.
    store.prompts = 0;
    Run next(store, prefs);
    QTRY_VERIFY(!next.auth->isLoading());
    QVERIFY(!next.auth->isAuthenticated());
    if (locked) {
        QCOMPARE(next.notice->signInReason(), KeyringNotice::lockedReason());
        QVERIFY(next.auth->error().isEmpty());
    } else {
        QCOMPARE(next.auth->error(), KeyringNotice::signedOutReason());
        QVERIFY(next.notice->signInReason().isEmpty());
    }
    QVERIFY(store.prompts <= 1);
}

void KeyringNoticeTest::workingKeyringShowsNothing()
{
    // A sign-in kept by the keyring drops the mark an earlier run left.
    QTemporaryDir dir;
    const QString prefs = dir.filePath(QStringLiteral("prefs.ini"));
    {
        Preferences preferences(prefs);
        preferences.setBool(KeyringNotice::sessionNotKeptKey, true);
    }
    SessionHarness session(nullptr, prefs);
    AuthService& auth = session.createAuth();
    KeychainHelper& keychain = session.keychain;
    Preferences& preferences = session.preferences;
    KeyringNotice notice(keychain, auth, preferences);
    auth.start();
    QTRY_VERIFY(!auth.isLoading());
    // Signed out with the mark set: the reason is shown once, on this screen.
    QCOMPARE(auth.error(), KeyringNotice::signedOutReason());
    auth.completeSignIn(
        mintJwt({{QStringLiteral("sub"), QStringLiteral("u")},
                 {QStringLiteral("exp"), session.clock.now().toSecsSinceEpoch() + 60}}),
        QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("a@b.example"));
    QTRY_VERIFY(!keychain.hasPendingWrites());
    QVERIFY(!notice.isShown());
    QVERIFY(!preferences.contains(KeyringNotice::sessionNotKeptKey));
}

void KeyringNoticeTest::noticeAndReasonRender()
{
    QTemporaryDir dir;
    const QString prefs = dir.filePath(QStringLiteral("prefs.ini"));
    RefusingKeyring store(false);
    {
        Run run(store, prefs);
        QTRY_VERIFY(!run.auth->isLoading());
        RootView view(run);
        QVERIFY(!view.find("keyringNotice")->isVisible());
        run.signIn();
        QTRY_VERIFY(run.notice->isShown());
        QVERIFY(view.find("keyringNotice")->isVisible());
        // It appears as the sign-in ends: a screen reader announces it.
        QVERIFY2(hasAccessible(view.popover.window(), QAccessible::AlertMessage,
                               KeyringNotice::noticeText()),
                 qPrintable(describe(shownAccessibleNodes(view.popover.window()))));
        QVERIFY(!saveScreen(view.popover.window(), QStringLiteral("keyring-notice")).isEmpty());
        run.preferences.sync();
    }
    Run next(store, prefs);
    QTRY_VERIFY(!next.auth->isLoading());
    RootView view(next);
    QQuickItem* error = view.find("signInError");
    QVERIFY(error && error->isVisible());
    QCOMPARE(error->property("text").toString(), KeyringNotice::signedOutReason());
    // The screen opens with it: read as text.
    QCOMPARE(rolesNamed(view.popover.window(), KeyringNotice::signedOutReason()),
             QList{QAccessible::StaticText});
    QVERIFY(!saveScreen(view.popover.window(), QStringLiteral("sign-in-keyring-reason")).isEmpty());
}

void KeyringNoticeTest::unreadableKeyringIsExplainedOnTheSignInScreen_data()
{
    QTest::addColumn<RefusingKeyring::Kind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("picture");
    QTest::newRow("locked, unlock prompt cancelled")
        << RefusingKeyring::Kind::locked << KeyringNotice::lockedReason()
        << QStringLiteral("sign-in-keyring-locked");
    QTest::newRow("no keyring running")
        << RefusingKeyring::Kind::notRunning << KeyringNotice::missingReason()
        << QStringLiteral("sign-in-keyring-missing");
}

// The first run on this keyring (no earlier run left a mark): the stored session could not be
// read, and the sign-in screen says why, whatever the user does in this run.
void KeyringNoticeTest::unreadableKeyringIsExplainedOnTheSignInScreen()
{
    QFETCH(RefusingKeyring::Kind, kind);
    QFETCH(QString, reason);
    QFETCH(QString, picture);
    QTemporaryDir dir;
    RefusingKeyring store(kind);
    Run run(store, dir.filePath(QStringLiteral("prefs.ini")));
    QTRY_VERIFY(!run.auth->isLoading());
    QVERIFY(!run.auth->isAuthenticated());
    QCOMPARE(run.notice->signInReason(), reason);
    // A text of its own: the session's error slot stays free for sign-in errors.
    QVERIFY(run.auth->error().isEmpty());

    RootView view(run);
    QQuickItem* text = view.find("keyringReason");
    QVERIFY(text && text->isVisible());
    QCOMPARE(text->property("text").toString(), reason);
    QVERIFY(!view.find("signInError")->isVisible());
    QVERIFY(!saveScreen(view.popover.window(), picture).isEmpty());

    // A sign-in made now lives for the run, with the popover's notice; the keyring is not asked.
    const int calls = store.calls;
    run.signIn();
    QTRY_VERIFY(!run.keychain.hasPendingWrites());
    QVERIFY(run.auth->isAuthenticated());
    QTRY_VERIFY(view.find("keyringNotice")->isVisible());
    QCOMPARE(store.calls, calls);

    // Signed out again, the new sign-in screen still says why.
    run.auth->signOut();
    QTRY_VERIFY(view.find("keyringReason") && view.find("keyringReason")->isVisible());
    QCOMPARE(view.find("keyringReason")->property("text").toString(), reason);
}

QTEST_MAIN(KeyringNoticeTest)
#include "test_keyring_notice.moc"
