#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <functional>

namespace quorvane {

// An append-only plain-text debug file: one "[ISO 8601] message" line per call, the message's
// control characters escaped (escapedForLog). The file is created with mode 0600 from the start
// (an existing one is set to 0600) in a folder of mode 0700, $XDG_STATE_HOME/quorvane/ (or
// ~/.local/state/quorvane/). Write errors are ignored: the debug file must never disturb the
// app.
class DebugLog {
public:
    // fileName such as "quorvane_debug.log"; directory defaults to the XDG state folder.
    explicit DebugLog(QString fileName, QString directory = {});

    void write(const QString& message);

    QString filePath() const { return m_path; }

    // Where timestamps come from (tests pin it).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

    static QString defaultDirectory();
    // Creates `directory` (and what is missing above it) and sets it to mode 0700. False when
    // it cannot be created.
    static bool ensurePrivateDirectory(const QString& directory);

private:
    QString m_path;
    QMutex m_mutex;
    std::function<QDateTime()> m_now;
};

} // namespace quorvane
