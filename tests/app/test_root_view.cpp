/*
 * Tests how a session's loading and signed-in flags become one of three screens. The first tests
 * drive RootViewModel alone on a fake session and socket, checking the chosen screen, its change
 * signal and the number of socket connects. One test repeats this with the real AuthService
 * wrapped as a session. The rest load the QML through RootViewHarness: a change on the fake
 * session passes through the view model to the loader, and the test then reads the items the
 * loader holds. The fake session starts loading and signed out, so a test has to end loading
 * before another screen can appear.
 */
#include "app/AppWiring.h"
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
#include "session/KeychainHelper.h"
#include "session/MemoryCredentialBackend.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

// Lets the enum pass through QTest's typed data columns, where addColumn and QFETCH use it. The
// macro specialises a Qt template, so it stands outside the namespaces.
Q_DECLARE_METATYPE(quorvane::RootViewModel::Screen)

namespace {

// The popover with the real root view over a fake session.
struct RootViewHarness {
    // Members are built in declaration order, not in the order written here, so clock, events,
    // session and socket exist before rootView and popover take them. The quit callback just
    // counts, which lets a test trigger Quit and go on running.
    RootViewHarness() : rootView(session, socket, [this] { ++quits; }), popover(clock, events)
    {
        // The QML finds the two objects under exactly these names. Both are passed as plain
        // QObject pointers, and the harness keeps ownership.
        popover.setContent(
            QUrl(QStringLiteral("qrc:/quorvane/qml/ContentView.qml")),
            {{QStringLiteral("authService"), QVariant::fromValue<QObject*>(&session)},
             {QStringLiteral("rootView"), QVariant::fromValue<QObject*>(&rootView)}});
        popover.show(QRect(0, 0, 24, 24));
    }
    QQuickItem* root() const { return qobject_cast<QQuickView*>(popover.window())->rootObject(); }
    // Looks the item up afresh on each call, because the loader holds another item once the screen
    // changes. A pointer kept from before a session change must not be used after it.
    QQuickItem* screen() const
    {
        auto* loader = root()->findChild<QQuickItem*>(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    // With no screen loaded this is an empty string, so a comparison fails with a readable message
    // instead of following a null pointer.
    QString screenName() const { return screen() ? screen()->objectName() : QString(); }

    ManualClock clock;
    AppEvents events;
    FakeSession session;
    FakeSocket socket;
    // The view model outlives the view that binds to it, as in the app.
    RootViewModel rootView;
    Popover popover;
    // Raised by the callback given to rootView, and read by the settings menu test.
    int quits = 0;
};

} // namespace

class RootViewTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this slot once before the tests, so the types are registered before the harness
    // loads any QML.
    void initTestCase() { registerThemeTypes(); }

    // QtTest calls a slot ending in _data to fill a table, then runs the slot of the same name
    // once per row.
    void chooseScreen_data();
    void chooseScreen();
    void screenFollowsTheSession();
    void oneConnectPerSignIn();
    void alreadySignedInAtStartTriggersNothing();
    void signInThroughTheRealSessionConnectsOnce();
    void viewShowsTheChosenScreen();
    void everyScreenIs400By500();
    void screenTallerThanThePopoverScrolls();
    void signInScreenShowsErrorAsPlainText();
    void settingsMenuLogsOutAndQuits();
    void screensRenderToPng();
};

// The four rows are the whole truth table of two flags. While loading is true the second flag
// makes no difference.
void RootViewTest::chooseScreen_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<RootViewModel::Screen>("screen");
    QTest::newRow("loading, signed out") << true << false << RootViewModel::Screen::loading;
    QTest::newRow("loading, already signed in") << true << true << RootViewModel::Screen::loading;
    QTest::newRow("signed in") << false << true << RootViewModel::Screen::signedIn;
    QTest::newRow("signed out") << false << false << RootViewModel::Screen::signIn;
}

void RootViewTest::chooseScreen()
{
    QFETCH(bool, loading);
    QFETCH(bool, authenticated);
    QFETCH(RootViewModel::Screen, screen);
    QCOMPARE(RootViewModel::chooseScreen(loading, authenticated), screen);
}

void RootViewTest::screenFollowsTheSession()
{
    FakeSession session;
    FakeSocket socket;
    RootViewModel model(session, socket);
    QSignalSpy changed(&model, &RootViewModel::screenChanged);
    QCOMPARE(model.screenName(), QStringLiteral("loading"));
    // Signing in during loading leaves the screen as it was, so no change is signalled. The two
    // changes counted at the end are loading to signedIn and signedIn to signIn.
    session.setAuthenticated(true);
    QCOMPARE(model.screen(), RootViewModel::Screen::loading);
    QCOMPARE(changed.count(), 0);
    session.setLoading(false);
    QCOMPARE(model.screenName(), QStringLiteral("signedIn"));
    session.setAuthenticated(false);
    QCOMPARE(model.screenName(), QStringLiteral("signIn"));
    QCOMPARE(changed.count(), 2);
}

void RootViewTest::oneConnectPerSignIn()
{
    FakeSession session;
    FakeSocket socket;
    RootViewModel model(session, socket);
    session.setLoading(false);
    QCOMPARE(socket.connects, 0);
    session.setAuthenticated(true);
    QCOMPARE(socket.connects, 1);
    // A repeated notification without a change is not a new sign-in.
    emit session.isAuthenticatedChanged();
    QCOMPARE(socket.connects, 1);
    // Signing out opens no connection, but it makes the next sign-in count as new: the connects go
    // 0, 1, 1, 1, 2 through this test.
    session.setAuthenticated(false);
    QCOMPARE(socket.connects, 1);
    session.setAuthenticated(true);
    QCOMPARE(socket.connects, 2);
}

void RootViewTest::alreadySignedInAtStartTriggersNothing()
{
    // The session is signed in before the model exists. The model takes that as its starting
    // state, so neither its construction nor a repeated signal counts as a sign-in.
    FakeSession session;
    session.setLoading(false);
    session.setAuthenticated(true);
    FakeSocket socket;
    RootViewModel model(session, socket);
    QCOMPARE(model.screen(), RootViewModel::Screen::signedIn);
    emit session.isAuthenticatedChanged();
    QCOMPARE(socket.connects, 0);
}

void RootViewTest::signInThroughTheRealSessionConnectsOnce()
{
    // Each object is built on ones declared above it, and locals are destroyed in reverse order,
    // so a new one belongs below whatever it refers to.
    QTemporaryDir dir;
    ManualClock clock;
    Preferences prefs(dir.path() + QStringLiteral("/prefs.ini"));
    MemoryCredentialBackend store;
    KeychainHelper keychain(store, prefs);
    QNetworkAccessManager network;
    BuildConfig config;
    config.keychainService = QStringLiteral("app.quorvane.test");
    config.platform = QStringLiteral("linux");
    AuthService auth(config, clock, prefs, keychain, network);
    AuthServiceSession session(auth);
    FakeSocket socket;
    RootViewModel model(session, socket);
    QCOMPARE(model.screen(), RootViewModel::Screen::loading);

    auth.start();
    // Loading may end later, from the event loop, so this waits. The screen can then be compared
    // at once, since the model follows the session's signal directly.
    QTRY_VERIFY(!session.isLoading());
    QCOMPARE(model.screen(), RootViewModel::Screen::signIn);
    QCOMPARE(socket.connects, 0);

    // The expiry is one hour ahead of the manual clock, which is also the clock AuthService was
    // given, not ahead of the machine's time.
    const qint64 exp = clock.now().toSecsSinceEpoch() + 3600;
    const QString idToken = mintJwt({{QStringLiteral("sub"), QStringLiteral("user-1")},
                                     {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                                     {QStringLiteral("exp"), exp}});
    auth.completeSignIn(idToken, QStringLiteral("access"), QStringLiteral("refresh"),
                        QStringLiteral("ada@example.com"));
    QCOMPARE(model.screen(), RootViewModel::Screen::signedIn);
    QCOMPARE(session.userEmail(), QStringLiteral("ada@example.com"));
    QCOMPARE(socket.connects, 1);

    auth.signOut();
    QCOMPARE(model.screen(), RootViewModel::Screen::signIn);
    QCOMPARE(socket.connects, 1);
}

void RootViewTest::viewShowsTheChosenScreen()
{
    RootViewHarness h;
    QCOMPARE(h.screenName(), QStringLiteral("loadingView"));
    h.session.setAuthenticated(true);
    QCOMPARE(h.screenName(), QStringLiteral("loadingView"));
    h.session.setLoading(false);
    QCOMPARE(h.screenName(), QStringLiteral("notificationView"));
    h.session.setAuthenticated(false);
    QCOMPARE(h.screenName(), QStringLiteral("signInView"));
}

void RootViewTest::everyScreenIs400By500()
{
    RootViewHarness h;
    // A failed QCOMPARE or QVERIFY returns from this lambda, not from the test. The failure is
    // still recorded, and the later screens are still measured. The width is exact while the
    // height is a minimum, so a screen may be taller than 500.
    const auto check = [&h] {
        QCOMPARE(h.root()->width(), 400.0);
        QVERIFY(h.root()->height() >= 500.0);
        QVERIFY(h.screen());
        QCOMPARE(h.screen()->width(), 400.0);
        QVERIFY(h.screen()->height() >= 500.0);
    };
    check();
    h.session.setLoading(false);
    check();
    h.session.setAuthenticated(true);
    check();
}

void RootViewTest::screenTallerThanThePopoverScrolls()
{
    RootViewHarness h;
    h.session.setLoading(false);
    auto* viewport = h.root()->findChild<QQuickItem*>(QStringLiteral("popoverViewport"));
    QVERIFY(viewport);
    // The screen fits at first, so the viewport must not react to dragging. It becomes interactive
    // only when the content is taller than the viewport.
    QVERIFY(!viewport->property("interactive").toBool());
    // A popover shorter than its screen, as on a small display.
    viewport->setHeight(200);
    QVERIFY(viewport->property("interactive").toBool());
    QQuickItem* bar = nullptr;
    // The bar is recognised by its class among the viewport's direct visual children. If there
    // were several, the last would be kept.
    for (QQuickItem* child : viewport->childItems()) {
        if (child->inherits("QQuickScrollBar"))
            bar = child;
    }
    QVERIFY(bar);
    // Attached to the viewport: it shows the visible share and follows the content.
    QVERIFY(bar->property("size").toReal() < 1.0);
    QCOMPARE(bar->property("orientation").toInt(), int(Qt::Vertical));
    QCOMPARE(bar->property("policy").toInt(), 0); // ScrollBar.AsNeeded
    QCOMPARE(bar->height(), viewport->height());
    // Scrolls to the very end. With content 500 high, contentY becomes 300 and the bar's position
    // 300 / 500 = 0.6, which is past the middle.
    viewport->setProperty("contentY", viewport->property("contentHeight").toReal() - 200);
    QVERIFY(bar->property("position").toReal() > 0.5);
}

void RootViewTest::signInScreenShowsErrorAsPlainText()
{
    RootViewHarness h;
    h.session.setLoading(false);
    auto* error = h.screen()->findChild<QQuickItem*>(QStringLiteral("signInError"));
    QVERIFY(error);
    QVERIFY(!error->isVisible());
    const QString text = QStringLiteral("<b>Bad</b> <a href=\"https://evil.example\">link</a>");
    h.session.setError(text);
    QVERIFY(error->isVisible());
    // The text property returns its source under any format, so this alone would not show that
    // tags stay literal. The format check that follows does.
    QCOMPARE(error->property("text").toString(), text);
    QCOMPARE(error->property("textFormat").toInt(), int(Qt::PlainText));
}

void RootViewTest::settingsMenuLogsOutAndQuits()
{
    RootViewHarness h;
    h.session.setLoading(false);
    h.session.setAuthenticated(true);
    QObject* logOut = h.screen()->findChild<QObject*>(QStringLiteral("logOutItem"));
    QObject* quit = h.screen()->findChild<QObject*>(QStringLiteral("quitItem"));
    QVERIFY(logOut);
    QVERIFY(quit);
    QCOMPARE(logOut->property("text").toString(), QStringLiteral("Log Out"));
    QCOMPARE(quit->property("text").toString(), QStringLiteral("Quit Quorvane"));

    h.session.setSigningOut(true);
    QVERIFY(!logOut->property("enabled").toBool());
    h.session.setSigningOut(false);
    QVERIFY(logOut->property("enabled").toBool());

    // Emits the item's signal directly, so the menu need not be open. The fake session counts the
    // call and becomes signed out, which brings up the sign-in screen.
    QMetaObject::invokeMethod(logOut, "triggered");
    QCOMPARE(h.session.signOutCalls, 1);
    QCOMPARE(h.screenName(), QStringLiteral("signInView"));

    h.session.setAuthenticated(true);
    // The earlier pointer belonged to the screen that was replaced at log-out, so the item is
    // looked up again in the new one.
    quit = h.screen()->findChild<QObject*>(QStringLiteral("quitItem"));
    QMetaObject::invokeMethod(quit, "triggered");
    QCOMPARE(h.quits, 1);
}

void RootViewTest::screensRenderToPng()
{
    RootViewHarness h;
    const auto check = [&h](const QString& name) {
        const QString path = saveScreen(h.popover.window(), name);
        QVERIFY2(!path.isEmpty(), qPrintable(name));
        const QImage image(path);
        // The image holds device pixels. At a ratio of 2 it is 800 by 1000, and the division
        // brings it back to 400 by 500.
        QCOMPARE(image.size() / image.devicePixelRatio(), QSize(400, 500));
        // Something besides the white background was drawn.
        bool drawn = false;
        // Samples every second pixel in both directions and stops at the first that is not white,
        // at most 200 x 250 = 50,000 reads at a ratio of 1.
        for (int y = 0; y < image.height() && !drawn; y += 2)
            for (int x = 0; x < image.width() && !drawn; x += 2)
                drawn = image.pixelColor(x, y) != QColor(Qt::white);
        QVERIFY2(drawn, qPrintable(name));
    };
    check(QStringLiteral("root-loading"));
    h.session.setLoading(false);
    h.session.setError(
        QStringLiteral("You were signed out. Sign in again to pick up where you left off."));
    check(QStringLiteral("root-sign-in"));
    h.session.setAuthenticated(true);
    check(QStringLiteral("root-signed-in"));
}

// Generates main(). The .moc file included below holds the meta-object code for the class, which
// is needed here because a class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(RootViewTest)
#include "test_root_view.moc"
