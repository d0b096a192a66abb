#pragma once

#include "session/CredentialBackend.h"

#include <QDeadlineTimer>

#include <chrono>
#include <memory>

namespace quorvane {

class SecretServiceWatch;

// The desktop's Secret Service through QtKeychain. Never falls back to storing in the clear.
class QtKeychainBackend final : public CredentialBackend {
public:
    // How long past its creation (at start-up) a Secret Service that is not running yet is
    // waited for: at login the app may start before the keyring daemon.
    static constexpr std::chrono::milliseconds serviceStartWait{5000};

    explicit QtKeychainBackend(QString serviceName,
                               std::chrono::milliseconds serviceWait = serviceStartWait);
    ~QtKeychainBackend() override;

    QCoro::Task<CredentialResult> read(QString account) override;
    QCoro::Task<CredentialResult> write(QString account, QString value) override;
    QCoro::Task<CredentialResult> erase(QString account) override;
    // The Secret Service's default collection, unlocked with one prompt.
    QCoro::Task<CredentialResult> unlock() override;
    // Watches the Secret Service's bus name for an owner; never polls.
    QCoro::Task<ServiceState> awaitService() override;

private:
    // The operations run one at a time (KeychainHelper), so the arrivals counted when the last
    // one began tell whether the service has started since it was refused.
    void noteStart();

    QString m_serviceName;
    std::unique_ptr<SecretServiceWatch> m_watch;
    QDeadlineTimer m_serviceDeadline;
    quint64 m_arrivalsAtStart = 0;
};

} // namespace quorvane
