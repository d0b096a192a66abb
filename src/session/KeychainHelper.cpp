/*
 * Answers credential reads from an in-memory map while a queue carries the matching writes and
 * erases to an asynchronous backend, one at a time. Loading fills the map once; changes made while
 * it runs take effect in memory at once, are marked so that a late read cannot overwrite them, and
 * stay queued until it ends. A refusal met by the load or by the queue pump sets one shared store
 * state, after which changes live in memory only. Coroutines that use members after a wait check a
 * QPointer first, as the helper may have been destroyed meanwhile.
 */
#include "session/KeychainHelper.h"

#include "platform/Logging.h"
#include "platform/Preferences.h"

#include <QPointer>

namespace quorvane {

namespace {

// QString holds UTF-16; only an unpaired surrogate has no UTF-8 form.
bool encodesLosslessly(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            // The pair is one character, so its low half is stepped over. U+1F600 is held as D83D
            // DE00; without this skip DE00 would be examined next and refused as a lone low
            // surrogate.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

const QStringList& KeychainHelper::knownAccounts()
{
    static const QStringList accounts{
        QStringLiteral("idToken"),
        QStringLiteral("accessToken"),
        QStringLiteral("refreshToken"),
        QStringLiteral("userEmail"),
        QStringLiteral("pkce_code_verifier"),
        QStringLiteral("apnsDeviceToken"),
        QStringLiteral("ws_device_id"),
    };
    return accounts;
}

KeychainHelper::KeychainHelper(CredentialBackend& backend, Preferences& preferences,
                               QObject* parent)
    : QObject(parent), m_backend(backend), m_preferences(preferences)
{
}

KeychainHelper::~KeychainHelper() = default;

QCoro::Task<> KeychainHelper::loadAll()
{
    if (m_loaded)
        co_return;
    // A caller that arrives during the load waits for it instead of starting another. The loop
    // tests m_loaded again after each wake-up, and the pointer covers a helper destroyed during
    // the wait.
    if (m_loading) {
        QPointer<KeychainHelper> self(this);
        while (self && !self->m_loaded)
            co_await self->m_loadWaiters.wait();
        co_return;
    }
    co_await runLoadAll();
}

QCoro::Task<> KeychainHelper::runLoadAll()
{
    // Set before the first wait, so that concurrent loadAll() calls join this one and enqueue()
    // holds its writes back.
    m_loading = true;
    QPointer<KeychainHelper> self(this);
    for (;;) {
        const CredentialResult refusal = co_await readEveryAccount();
        if (!self)
            co_return;
        if (refusal.status != CredentialResult::Status::Unavailable)
            break;
        // Stays Present if awaitService() throws, which ends the load as Locked instead of reading
        // again.
        CredentialBackend::ServiceState service = CredentialBackend::ServiceState::Present;
        try {
            service = co_await m_backend.awaitService();
        } catch (...) {
        }
        if (!self)
            co_return;
        // Only a service that started since the refusal earns another round, unlock included.
        // Present means that it was running and still refused, so asking again would gain nothing.
        if (service != CredentialBackend::ServiceState::Arrived) {
            reportUnavailable(refusal.detail, service == CredentialBackend::ServiceState::Missing
                                                  ? StoreState::Missing
                                                  : StoreState::Locked);
            break;
        }
        qCInfo(lcAuth) << "The Secret Service has started; reading the credential store again";
    }
    // The flags change before the waiters wake, because loadAll() waits again while m_loaded is
    // false. A refused load counts as loaded too, so later calls return at once.
    m_loading = false;
    m_loaded = true;
    m_touched.clear();
    m_loadWaiters.wakeAll();
    // Writes made while loading waited, so that none reached a store not running yet.
    if (!m_queue.empty() && !m_pumping)
        pump();
}

QCoro::Task<CredentialResult> KeychainHelper::readEveryAccount()
{
    QPointer<KeychainHelper> self(this);
    // One unlock prompt at most, rather than one per account read below.
    CredentialResult unlocked;
    try {
        unlocked = co_await m_backend.unlock();
    } catch (...) {
        // A throwing unlock does not stop the load: the reads go ahead and report the store's
        // condition themselves.
        unlocked = CredentialResult::ok();
    }
    if (!self || unlocked.status == CredentialResult::Status::Unavailable)
        co_return unlocked;
    for (const QString& account : knownAccounts()) {
        CredentialResult result;
        try {
            result = co_await m_backend.read(account);
        } catch (...) {
            result.status = CredentialResult::Status::Failed;
            result.detail = QStringLiteral("unexpected exception");
        }
        if (!self)
            co_return CredentialResult::ok();
        if (result.status == CredentialResult::Status::Ok) {
            // A save or delete made while the read was in flight is newer than its result. Without
            // this test, deleting idToken during the load would bring the old token back into
            // memory.
            if (!m_touched.contains(account))
                m_values.insert(account, result.value);
            continue;
        }
        if (result.status == CredentialResult::Status::NotFound)
            continue;
        // Every further read would fail the same way (and may wait for a D-Bus time-out).
        if (result.status == CredentialResult::Status::Unavailable)
            co_return result;
        // A failure of this kind concerns one account, so the loop goes on and the account simply
        // has no loaded value.
        qCWarning(lcAuth).noquote()
            << "Credential store read of" << account << "failed:" << result.detail;
    }
    co_return CredentialResult::ok();
}

void KeychainHelper::save(const QString& account, const QString& value)
{
    if (!encodesLosslessly(value))
        return;
    if (!m_loaded)
        m_touched.insert(account);
    // Memory changes first, so a load() right after this call sees the value even if the store
    // later refuses it.
    m_values.insert(account, value);
    enqueue(Op{Op::Kind::Write, account, value});
}

std::optional<QString> KeychainHelper::load(const QString& account)
{
    if (std::optional<QString> current = loadCurrent(account))
        return current;
    if (!legacyFlag())
        return std::nullopt;
    std::optional<QString> legacy = loadLegacy(account);
    if (!legacy)
        return std::nullopt;
    save(account, *legacy);
    deleteLegacy(account);
    return legacy;
}

std::optional<QString> KeychainHelper::loadCurrent(const QString& account) const
{
    // An absent entry may only mean that loadAll() has not read it yet. A stored empty string is
    // still a value, not nullopt.
    const auto it = m_values.constFind(account);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> KeychainHelper::loadLegacy(const QString&) const
{
    // No older credential store exists on this platform.
    return std::nullopt;
}

void KeychainHelper::deleteItem(const QString& account)
{
    if (!m_loaded)
        m_touched.insert(account);
    m_values.remove(account);
    // Queued even when the map had no entry, since before the load ends the store may hold an item
    // not seen here yet.
    enqueue(Op{Op::Kind::Erase, account, {}});
}

void KeychainHelper::deleteLegacy(const QString&) {}

void KeychainHelper::remove(const QString& account)
{
    deleteItem(account);
    if (legacyFlag())
        deleteLegacy(account);
}

QCoro::Task<> KeychainHelper::flush()
{
    QPointer<KeychainHelper> self(this);
    // The operation in flight has already left the queue, so m_pumping counts as pending too.
    // Writes held back by a load are waited for as well.
    while (self && self->hasPendingWrites())
        co_await self->m_flushWaiters.wait();
}

void KeychainHelper::enqueue(Op op)
{
    // After a refusal the operation is dropped here; the caller has already updated the map.
    if (!isStoreAvailable())
        return;
    m_queue.push_back(std::move(op));
    // A running pump picks the new operation up in its own loop, and runLoadAll() starts one when
    // the load ends. A second pump would let store operations overlap and lose their order.
    if (!m_pumping && !m_loading)
        pump();
}

QCoro::Task<> KeychainHelper::pump()
{
    m_pumping = true;
    QPointer<KeychainHelper> self(this);
    while (!m_queue.empty()) {
        if (!isStoreAvailable()) {
            // Every further write would ask the user again (a new-keyring or unlock prompt).
            m_queue.clear();
            break;
        }
        // Taken out before the wait, because save() and deleteItem() may append to the queue while
        // the backend works. The local copy keeps the account and value for the log line below.
        const Op op = std::move(m_queue.front());
        m_queue.pop_front();
        CredentialResult result;
        try {
            if (op.kind == Op::Kind::Write)
                result = co_await m_backend.write(op.account, op.value);
            else
                result = co_await m_backend.erase(op.account);
        } catch (...) {
            result.status = CredentialResult::Status::Failed;
            result.detail = QStringLiteral("unexpected exception");
        }
        if (!self)
            co_return;
        switch (result.status) {
        case CredentialResult::Status::Ok:
        // Erasing an item that is already absent has reached its goal.
        case CredentialResult::Status::NotFound:
            break;
        case CredentialResult::Status::Unavailable:
            reportUnavailable(result.detail);
            break;
        case CredentialResult::Status::Failed:
            // The operation is not retried: the rest of the queue goes on, and memory keeps the
            // newer state.
            qCWarning(lcAuth).noquote()
                << "Credential store" << (op.kind == Op::Kind::Write ? "write" : "delete") << "of"
                << op.account << "failed:" << result.detail;
            break;
        }
    }
    // Cleared before the wake-up, or flush() would still see pending work and wait again.
    m_pumping = false;
    m_flushWaiters.wakeAll();
}

void KeychainHelper::reportUnavailable(const QString& detail, StoreState state)
{
    if (!isStoreAvailable())
        return;
    // Set before the signal, so a slot that calls save() changes memory only and queues nothing.
    m_storeState = state;
    qCWarning(lcAuth).noquote()
        << "Credential store unavailable (locked or missing); reading as empty:" << detail;
    emit storeUnavailable();
}

bool KeychainHelper::legacyFlag() const
{
    return m_preferences.boolValue(QString::fromLatin1(legacyDataFlagKey), false);
}

} // namespace quorvane
