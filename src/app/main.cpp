// quorvane: the tray agent.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "platform/QtPlatformChoice.h"

#include <QApplication>
#include <QQuickStyle>

namespace {

// The first URL among the arguments (the browser starts us with its callback address); one
// longer than a callback can be is not parsed at all.
QList<QUrl> urlArguments(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).size() > quorvane::SingleInstance::maxOpenedUrlLength)
            continue;
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            return {url};
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything logs: text from outside reaches the log with its control characters
    // escaped.
    quorvane::installLogEscaping();
    quorvane::StartArguments start(argc, argv);
    // The tray icon lives in QtWidgets, hence a QApplication although every view is QML.
    QApplication app(start.argc(), start.argv());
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
    const int status = QApplication::exec();
    // Quit and SIGTERM both end the loop; what is still on its way to the keyring or the
    // settings file is written before the services go.
    wiring.finishWrites();
    return status;
}
