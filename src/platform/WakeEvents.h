#pragma once

// When links opened earlier are most likely dead: the system has just resumed from sleep
// (logind's PrepareForSleep(false) on the system bus), or the network has come back (Qt's network
// information, where its backend reports reachability). Who keeps a connection open reopens it
// at once instead of waiting for TCP, or its own silence limit, to notice.
//
//   WakeEvents wake(QDBusConnection::systemBus());
//   wake.watchNetwork();
//   QObject::connect(&wake, &WakeEvents::resumed, &socket, [&] { socket.reconnectNow(...); });

#include <QDBusConnection>
#include <QNetworkInformation>
#include <QObject>

namespace quorvane {

class WakeEvents : public QObject {
    Q_OBJECT
public:
    static inline const QString loginService = QStringLiteral("org.freedesktop.login1");
    static inline const QString loginPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");

    // Listens on `systemBus` (a private bus in tests); without a connected bus there are no
    // resume events, and a line in the log says so.
    explicit WakeEvents(QDBusConnection systemBus, QObject* parent = nullptr);

    // Follows the reachability that Qt's network information reports; false (and nothing
    // happens) when no backend that reports it can be loaded.
    bool watchNetwork();

    // What the network information reports, also for tests: `networkReturned` when the network
    // goes online after having been known to be offline (or local only).
    void takeReachability(QNetworkInformation::Reachability reachability);

signals:
    void resumed();
    void networkReturned();

private slots:
    void onPrepareForSleep(bool start);

private:
    QNetworkInformation::Reachability m_reachability = QNetworkInformation::Reachability::Unknown;
};

} // namespace quorvane
