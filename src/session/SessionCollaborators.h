#pragma once

// What the session service needs from parts of the app that are built on top of it. Each is a
// small interface so that the session can be tested with recording fakes and so that main can
// wire the real services without the session library depending on them.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <memory>

namespace quorvane {

// The analytics facade's session calls (identify on sign-in, reset on sign-out).
class SessionAnalytics {
public:
    virtual ~SessionAnalytics() = default;
    virtual void identify(const QString& userId, const QString& email) = 0;
    virtual void reset() = 0;
};

// The product-analytics capture client, for the sign-in back ends' "Auth Error" events.
class ProductCapture {
public:
    virtual ~ProductCapture() = default;
    // Never fails to its caller.
    virtual void capture(const QString& event, const QVariantMap& properties) = 0;
};

// The real-time socket. Named so that a QObject implementation does not hide QObject::connect.
class RealtimeConnection {
public:
    virtual ~RealtimeConnection() = default;
    virtual void connectRealtime() = 0;
    virtual void disconnectRealtime() = 0;
};

// Asked to stop by whoever started the work; the work watches isCancelled() or the signal and
// winds down promptly (abandoning a request in flight).
class CancellationToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Push registration with the service. Neither call fails to its caller.
class PushRegistration {
public:
    virtual ~PushRegistration() = default;
    // Tells the service that this device's push token now belongs to the signed-in user.
    virtual QCoro::Task<> registerTokenWithBackend(QString deviceToken) = 0;
    // Must end promptly once `cancel` is cancelled.
    virtual QCoro::Task<> unregisterToken(std::shared_ptr<CancellationToken> cancel) = 0;
};

// The launch-at-login manager's shared instance: its first use in a run applies the first-run
// default, so a successful sign-in touches it once.
class LaunchAtLoginTouch {
public:
    virtual ~LaunchAtLoginTouch() = default;
    virtual void touch() = 0;
};

// The auto-apply switch (TovrakState), which sits above the REST client: sign-out turns it off.
class AutoApplySwitch {
public:
    virtual ~AutoApplySwitch() = default;
    virtual bool enabled() const = 0;
    // Stores the value, also when it is unchanged.
    virtual void setEnabled(bool enabled) = 0;
};

// Every pointer may be null (the call is then skipped), so that main can wire services that in
// turn need the session (AuthService::setCollaborators).
struct SessionCollaborators {
    SessionAnalytics* analytics = nullptr;
    ProductCapture* capture = nullptr;
    RealtimeConnection* realtime = nullptr;
    PushRegistration* push = nullptr;
    LaunchAtLoginTouch* launchAtLogin = nullptr;
    AutoApplySwitch* tovrak = nullptr;
};

} // namespace quorvane
