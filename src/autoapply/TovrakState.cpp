/*
 * Holds the switch's value in memory and in the preferences, and moves it before the service has
 * answered a press. Later writes of the flag go through store(), while m_switchEpoch tells profile
 * reads that began too early from those that may still write. A press runs as a coroutine that
 * checks, once the answer is in, whether the object and the session are still there.
 */
#include "autoapply/TovrakState.h"

#include "api/APIService.h"
#include "platform/Preferences.h"
#include "session/AuthService.h"
#include "session/UrlLoadingError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTovrakState, "quorvane.TovrakState")

namespace quorvane {

namespace {
TovrakState* g_shared = nullptr;
}

TovrakState::TovrakState(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences),
      m_enabled(preferences.boolValue(QString::fromLatin1(enabledKey), false))
{
}

TovrakState* TovrakState::shared()
{
    return g_shared;
}

void TovrakState::setShared(TovrakState* state)
{
    g_shared = state;
}

void TovrakState::setService(BuildConfig config, QNetworkAccessManager& network, AuthService& auth)
{
    m_config = std::move(config);
    m_network = &network;
    m_auth = &auth;
}

void TovrakState::setEnabled(bool enabled)
{
    // Compared before store() overwrites m_enabled. Assigning the same value leaves the epoch
    // alone, so a pending profile read stays valid.
    if (enabled != m_enabled)
        ++m_switchEpoch;
    store(enabled);
}

void TovrakState::store(bool enabled)
{
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    m_preferences.setBool(QString::fromLatin1(enabledKey), enabled);
    if (changed)
        emit enabledChanged();
}

void TovrakState::setIsToggling(bool toggling)
{
    if (toggling == m_isToggling)
        return;
    m_isToggling = toggling;
    emit isTogglingChanged();
}

bool TovrakState::isProfileReadStale(quint64 epochAtStart) const
{
    // Say a press moves the epoch from 4 to 5 and its answer to 6. A read begun during the wait
    // holds 5: m_isToggling rejects it until the answer, the epoch afterwards.
    return epochAtStart != m_switchEpoch || m_isToggling;
}

bool TovrakState::assignFromProfile(bool value, quint64 epochAtStart)
{
    if (isProfileReadStale(epochAtStart) || value == m_enabled)
        return false;
    // Not through setEnabled(): one profile read writing the flag makes no other read stale.
    store(value);
    return true;
}

void TovrakState::toggle()
{
    // Fire and forget: runToggle logs its own failures and never throws.
    if (!m_isToggling)
        runToggle(QPointer<TovrakState>(this), !m_enabled);
}

// Static with a guarded pointer, because the object may be deleted while the request is out. QCoro
// starts a task at once, so m_isToggling is set before toggle() returns and a second press is
// ignored.
QCoro::Task<> TovrakState::runToggle(QPointer<TovrakState> self, bool requested)
{
    ++self->m_switchEpoch;
    self->store(requested);
    self->setIsToggling(true);

    const QPointer<AuthService> auth = self->m_auth;
    const quint64 generation = auth ? auth->sessionGeneration() : 0;
    bool answer = false;
    std::exception_ptr failure;
    try {
        if (!auth || !self->m_network)
            throw APIError(APIError::Kind::notAuthenticated);
        const APIService api(self->m_config, *self->m_network, *auth);
        answer = co_await api.setAutonomousApply(requested);
    } catch (...) {
        // Only kept here, so that the checks below for a deleted object and a changed session
        // cover failure and success alike.
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    ++self->m_switchEpoch;
    // The switch belongs to the session it was pressed in: after a sign-out (which turned it
    // off) or another sign-in, this answer is about someone else's state.
    const bool sameSession = auth && auth->sessionGeneration() == generation;
    if (sameSession) {
        if (failure) {
            qCCritical(lcTovrakState).noquote()
                << QStringLiteral("[Tovrak] toggle failed: %1").arg(errorText(failure));
            // toggle() asked for the opposite of the value it found, so this restores that value.
            self->store(!requested);
        } else {
            self->store(answer);
        }
    }
    // Done in a changed session too; otherwise toggle() would go on ignoring presses.
    self->setIsToggling(false);
}

} // namespace quorvane
