#include "app/AppDelegate.h"
#include "app/Popover.h"
#include "app/RootViewModel.h"
#include "app/ScreenRenderer.h"
#include "app/ShellFakes.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"

#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

// Takes the activation away from the popover, as a click into another window does.
struct OtherWindow {
    OtherWindow()
    {
        window.resize(200, 200);
        window.setPosition(0, 0);
    }
    bool activate()
    {
        window.show();
        window.requestActivate();
        return QTest::qWaitForWindowActive(&window);
    }
    QWindow window;
};

// The delegate with its status item and popover, past start-up, popover closed.
struct Shell {
    Shell() : prefs(dir.path() + QStringLiteral("/prefs.ini")), shell(clock)
    {
        prefs.setBool(AppDelegate::hasLaunchedBeforeKey, true);
        shell.session.setLoading(false);
        BuildConfig config;
        static int counter = 0;
        config.appId = QStringLiteral("app.quorvane.PopoverTest.p%1.n%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(++counter);
        delegate = std::make_unique<AppDelegate>(config, clock, prefs, events,
                                                 [this] { return shell.services(); });
        delegate->setStatusItemFactory([this]() -> std::unique_ptr<StatusItem> {
            auto item = std::make_unique<FakeStatusItem>(true, QRect(1000, 0, 24, 24));
            statusItem = item.get();
            return item;
        });
        delegate->applicationDidFinishLaunching();
    }
    Popover& popover() { return *delegate->popover(); }
    void click() { emit statusItem->clicked(); }

    ManualClock clock;
    AppEvents events;
    QTemporaryDir dir;
    Preferences prefs;
    FakeShell shell;
    std::unique_ptr<AppDelegate> delegate;
    FakeStatusItem* statusItem = nullptr;
};

} // namespace

class PopoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerThemeTypes(); }

    void placement_data();
    void placement();
    void windowIsAFixedFramelessTool();
    void eachTransitionPostsOnce();
    void clickOnIconTogglesAndPostsOnce();
    void showOnShownPopoverPostsNothing();
    void losingActivationCloses();
    void clickThatTookActivationAwayDoesNotReopen();
    void popoverIsHiddenNotDestroyed();
    void quittingWithThePopoverOpenPostsNothing();
    void cardHeight_data();
    void cardHeight();
    void growsWithItsContentAndStaysOnScreen();
    void borderedPopoverWithShadowRenders();
};

void PopoverTest::placement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("origin");
    const QRect hd(0, 0, 1920, 1080);
    // Icon in a top panel: below it, centred on it.
    QTest::newRow("top panel") << QRect(900, 0, 24, 24) << hd << QPoint(712, 28);
    // Near the right edge: pushed back on screen.
    QTest::newRow("top right corner") << QRect(1890, 0, 24, 24) << hd << QPoint(1520, 28);
    // Bottom panel: above the icon.
    QTest::newRow("bottom panel") << QRect(900, 1056, 24, 24) << hd << QPoint(712, 552);
    QTest::newRow("bottom left corner") << QRect(2, 1056, 24, 24) << hd << QPoint(0, 552);
    // At the cursor (a 1 x 1 anchor) in the middle of the screen.
    QTest::newRow("cursor") << QRect(960, 300, 1, 1) << hd << QPoint(761, 305);
    // A second screen to the right with its own origin.
    QTest::newRow("second screen")
        << QRect(1920 + 1900, 0, 20, 20) << QRect(1920, 0, 1280, 1024) << QPoint(2800, 24);
    // A screen smaller than the popover: its top-left corner stays visible.
    QTest::newRow("tiny screen") << QRect(100, 0, 24, 24) << QRect(0, 0, 320, 240) << QPoint(0, 0);
}

void PopoverTest::placement()
{
    QFETCH(QRect, anchor);
    QFETCH(QRect, screen);
    QFETCH(QPoint, origin);
    QCOMPARE(Popover::placement(anchor, Popover::contentSize, screen), origin);
}

void PopoverTest::windowIsAFixedFramelessTool()
{
    Shell shell;
    QQuickWindow* window = shell.popover().window();
    QVERIFY(window->flags().testFlag(Qt::Tool));
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window->size(), QSize(400, 500));
    QCOMPARE(window->minimumSize(), QSize(400, 500));
    QCOMPARE(window->maximumSize(), QSize(400, 500));
}

void PopoverTest::eachTransitionPostsOnce()
{
    ManualClock clock;
    AppEvents events;
    Popover popover(clock, events);
    QSignalSpy shown(&events, &AppEvents::popoverDidShow);
    QSignalSpy closed(&events, &AppEvents::popoverDidClose);
    popover.show(QRect(100, 0, 24, 24));
    QVERIFY(popover.isShown());
    popover.show(QRect(100, 0, 24, 24));
    QCOMPARE(shown.count(), 1);
    popover.close();
    popover.close();
    QVERIFY(!popover.isShown());
    QCOMPARE(closed.count(), 1);
    // A close from outside (the window manager) counts as well.
    popover.show(QRect());
    popover.window()->close();
    QCOMPARE(shown.count(), 2);
    QCOMPARE(closed.count(), 2);
}

void PopoverTest::clickOnIconTogglesAndPostsOnce()
{
    Shell shell;
    QSignalSpy shown(&shell.events, &AppEvents::popoverDidShow);
    QSignalSpy closed(&shell.events, &AppEvents::popoverDidClose);
    shell.click();
    QVERIFY(shell.popover().isShown());
    QQuickWindow* window = shell.popover().window();
    QCOMPARE(window->position(), Popover::placement(QRect(1000, 0, 24, 24), Popover::contentSize,
                                                    window->screen()->availableGeometry()));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(closed.count(), 0);
    shell.click();
    QVERIFY(!shell.popover().isShown());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(closed.count(), 1);
    shell.clock.advance(1s);
    shell.click();
    QVERIFY(shell.popover().isShown());
    QCOMPARE(shown.count(), 2);
}

void PopoverTest::showOnShownPopoverPostsNothing()
{
    Shell shell;
    QSignalSpy shown(&shell.events, &AppEvents::popoverDidShow);
    shell.delegate->showPopover();
    shell.delegate->showPopover();
    QCOMPARE(shown.count(), 1);
}

void PopoverTest::losingActivationCloses()
{
    Shell shell;
    QSignalSpy closed(&shell.events, &AppEvents::popoverDidClose);
    shell.click();
    QVERIFY(QTest::qWaitForWindowActive(shell.popover().window()));
    OtherWindow other;
    QVERIFY(other.activate());
    QTRY_VERIFY(!shell.popover().isShown());
    QCOMPARE(closed.count(), 1);
    QVERIFY(shell.popover().wasJustDismissed());
    shell.clock.advance(Popover::dismissDebounce);
    QVERIFY(!shell.popover().wasJustDismissed());
}

void PopoverTest::clickThatTookActivationAwayDoesNotReopen()
{
    Shell shell;
    QSignalSpy shown(&shell.events, &AppEvents::popoverDidShow);
    shell.click();
    QVERIFY(QTest::qWaitForWindowActive(shell.popover().window()));
    // Pressing on the icon takes the activation first; then the click arrives.
    OtherWindow panel;
    QVERIFY(panel.activate());
    QTRY_VERIFY(!shell.popover().isShown());
    shell.clock.advance(Popover::dismissDebounce - 1ms);
    shell.click();
    QVERIFY(!shell.popover().isShown());
    QCOMPARE(shown.count(), 1);
    // A later click opens it again.
    shell.clock.advance(1ms);
    shell.click();
    QVERIFY(shell.popover().isShown());
    QCOMPARE(shown.count(), 2);
}

void PopoverTest::popoverIsHiddenNotDestroyed()
{
    Shell shell;
    shell.click();
    auto* root = qobject_cast<QQuickView*>(shell.popover().window())->rootObject();
    QVERIFY(root);
    shell.click();
    shell.clock.advance(1s);
    shell.click();
    QCOMPARE(qobject_cast<QQuickView*>(shell.popover().window())->rootObject(), root);
}

void PopoverTest::quittingWithThePopoverOpenPostsNothing()
{
    // The window goes away with the popover when the app ends; that is no closing the rest of
    // the app hears of, and the popover is not called back while it is being destroyed.
    ManualClock clock;
    AppEvents events;
    auto popover = std::make_unique<Popover>(clock, events);
    QSignalSpy closed(&events, &AppEvents::popoverDidClose);
    popover->show(QRect(100, 0, 24, 24));
    QVERIFY(QTest::qWaitForWindowActive(popover->window()));
    popover.reset();
    QCOMPARE(closed.count(), 0);
}

void PopoverTest::cardHeight_data()
{
    QTest::addColumn<qreal>("wanted");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("height");
    QTest::newRow("short content") << 300.0 << 1000 << 500;
    QTest::newRow("no content") << 0.0 << 1000 << 500;
    QTest::newRow("taller content") << 620.0 << 1000 << 620;
    QTest::newRow("fraction rounds up") << 620.25 << 1000 << 621;
    QTest::newRow("taller than the screen") << 1200.0 << 800 << 800;
    QTest::newRow("screen lower than 500") << 300.0 << 400 << 400;
    QTest::newRow("screen unknown") << 700.0 << 0 << 700;
}

void PopoverTest::cardHeight()
{
    QFETCH(qreal, wanted);
    QFETCH(int, available);
    QFETCH(int, height);
    QCOMPARE(Popover::cardHeight(wanted, available), height);
}

void PopoverTest::growsWithItsContentAndStaysOnScreen()
{
    ManualClock clock;
    AppEvents events;
    Popover popover(clock, events, false);
    popover.setContent(QUrl(QStringLiteral("qrc:/quorvane/test/GrowingContent.qml")), {});
    QQuickWindow* window = popover.window();
    QQuickItem* root = qobject_cast<QQuickView*>(window)->rootObject();
    QVERIFY(root);
    const QRect screen = window->screen()->availableGeometry();
    QVERIFY(screen.height() > 600);
    const auto onScreen = [&] { return screen.contains(window->geometry()); };

    // Icon in a bottom panel: the popover opens above it and must grow upwards.
    const QRect icon(screen.center().x(), screen.bottom() - 23, 24, 24);
    popover.show(icon);
    QCOMPARE(window->size(), QSize(400, 500));
    QVERIFY(onScreen());

    root->setProperty("wanted", 600);
    QTRY_COMPARE(window->height(), 600);
    QCOMPARE(window->width(), 400);
    QCOMPARE(window->maximumSize(), QSize(400, 600));
    QVERIFY(onScreen());
    QCOMPARE(window->geometry().bottom(), icon.top() - Popover::anchorGap - 1);

    // Taller than the screen: as high as the available area, and all of it on screen.
    root->setProperty("wanted", 5000);
    QTRY_COMPARE(window->height(), screen.height());
    QVERIFY(onScreen());
    QCOMPARE(window->y(), screen.top());

    // Back to short content: back to 500.
    root->setProperty("wanted", 200);
    QTRY_COMPARE(window->height(), 500);
    QVERIFY(onScreen());
}

void PopoverTest::borderedPopoverWithShadowRenders()
{
    // The sign-in screen in the popover as a compositing desktop shows it: the card's 1 px
    // edge in the line colour and a soft shadow in the margins, over a mid-grey desktop.
    ManualClock clock;
    AppEvents events;
    FakeShell shell(clock);
    shell.session.setLoading(false);
    RootViewModel model(shell.session, shell.socket);
    Popover popover(clock, events, true);
    popover.setContent(
        QUrl(QStringLiteral("qrc:/quorvane/qml/ContentView.qml")),
        {{QStringLiteral("authService"), QVariant::fromValue<QObject*>(&shell.session)},
         {QStringLiteral("rootView"), QVariant::fromValue<QObject*>(&model)}});
    popover.show(QRect(200, 0, 24, 24));
    const int m = Popover::shadowMargin;
    QCOMPARE(popover.window()->size(), QSize(400 + 2 * m, 500 + 2 * m));
    const QImage frame = grabScreen(popover.window());
    QVERIFY(!frame.isNull());
    QImage desktop(frame.size(), QImage::Format_ARGB32_Premultiplied);
    desktop.setDevicePixelRatio(frame.devicePixelRatio());
    desktop.fill(QColor(236, 236, 236));
    QPainter painter(&desktop);
    painter.drawImage(0, 0, frame);
    painter.end();
    QVERIFY(desktop.save(screensDirectory() + QStringLiteral("/popover-shadow.png")));

    // The card's edge is the line colour; just outside it the shadow darkens the desktop.
    const qreal dpr = frame.devicePixelRatio();
    const QColor edge = desktop.pixelColor(int((m + 200) * dpr), int((m + 500 - 1) * dpr));
    QCOMPARE(edge.name(), QStringLiteral("#d1d6d3"));
    const QColor shadow = desktop.pixelColor(int((m + 200) * dpr), int((m + 500 + 2) * dpr));
    QVERIFY2(shadow.lightness() < 236, qPrintable(shadow.name()));
}

QTEST_MAIN(PopoverTest)
#include "test_popover.moc"
