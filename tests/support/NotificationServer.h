#pragma once

// A small org.freedesktop.Notifications server for tests, on its own connection to the bus at
// `busAddress` (a PrivateBus; the session bus when empty), so with its own unique name: it records
// every call with its arguments and hints, answers as a server does (replaces_id kept, new ids
// counted up), and lets the test click or close a notification, which sends ActionInvoked /
// NotificationClosed from the server's name. A second connection (foreignSignal) sends the same
// signals from another program's name.
//
//   NotificationServer server;
//   QVERIFY(server.start());
//   ... client posts ...
//   QTRY_COMPARE(server.calls.size(), 1);
//   server.invokeAction(server.calls.last().id);

#include "platform/FreedesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quorvane::test {

class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
        quint32 id = 0; // what the server answered
    };

    explicit NotificationServer(QString busAddress = {},
                                QStringList capabilities = {QStringLiteral("body"),
                                                            QStringLiteral("body-markup"),
                                                            QStringLiteral("actions"),
                                                            QStringLiteral("body-images")},
                                QObject* parent = nullptr);
    ~NotificationServer() override;

    // Connects, exports the object and takes the well-known name. False when the name is taken.
    bool start();
    // Gives the name up and disconnects (the server "goes away").
    void stop();
    QString uniqueName() const;

    // The server's signals, from its own name.
    void invokeAction(quint32 id, const QString& key = QStringLiteral("default"));
    void closeNotification(quint32 id, quint32 reason = 2);
    // The same signals sent by another program.
    void foreignSignal(const QString& name, const QVariantList& arguments);

    // The image-data hint of a call as it crossed the bus, read by the server's own decoding;
    // 0 x 0 when it has none.
    static NotificationImageData imageHintOf(const Call& call);
    // The image-data hint of a call, decoded; null when it has none.
    static QImage imageOf(const Call& call);

    QList<Call> calls;
    QList<quint32> closeRequests; // CloseNotification calls
    bool refuse = false;          // Notify answers with an error
    QStringList capabilities;

public slots:
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                             const QString& summary, const QString& body,
                             const QStringList& actions, const QVariantMap& hints,
                             int expireTimeout);
    Q_SCRIPTABLE void CloseNotification(uint id);
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version,
                                              QString& specVersion);

signals:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString& actionKey);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
    void notified();

private:
    QDBusConnection connectTo(const QString& name) const;

    QString m_busAddress;
    QString m_connectionName;
    QString m_foreignName;
    quint32 m_nextId = 1;
    bool m_started = false;
};

} // namespace quorvane::test
