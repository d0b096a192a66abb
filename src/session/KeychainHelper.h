#pragma once

// Small secret texts (tokens, the signed-in e-mail address, device ids, the PKCE verifier) by
// account name, in the desktop's credential store.
//
// The store is asynchronous (D-Bus) while the callers' reads are synchronous, so:
//   - loadAll() reads every account in use once; start-up awaits it before restoring the session
//     (AuthService::restoreSession does so itself);
//   - load()/save()/remove() work on an in-memory copy at once and queue the matching store
//     writes, which run one at a time in call order (a save is one replacing write, so there is
//     no moment in which the item is missing);
//   - flush() waits until every queued write has reached the store (tests, shutdown).
// A locked or missing store reads as empty and logs one line; nothing ever falls back to a file.
// A store whose service is not running yet when loadAll() reads (the app started at login before
// the keyring daemon) is waited for, a few seconds past start, and read again once it runs;
// writes made meanwhile wait for the load. Only then does it count as missing.
// The store is asked at most until it first refuses (locked, missing, or its unlock or
// new-keyring prompt cancelled): from then on, for the rest of the run, values live in memory
// only and nothing more is sent to it, so the user sees one keyring prompt, not one per item.
// There is no legacy store on this platform: its reads are empty and its deletes do nothing.

#include "session/CredentialBackend.h"
#include "session/WaitList.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <deque>
#include <memory>
#include <optional>

namespace quorvane {

class Preferences;

class KeychainHelper : public QObject {
    Q_OBJECT
public:
    // The accounts that loadAll() reads.
    static const QStringList& knownAccounts();
    // Preferences flag that would allow reading the legacy store; read, never written.
    static constexpr const char* legacyDataFlagKey = "quorvane.keychain.hasLegacyData";

    KeychainHelper(CredentialBackend& backend, Preferences& preferences, QObject* parent = nullptr);
    ~KeychainHelper() override;

    // Reads every known account into memory, once; later and concurrent calls share the first.
    QCoro::Task<> loadAll();
    bool isLoaded() const { return m_loaded; }

    // Replaces the account's value. A text that cannot be encoded as UTF-8 without loss (a lone
    // surrogate) changes nothing.
    void save(const QString& account, const QString& value);
    // The current store's value, else the legacy store's (moved over when the flag allows).
    std::optional<QString> load(const QString& account);
    std::optional<QString> loadCurrent(const QString& account) const;
    std::optional<QString> loadLegacy(const QString& account) const;
    // The credential store's "delete" (a C++ keyword).
    void deleteItem(const QString& account);
    void deleteLegacy(const QString& account);
    // deleteItem, then deleteLegacy while the legacy flag is set.
    void remove(const QString& account);

    // Resolves once every write queued so far has been sent to the store.
    QCoro::Task<> flush();
    bool hasPendingWrites() const { return !m_queue.empty() || m_pumping; }

    // False once the store has refused (see above); stays false for the rest of the run.
    bool isStoreAvailable() const { return m_storeState == StoreState::Available; }
    // Why it refused: Locked when its service runs but would not give the items (locked, or a
    // prompt cancelled), Missing when no service ran in time.
    enum class StoreState { Available, Locked, Missing };
    StoreState storeState() const { return m_storeState; }

signals:
    // The store has refused for the first time.
    void storeUnavailable();

private:
    struct Op {
        enum class Kind { Write, Erase } kind;
        QString account;
        QString value;
    };

    QCoro::Task<> runLoadAll();
    // The unlock and the reads of every account; the refusal that stopped them, else Ok.
    QCoro::Task<CredentialResult> readEveryAccount();
    QCoro::Task<> pump();
    void enqueue(Op op);
    void reportUnavailable(const QString& detail, StoreState state = StoreState::Locked);
    bool legacyFlag() const;

    CredentialBackend& m_backend;
    Preferences& m_preferences;
    QHash<QString, QString> m_values;
    // Accounts changed in memory before loadAll() finished; its reads must not overwrite them.
    QSet<QString> m_touched;
    WaitList m_loadWaiters;
    WaitList m_flushWaiters;
    std::deque<Op> m_queue;
    bool m_pumping = false;
    bool m_loaded = false;
    bool m_loading = false;
    StoreState m_storeState = StoreState::Available;
};

} // namespace quorvane
