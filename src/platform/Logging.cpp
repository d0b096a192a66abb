/*
 * Escapes control characters on two routes: Qt's messages pass through a handler laid over the
 * earlier one, and logStdout() writes its lines to standard output or to a sink set by a test. One
 * mutex guards the sink and the lines that StdoutCapture collects. The sink runs with that mutex
 * held, so it must not call logStdout(), setStdoutSink() or the capture's methods, which would
 * lock it again.
 */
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
Q_LOGGING_CATEGORY(lcStartup, "quorvane.startup", QtInfoMsg)

namespace quorvane {

namespace {

// Like sink(), built on first use, so that a line logged during static initialisation finds it
// ready.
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

bool needsEscape(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

QtMessageHandler g_qtOutput = nullptr;

void escapingMessageHandler(QtMsgType type, const QMessageLogContext& context,
                            const QString& message)
{
    const QString escaped = escapedForLog(message);
    if (g_qtOutput) {
        g_qtOutput(type, context, escaped);
        return;
    }
    // Reached while no earlier handler is stored, for instance by a message that arrives after
    // installLogEscaping() has installed this one but before it has kept the previous one.
    const QByteArray bytes = qFormatLogMessage(type, context, escaped).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

QString escapedForLog(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !needsEscape(text.at(first).unicode()))
        ++first;
    // Nothing to escape: the text is returned as it is, without building a copy character by
    // character.
    if (first == text.size())
        return text;

    QString result = text.left(first);
    result.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!needsEscape(c)) {
            result.append(QChar(c));
        } else if (c == u'\n') {
            result.append(QLatin1String("\\n"));
        } else if (c == u'\r') {
            result.append(QLatin1String("\\r"));
        } else if (c <= 0xff) {
            result.append(QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0')));
        } else {
            result.append(QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')));
        }
    }
    return result;
}

void installLogEscaping()
{
    // On top of whatever handler is in place (Qt's own output, or a test's capture).
    const QtMessageHandler previous = qInstallMessageHandler(escapingMessageHandler);
    // A second call gets this very handler back; storing it would make the handler call itself
    // without end.
    if (previous != escapingMessageHandler)
        g_qtOutput = previous;
}

void logStdout(const QString& text)
{
    const QString line = escapedForLog(text);
    // Held until the line is flushed, so that lines from several threads do not mix and the sink
    // is not replaced while it runs.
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
    // A weak pointer, so that the sink neither keeps the lines alive nor writes to them once the
    // capture is gone.
    std::weak_ptr<State> weak = m_state;
    setStdoutSink([weak](const QString& line) {
        if (auto s = weak.lock())
            s->lines << line;
    });
}

StdoutCapture::~StdoutCapture()
{
    // Removes whatever sink is set and does not bring back an earlier one, so captures cannot be
    // nested.
    setStdoutSink({});
}

QStringList StdoutCapture::lines() const
{
    QMutexLocker lock(&sinkMutex());
    return m_state->lines;
}

bool StdoutCapture::contains(const QString& fragment) const
{
    // Searches a copy, which lines() takes under the mutex; locking here as well would deadlock.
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
