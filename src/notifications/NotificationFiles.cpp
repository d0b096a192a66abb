/*
 * Puts the chime and logo images on disk and removes the logos again. A logo goes through
 * writeImage first; the caller then passes its path either to keep, which ties it to a
 * notification identifier, or to discard. Files in that map are deleted by forget, by a later keep
 * or by the destructor.
 */
#include "notifications/NotificationFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

namespace quorvane {

namespace {

const QString soundName = QStringLiteral("job-chime.oga");

// The folder the files go into, made if needed and kept to its owner.
bool ensurePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // mkpath also succeeds for a folder that exists, so permissions are set on each call and not
    // just at creation.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

} // namespace

NotificationFiles::NotificationFiles(QString imageFolder) : m_imageFolder(std::move(imageFolder)) {}

NotificationFiles::~NotificationFiles()
{
    for (const QString& file : std::as_const(m_imageFiles))
        QFile::remove(file);
}

QString NotificationFiles::defaultImageFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/quorvane");
}

QString NotificationFiles::notificationSoundFile(const QString& folder)
{
    const QString installed = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("quorvane/sounds/") + soundName);
    if (!installed.isEmpty())
        return installed;
    // Not installed (a run from the build tree): the server needs a file, so the resource is
    // copied out once.
    QFile resource(QStringLiteral(":/quorvane/sounds/") + soundName);
    if (!resource.open(QIODevice::ReadOnly) || !ensurePrivateFolder(folder))
        return {};
    const QString path = folder + QLatin1Char('/') + soundName;
    const QByteArray bytes = resource.readAll();
    QFile existing(path);
    // A copy with the same bytes is reused; a differing one, such as a chime from an earlier build
    // or a half-written file, is written anew.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    existing.close();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

QString NotificationFiles::writeImage(const QByteArray& png)
{
    if (png.isEmpty() || !ensurePrivateFolder(m_imageFolder))
        return {};
    const QString path = m_imageFolder + QStringLiteral("/logo_") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".png");
    QFile file(path);
    // NewOnly fails if the path exists, so a logo another notification shows is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    // Narrowed while the file is still empty, before the image goes in.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A short write leaves no file behind, since the caller gets no path to remove it by.
    if (file.write(png) != png.size()) {
        file.close();
        QFile::remove(path);
        return {};
    }
    return path;
}

void NotificationFiles::keep(const QString& identifier, const QString& file)
{
    // Deletes the identifier's earlier file from disk, so `file` must be a new one: passing the
    // path already kept would delete it.
    forget(identifier);
    m_imageFiles.insert(identifier, file);
}

void NotificationFiles::forget(const QString& identifier)
{
    // take gives an empty string for an unknown identifier, so callers may forget one that never
    // had a logo file.
    const QString file = m_imageFiles.take(identifier);
    if (!file.isEmpty())
        QFile::remove(file);
}

void NotificationFiles::discard(const QString& file)
{
    QFile::remove(file);
}

} // namespace quorvane
