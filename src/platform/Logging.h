#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// One category per component ("quorvane.APIService", ...) for system-log lines.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcFont)
Q_DECLARE_LOGGING_CATEGORY(lcMenubar)
Q_DECLARE_LOGGING_CATEGORY(lcNotif)
Q_DECLARE_LOGGING_CATEGORY(lcWs)
Q_DECLARE_LOGGING_CATEGORY(lcPush)
Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)
Q_DECLARE_LOGGING_CATEGORY(lcPostHog)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
// Off unless asked for (QT_LOGGING_RULES="quorvane.startup.debug=true"): the start-up benchmark
// (scripts/bench-startup) reads when each screen was chosen and when the feed's first page is in.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace quorvane {

// `text` with its control characters escaped, so that text from outside (server texts and
// titles, frame types, close reasons, bus names) can neither break a log line in two, forge the
// next one, nor drive the terminal that shows it: "\n" and "\r" for line breaks, "\xHH" for the
// other C0 controls, DEL and the C1 controls (ESC is "\x1b"), "\uHHHH" for the Unicode line and
// paragraph separators. Tabs stay. Every sink of the logging layer (standard output, the
// debug files, Qt's log output once installLogEscaping() has run) writes through this.
QString escapedForLog(const QString& text);

// Puts escapedForLog() in front of the message handler now in place (Qt's own output), so that
// every qCInfo/qCWarning line is escaped before it is written. main calls it once, first thing.
void installLogEscaping();

// Writes one line to standard output (the session and sign-in lines go there, not to the
// system log), its control characters escaped. Never pass a token, code or password.
void logStdout(const QString& line);

// Test seam: while set, stdout lines go to this sink instead of standard output.
using StdoutSink = std::function<void(const QString&)>;
void setStdoutSink(StdoutSink sink);

// Collects logStdout lines for the lifetime of the object (tests).
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& fragment) const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvane
