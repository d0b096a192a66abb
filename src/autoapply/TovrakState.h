#pragma once

// Whether the service's autonomous auto-apply mode is on for the signed-in user, as last known.
// Persisted so that the switch shows its last position at once after a restart; the service's
// answer always has the last word. One shared instance, wired in main.
//
//   TovrakState state(preferences);
//   state.setService(config, network, auth);   // before the first toggle()
//   state.toggle();                            // flips at once, then asks the service
//
// Writers other than the switch (the profile loads of the feed and of the status tab) go
// through assignFromProfile() with the switchEpoch() they read before their request, so that a
// profile read that began before the user's latest press (or its answer), or before another
// writer changed the flag, does not flip the switch back.

#include "platform/BuildConfig.h"
#include "session/SessionCollaborators.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

class QNetworkAccessManager;

namespace quorvane {

class AuthService;
class Preferences;

class TovrakState : public QObject, public AutoApplySwitch {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool isToggling READ isToggling NOTIFY isTogglingChanged)

public:
    static constexpr const char* enabledKey = "quorvane.tovrak.on.v1";

    // Reads the stored flag (absent: false) without writing it back.
    explicit TovrakState(Preferences& preferences, QObject* parent = nullptr);

    // The shared instance (null until main sets it). The setter does not take ownership.
    static TovrakState* shared();
    static void setShared(TovrakState* state);

    // What toggle() sends its request with. Without it a toggle fails (and reverts).
    void setService(BuildConfig config, QNetworkAccessManager& network, AuthService& auth);

    bool enabled() const override { return m_enabled; }
    // Every assignment is stored, also one that keeps the value. A change moves switchEpoch(),
    // as a press does: sign-out and any other direct writer outrank a profile read still out.
    void setEnabled(bool enabled) override;
    bool isToggling() const { return m_isToggling; }

    // Pause when on, resume when off; ignored while a request is waiting. The switch moves at
    // once; the service's answer (or, on failure, the value before the press) follows. An answer
    // that arrives in another session (after sign-out or a new sign-in) changes nothing.
    Q_INVOKABLE void toggle();

    // Grows at every press of the switch, at the end of its request and at every change made
    // through setEnabled().
    quint64 switchEpoch() const { return m_switchEpoch; }
    // Whether a profile read that began at `epochAtStart` is too old to write the flag: the
    // epoch has moved since, or a press is still waiting for the service's answer.
    bool isProfileReadStale(quint64 epochAtStart) const;
    // A profile's flag: assigned only when it differs and the read is not stale (above).
    // Returns whether it was assigned.
    bool assignFromProfile(bool value, quint64 epochAtStart);

signals:
    void enabledChanged();
    void isTogglingChanged();

private:
    void setIsToggling(bool toggling);
    void store(bool enabled);
    static QCoro::Task<> runToggle(QPointer<TovrakState> self, bool requested);

    Preferences& m_preferences;
    bool m_enabled = false;
    bool m_isToggling = false;
    quint64 m_switchEpoch = 0;
    BuildConfig m_config;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<AuthService> m_auth;
};

} // namespace quorvane
