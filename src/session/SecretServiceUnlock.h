#pragma once

#include "session/CredentialBackend.h"

#include <QDBusConnection>

#include <QCoroTask>

#include <chrono>

namespace quorvane {

// Unlocks the Secret Service's default collection once, before anything is read from it.
//
// A lookup in a locked collection makes the Secret Service ask the user to unlock it, and a
// cancelled prompt reads as "no such item", so reading item by item would raise one prompt per
// item. This asks once: nothing to do (no Secret Service, no default collection, or already
// unlocked) and an unlock the user confirmed are Ok; a cancelled or failed unlock is Unavailable,
// and the credential store is then left alone for the run.
QCoro::Task<CredentialResult>
unlockDefaultCollection(QDBusConnection bus = QDBusConnection::sessionBus(),
                        std::chrono::milliseconds promptLimit = std::chrono::minutes(2));

} // namespace quorvane
