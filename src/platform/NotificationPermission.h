#pragma once

#include <QString>

namespace quorvane {

// The notification permission as the signed-in screen's push banner drives it: read where it
// stands, ask for it, or open the settings. Implemented by the push service
// (PushNotificationService); the feed screen's controller is handed it when it is made.
class NotificationPermission {
public:
    virtual ~NotificationPermission() = default;
    // "notDetermined", "denied", "authorized", "provisional" or "ephemeral".
    virtual QString authorizationStatusText() const = 0;
    virtual bool isAuthorized() const = 0;
    // Starts the request and returns at once; the answer shows in isAuthorized() later.
    virtual void requestPermission() = 0;
    virtual void openNotificationSettings() = 0;
};

} // namespace quorvane
