#include "platform/Preferences.h"

#include "platform/BuildSettings.h"
#include "platform/OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

namespace {

// The settings hold the install and analytics ids and cached account data: owner-only (0600).
// QSettings writes through QSaveFile, which gives the new file the permissions of the one it
// replaces, so a file that exists with 0600 before the first write stays so.
// `create`: also when the file does not exist yet (before the first write).
void makeOwnerOnly(const QString& filePath, bool create)
{
    if (filePath.isEmpty())
        return;
    if (create)
        QDir().mkpath(QFileInfo(filePath).absolutePath());
    const int fd = openOwnerOnly(QFile::encodeName(filePath), O_RDONLY | (create ? O_CREAT : 0));
    if (fd >= 0)
        ::close(fd);
}

} // namespace

Preferences::Preferences()
    // Named after the app id, so that a copy built with another id keeps settings of its own.
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Quorvane"),
                                             QStringLiteral(QUORVANE_SETTING_APP_ID)))
{
    makeOwnerOnly(m_settings->fileName(), false);
}

Preferences::Preferences(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    makeOwnerOnly(filePath, false);
}

void Preferences::willWrite()
{
    // Reading alone leaves no file behind; the first write makes it, owner-only.
    if (m_fileReady)
        return;
    m_fileReady = true;
    makeOwnerOnly(m_settings->fileName(), true);
}

bool Preferences::contains(const QString& key) const
{
    return m_settings->contains(key);
}

bool Preferences::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return fallback;
    // INI files give back "true"/"false" strings; QVariant converts those.
    return v.toBool();
}

QString Preferences::stringValue(const QString& key) const
{
    return m_settings->value(key).toString();
}

QByteArray Preferences::dataValue(const QString& key) const
{
    return m_settings->value(key).toByteArray();
}

QVariant Preferences::value(const QString& key) const
{
    return m_settings->value(key);
}

void Preferences::setBool(const QString& key, bool value)
{
    willWrite();
    m_settings->setValue(key, value);
}

void Preferences::setString(const QString& key, const QString& value)
{
    willWrite();
    m_settings->setValue(key, value);
}

void Preferences::setData(const QString& key, const QByteArray& value)
{
    willWrite();
    m_settings->setValue(key, value);
}

void Preferences::setValue(const QString& key, const QVariant& value)
{
    willWrite();
    m_settings->setValue(key, value);
}

void Preferences::remove(const QString& key)
{
    if (m_settings->contains(key))
        willWrite();
    m_settings->remove(key);
}

void Preferences::sync()
{
    m_settings->sync();
    makeOwnerOnly(m_settings->fileName(), false);
}

QString Preferences::filePath() const
{
    return m_settings->fileName();
}

Preferences& Preferences::shared()
{
    static Preferences prefs;
    return prefs;
}

} // namespace quorvane
