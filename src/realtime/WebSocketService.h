#pragma once

#include "platform/BuildConfig.h"
#include "platform/FloodWindow.h"
#include "session/SessionCollaborators.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

#include <QWebSocket>

namespace quorvane {

class AppEvents;
class AuthService;
class Clock;
class DebugLog;
class KeychainHelper;
class Timer;

// Where the socket gets its ID token from. AuthService is the one real source; the seam lets a
// test hold the token back or withhold it.
class IdTokenSource {
public:
    virtual ~IdTokenSource() = default;
    // The current ID token (refreshed when close to expiry); empty when there is none.
    virtual QCoro::Task<QString> validIdToken() = 0;
    // A token in place of `refused`, which the service turned down: the current one when it has
    // been replaced meanwhile, else a freshly refreshed one; empty when there is none. A source
    // that cannot refresh hands out its current token.
    virtual QCoro::Task<QString> idTokenReplacing(QString refused)
    {
        Q_UNUSED(refused);
        return validIdToken();
    }
};

class AuthServiceTokenSource final : public IdTokenSource {
public:
    explicit AuthServiceTokenSource(AuthService& auth) : m_auth(auth) {}
    QCoro::Task<QString> validIdToken() override;
    QCoro::Task<QString> idTokenReplacing(QString refused) override;

private:
    AuthService& m_auth;
};

// Keeps one WebSocket to the service's "/ws/notifications" open while the app wants it, so that
// new jobs reach the feed at once. Frames are small JSON objects with a text "type"; a
// "notification" frame is announced through AppEvents::wsNotificationReceived and a greeting on
// a later connection through AppEvents::wsReconnected. A dropped connection is reopened with an
// exponential back-off (1, 2, 4 ... 60 s) until disconnect() is called.
//
// A handshake refused with 401 means the service no longer takes the token: the next attempt
// gets a fresh one through the session first (once; a fresh token refused again only backs off).
// A link from which nothing at all has come for two ping intervals is taken for dead (a
// half-open TCP flow after a suspend, a network change or a NAT timeout can stay "open" for
// hours) and replaced through the back-off; reconnectNow() replaces it at once.
//
// Everything runs on the main thread. Each connection has its own QWebSocket; signals that a
// replaced or closed socket delivers late are recognised by their generation and ignored.
class WebSocketService : public QObject, public RealtimeConnection {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    static constexpr double maxReconnectDelay = 60.0;
    static constexpr std::chrono::seconds pingInterval{25};
    // Silence after which the link counts as dead: no frame, pong or greeting for this long.
    static constexpr std::chrono::seconds silenceLimit{2 * pingInterval};
    // The largest message and frame taken from the service; its real frames are a few KB. A
    // larger one closes the connection (1009), which then reconnects with the back-off.
    static constexpr qint64 maxIncomingMessageBytes = 1024 * 1024;
    // Bytes taken from the connection per pass of the event loop: one frame of the largest
    // size with its header (Qt's socket takes a frame only once it is whole in this buffer).
    static constexpr qint64 readSliceBytes = maxIncomingMessageBytes + 16;
    // Pings answered per second at most; a flood of them gets no more answers than that.
    static constexpr int maxPongsPerSecond = 5;
    // User-perceived characters of a server text (a frame, a title) that go into a log line.
    static constexpr int loggedTextLimit = 200;
    // "notification" frames taken per window; the rest of a flood is counted and dropped
    // before it is parsed or logged, and the window's end logs one line for all of them.
    static constexpr int maxNotificationsPerWindow = 10;
    static constexpr std::chrono::milliseconds notificationWindow{60000};
    static inline const QString deviceIdAccount = QStringLiteral("ws_device_id");

    WebSocketService(BuildConfig config, Clock& clock, IdTokenSource& tokens,
                     KeychainHelper& keychain, AppEvents& events, DebugLog& log,
                     QObject* parent = nullptr);
    // Takes its tokens from `auth` through an AuthServiceTokenSource of its own.
    WebSocketService(BuildConfig config, Clock& clock, AuthService& auth, KeychainHelper& keychain,
                     AppEvents& events, DebugLog& log, QObject* parent = nullptr);
    ~WebSocketService() override;

    // The process-wide instance, installed once by main.
    static WebSocketService* shared();
    static void setShared(WebSocketService* service);

    bool isConnected() const { return m_isConnected; }

    // Marks the connection as wanted and opens it unless a socket already exists.
    void connect();
    // Stops wanting the connection: closes the socket with 1001 (going away) and cancels the
    // back-off, so that nothing reconnects until connect() is called again.
    void disconnect();

    // For a resume from sleep or a network that came back: the link is most likely dead, and
    // waiting for TCP (or for the silence limit) to notice would lose the alerts meanwhile. When
    // the connection is wanted, the socket is dropped and a new one opened now. `why` goes into
    // the log line.
    void reconnectNow(const QString& why);

    // RealtimeConnection, for the session's sign-out.
    void connectRealtime() override { connect(); }
    void disconnectRealtime() override { disconnect(); }

    // "<platform>-" followed by 12 characters of a random UUID, kept in the credential store so
    // that it survives sign-out.
    QString deviceId();

    // Delay before reconnect attempt `attempt` (1-based): min(60, 2^(attempt-1)) seconds.
    static std::chrono::milliseconds reconnectDelay(qint64 attempt);

    // Test views of the back-off state.
    qint64 reconnectAttempt() const { return m_reconnectAttempt; }
    bool wantsConnection() const { return m_wantsConnection; }
    bool hasSocket() const { return m_socket != nullptr; }

signals:
    void isConnectedChanged();

private:
    QCoro::Task<> openConnection();
    void attach(QWebSocket* socket, quint64 generation);
    bool isCurrent(quint64 generation) const;
    void receiveText(quint64 generation, const QString& text);
    void receiveBinary(quint64 generation, const QByteArray& data);
    void socketFailed(quint64 generation, QAbstractSocket::SocketError error);
    void receiveFailed(quint64 generation, const QString& description);
    void heard(quint64 generation);
    void noteRefusedToken();
    void handleMessage(const QString& text);
    bool dropsFloodedNotification(QStringView text);
    void logDroppedNotifications(qint64 dropped);
    void send(const QByteArray& frame);
    void sendPing();
    void answerPing();
    void startPing();
    void stopPing();
    void keepAliveTick();
    void armKeepAlive(qint64 nowMs);
    void handleDisconnect();
    void scheduleReconnect();
    void connectIfWanted();
    void dropSocket(bool goingAway);
    void setConnected(bool connected);

    QUrl socketUrl(const QString& token, const QString& deviceId) const;
    QString hostOf(const QString& address) const;
    QString withoutSecrets(QString text) const;
    void wsLog(const QString& message);
    void logLine(QtMsgType type, const QString& message) const;

    BuildConfig m_config;
    Clock& m_clock;
    std::unique_ptr<IdTokenSource> m_ownTokens;
    IdTokenSource& m_tokens;
    KeychainHelper& m_keychain;
    AppEvents& m_events;
    DebugLog& m_log;

    bool m_isConnected = false;
    QPointer<QWebSocket> m_socket; // the current connection ("webSocketTask")
    quint64 m_generation = 0;      // bumped for every socket; older ones are stale
    QString m_socketToken;         // the token of the current address, kept out of log lines
    // The keep-alive: one timer for the next ping and for the silence check, whichever is due
    // first. Times are ms since epoch on m_clock.
    std::unique_ptr<Timer> m_pingTimer;
    qint64 m_nextPingMs = 0;
    qint64 m_lastHeardMs = 0;
    // A token the service refused at the handshake, to be replaced before the next attempt.
    QString m_refusedToken;
    // A refused token was replaced and no greeting has come since: a second refusal backs off.
    bool m_replacedRefusedToken = false;
    // Bumped by reconnectNow() and disconnect(), so that a reconnect scheduled before is dropped.
    quint64 m_reconnectSerial = 0;
    qint64 m_reconnectAttempt = 0;
    bool m_hasConnected = false;
    bool m_wantsConnection = false;
    // The one-second window of pong answers: when it began (ms since epoch) and how many went.
    qint64 m_pongWindowStartMs = 0;
    int m_pongsInWindow = 0;
    // Of "notification" frames.
    FloodWindow m_notificationWindow{m_clock, maxNotificationsPerWindow, notificationWindow,
                                     [this](qint64 dropped) { logDroppedNotifications(dropped); }};
};

} // namespace quorvane
