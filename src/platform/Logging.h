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

namespace quorvane {

// Writes one line to standard output (the session and sign-in lines go there, not to the
// system log). Never pass a token, code or password.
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
