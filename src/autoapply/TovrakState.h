#pragma once

// Whether the service's autonomous auto-apply mode is on for the signed-in user, as last known.
// Persisted so that the switch shows its last position at once after a restart; the service's
// answer always has the last word. One shared instance, wired in main.

#include <QObject>

namespace quorvane {

class Preferences;

class TovrakState : public QObject {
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

    bool enabled() const { return m_enabled; }
    // Every assignment is stored, also one that keeps the value.
    void setEnabled(bool enabled);
    bool isToggling() const { return m_isToggling; }

signals:
    void enabledChanged();
    void isTogglingChanged();

private:
    void setIsToggling(bool toggling);

    Preferences& m_preferences;
    bool m_enabled = false;
    bool m_isToggling = false;
};

} // namespace quorvane
