#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quorvane {

class Preferences;

// The login-item registration of this desktop: an XDG autostart entry
// "<autostart dir>/<app id>.desktop". The entry counts as enabled when it exists and does not
// say Hidden=true (the desktop's own settings hide an entry that way instead of deleting it).
class AutostartEntry {
public:
    // `autostartDir` is usually defaultDirectory(); `executable` is the program the entry starts.
    AutostartEntry(QString autostartDir, QString appId, QString executable);

    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
    static QString defaultDirectory();

    QString filePath() const;
    bool isEnabled() const;

    // Both return an error text on failure and nothing on success.
    std::optional<QString> enable() const;
    std::optional<QString> disable() const;

    // The entry's contents.
    QByteArray contents() const;

    // One argument of an Exec key: quoted when it holds a reserved character, with '"', '`', '$'
    // and '\' escaped inside the quotes and '%' doubled (field codes), then escaped once more as
    // a desktop-entry string value.
    static QString execArgument(const QString& argument);

private:
    QString m_dir;
    QString m_appId;
    QString m_executable;
};

// Publishes whether the app starts at login and turns that on by default the first time it runs.
class LaunchAtLoginManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
public:
    static inline const QString hasSetDefaultKey = QStringLiteral("hasSetLaunchAtLoginDefault");

    // Reads the entry's state, then applies the first-run default.
    LaunchAtLoginManager(AutostartEntry entry, Preferences& preferences, QObject* parent = nullptr);

    // Created on first use over the user's autostart folder and preferences store.
    static LaunchAtLoginManager& shared();

    bool isEnabled() const { return m_isEnabled; }

    void applyDefaultIfNeeded();
    Q_INVOKABLE void toggle();

signals:
    void isEnabledChanged();

private:
    void setEnabled(bool enabled);

    AutostartEntry m_entry;
    Preferences& m_preferences;
    bool m_isEnabled = false;
};

} // namespace quorvane
