#include "platform/DebugLog.h"

#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    QByteArray line = "[" + stamp.toUtf8() + "] " + escapedForLog(message).toUtf8();
    line.append('\n');

    const QFileInfo info(m_path);
    if (!ensurePrivateDirectory(info.absolutePath()))
        return;
    const QByteArray path = QFile::encodeName(m_path);
    // Created owner-only in the one open call, so that no other user ever finds it readable;
    // O_APPEND keeps lines of concurrent writers whole.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    // A file an earlier version (or someone else's umask) left readable is closed up.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && (status.st_mode & 0777) != (S_IRUSR | S_IWUSR))
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
}

bool DebugLog::ensurePrivateDirectory(const QString& directory)
{
    if (!QDir().mkpath(directory))
        return false;
    // The folder is ours alone (0700); the folders above it are the user's own business.
    const QByteArray path = QFile::encodeName(directory);
    struct stat status {};
    if (::stat(path.constData(), &status) == 0 && (status.st_mode & 0777) != S_IRWXU)
        ::chmod(path.constData(), S_IRWXU);
    return true;
}

} // namespace quorvane
