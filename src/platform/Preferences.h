#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace quorvane {

// The preferences store: flags and small state under plain keys. The app uses the user's
// QSettings file (~/.config/Quorvane/<app id>.conf); tests pass a temporary file. The
// file is kept at mode 0600 (it holds the install and analytics ids).
class Preferences {
public:
    Preferences(); // the user's store
    explicit Preferences(const QString& filePath);

    bool contains(const QString& key) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    QString stringValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;
    QVariant value(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    void sync();
    QString filePath() const;

    // The process-wide store wired in main.
    static Preferences& shared();

private:
    void willWrite();

    std::unique_ptr<QSettings> m_settings;
    bool m_fileReady = false;
};

} // namespace quorvane
