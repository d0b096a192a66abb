// The tray icon on a real X server: Xvfb with Debian's trayer as the tray host (XEmbed), the
// shell in its own process on the xcb platform, and a real mouse click by xdotool.

#include "app/ProbeProcess.h"

#include <QDir>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane::test;

namespace {

QRect rectFromLine(const QString& line, int skip)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < skip + 4)
        return {};
    return QRect(parts[skip].toInt(), parts[skip + 1].toInt(), parts[skip + 2].toInt(),
                 parts[skip + 3].toInt());
}

} // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void trayThatComesUpLaterShowsTheIcon();
    void clickOnTrayIconOpensPopover_data();
    void clickOnTrayIconOpensPopover();
    void trayMenuOpensAndQuits();

private:
    bool startServer();
    bool startTray();
    void startProbe(ProbeProcess& app, bool waylandSession = false);
    QRect waitForIcon(ProbeProcess& app);
    bool click(const QPoint& at, int button = 1);
    QProcessEnvironment displayEnvironment(bool waylandSession = false) const;
    int runXdotool(const QStringList& arguments);

    QString m_xvfb;
    QString m_trayer;
    QString m_xdotool;
    int m_display = -1;
    std::unique_ptr<ProbeProcess> m_server;
    std::unique_ptr<ProbeProcess> m_tray;
    QTemporaryDir m_dir;
};

void TrayTest::initTestCase()
{
    m_xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    m_trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (m_xvfb.isEmpty() || m_trayer.isEmpty())
        QSKIP("Xvfb or trayer is not installed (scripts/setup installs both)");
    QVERIFY2(!m_xdotool.isEmpty(), "xdotool is not installed (scripts/setup installs it)");
    QVERIFY2(startServer(), "could not start Xvfb on a free display");
}

void TrayTest::cleanupTestCase()
{
    m_tray.reset();
    m_server.reset();
}

bool TrayTest::startServer()
{
    // Xvfb takes a free display itself and prints its number once it accepts clients. Picking a
    // number here races with servers that other tests start at the same moment.
    // -noreset: by default the server resets when its last client leaves (each short xdotool
    // run) and drops a client that connects during the reset, such as trayer starting up.
    auto server = std::make_unique<ProbeProcess>();
    server->start(m_xvfb, {QStringLiteral("-noreset"), QStringLiteral("-displayfd"),
                           QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    if (!server->process().waitForStarted(10000))
        return false;
    bool ok = false;
    const int display = server->waitForLine(QString(), 20000).trimmed().toInt(&ok);
    if (!ok || server->process().state() != QProcess::Running)
        return false;
    m_display = display;
    m_server = std::move(server);
    return true;
}

// Starts the tray host (once) and waits until it can embed icons.
bool TrayTest::startTray()
{
    if (m_tray)
        return true;
    m_tray = std::make_unique<ProbeProcess>();
    m_tray->start(m_trayer,
                  {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                   QStringLiteral("right"), QStringLiteral("--widthtype"),
                   QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                   QStringLiteral("--SetDockType"), QStringLiteral("false")},
                  displayEnvironment());
    if (!m_tray->process().waitForStarted(10000))
        return false;
    // The tray host owns the tray selection once its window exists.
    QDeadlineTimer deadline(15000);
    while (runXdotool({QStringLiteral("search"), QStringLiteral("--class"),
                       QStringLiteral("trayer")}) != 0) {
        if (deadline.hasExpired() || m_tray->process().state() != QProcess::Running) {
            qWarning().noquote() << "trayer did not map its window:" << m_tray->errorOutput();
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

void TrayTest::startProbe(ProbeProcess& app, bool waylandSession)
{
    static int counter = 0;
    const QString appId = QStringLiteral("app.quorvane.TrayTest.p%1.n%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(++counter);
    app.start(QStringLiteral(QUORVANE_APP_PROBE),
              {QStringLiteral("--app-id"), appId, QStringLiteral("--prefs"),
               m_dir.filePath(QStringLiteral("prefs.ini")), QStringLiteral("--launched-before")},
              displayEnvironment(waylandSession));
    QVERIFY2(!app.waitForLine(QStringLiteral("PROBE ready")).isEmpty(),
             qPrintable(app.lines().join('\n') + app.errorOutput()));
}

// Where the tray put the icon; empty when it never said.
QRect TrayTest::waitForIcon(ProbeProcess& app)
{
    const QString trayLine = app.waitForLine(QStringLiteral("PROBE tray "));
    const QRect icon = rectFromLine(trayLine, 2);
    return QRect(0, 0, 1280, 800).contains(icon) ? icon : QRect();
}

bool TrayTest::click(const QPoint& at, int button)
{
    return runXdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                       QString::number(at.y()), QStringLiteral("click"),
                       QString::number(button)}) == 0;
}

// The X server's clients; in a Wayland session, as a desktop's session starts them: a
// Wayland socket (that nothing serves here), the X server that stands for XWayland and no
// platform chosen.
QProcessEnvironment TrayTest::displayEnvironment(bool waylandSession) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    // The app under X draws with Mesa, which the leak check cannot follow: llvmpipe registers the
    // unwind tables of the code it compiles with libgcc's unwinder, which allocates under its own
    // lock, and the slow unwinder the leak suppressions need waits on that lock inside that
    // allocation (the render thread hangs); and Mesa unloads its driver at exit, dropping the
    // state it keeps for the process, whose frames can then no longer be named. So this app runs
    // without the leak check; the single-instance test leak-checks the same app under the
    // offscreen platform.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    asan.replace(QStringLiteral("detect_leaks=1"), QStringLiteral("detect_leaks=0"));
    if (!asan.contains(QStringLiteral("detect_leaks=")))
        asan.append(QStringLiteral(":detect_leaks=0"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    env.remove(QStringLiteral("LSAN_OPTIONS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (waylandSession) {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-quorvane-none"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    }
    return env;
}

int TrayTest::runXdotool(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(displayEnvironment());
    process.start(m_xdotool, arguments);
    if (!process.waitForFinished(10000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TrayTest::trayThatComesUpLaterShowsTheIcon()
{
    // Started at login before the panel: no tray yet, so the popover opens at once; the icon
    // appears when the tray comes up, and its clicks close and open the popover.
    ProbeProcess app;
    startProbe(app);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(app.hasLine(QStringLiteral("LOG [MENUBAR] ERROR: Could not get status bar button")));
    QVERIFY(!app.waitForLine(QStringLiteral("PROBE popoverDidShow ")).isEmpty());

    QVERIFY(startTray());
    const QRect icon = waitForIcon(app);
    QVERIFY2(!icon.isEmpty(), "the icon never came into the tray");
    // The tray host maps the icon a moment after it has placed it.
    QTest::qWait(300);
    QVERIFY(click(icon.center()));
    QVERIFY2(!app.waitForLine(QStringLiteral("PROBE popoverDidClose")).isEmpty(),
             qPrintable(app.lines().join('\n')));
    QTest::qWait(500);
    QVERIFY(click(icon.center()));
    QTRY_COMPARE_WITH_TIMEOUT(app.lines().filter(QStringLiteral("PROBE popoverDidShow ")).size(), 2,
                              10000);
}

void TrayTest::clickOnTrayIconOpensPopover_data()
{
    QTest::addColumn<bool>("waylandSession");
    QTest::newRow("X11 session") << false;
    // The app picks XWayland itself, where it can place the popover.
    QTest::newRow("Wayland session, no platform chosen") << true;
}

void TrayTest::clickOnTrayIconOpensPopover()
{
    QFETCH(bool, waylandSession);
    QVERIFY(startTray());
    ProbeProcess app;
    startProbe(app, waylandSession);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(app.hasLine(QStringLiteral("PROBE platform xcb")), qPrintable(app.lines().join('\n')));
    QCOMPARE(app.hasLine(QStringLiteral("PROBE platform chosen xcb;wayland")), waylandSession);
    QVERIFY2(app.hasLine(QStringLiteral("LOG [MENUBAR] Status bar button configured")),
             qPrintable(app.lines().join('\n')));
    // A tray is there, so nothing opens by itself.
    QVERIFY(!app.hasLine(QStringLiteral("PROBE popoverDidShow")));

    const QRect icon = waitForIcon(app);
    QVERIFY2(!icon.isEmpty(), "the tray never reported the icon's place");
    QVERIFY(click(icon.center()));
    const QString shown = app.waitForLine(QStringLiteral("PROBE popoverDidShow "));
    QVERIFY2(!shown.isEmpty(), qPrintable(app.lines().join('\n')));
    const QRect popover = rectFromLine(shown, 2);
    QCOMPARE(popover.size(), QSize(400, 500));
    // Below the icon in the top panel, and on screen.
    QVERIFY(popover.top() > icon.bottom());
    QVERIFY(QRect(0, 0, 1280, 800).contains(popover));
}

void TrayTest::trayMenuOpensAndQuits()
{
    // The icon's context menu (right click): "Open Quorvane" opens the popover, "Quit Quorvane"
    // ends the app, also when nobody is signed in.
    QVERIFY(startTray());
    ProbeProcess app;
    startProbe(app);
    if (QTest::currentTestFailed())
        return;
    const QRect icon = waitForIcon(app);
    QVERIFY2(!icon.isEmpty(), "the tray never reported the icon's place");
    QTest::qWait(300);

    // The menu grabs the keyboard: Down picks its first item, Up its last.
    QVERIFY(click(icon.center(), 3));
    QTest::qWait(500);
    QCOMPARE(runXdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}),
             0);
    QVERIFY2(!app.waitForLine(QStringLiteral("PROBE popoverDidShow ")).isEmpty(),
             qPrintable(app.lines().join('\n')));

    QTest::qWait(1000);
    QVERIFY(click(icon.center(), 3));
    QTest::qWait(1000);
    QCOMPARE(runXdotool({QStringLiteral("key"), QStringLiteral("Up")}), 0);
    QTest::qWait(300);
    QCOMPARE(runXdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    QVERIFY2(!app.waitForLine(QStringLiteral("PROBE quit")).isEmpty(),
             qPrintable(app.lines().join('\n')));
    QVERIFY(app.process().waitForFinished(10000));
    QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TrayTest)
#include "test_tray.moc"
