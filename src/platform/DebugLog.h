#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace quorvane {

// An append-only plain-text debug file: one "[ISO 8601] message" line per call, the message's
// control characters escaped (escapedForLog). The file is created with mode 0600 from the start
// (an existing one is set to 0600) in a folder of mode 0700, $XDG_STATE_HOME/quorvane/ (or
// ~/.local/state/quorvane/). Write errors are ignored: the debug file must never disturb the
// app.
//
// The file is opened on the first line and held open from then on. It is bounded: a line that
// would take it past `maxBytes` first moves it to "<name>.1" (replacing the older copy there)
// and starts a new file, so the two together never hold much more than twice the cap.
class DebugLog {
public:
    static constexpr qint64 defaultMaxBytes = 2 * 1024 * 1024;

    // fileName such as "quorvane_debug.log"; directory defaults to the XDG state folder.
    explicit DebugLog(QString fileName, QString directory = {},
                      qint64 maxBytes = defaultMaxBytes);
    ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    void write(const QString& message);

    QString filePath() const { return m_path; }
    // Where the file goes when it is full.
    QString rotatedFilePath() const { return m_path + QStringLiteral(".1"); }

    // Where timestamps come from (tests pin it).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

    static QString defaultDirectory();
    // Creates `directory` (and what is missing above it) and sets it to mode 0700. False when
    // it cannot be created.
    static bool ensurePrivateDirectory(const QString& directory);

private:
    bool openFile();
    bool holdsFileAtPath() const;
    void closeFile();
    void rotate();

    QString m_path;
    qint64 m_maxBytes;
    QMutex m_mutex;
    std::function<QDateTime()> m_now;
    int m_fd = -1;
    qint64 m_size = 0; // bytes in the open file, as far as this process knows
    // Which file the descriptor holds: one removed or moved aside (by the user, or by another
    // instance's rotation) is let go, so that lines go on reaching the file of that name.
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace quorvane
