/*
 * Imitates a credential store with a hash whose delays and refusals the caller switches on and
 * off. Reads, writes and erases are logged first, then pass the gate, and only then look at the
 * flags and items, so what changes while they are held decides their outcome. A second wait list
 * stands for the start of the service.
 */
#include "session/MemoryCredentialBackend.h"

namespace quorvane {

namespace {

CredentialResult unavailableResult()
{
    return {CredentialResult::Status::Unavailable, {}, QStringLiteral("The keyring is locked")};
}

} // namespace

void MemoryCredentialBackend::release()
{
    // Cleared before the wake-up, since gate() waits again while it is set.
    m_held = false;
    m_gate.wakeAll();
}

QCoro::Task<> MemoryCredentialBackend::gate()
{
    while (m_held) {
        ++m_waiting;
        co_await m_gate.wait();
        --m_waiting;
    }
}

QCoro::Task<CredentialResult> MemoryCredentialBackend::read(QString account)
{
    operations << QStringLiteral("read:") + account;
    co_await gate();
    if (unavailable)
        co_return unavailableResult();
    const auto it = items.constFind(account);
    if (it == items.constEnd())
        co_return CredentialResult::notFound();
    co_return CredentialResult::ok(*it);
}

QCoro::Task<CredentialResult> MemoryCredentialBackend::write(QString account, QString value)
{
    operations << QStringLiteral("write:") + account;
    co_await gate();
    if (unavailable)
        co_return unavailableResult();
    items.insert(account, value);
    co_return CredentialResult::ok();
}

QCoro::Task<CredentialResult> MemoryCredentialBackend::erase(QString account)
{
    operations << QStringLiteral("erase:") + account;
    co_await gate();
    if (unavailable)
        co_return unavailableResult();
    // QHash::remove() returns how many entries went: 0 becomes NotFound, 1 becomes Ok.
    if (items.remove(account) == 0)
        co_return CredentialResult::notFound();
    co_return CredentialResult::ok();
}

void MemoryCredentialBackend::arrive()
{
    notRunning = false;
    unavailable = false;
    m_service.wakeAll();
}

void MemoryCredentialBackend::giveUp()
{
    m_gaveUp = true;
    m_service.wakeAll();
}

QCoro::Task<CredentialBackend::ServiceState> MemoryCredentialBackend::awaitService()
{
    if (!notRunning)
        co_return ServiceState::Present;
    ++m_serviceWaits;
    while (notRunning && !m_gaveUp)
        co_await m_service.wait();
    // Decided by notRunning alone, so an arrive() that follows giveUp() before this resumes still
    // gives Arrived.
    co_return notRunning ? ServiceState::Missing : ServiceState::Arrived;
}

} // namespace quorvane
