#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace quorvane {

// The files that job notifications hand the notification server, which plays and shows files
// by path: the chime, and the logo disc of a notification whose server refused the image itself.
// Logo files are private to the user, one per notification still shown, and removed once it is
// gone (or with this object).
class NotificationFiles {
public:
    // `imageFolder`: where the logo files go (the app's runtime folder).
    explicit NotificationFiles(QString imageFolder);
    ~NotificationFiles();
    NotificationFiles(const NotificationFiles&) = delete;
    NotificationFiles& operator=(const NotificationFiles&) = delete;

    // Where the chime is: the installed copy, else one written from the program's resources
    // into `folder`. Empty when neither works.
    static QString notificationSoundFile(const QString& folder);
    // The app's runtime folder for notification files ($XDG_RUNTIME_DIR/quorvane).
    static QString defaultImageFolder();

    // Writes `png` to a new logo file of its own; empty when that fails.
    QString writeImage(const QByteArray& png);
    // `file` is what the notification `identifier` now shows; the one it showed before goes.
    void keep(const QString& identifier, const QString& file);
    // The notification `identifier` no longer shows a logo file of ours (or is gone).
    void forget(const QString& identifier);
    // A logo file that no notification took.
    static void discard(const QString& file);

    // Logo files still on disk.
    QStringList imageFiles() const { return m_imageFiles.values(); }

private:
    QString m_imageFolder;
    QHash<QString, QString> m_imageFiles; // identifier → logo file
};

} // namespace quorvane
