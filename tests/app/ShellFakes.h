/*
 * Stands in for the shell's services with objects that count calls, keep arguments and give back
 * answers the test has set, and separately gathers log lines through Qt's message handler.
 * FakeShell owns one of each service fake and gives session, analytics and crash reporting the
 * same CallLog, so their calls can be compared in order; socket, push and validator keep only
 * their own records. The coroutine fakes await nothing, so their effects are in place when the
 * call returns. Times come from the Clock passed in, which must outlive its users.
 */
#pragma once

// Recording fakes of the services the shell runs on, and a capture of log lines stamped with
// the fake clock's time.

#include "app/ShellServices.h"
#include "app/StatusItem.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <vector>

namespace quorvane::test {

// One ordered record of the calls that reach any fake, so tests can check the start-up order
// across services.
struct CallLog {
    QStringList calls;
    void add(const QString& call) { calls << call; }
    // Gives the first match, or -1 when the call was never made. Since -1 is below every real
    // position, a check that one call precedes another also has to check that the earlier one is
    // present.
    qsizetype indexOf(const QString& call) const { return calls.indexOf(call); }
};

class FakeSession final : public ShellSession {
    Q_OBJECT
public:
    explicit FakeSession(CallLog* log = nullptr, QObject* parent = nullptr)
        : ShellSession(parent), m_log(log)
    {
    }

    bool isLoading() const override { return m_loading; }
    bool isAuthenticated() const override { return m_authenticated; }
    QString userEmail() const override { return m_email; }
    QString error() const override { return m_error; }
    bool isSigningOut() const override { return m_signingOut; }

    // The session starts out loading, so setLoading(true) on a new fake emits nothing and
    // setLoading(false) is the first visible change.
    void setLoading(bool loading)
    {
        if (m_loading == loading)
            return;
        m_loading = loading;
        emit isLoadingChanged();
    }
    void setAuthenticated(bool authenticated,
                          const QString& email = QStringLiteral("ada@example.com"))
    {
        if (m_authenticated == authenticated)
            return;
        m_authenticated = authenticated;
        m_email = authenticated ? email : QString();
        // Both fields are set before either signal goes out, so a slot on userEmailChanged already
        // reads the new isAuthenticated().
        emit userEmailChanged();
        emit isAuthenticatedChanged();
    }
    void setError(const QString& error)
    {
        m_error = error;
        emit errorChanged();
    }
    // Emits on every call, even when the value stays the same, unlike setLoading and
    // setAuthenticated.
    void setSigningOut(bool signingOut)
    {
        m_signingOut = signingOut;
        emit isSigningOutChanged();
    }

    QCoro::Task<> fetchAuthConfig() override
    {
        ++fetchAuthConfigCalls;
        if (m_log)
            m_log->add(QStringLiteral("session.fetchAuthConfig"));
        co_return;
    }
    QCoro::Task<bool> handleCallback(QUrl url) override
    {
        // Recorded before the outcome is decided, so refused callbacks are listed too.
        callbacks << url;
        if (onCallback)
            onCallback(url);
        // Read after onCallback has run, so the hook can still change the answer, and the caller
        // sees the hook's session changes by the time it has the result.
        co_return acceptCallbacks;
    }
    QCoro::Task<> signOutAndUnregisterDevice() override
    {
        ++signOutCalls;
        // Clears the email and emits both change signals during the call, or does nothing if
        // already signed out. isSigningOut() is left alone; a test drives it through
        // setSigningOut.
        setAuthenticated(false);
        co_return;
    }

    int fetchAuthConfigCalls = 0;
    int signOutCalls = 0;
    QList<QUrl> callbacks;
    // What a callback does to the session (sign in, set an error, nothing).
    std::function<void(const QUrl&)> onCallback;
    // Whether the session takes a callback (false: it ignores it, as one no sign-in awaits).
    bool acceptCallbacks = true;

private:
    // Not owned; null means calls are counted but not logged.
    CallLog* m_log;
    bool m_loading = true;
    bool m_authenticated = false;
    bool m_signingOut = false;
    QString m_email;
    QString m_error;
};

class FakeSocket final : public RealtimeConnection {
public:
    // Counts requests to connect, not open connections: disconnecting doesn't lower it.
    void connectRealtime() override { ++connects; }
    void disconnectRealtime() override {}
    int connects = 0;
};

class FakeAnalytics final : public LaunchAnalytics {
public:
    FakeAnalytics(Clock& clock, CallLog* log = nullptr) : m_clock(clock), m_log(log) {}
    void initialize() override
    {
        ++initializeCalls;
        if (m_log)
            m_log->add(QStringLiteral("analytics.initialize"));
    }
    void track(const QString& event, const QVariantMap& properties) override
    {
        events << event;
        lastProperties = properties;
        // Appended once per event, so trackedAt[i] is the time of events[i], while lastProperties
        // belongs to the latest event only.
        trackedAt << m_clock.now();
        if (m_log)
            m_log->add(QStringLiteral("analytics.track ") + event);
    }
    int initializeCalls = 0;
    QStringList events;
    QVariantMap lastProperties;
    QList<QDateTime> trackedAt;

private:
    Clock& m_clock;
    CallLog* m_log;
};

class FakeCrashReporting final : public CrashReporting {
public:
    explicit FakeCrashReporting(CallLog* log = nullptr) : m_log(log) {}
    void install() override
    {
        ++installs;
        if (m_log)
            m_log->add(QStringLiteral("crashReporting.install"));
    }
    int installs = 0;

private:
    CallLog* m_log;
};

class FakePush final : public PushPermissions {
public:
    QCoro::Task<> requestPermission() override
    {
        ++permissionRequests;
        co_return;
    }
    QCoro::Task<> checkAuthorizationStatus() override
    {
        ++statusChecks;
        co_return;
    }
    void handleDeviceToken(QByteArray token) override { deviceTokens << token; }
    void handleRegistrationError(QString error) override { registrationErrors << error; }
    int permissionRequests = 0;
    int statusChecks = 0;
    QList<QByteArray> deviceTokens;
    QStringList registrationErrors;
};

class FakeValidator final : public SessionValidator {
public:
    QCoro::Task<Result> fetchCurrentUser() override
    {
        ++calls;
        // Hands back whatever result holds at the time of the call, so a test sets it beforehand.
        co_return result;
    }
    Result result;
    int calls = 0;
};

// A status item whose button a test clicks by emitting clicked().
class FakeStatusItem final : public StatusItem {
    Q_OBJECT
public:
    explicit FakeStatusItem(bool hasButton, QRect geometry = {}, QObject* parent = nullptr)
        : StatusItem(parent), m_hasButton(hasButton), m_geometry(geometry)
    {
    }
    bool hasButton() const override { return m_hasButton; }
    QRect buttonGeometry() const override { return m_geometry; }

private:
    bool m_hasButton;
    QRect m_geometry;
};

// Every fake at once, as the shell gets them.
struct FakeShell {
    explicit FakeShell(Clock& clock) : session(&calls), analytics(clock, &calls), crash(&calls) {}

    // The result points at this object's members, so the FakeShell must outlive the shell that
    // uses it.
    ShellServices services()
    {
        ShellServices s;
        s.session = &session;
        s.socket = &socket;
        s.analytics = &analytics;
        s.crashReporting = &crash;
        s.push = &push;
        s.validator = &validator;
        return s;
    }

    // Declared before the fakes that hold its address, so it is constructed before them and
    // destroyed after them.
    CallLog calls;
    FakeSession session;
    FakeSocket socket;
    FakeAnalytics analytics;
    FakeCrashReporting crash;
    FakePush push;
    FakeValidator validator;
};

// Collects the app's log lines (categories "quorvane.*") while it exists, each with the time
// of the clock given, in milliseconds since the capture began.
class LogCapture {
public:
    struct Line {
        qint64 atMs;
        QString text;
    };

    explicit LogCapture(const Clock* clock = nullptr) : m_clock(clock)
    {
        if (m_clock)
            m_start = m_clock->now();
        // Set before the handler is installed, because a message may arrive from another thread as
        // soon as it is, and handle() needs the capture and its start time.
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The old handler goes back first: with current() already null, handle() would drop
        // messages instead of passing them on.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    // A copy would put the old handler back a second time when destroyed.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList texts() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList out;
        for (const Line& line : m_lines)
            out << line.text;
        return out;
    }
    // The lines that start with `prefix`, in order.
    QStringList withPrefix(const QString& prefix) const
    {
        QStringList out;
        // texts() takes the lock and returns a copy; locking here as well would deadlock, since
        // QMutex is not recursive.
        for (const QString& text : texts())
            if (text.startsWith(prefix))
                out << text;
        return out;
    }
    // Matches a whole line, not part of one.
    bool contains(const QString& text) const { return texts().contains(text); }
    // The time of the first line equal to `text`, or -1.
    qint64 timeOf(const QString& text) const
    {
        QMutexLocker lock(&m_mutex);
        for (const Line& line : m_lines)
            if (line.text == text)
                return line.atMs;
        return -1;
    }
    // Leaves m_start as it is, so later lines are still timed from construction.
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    // Qt's message handler is a plain function pointer with no user data, so the static handle()
    // finds its object through this slot.
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* self = current();
        // The dot is part of the match: "quorvane.shell" is captured, while "quorvane" alone goes
        // to the previous handler. Captured lines stop here and are not printed.
        if (self && context.category && QByteArray(context.category).startsWith("quorvane.")) {
            QMutexLocker lock(&self->m_mutex);
            // With a start of 10:00:00.000 and the clock now at 10:00:01.500, this gives 1500.
            // Without a clock every line is stamped 0.
            const qint64 at = self->m_clock ? self->m_start.msecsTo(self->m_clock->now()) : 0;
            self->m_lines.push_back({at, message});
            return;
        }
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    const Clock* m_clock;
    QDateTime m_start;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace quorvane::test
