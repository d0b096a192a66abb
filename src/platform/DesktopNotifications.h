#pragma once

// Desktop notifications as the app uses them: post one under an identifier of ours (a later one
// with the same identifier replaces it), remove it, learn which are still shown, and hear when
// the user clicks one. The Linux implementation speaks org.freedesktop.Notifications; tests use
// a recording fake.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

namespace quorvane {

struct DesktopNotification {
    // Ours, not the server's: the stable push id, the update notification's identifier.
    QString identifier;
    QString summary;
    // Plain text; the implementation escapes it where the server reads markup.
    QString body;
    // Shown as the notification's image when not null (image-data).
    QImage image;
    // A file to show instead, when `image` is null (image-path); may be empty.
    QString imagePath;
    // A sound file to play (sound-file); may be empty.
    QString soundFile;
    // Handed back with `activated`.
    QVariantMap userInfo;
};

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True when a notification server answers on the bus.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Posts (or replaces) the notification; false when the server refused it or none answers.
    virtual QCoro::Task<bool> post(DesktopNotification notification) = 0;
    // Closes the notification of that identifier, if we still show one.
    virtual void remove(const QString& identifier) = 0;
    // The identifiers of our notifications that are still shown.
    virtual QStringList delivered() const = 0;
    // The userInfo a shown notification was posted with (empty when it is not shown).
    virtual QVariantMap userInfo(const QString& identifier) const = 0;

signals:
    // The user clicked the notification (its "default" action).
    void activated(const QString& identifier, const QVariantMap& userInfo);
    // The notification is gone (closed by the user, expired or removed).
    void closed(const QString& identifier);
};

} // namespace quorvane
