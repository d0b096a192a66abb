#pragma once

#include "session/CredentialBackend.h"

namespace quorvane {

// The desktop's Secret Service through QtKeychain. Never falls back to storing in the clear.
class QtKeychainBackend final : public CredentialBackend {
public:
    explicit QtKeychainBackend(QString serviceName);

    QCoro::Task<CredentialResult> read(QString account) override;
    QCoro::Task<CredentialResult> write(QString account, QString value) override;
    QCoro::Task<CredentialResult> erase(QString account) override;
    // The Secret Service's default collection, unlocked with one prompt.
    QCoro::Task<CredentialResult> unlock() override;

private:
    QString m_serviceName;
};

} // namespace quorvane
