#include "services/UpdaterService.h"

#include "platform/DesktopNotifications.h"

namespace quorvane {

namespace {

UpdaterService* g_shared = nullptr;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

UpdaterService::UpdaterService(UpdateBackend::Settings settings, Clock& clock,
                               Preferences& preferences, QNetworkAccessManager& network,
                               UrlOpener& opener, DesktopNotifications* notifications,
                               QObject* parent)
    : QObject(parent), m_notifications(notifications)
{
    qCInfo(lcUpdater) << "[Updater] Initializing UpdaterService";
    m_updaterController = std::make_unique<UpdateBackend>(std::move(settings), clock, preferences,
                                                          network, opener, this, true);
    const UpdateBackend& updater = *m_updaterController;
    qCInfo(lcUpdater) << "[Updater] Updater controller created with gentle reminders";
    qCInfo(lcUpdater).noquote() << "[Updater] Feed URL: " + (updater.feedUrl().isEmpty()
                                                                 ? QStringLiteral("nil")
                                                                 : updater.feedUrl().toString());
    qCInfo(lcUpdater).noquote() << "[Updater] Initial canCheckForUpdates: " +
                                       boolText(updater.canCheckForUpdates());

    const auto follow = [this](bool canCheck) {
        qCInfo(lcUpdater).noquote()
            << "[Updater] canCheckForUpdates changed to: " + boolText(canCheck);
        setCanCheckForUpdates(canCheck);
    };
    connect(m_updaterController.get(), &UpdateBackend::canCheckForUpdatesChanged, this, follow);
    follow(updater.canCheckForUpdates());
}

UpdaterService::~UpdaterService()
{
    if (g_shared == this)
        g_shared = nullptr;
}

UpdaterService* UpdaterService::shared()
{
    return g_shared;
}

void UpdaterService::setShared(UpdaterService* service)
{
    g_shared = service;
}

void UpdaterService::checkForUpdates()
{
    m_updaterController->checkForUpdates();
}

void SharedUpdaterCheck::checkForUpdates()
{
    if (UpdaterService* updater = UpdaterService::shared())
        updater->checkForUpdates();
    else
        qCWarning(lcUpdater) << "[Updater] No update checker yet: the check is not started";
}

void UpdaterService::setCanCheckForUpdates(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged();
}

void UpdaterService::updaterWillScheduleUpdateCheck(double delaySeconds)
{
    qCInfo(lcUpdater).noquote() << QStringLiteral(
                                       "[Updater] Update check scheduled in %1 seconds; requesting "
                                       "notification permission")
                                       .arg(delaySeconds);
    requestNotificationPermission();
}

bool UpdaterService::supportsGentleScheduledUpdateReminders()
{
    return true;
}

void UpdaterService::willPresentUpdate(bool handleShowingUpdate, const QString& displayVersion,
                                       bool userInitiated)
{
    qCInfo(lcUpdater).noquote()
        << QStringLiteral("[Updater] Will show update: handleShowingUpdate=%1, version=%2, "
                          "userInitiated=%3")
               .arg(boolText(handleShowingUpdate), displayVersion, boolText(userInitiated));
    if (userInitiated)
        return;
    postUpdateNotification(displayVersion);
}

void UpdaterService::didGiveUserAttentionToUpdate(const QString& displayVersion)
{
    qCInfo(lcUpdater).noquote() << "[Updater] User engaged with update " + displayVersion;
    if (m_notifications)
        m_notifications->remove(updateNotificationIdentifier);
}

void UpdaterService::willFinishUpdateSession()
{
    qCInfo(lcUpdater) << "[Updater] Update session finished";
}

QCoro::Task<> UpdaterService::requestNotificationPermission()
{
    // This desktop asks no permission: notifications are allowed while a server answers.
    QPointer<DesktopNotifications> notifications = m_notifications;
    bool granted = false;
    QString error = QStringLiteral("none");
    if (!notifications) {
        error = QStringLiteral("no notification service");
    } else {
        try {
            granted = co_await notifications->isAvailable();
        } catch (...) {
            error = QStringLiteral("the notification service failed unexpectedly");
        }
    }
    qCInfo(lcUpdater).noquote() << QStringLiteral("[Updater] Notification permission granted: "
                                                  "%1, error: %2")
                                       .arg(boolText(granted), error);
}

QCoro::Task<> UpdaterService::postUpdateNotification(QString displayVersion)
{
    QPointer<DesktopNotifications> notifications = m_notifications;
    QString error = QStringLiteral("none");
    if (!notifications) {
        error = QStringLiteral("no notification service");
    } else {
        DesktopNotification notification;
        notification.identifier = updateNotificationIdentifier;
        notification.summary = QStringLiteral("Quorvane Update Available");
        notification.body =
            QStringLiteral("Version ") + displayVersion + QStringLiteral(" is ready to install.");
        try {
            if (!co_await notifications->post(notification))
                error = QStringLiteral("the notification server refused it or none answers");
        } catch (...) {
            error = QStringLiteral("the notification service failed unexpectedly");
        }
    }
    qCInfo(lcUpdater).noquote() << "[Updater] Update notification posted, error: " + error;
}

} // namespace quorvane
