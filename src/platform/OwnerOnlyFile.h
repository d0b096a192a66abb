#pragma once

// The app's private files (settings, debug logs) are the user's alone: mode 0600.

#include <QByteArray>
#include <QtGlobal>

namespace quorvane {

// Opens `path` (a file name in the local encoding) with the open(2) `flags`, never following a
// link planted in its place. A file it creates is owner-only from the start, and one that an
// earlier version (or someone else's umask) left readable by others is closed up. Returns the
// descriptor, or -1 when the file cannot be opened; `size`, when given, gets the file's size (0
// when it cannot be read).
int openOwnerOnly(const QByteArray& path, int flags, qint64* size = nullptr);

} // namespace quorvane
