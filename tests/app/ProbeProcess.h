#pragma once

// Runs quorvane_app_probe (or any program) and reads its standard output line by line.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <optional>

namespace quorvane::test {

class ProbeProcess {
public:
    ProbeProcess() { m_process.setProcessChannelMode(QProcess::SeparateChannels); }
    ~ProbeProcess() { stop(); }

    void start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
    }

    // Waits until a line starting with `prefix` has been printed; returns it (empty on timeout
    // or when the process ended without printing it).
    QString waitForLine(const QString& prefix, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (const auto line = findLine(prefix))
                return *line;
            if (deadline.hasExpired())
                return {};
            if (m_process.state() == QProcess::NotRunning)
                return findLine(prefix).value_or(QString());
            m_process.waitForReadyRead(50);
        }
    }

    bool waitForExit(int timeoutMs = 20000)
    {
        const bool done =
            m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        readAvailable();
        return done;
    }

    bool hasLine(const QString& prefix) { return findLine(prefix).has_value(); }

    QStringList lines()
    {
        readAvailable();
        return m_lines;
    }
    QString errorOutput() { return QString::fromUtf8(m_process.readAllStandardError()); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }

private:
    // Reads what has arrived, then returns the first line starting with `prefix`, if any.
    std::optional<QString> findLine(const QString& prefix)
    {
        readAvailable();
        for (const QString& line : std::as_const(m_lines))
            if (line.startsWith(prefix))
                return line;
        return std::nullopt;
    }

    void readAvailable()
    {
        m_buffer += m_process.readAllStandardOutput();
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            m_lines << QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

} // namespace quorvane::test
