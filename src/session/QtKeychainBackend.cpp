/*
 * Runs each read, write and erase as one QtKeychain job and turns the job's error into a result
 * that tells the caller whether the item is absent, this operation failed or the whole store
 * refuses. Each operation first notes how often the service has appeared on the bus, and
 * awaitService() compares against that count.
 */
#include "session/QtKeychainBackend.h"

#include "platform/DeleteLater.h"
#include "session/SecretServiceUnlock.h"

#include <qt6keychain/keychain.h>

#include <QStringDecoder>

#include <QCoroSignal>

#include <memory>

namespace quorvane {

namespace {

template <typename JobType>
std::unique_ptr<JobType, DeleteLater> makeJob(const QString& service, const QString& account)
{
    std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
    // The returned pointer owns the job. With auto-delete on, the job would also delete itself
    // after finishing, while its error and data are still to be read.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Starts the job and waits for it. The wait is set up before start() so that a job that
// finishes at once is not missed.
QCoro::Task<> run(QKeychain::Job* job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

CredentialResult failure(const QKeychain::Job& job)
{
    CredentialResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = CredentialResult::Status::Ok;
        return result;
    case QKeychain::EntryNotFound:
        result.status = CredentialResult::Status::NotFound;
        return result;
    // A locked keyring reports OtherError; no Secret Service reports NoBackendAvailable.
    case QKeychain::NoBackendAvailable:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // KeychainHelper stops using the store for the rest of the run on this status, whereas
        // Failed below costs only the one operation.
        result.status = CredentialResult::Status::Unavailable;
        break;
    case QKeychain::CouldNotDeleteEntry:
        result.status = CredentialResult::Status::Failed;
        break;
    }
    result.detail = job.errorString();
    return result;
}

} // namespace

// The deadline runs from construction, not from the wait: with 5000 ms, a wait that begins 2000 ms
// later has 3000 ms left.
QtKeychainBackend::QtKeychainBackend(QString serviceName, std::chrono::milliseconds serviceWait)
    : m_serviceName(std::move(serviceName)),
      m_watch(std::make_unique<SecretServiceWatch>(QDBusConnection::sessionBus())),
      m_serviceDeadline(serviceWait)
{
}

QtKeychainBackend::~QtKeychainBackend() = default;

void QtKeychainBackend::noteStart()
{
    // If the count is 0 here and the service appears during the operation, it becomes 1, and
    // awaitService() reports Arrived even though the start came before its own call.
    m_arrivalsAtStart = m_watch->arrivals();
}

QCoro::Task<CredentialResult> QtKeychainBackend::read(QString account)
{
    noteStart();
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, account);
    co_await run(job.get());
    CredentialResult result = failure(*job);
    if (result.status == CredentialResult::Status::Ok) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The decoder does its work during this assignment, so hasError() means something only
        // afterwards. Bytes that are not valid UTF-8 count as no item, rather than as text with
        // replacement characters.
        result.value = decoder(job->binaryData());
        if (decoder.hasError())
            co_return CredentialResult::notFound();
    }
    co_return result;
}

QCoro::Task<CredentialResult> QtKeychainBackend::write(QString account, QString value)
{
    noteStart();
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, account);
    job->setBinaryData(value.toUtf8());
    co_await run(job.get());
    co_return failure(*job);
}

QCoro::Task<CredentialResult> QtKeychainBackend::unlock()
{
    noteStart();
    // Talks to the service over D-Bus without a QtKeychain job, but can be refused likewise, hence
    // the count noted first.
    co_return co_await unlockDefaultCollection();
}

QCoro::Task<CredentialResult> QtKeychainBackend::erase(QString account)
{
    noteStart();
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, account);
    co_await run(job.get());
    co_return failure(*job);
}

QCoro::Task<CredentialBackend::ServiceState> QtKeychainBackend::awaitService()
{
    return awaitSecretService(m_watch.get(), m_arrivalsAtStart, m_serviceDeadline);
}

} // namespace quorvane
