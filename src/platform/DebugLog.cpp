#include "platform/DebugLog.h"

#include "platform/Logging.h"
#include "platform/OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

DebugLog::DebugLog(QString fileName, QString directory, qint64 maxBytes)
    : m_maxBytes(maxBytes), m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    if (directory.isEmpty())
        directory = defaultDirectory();
    m_path = QDir(directory).filePath(fileName);
}

DebugLog::~DebugLog()
{
    closeFile();
}

QString DebugLog::defaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/quorvane");
}

bool DebugLog::openFile()
{
    const QFileInfo info(m_path);
    if (!ensurePrivateDirectory(info.absolutePath()))
        return false;
    const QByteArray path = QFile::encodeName(m_path);
    // Created owner-only in the one open call, so that no other user ever finds it readable;
    // O_APPEND keeps lines of concurrent writers (another instance of the app) whole.
    qint64 size = 0;
    const int fd = openOwnerOnly(path, O_WRONLY | O_APPEND | O_CREAT, &size);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        m_device = status.st_dev;
        m_inode = status.st_ino;
    }
    m_size = size;
    m_fd = fd;
    return true;
}

bool DebugLog::holdsFileAtPath() const
{
    struct stat status {};
    return ::stat(QFile::encodeName(m_path).constData(), &status) == 0 &&
           status.st_dev == m_device && status.st_ino == m_inode;
}

void DebugLog::closeFile()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

void DebugLog::rotate()
{
    closeFile();
    // A failed rename leaves the full file in place; it is then truncated, so that the cap
    // holds even where the older copy cannot be replaced.
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(rotatedFilePath());
    if (::rename(from.constData(), to.constData()) != 0)
        ::truncate(from.constData(), 0);
}

void DebugLog::write(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    const QString stamp = m_now().toUTC().toString(Qt::ISODate);
    QByteArray line = "[" + stamp.toUtf8() + "] " + escapedForLog(message).toUtf8();
    line.append('\n');

    if (m_fd >= 0 && !holdsFileAtPath())
        closeFile();
    if (m_fd < 0 && !openFile())
        return;
    // A single line longer than the cap still goes into a file of its own.
    if (m_size > 0 && m_size + line.size() > m_maxBytes) {
        rotate();
        if (!openFile())
            return;
    }
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    m_size += written;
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
