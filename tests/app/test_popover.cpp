#include "app/AppDelegate.h"
#include "app/Popover.h"
#include "app/ShellFakes.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"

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

QTEST_MAIN(PopoverTest)
#include "test_popover.moc"
