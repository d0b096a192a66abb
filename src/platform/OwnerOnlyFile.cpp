/*
 * Opens a file with owner-only access, giving the mode at creation and correcting it on a file
 * that already existed.
 */
#include "platform/OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

int openOwnerOnly(const QByteArray& path, int flags, qint64* size)
{
    // The mode takes effect only when the call creates the file; an existing one keeps its own
    // until the fchmod() below.
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -1;
    struct stat status {};
    // Asks about the descriptor, not the path, so the file examined is the one that was opened.
    const bool known = ::fstat(fd, &status) == 0;
    if (known && (status.st_mode & 0777) != (S_IRUSR | S_IWUSR))
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    if (size)
        *size = known ? qint64(status.st_size) : 0;
    return fd;
}

} // namespace quorvane
