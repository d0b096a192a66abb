#pragma once

#include "platform/BuildConfig.h"

#include <QtGlobal>

#include <QCoroTask>

class QNetworkAccessManager;

namespace quorvane {

class AuthService;

// Marks the service's notification read when its desktop notification is clicked.
class NotificationReadMarker {
public:
    virtual ~NotificationReadMarker() = default;
    // May throw; the caller ignores failures.
    virtual QCoro::Task<> markNotificationRead(qint64 notificationId) = 0;
};

// The REST client's read mark, with the session's token.
class APINotificationReadMarker final : public NotificationReadMarker {
public:
    APINotificationReadMarker(BuildConfig config, QNetworkAccessManager& network,
                              AuthService& auth);
    QCoro::Task<> markNotificationRead(qint64 notificationId) override;

private:
    BuildConfig m_config;
    QNetworkAccessManager& m_network;
    AuthService& m_auth;
};

// Marks the notification read through `marker` (nothing when it is null); a failure is logged
// and goes no further: the service's notification simply stays unread. Holds nothing of the
// caller, so the caller may be gone before it ends.
QCoro::Task<> markNotificationReadQuietly(NotificationReadMarker* marker, qint64 notificationId);

} // namespace quorvane
