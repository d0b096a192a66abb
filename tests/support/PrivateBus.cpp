/*
 * Runs a dbus-daemon as a child process, configured from a file written to a temporary directory
 * that also holds its socket. start() must succeed before connect() is used, because the address
 * is known only once the daemon has printed it.
 */
#include "support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace quorvane::test {

PrivateBus::~PrivateBus()
{
    // Waiting again after kill() lets the process end before QProcess is destroyed. The members go
    // in reverse order, so the directory is removed after the daemon has gone.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

bool PrivateBus::start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid())
        return false;
    // Everyone may talk to everyone and own any name; no servicedir, so nothing is activated.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_dir.path())
                   .toUtf8());
    // Closing flushes the configuration to disk before the daemon reads it.
    file.close();
    // Without forking, the daemon stays the process that m_daemon watches and terminates. Its
    // address goes to standard output, read below.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(10000);
    // Waits in slices of 100 ms for a whole line, so a partly written address is never taken, and
    // gives up early if the daemon exits.
    while (!m_daemon.canReadLine()) {
        if (deadline.hasExpired() || m_daemon.state() == QProcess::NotRunning)
            return false;
        m_daemon.waitForReadyRead(100);
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    // Asking for a name that is already open returns that same connection, so separate clients
    // need different names.
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace quorvane::test
