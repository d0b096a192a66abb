#pragma once

// The app's side of update checks: starts the update checker (UpdateBackend) when it is made,
// mirrors whether a check may be started into `canCheckForUpdates` (the settings menu's "Check
// for Updates..." item binds to it), asks for notification permission before scheduled checks,
// and announces an update found by a scheduled check with a desktop notification, which goes
// away once the user has attended to the update.
//
// QML (the popover's context property `updater`):
//   AppMenuItem { text: "Check for Updates..."; enabled: updater ? updater.canCheckForUpdates
//                 : false; onTriggered: updater.checkForUpdates() }

#include "platform/UserUpdateCheck.h"
#include "services/UpdateBackend.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>

class QNetworkAccessManager;

namespace quorvane {

class Clock;
class DesktopNotifications;
class Preferences;
class UrlOpener;

class UpdaterService : public QObject, public UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    // The identifier of the update-available notification: posting it again replaces the one
    // shown, and a click on it is told apart by it.
    static inline const QString updateNotificationIdentifier =
        QStringLiteral("quorvane.update-available");

    // Makes and starts the update checker over the appcast in `settings`. `notifications` may
    // be null (no notification is posted then).
    UpdaterService(UpdateBackend::Settings settings, Clock& clock, Preferences& preferences,
                   QNetworkAccessManager& network, UrlOpener& opener,
                   DesktopNotifications* notifications, QObject* parent = nullptr);
    ~UpdaterService() override;

    // The process's instance, set by the app's wiring; null until then.
    static UpdaterService* shared();
    static void setShared(UpdaterService* service);

    UpdateBackend* updaterController() const { return m_updaterController.get(); }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

    // The user's check ("Check for Updates...", a click on the update notification): shown with
    // the checker's windows, in front.
    Q_INVOKABLE void checkForUpdates();

    // UpdaterDelegate
    void updaterWillScheduleUpdateCheck(double delaySeconds) override;
    bool supportsGentleScheduledUpdateReminders() override;
    void willPresentUpdate(bool handleShowingUpdate, const QString& displayVersion,
                           bool userInitiated) override;
    void didGiveUserAttentionToUpdate(const QString& displayVersion) override;
    void willFinishUpdateSession() override;

signals:
    void canCheckForUpdatesChanged();

private:
    void setCanCheckForUpdates(bool canCheck);
    QCoro::Task<> requestNotificationPermission();
    QCoro::Task<> postUpdateNotification(QString displayVersion);

    QPointer<DesktopNotifications> m_notifications;
    bool m_canCheckForUpdates = false;
    // Last, so that it goes first: the checker never calls back into a half-destroyed service.
    std::unique_ptr<UpdateBackend> m_updaterController;
};

// The user's check as a click on the update notification asks for it: passed on to the shared
// instance at the time of the click (the notification layer may be made before it exists).
class SharedUpdaterCheck final : public UserUpdateCheck {
public:
    QString updateNotificationIdentifier() const override
    {
        return UpdaterService::updateNotificationIdentifier;
    }
    void checkForUpdates() override;
};

} // namespace quorvane
