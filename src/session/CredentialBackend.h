#pragma once

#include <QString>

#include <QCoroTask>

namespace quorvane {

// Outcome of one operation on the platform's credential store.
struct CredentialResult {
    enum class Status {
        Ok,          // read: found (value set); write/erase: done
        NotFound,    // read or erase of an account that has no item
        Unavailable, // no store, or a locked one: nothing can be read or written right now
        Failed,      // any other error
    };
    Status status = Status::Failed;
    QString value;  // the item's text on a successful read
    QString detail; // the store's own error text (never contains a value)

    static CredentialResult ok(QString value = {}) { return {Status::Ok, std::move(value), {}}; }
    static CredentialResult notFound() { return {Status::NotFound, {}, {}}; }
};

// One generic-password item per account under one fixed service name. Asynchronous, because the
// Secret Service is reached over D-Bus; KeychainHelper serialises the calls and keeps the copy
// that its synchronous interface reads.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    virtual QCoro::Task<CredentialResult> read(QString account) = 0;
    // Replaces the account's item in one step.
    virtual QCoro::Task<CredentialResult> write(QString account, QString value) = 0;
    virtual QCoro::Task<CredentialResult> erase(QString account) = 0;
    // Before the first read: asks the user once to unlock the store where it is locked.
    // Unavailable when that was refused; the store is then not asked again in this run.
    virtual QCoro::Task<CredentialResult> unlock() { co_return CredentialResult::ok(); }
};

} // namespace quorvane
