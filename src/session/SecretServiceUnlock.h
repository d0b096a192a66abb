#pragma once

#include "session/CredentialBackend.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>

namespace quorvane {

// Counts the times the Secret Service's bus name gets an owner, from its creation on: a
// service that starts while a read is failing for want of it is seen even before anyone waits.
class SecretServiceWatch : public QObject {
    Q_OBJECT
public:
    explicit SecretServiceWatch(QDBusConnection bus);

    QDBusConnection bus() const { return m_bus; }
    quint64 arrivals() const { return m_arrivals; }

signals:
    void arrived();

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    quint64 m_arrivals = 0;
};

// After a refusal that came when `watch` had counted `seen` arrivals: Arrived when the service
// has started since, Present when it runs (the refusal was its own), otherwise it waits for the
// service until `deadline` and gives Arrived or Missing. No bus at all is Missing at once.
QCoro::Task<CredentialBackend::ServiceState>
awaitSecretService(QPointer<SecretServiceWatch> watch, quint64 seen, QDeadlineTimer deadline);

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
