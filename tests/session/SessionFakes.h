#pragma once

// Recording stand-ins for the session's collaborators (analytics, capture, socket, push,
// launch at login), for tests of the session and of the parts built on it.

#include "session/SessionCollaborators.h"
#include "session/WaitList.h"

#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace quorvane::test {

class RecordingAnalytics final : public SessionAnalytics {
public:
    void identify(const QString& userId, const QString& email) override
    {
        identified << qMakePair(userId, email);
        calls << QStringLiteral("identify");
    }
    void reset() override
    {
        ++resetCount;
        calls << QStringLiteral("reset");
    }

    QList<QPair<QString, QString>> identified;
    int resetCount = 0;
    // Holds both kinds of call in one list, so that the order between them can be checked too.
    QStringList calls;
};

class RecordingCapture final : public ProductCapture {
public:
    void capture(const QString& event, const QVariantMap& properties) override
    {
        events << qMakePair(event, properties);
    }
    QList<QPair<QString, QVariantMap>> events;
};

class RecordingRealtime final : public RealtimeConnection {
public:
    void connectRealtime() override { ++connectCount; }
    void disconnectRealtime() override { ++disconnectCount; }
    int connectCount = 0;
    int disconnectCount = 0;
};

// Unregistration ends at once unless `holdUnregister` is set; a held one ends when the test calls
// finishUnregister() or when it is cancelled.
class RecordingPush final : public PushRegistration {
public:
    QCoro::Task<> registerTokenWithBackend(QString deviceToken) override
    {
        registered << deviceToken;
        co_return;
    }

    QCoro::Task<> unregisterToken(std::shared_ptr<CancellationToken> cancel) override
    {
        ++unregisterCount;
        if (!holdUnregister)
            co_return;
        // The coroutine keeps its own reference, so the lambda and the loop stay valid even if
        // this object goes first.
        auto state = m_state;
        QObject::connect(cancel.get(), &CancellationToken::cancelled, [state]() {
            state->cancelled = true;
            state->changed.wakeAll();
        });
        // Tested before the first wait as well, so a finishUnregister() made beforehand ends the
        // call without suspending it.
        while (!state->finished && !state->cancelled)
            co_await state->changed.wait();
    }

    void finishUnregister()
    {
        // The flag is set before the wake-up, or the resumed loop would find nothing changed and
        // wait again.
        m_state->finished = true;
        m_state->changed.wakeAll();
    }
    bool wasCancelled() const { return m_state->cancelled; }
    bool isWaiting() const { return m_state->changed.hasWaiters(); }

    QStringList registered;
    int unregisterCount = 0;
    bool holdUnregister = false;

private:
    struct State {
        bool finished = false;
        bool cancelled = false;
        WaitList changed;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class RecordingLaunchAtLogin final : public LaunchAtLoginTouch {
public:
    void touch() override { ++touchCount; }
    int touchCount = 0;
};

} // namespace quorvane::test
