// quorvane: the tray agent.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "app/TerminationSignals.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"

#include <QApplication>
#include <QQuickStyle>

namespace {

// The URLs among the arguments (the browser starts us with its callback address).
QList<QUrl> urlArguments(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            urls << url;
    }
    return urls;
}

} // namespace

int main(int argc, char* argv[])
{
    // The tray icon lives in QtWidgets, hence a QApplication although every view is QML.
    QApplication app(argc, argv);
    const quorvane::BuildConfig config = quorvane::BuildConfig::fromBuild();
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(config.appVersion);
    QApplication::setDesktopFileName(config.appId);
    // The popover is hidden, never closed for good; only Quit ends the agent.
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    quorvane::registerThemeTypes();
    const quorvane::TerminationSignals terminationSignals;

    quorvane::Clock& clock = quorvane::SystemClock::instance();
    quorvane::Preferences& preferences = quorvane::Preferences::shared();
    quorvane::AppEvents& events = quorvane::AppEvents::shared();
    quorvane::AppWiring wiring(config, clock, preferences, events);
    quorvane::AppDelegate delegate(config, clock, preferences, events,
                                   [&wiring] { return wiring.services(); });
    delegate.applicationDidFinishLaunching(urlArguments(QApplication::arguments()));
    return QApplication::exec();
}
