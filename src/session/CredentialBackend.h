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

    // Where the store's service stands after an Unavailable answer. Present: it runs, so the
    // refusal is its own (locked, or its prompt cancelled). Arrived: it was not running and has
    // started since, so asking again may work. Missing: it is not running and did not start in
    // the time allowed at start-up.
    enum class ServiceState { Present, Arrived, Missing };
    // After an Unavailable answer: waits, within a bound, for a service that is not running yet
    // (an app started at login before the keyring daemon).
    virtual QCoro::Task<ServiceState> awaitService() { co_return ServiceState::Present; }
};

} // namespace quorvane
