#include "platform/Preferences.h"

namespace quorvane {

Preferences::Preferences()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Quorvane"), QStringLiteral("Quorvane")))
{
}

Preferences::Preferences(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

bool Preferences::contains(const QString& key) const { return m_settings->contains(key); }

bool Preferences::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return fallback;
    // INI files give back "true"/"false" strings; QVariant converts those.
    return v.toBool();
}

QString Preferences::stringValue(const QString& key) const { return m_settings->value(key).toString(); }

QByteArray Preferences::dataValue(const QString& key) const
{
    return m_settings->value(key).toByteArray();
}

QVariant Preferences::value(const QString& key) const { return m_settings->value(key); }

void Preferences::setBool(const QString& key, bool value) { m_settings->setValue(key, value); }

void Preferences::setString(const QString& key, const QString& value)
{
    m_settings->setValue(key, value);
}

void Preferences::setData(const QString& key, const QByteArray& value)
{
    m_settings->setValue(key, value);
}

void Preferences::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void Preferences::remove(const QString& key) { m_settings->remove(key); }

void Preferences::sync() { m_settings->sync(); }

Preferences& Preferences::shared()
{
    static Preferences prefs;
    return prefs;
}

} // namespace quorvane
