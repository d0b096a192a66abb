#pragma once

#include <QString>

namespace quorvane {

// The update checker as a click on its update-available notification uses it: the notification
// layer tells that notification apart by its identifier and starts a check as if the user had
// chosen "Check for Updates". Implemented by the update service.
class UserUpdateCheck {
public:
    virtual ~UserUpdateCheck() = default;
    // The identifier the update-available notification is posted under.
    virtual QString updateNotificationIdentifier() const = 0;
    // A user-initiated update check.
    virtual void checkForUpdates() = 0;
};

} // namespace quorvane
