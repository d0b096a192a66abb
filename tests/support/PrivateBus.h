#pragma once

// A D-Bus bus of the test's own: its own dbus-daemon with no service activation, so that a
// notification server the test starts is the only one, whatever else runs on the session bus
// at the same time (the tests run in parallel in one session).
//
//   PrivateBus bus;
//   QVERIFY(bus.start());
//   QDBusConnection client = bus.connect("client");

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorvane::test {

class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool start();
    QString address() const { return m_address; }
    // A new connection to the bus under `name` (unique in the process).
    QDBusConnection connect(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace quorvane::test
