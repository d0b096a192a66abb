#pragma once

#include "app/ShellServices.h"
#include "platform/BuildConfig.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

class AppEvents;
class Clock;
class Popover;
class Preferences;
class RootViewModel;
class SingleInstance;
class StatusItem;
class Timer;

// The application's one delegate: runs the start-up sequence, owns the status item and the
// popover, takes the browser's sign-in callbacks and the activation requests of a second copy,
// and re-checks the session whenever the app becomes active. Every delay runs on the injected
// clock.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static inline const QString hasLaunchedBeforeKey = QStringLiteral("hasLaunchedBefore");
    static constexpr std::chrono::milliseconds terminateDelay{300};
    static constexpr std::chrono::milliseconds firstLaunchPopoverDelay{500};
    static constexpr std::chrono::milliseconds pushRegistrationDelay{500};
    static constexpr std::chrono::milliseconds webSocketStartDelay{1000};
    static constexpr std::chrono::milliseconds loadingPollInterval{100};
    static constexpr int loadingPollLimit = 50;

    // `makeServices` runs once, only in the copy that goes on past the single-instance rule.
    AppDelegate(BuildConfig config, Clock& clock, Preferences& preferences, AppEvents& events,
                ShellServiceFactory makeServices, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Seams for tests and main; each must be set before applicationDidFinishLaunching().
    void setBusConnection(QDBusConnection connection);
    void setTerminate(std::function<void()> terminate);
    void setStatusItemFactory(std::function<std::unique_ptr<StatusItem>()> factory);
    void setRootViewSource(const QUrl& qml) { m_rootViewSource = qml; }

    enum class Launch {
        running,    // this is the one copy; the shell is up
        handingOver // another copy runs; this one has signalled it and ends after 0.3 s
    };
    // The start-up sequence. `urls` are this process's URL arguments; in the one copy they are
    // opened at the end as if the browser had sent them.
    Launch applicationDidFinishLaunching(const QList<QUrl>& urls = {});

    // The browser sign-in callback: the first URL goes to the session.
    void openUrls(const QList<QUrl>& urls);
    void applicationDidBecomeActive();
    QCoro::Task<> validateSession();
    void didRegisterForRemoteNotifications(const QByteArray& deviceToken);
    void didFailToRegisterForRemoteNotifications(const QString& error);

    // Status item and popover.
    void setupStatusBar();
    void togglePopover();
    void showPopover();
    void handleActivationRequest();

    StatusItem* statusItem() const { return m_statusItem.get(); }
    Popover* popover() const { return m_popover.get(); }
    RootViewModel* rootView() const { return m_rootView.get(); }
    const ShellServices& services() const { return m_services; }
    // The factory has run: every service pointer is set from then on.
    bool servicesStarted() const { return m_services.session != nullptr; }

private:
    bool passSingleInstanceRule(const QList<QUrl>& urls);
    void checkFonts();
    QCoro::Task<> fetchAuthConfig();
    void reportLaunch();
    QCoro::Task<> registerForPush();
    QCoro::Task<> recheckPushAuthorization();
    QCoro::Task<> handleCallback(QUrl url);
    void startWebSocketIfSignedIn();
    void terminate();

    BuildConfig m_config;
    Clock& m_clock;
    Preferences& m_preferences;
    AppEvents& m_events;
    ShellServiceFactory m_makeServices;
    ShellServices m_services;

    QDBusConnection m_bus;
    std::function<void()> m_terminate;
    std::function<std::unique_ptr<StatusItem>()> m_statusItemFactory;
    QUrl m_rootViewSource;

    std::unique_ptr<SingleInstance> m_instance;
    // Polls the session's loading state before "App Opened" is sent.
    std::unique_ptr<Timer> m_launchPoll;
    int m_launchPolls = 0;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<RootViewModel> m_rootView;
    std::unique_ptr<Popover> m_popover;
    bool m_launchAtLoginPublished = false;
};

} // namespace quorvane
