#pragma once

#include "session/CredentialBackend.h"
#include "session/WaitList.h"

#include <QHash>
#include <QStringList>

namespace quorvane {

// A credential store in memory, for tests. Operations complete at once unless held; every
// operation is logged by kind and account (never by value).
class MemoryCredentialBackend final : public CredentialBackend {
public:
    QCoro::Task<CredentialResult> read(QString account) override;
    QCoro::Task<CredentialResult> write(QString account, QString value) override;
    QCoro::Task<CredentialResult> erase(QString account) override;
    QCoro::Task<ServiceState> awaitService() override;

    // What the store holds.
    QHash<QString, QString> items;
    // While set, every operation fails as a locked keyring does.
    bool unavailable = false;
    // While set, the store's service has not started: awaitService() waits until arrive()
    // starts it (the store then works) or giveUp() ends the wait. Unset, the service runs.
    bool notRunning = false;
    void arrive();
    void giveUp();
    int serviceWaits() const { return m_serviceWaits; }
    // "read:idToken", "write:idToken", "erase:idToken" in the order the operations started.
    QStringList operations;

    // While held, operations wait (in order) until release() lets them run.
    void hold() { m_held = true; }
    void release();
    int waitingCount() const { return m_waiting; }

private:
    QCoro::Task<> gate();

    bool m_held = false;
    int m_waiting = 0;
    WaitList m_gate;
    int m_serviceWaits = 0;
    bool m_gaveUp = false;
    WaitList m_service;
};

} // namespace quorvane
