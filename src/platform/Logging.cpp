#include "platform/Logging.h"

#include <QMutex>
#include <QStringList>

#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "quorvane.App")
Q_LOGGING_CATEGORY(lcFont, "quorvane.Font")
Q_LOGGING_CATEGORY(lcMenubar, "quorvane.MenuBar")
Q_LOGGING_CATEGORY(lcNotif, "quorvane.Notifications")
Q_LOGGING_CATEGORY(lcWs, "quorvane.WebSocketService")
Q_LOGGING_CATEGORY(lcPush, "quorvane.PushNotificationService")
Q_LOGGING_CATEGORY(lcAnalytics, "quorvane.AnalyticsService")
Q_LOGGING_CATEGORY(lcPostHog, "quorvane.PostHogService")
Q_LOGGING_CATEGORY(lcApi, "quorvane.APIService")
Q_LOGGING_CATEGORY(lcAuth, "quorvane.AuthService")

namespace quorvane {

namespace {

QMutex& sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

StdoutSink& sink()
{
    static StdoutSink s;
    return s;
}

} // namespace

void logStdout(const QString& line)
{
    QMutexLocker lock(&sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setStdoutSink(StdoutSink s)
{
    QMutexLocker lock(&sinkMutex());
    sink() = std::move(s);
}

struct StdoutCapture::State {
    QStringList lines;
};

StdoutCapture::StdoutCapture() : m_state(std::make_shared<State>())
{
    std::weak_ptr<State> weak = m_state;
    setStdoutSink([weak](const QString& line) {
        if (auto s = weak.lock())
            s->lines << line;
    });
}

StdoutCapture::~StdoutCapture() { setStdoutSink({}); }

QStringList StdoutCapture::lines() const
{
    QMutexLocker lock(&sinkMutex());
    return m_state->lines;
}

bool StdoutCapture::contains(const QString& fragment) const
{
    const QStringList all = lines();
    for (const QString& l : all)
        if (l.contains(fragment))
            return true;
    return false;
}

void StdoutCapture::clear()
{
    QMutexLocker lock(&sinkMutex());
    m_state->lines.clear();
}

} // namespace quorvane
