// quorvane_app_probe: the real shell (single instance, tray, popover, root view) on fake
// services, as a program, for the tests that need two processes or a real X display. It prints
// one line per event on standard output:
//   PROBE platform NAME              the Qt platform it runs on
//   PROBE platform chosen LIST       the platforms it asked Qt for (none: Qt's own choice)
//   PROBE ready                      this copy is the running one
//   PROBE services started           the services were made (never in a second copy)
//   PROBE tray X Y W H               the tray icon's geometry, once the tray reports it
//   PROBE popoverDidShow X Y W H     the popover opened at that geometry
//   PROBE popoverDidClose
//   PROBE callback URL               a sign-in callback reached the session
// and every "quorvane.*" log line as "LOG <line>".

#include "app/AppDelegate.h"
#include "app/Popover.h"
#include "app/ShellFakes.h"
#include "app/StatusItem.h"
#include "app/TerminationSignals.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "platform/QtPlatformChoice.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stdout, "%s\n", bytes.constData());
    std::fflush(stdout);
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void logToStdout(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category).startsWith("quorvane."))
        say(QStringLiteral("LOG ") + message);
    else {
        const QByteArray bytes = message.toUtf8();
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(logToStdout);
    // Started as the app starts, so that a Wayland session's choice of platform is the app's.
    quorvane::StartArguments start(argc, argv);
    QApplication app(start.argc(), start.argv());
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const quorvane::TerminationSignals terminationSignals;

    QCommandLineParser parser;
    const QCommandLineOption appIdOption(QStringLiteral("app-id"), QStringLiteral("Bus name"),
                                         QStringLiteral("id"));
    const QCommandLineOption prefsOption(QStringLiteral("prefs"), QStringLiteral("Settings file"),
                                         QStringLiteral("path"));
    const QCommandLineOption launchedOption(QStringLiteral("launched-before"),
                                            QStringLiteral("Not the first launch"));
    parser.addOption(appIdOption);
    parser.addOption(prefsOption);
    parser.addOption(launchedOption);
    parser.addPositionalArgument(QStringLiteral("urls"), QStringLiteral("URLs to open"));
    parser.process(app);

    quorvane::registerThemeTypes();
    quorvane::BuildConfig config;
    config.appId = parser.value(appIdOption);
    config.platform = QStringLiteral("linux");
    quorvane::Preferences prefs(parser.value(prefsOption));
    if (parser.isSet(launchedOption))
        prefs.setBool(quorvane::AppDelegate::hasLaunchedBeforeKey, true);

    quorvane::Clock& clock = quorvane::SystemClock::instance();
    quorvane::AppEvents events;
    quorvane::test::FakeShell shell(clock);
    shell.session.setLoading(false);
    shell.session.onCallback = [](const QUrl& url) {
        say(QStringLiteral("PROBE callback ") + url.toString(QUrl::FullyEncoded));
    };

    quorvane::AppDelegate delegate(config, clock, prefs, events, [&shell] {
        say(QStringLiteral("PROBE services started"));
        return shell.services();
    });
    QObject::connect(&events, &quorvane::AppEvents::popoverDidShow, [&delegate] {
        say(QStringLiteral("PROBE popoverDidShow ") +
            rectText(delegate.popover()->window()->geometry()));
    });
    QObject::connect(&events, &quorvane::AppEvents::popoverDidClose,
                     [] { say(QStringLiteral("PROBE popoverDidClose")); });

    QList<QUrl> urls;
    for (const QString& argument : parser.positionalArguments())
        urls << QUrl(argument, QUrl::StrictMode);
    say(QStringLiteral("PROBE platform ") + QGuiApplication::platformName());
    if (!start.addedPlatform().isEmpty())
        say(QStringLiteral("PROBE platform chosen ") + QString::fromUtf8(start.addedPlatform()));
    if (delegate.applicationDidFinishLaunching(urls) == quorvane::AppDelegate::Launch::running)
        say(QStringLiteral("PROBE ready"));

    // The tray reports where the icon sits once the tray host has embedded it.
    QTimer trayWatch;
    QObject::connect(&trayWatch, &QTimer::timeout, [&delegate, &trayWatch] {
        quorvane::StatusItem* item = delegate.statusItem();
        if (!item) {
            trayWatch.stop();
            return;
        }
        const QRect geometry = item->buttonGeometry();
        if (geometry.isEmpty())
            return;
        say(QStringLiteral("PROBE tray ") + rectText(geometry));
        trayWatch.stop();
    });
    trayWatch.start(100);
    const int status = QApplication::exec();
    say(QStringLiteral("PROBE quit"));
    return status;
}
