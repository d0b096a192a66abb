#pragma once

// Job notifications on the desktop: desktop notifications, not the job feed's model
// (NotificationViewModel, src/feed) nor the signed-in screen (NotificationView.qml, src/feed/qml).
// The path a pushed job takes is in this folder's CMakeLists.txt.

#include "notifications/JobPush.h"
#include "notifications/NotificationAnalytics.h"
#include "notifications/NotificationFiles.h"
#include "notifications/NotificationReadMarker.h"
#include "platform/BuildConfig.h"
#include "platform/DesktopNotifications.h"
#include "platform/FloodWindow.h"
#include "platform/PopoverRequests.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace quorvane {

class AppEvents;
class Clock;
class DebugLog;
class EventTracker;
class ImageLoader;
class UrlOpener;
class UserUpdateCheck;

// Every "notification" frame of the WebSocket is a push that reached the app in the background:
// it is shown as one desktop notification whose summary is the company, whose body is the job's
// lines, with the company's logo on a white disc and our own sound, after closing the
// notifications we still show for the same job. A click runs the click handling below; a job
// notification's asks the shell (popoverRequested) for the popover.
//
// Everything runs on the main thread; the logo download and each post are coroutines that end
// quietly when the presenter is gone. A flood of frames is cut to `maxPresentationsPerWindow`
// per `floodWindow`, with one log line for what was dropped. The files the server is handed
// (NotificationFiles), the click's analytics (NotificationAnalytics) and the read mark
// (NotificationReadMarker) are chores of their own.
class NotificationPresenter : public PopoverRequests {
    Q_OBJECT
public:
    // The disc's side: as large as notification servers draw an image (and the file fallback
    // is the same), so that no larger one crosses the session bus to be scaled down there.
    static constexpr int logoSide = 128;
    static constexpr int maxPresentationsPerWindow = 10;
    static constexpr std::chrono::milliseconds floodWindow{60000};

    struct Collaborators {
        DesktopNotifications* notifications = nullptr;
        ImageLoader* images = nullptr;
        DebugLog* debugLog = nullptr;
        EventTracker* analytics = nullptr;
        UrlOpener* opener = nullptr;
        NotificationReadMarker* readMarker = nullptr;
        UserUpdateCheck* updateCheck = nullptr; // may be null
    };

    // `soundFile`: the chime played with every job notification (sound-file); may be empty.
    // `imageFolder`: where the fallback logo files go (the app's runtime folder).
    NotificationPresenter(BuildConfig config, Clock& clock, AppEvents& events,
                          Collaborators collaborators, QString soundFile, QString imageFolder,
                          QObject* parent = nullptr);
    ~NotificationPresenter() override;

    // The update check that a click on the update notification starts (may be set later).
    void setUpdateCheck(UserUpdateCheck* check) { m_c.updateCheck = check; }

    // "notif-<n>", else "job-<n>", else a new random UUID (upper case).
    static QString pushStableId(const QJsonObject& payload);
    // The push's texts: "aps"/"alert" when it has a title, else the top-level ones; none when
    // neither has a title.
    static std::optional<PushContent> contentOf(const QJsonObject& payload);
    // A logoSide x logoSide transparent square with a white inscribed disc, the logo drawn over
    // the whole square.
    static QImage circularLogo(const QImage& logo);
    // circularLogo() as PNG; empty when the logo is null or encoding fails.
    static QByteArray circularLogoPNG(const QImage& logo);

    // The background path: a push (a "notification" frame's data) arrived.
    void didReceiveRemoteNotification(const QJsonObject& payload);
    // A click on one of our notifications ("default" action).
    void didReceiveNotificationResponse(const QString& identifier, const QVariantMap& userInfo);

    // Logo files of the fallback form still on disk (tests).
    QStringList imageFiles() const { return m_files.imageFiles(); }

private:
    void removeDeliveredJobNotifications(const QJsonObject& payload, const QString& stableId);
    QCoro::Task<> downloadLogoAndNotify(PushContent content, QString logoUrl, QString stableId);
    QCoro::Task<> postCommunicationNotification(QImage logo, PushContent content,
                                                QString senderName, QString stableId);
    QCoro::Task<bool> addNotificationRequest(DesktopNotification notification);
    QCoro::Task<> postPlain(PushContent content, QString stableId);
    DesktopNotification baseNotification(const PushContent& content, const QString& stableId) const;
    void debugLog(const QString& message);

    BuildConfig m_config;
    AppEvents& m_events;
    Collaborators m_c;
    QString m_soundFile;
    NotificationFiles m_files;
    NotificationAnalytics m_analytics;
    FloodWindow m_flood;
};

} // namespace quorvane
