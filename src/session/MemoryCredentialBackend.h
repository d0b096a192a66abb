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

    // What the store holds.
    QHash<QString, QString> items;
    // While set, every operation fails as a locked keyring does.
    bool unavailable = false;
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
};

} // namespace quorvane
