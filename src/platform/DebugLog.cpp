#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>

namespace quorvane {

DebugLog::DebugLog(QString fileName, QString directory)
    : m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    if (directory.isEmpty())
        directory = defaultDirectory();
    m_path = QDir(directory).filePath(fileName);
}

QString DebugLog::defaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/quorvane");
}

void DebugLog::write(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    const QString stamp = m_now().toUTC().toString(Qt::ISODate);
    QByteArray line = "[" + stamp.toUtf8() + "] " + message.toUtf8();
    line.replace('\n', ' ');
    line.append('\n');

    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    QFile file(m_path);
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(line);
}

} // namespace quorvane
