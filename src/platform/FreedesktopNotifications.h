#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QDBusServiceWatcher;

namespace quorvane {

// The image-data hint's (iiibiiay): width, height, row stride, alpha, bits per sample, channels,
// RGBA bytes.
struct NotificationImageData {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;

    static NotificationImageData fromImage(const QImage& image);
};

// Desktop notifications through the session bus's notification server
// (org.freedesktop.Notifications).
//
// Our identifiers map to the server's ids, so a later post under the same identifier replaces
// the earlier notification (replaces_id). The server's signals are broadcast on the bus, where
// any program can send a signal that looks like them: ActionInvoked and NotificationClosed are
// taken only from the unique name that answered our Notify for that id, and only for ids we
// posted; anything else is ignored. A server that reads markup in the body ("body-markup") gets
// `&`, `<` and `>` escaped, so that a text from the service stays plain text; summary and body
// lose their control characters but the line feed.
class FreedesktopNotifications final : public DesktopNotifications {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString defaultAction = QStringLiteral("default");

    struct ServerInformation {
        QString name;
        QString vendor;
        QString version;
        QString specVersion;
    };

    // `appName` is shown by the server; `desktopEntry` (the app id) goes in the desktop-entry
    // hint and is the icon name.
    FreedesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry,
                             QObject* parent = nullptr);
    ~FreedesktopNotifications() override;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<bool> post(DesktopNotification notification) override;
    void remove(const QString& identifier) override;
    QStringList delivered() const override;
    QVariantMap userInfo(const QString& identifier) const override;

    QCoro::Task<std::optional<QStringList>> getCapabilities();
    QCoro::Task<std::optional<ServerInformation>> getServerInformation();

    // The server's id of a shown notification of ours; 0 when none.
    quint32 serverId(const QString& identifier) const;

    static QString escapeBodyMarkup(const QString& text);
    // `text` without the C0 controls other than the line feed, DEL and the C1 controls: what the
    // service sent reaches the server (and whatever it logs to) with no escape sequence or
    // carriage return in it.
    static QString withoutControlCharacters(const QString& text);

private slots:
    void onActionInvoked(const QDBusMessage& message);
    void onNotificationClosed(const QDBusMessage& message);

private:
    struct Shown {
        quint32 serverId = 0;
        QString owner; // unique bus name of the server that took it
        QVariantMap userInfo;
    };

    QCoro::Task<QDBusMessage> call(QDBusMessage message);
    QCoro::Task<bool> serverReadsMarkup();
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    // The identifier of a shown notification with that id from that sender; empty (after a log
    // line) when it is not ours or the sender is not its server.
    QString identifierFor(const QDBusMessage& message, const char* signal);
    void forget(const QString& identifier);
    void closeOnServer(quint32 id);

    QDBusConnection m_bus;
    QString m_appName;
    QString m_desktopEntry;
    QDBusServiceWatcher* m_watcher = nullptr;
    QHash<QString, Shown> m_shown;
    QHash<quint32, QString> m_byServerId;
    // Closed by remove(): the server's own NotificationClosed for them is expected and quiet.
    QSet<quint32> m_closedByUs;
    std::optional<bool> m_readsMarkup; // per server; reset when the server changes
};

} // namespace quorvane
