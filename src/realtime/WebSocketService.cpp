#include "realtime/WebSocketService.h"

#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Graphemes.h"
#include "platform/Logging.h"
#include "realtime/FrameType.h"
#include "session/AuthService.h"
#include "session/KeychainHelper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUtf8StringView>
#include <QUuid>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

WebSocketService* g_shared = nullptr;

const QByteArray pingFrame = QByteArrayLiteral(R"({"type":"ping"})");
const QByteArray pongFrame = QByteArrayLiteral(R"({"type":"pong"})");

QString closeDescription(const QWebSocket& socket)
{
    QString text =
        QStringLiteral("The connection was closed (code %1)").arg(int(socket.closeCode()));
    if (!socket.closeReason().isEmpty())
        text += QStringLiteral(": ") + socket.closeReason();
    return text;
}

// The status with which the service refused the opening handshake; 0 when the failure was not
// such a refusal. Qt 6.4 reports the status only in the error text of the failed handshake.
int refusedHandshakeStatus(QAbstractSocket::SocketError error, const QWebSocket& socket)
{
    if (error != QAbstractSocket::ConnectionRefusedError)
        return 0;
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3})\\b"));
    const QRegularExpressionMatch match = status.match(socket.errorString());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

qint64 msOf(const QDateTime& time)
{
    return time.toMSecsSinceEpoch();
}

constexpr qint64 msOf(std::chrono::milliseconds duration)
{
    return duration.count();
}

} // namespace

QCoro::Task<QString> AuthServiceTokenSource::validIdToken()
{
    return m_auth.validIdToken();
}

QCoro::Task<QString> AuthServiceTokenSource::idTokenReplacing(QString refused)
{
    return m_auth.idTokenReplacing(std::move(refused));
}

WebSocketService::WebSocketService(BuildConfig config, Clock& clock, IdTokenSource& tokens,
                                   KeychainHelper& keychain, AppEvents& events, DebugLog& log,
                                   QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock), m_tokens(tokens),
      m_keychain(keychain), m_events(events), m_log(log)
{
}

WebSocketService::WebSocketService(BuildConfig config, Clock& clock, AuthService& auth,
                                   KeychainHelper& keychain, AppEvents& events, DebugLog& log,
                                   QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock),
      m_ownTokens(std::make_unique<AuthServiceTokenSource>(auth)), m_tokens(*m_ownTokens),
      m_keychain(keychain), m_events(events), m_log(log)
{
}

WebSocketService::~WebSocketService()
{
    if (g_shared == this)
        g_shared = nullptr;
    // The socket is our child and goes with us; only its last signals must not reach us.
    if (m_socket)
        m_socket->disconnect(this);
}

WebSocketService* WebSocketService::shared()
{
    return g_shared;
}

void WebSocketService::setShared(WebSocketService* service)
{
    g_shared = service;
}

std::chrono::milliseconds WebSocketService::reconnectDelay(qint64 attempt)
{
    // 2^(n-1) passes 60 at n = 7; clamp before exponentiating so a huge n cannot overflow.
    const double exponent = double(std::clamp<qint64>(attempt, 1, 64) - 1);
    const double seconds = std::min(maxReconnectDelay, std::pow(2.0, exponent));
    return std::chrono::milliseconds(qint64(seconds * 1000.0));
}

void WebSocketService::connect()
{
    m_wantsConnection = true;
    if (m_socket) {
        wsLog(QStringLiteral("connect() skipped — webSocketTask already exists"));
        return;
    }
    // Fire and forget: openConnection guards itself and logs its own failures.
    openConnection();
}

QCoro::Task<> WebSocketService::openConnection()
{
    QPointer<WebSocketService> self(this);
    QString token;
    const QString refused = m_refusedToken;
    try {
        if (refused.isEmpty())
            token = co_await m_tokens.validIdToken();
        else
            token = co_await m_tokens.idTokenReplacing(refused);
    } catch (...) {
        // The session service never fails this call; a failure that slips through counts as
        // having no token, so the back-off keeps trying.
        token.clear();
    }
    if (!self)
        co_return;

    if (token.isEmpty()) {
        wsLog(QStringLiteral("No auth token, skipping connect. Scheduling reconnect."));
        scheduleReconnect();
        co_return;
    }
    if (!refused.isEmpty() && m_refusedToken == refused) {
        m_refusedToken.clear();
        m_replacedRefusedToken = true;
    }
    // Another opening won, or the app signed out while the token was on its way.
    if (!m_wantsConnection || m_socket)
        co_return;

    // Before the credential store is read, an absent id only means "not read yet"; making a new
    // one then would replace this installation's id.
    if (!m_keychain.isLoaded()) {
        co_await m_keychain.loadAll();
        if (!self || !m_wantsConnection || m_socket)
            co_return;
    }

    const QString id = deviceId();
    const QUrl url = socketUrl(token, id);
    if (!url.isValid()) {
        wsLog(QStringLiteral("Invalid URL: ") + hostOf(m_config.apiOrigin));
        co_return;
    }

    wsLog(QStringLiteral("Connecting to ") + url.host() + QStringLiteral(" with device_id: ") + id);

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt would otherwise gather a message of any size (up to gigabytes) before handing it over.
    socket->setMaxAllowedIncomingMessageSize(quint64(maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxIncomingMessageBytes));
    // Each wake-up of the socket takes at most this much from the kernel, so that a sender
    // flooding frames gets them handled a slice at a time between other events (and is slowed
    // by TCP) instead of in one long run of the main loop.
    socket->setReadBufferSize(readSliceBytes);
    const quint64 generation = ++m_generation;
    m_socket = socket;
    m_socketToken = token;
    attach(socket, generation);
    socket->open(url);

    wsLog(QStringLiteral("WebSocket task resumed, starting receive loop"));
    startPing();
}

void WebSocketService::attach(QWebSocket* socket, quint64 generation)
{
    // Queued, so that a socket reporting an error from inside open() or while it delivers a
    // frame never re-enters this object in the middle of a step.
    QObject::connect(
        socket, &QWebSocket::textMessageReceived, this,
        [this, generation](const QString& text) { receiveText(generation, text); },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QWebSocket::binaryMessageReceived, this,
        [this, generation](const QByteArray& data) { receiveBinary(generation, data); },
        Qt::QueuedConnection);
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, generation](QAbstractSocket::SocketError error) { socketFailed(generation, error); },
        Qt::QueuedConnection);
    // Anything from the service shows the link is alive; direct, since only the time is noted.
    const auto noteHeard = [this, generation]() { heard(generation); };
    QObject::connect(socket, &QWebSocket::textFrameReceived, this, noteHeard);
    QObject::connect(socket, &QWebSocket::binaryFrameReceived, this, noteHeard);
    QObject::connect(socket, &QWebSocket::pong, this, noteHeard);
    QObject::connect(
        socket, &QWebSocket::disconnected, this,
        [this, generation]() {
            if (isCurrent(generation))
                receiveFailed(generation, closeDescription(*m_socket));
        },
        Qt::QueuedConnection);
}

bool WebSocketService::isCurrent(quint64 generation) const
{
    return m_socket && generation == m_generation;
}

void WebSocketService::receiveText(quint64 generation, const QString& text)
{
    if (!isCurrent(generation))
        return;
    if (dropsFloodedNotification(text))
        return;
    handleMessage(text);
}

void WebSocketService::receiveBinary(quint64 generation, const QByteArray& data)
{
    if (!isCurrent(generation))
        return;
    if (!QUtf8StringView(data).isValidUtf8())
        return;
    const QString text = QString::fromUtf8(data);
    if (dropsFloodedNotification(text))
        return;
    handleMessage(text);
}

void WebSocketService::socketFailed(quint64 generation, QAbstractSocket::SocketError error)
{
    if (!isCurrent(generation))
        return;
    if (refusedHandshakeStatus(error, *m_socket) == 401)
        noteRefusedToken();
    receiveFailed(generation, m_socket->errorString());
}

void WebSocketService::noteRefusedToken()
{
    // A token fresh from the session and refused all the same says something about the service,
    // not the token: another refresh would only rotate the refresh token again.
    if (m_replacedRefusedToken || m_socketToken.isEmpty())
        return;
    m_refusedToken = m_socketToken;
    wsLog(QStringLiteral("Token refused by the service, getting a fresh one for the next attempt"));
}

void WebSocketService::heard(quint64 generation)
{
    if (isCurrent(generation))
        m_lastHeardMs = msOf(m_clock.now());
}

bool WebSocketService::dropsFloodedNotification(QStringView text)
{
    // While the window has room nothing is read twice: the full parse counts the frame.
    if (!m_notificationWindow.isFull())
        return false;
    if (peekFrameType(text) != u"notification")
        return false;
    // Full, so this only counts the frame as dropped.
    return !m_notificationWindow.admit();
}

void WebSocketService::logDroppedNotifications(qint64 dropped)
{
    wsLog(QStringLiteral("Dropped %1 notification frame(s): more than %2 arrived within %3 s")
              .arg(dropped)
              .arg(maxNotificationsPerWindow)
              .arg(qint64(notificationWindow.count() / 1000)));
}

void WebSocketService::receiveFailed(quint64 generation, const QString& description)
{
    if (!isCurrent(generation))
        return;
    wsLog(QStringLiteral("Receive error: ") + description);
    handleDisconnect();
}

void WebSocketService::handleMessage(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    const QJsonObject object = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !object.value(QLatin1String("type")).isString()) {
        logLine(QtWarningMsg,
                QStringLiteral("[WS] Invalid message: ") + firstGraphemes(text, loggedTextLimit));
        return;
    }

    const QString type = object.value(QLatin1String("type")).toString();
    if (type == QLatin1String("connected")) {
        wsLog(QStringLiteral("Connected! Server response: ") +
              firstGraphemes(text, loggedTextLimit));
        m_reconnectAttempt = 0;
        m_replacedRefusedToken = false;
        const bool wasConnectedBefore = m_hasConnected;
        m_hasConnected = true;
        setConnected(true);
        if (wasConnectedBefore)
            emit m_events.wsReconnected();
        return;
    }
    if (type == QLatin1String("pong"))
        return;
    if (type == QLatin1String("ping")) {
        answerPing();
        return;
    }
    if (type == QLatin1String("notification")) {
        if (!m_notificationWindow.admit())
            return;
        const QJsonValue data = object.value(QLatin1String("data"));
        if (!data.isObject())
            return;
        const QJsonObject payload = data.toObject();
        const QJsonValue title = payload.value(QLatin1String("title"));
        logLine(QtInfoMsg, QStringLiteral("[WS] Notification received: ") +
                               (title.isString() ? firstGraphemes(title.toString(), loggedTextLimit)
                                                 : QString()));
        emit m_events.wsNotificationReceived(payload);
        return;
    }
    logLine(QtWarningMsg,
            QStringLiteral("[WS] Unknown message type: ") + firstGraphemes(type, loggedTextLimit));
}

void WebSocketService::send(const QByteArray& frame)
{
    if (!m_socket)
        return;
    // QWebSocket drops frames written before the handshake is done (or after the close), and
    // says so only through a zero count.
    const QString text = QString::fromUtf8(frame);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        logLine(QtWarningMsg, QStringLiteral("[WS] Send error: the socket is not connected"));
        return;
    }
    if (m_socket->sendTextMessage(text) != text.toUtf8().size())
        logLine(QtWarningMsg, QStringLiteral("[WS] Send error: ") + m_socket->errorString());
}

void WebSocketService::sendPing()
{
    send(pingFrame);
}

void WebSocketService::answerPing()
{
    // A server (or whoever sits in between) that floods pings would otherwise get a pong for
    // each, with a log line for each failed send: a few a second keep a live link alive.
    const qint64 nowMs = m_clock.now().toMSecsSinceEpoch();
    if (m_pongsInWindow == 0 || nowMs - m_pongWindowStartMs >= 1000 ||
        nowMs < m_pongWindowStartMs) {
        m_pongWindowStartMs = nowMs;
        m_pongsInWindow = 0;
    }
    if (m_pongsInWindow >= maxPongsPerSecond)
        return;
    ++m_pongsInWindow;
    send(pongFrame);
}

void WebSocketService::startPing()
{
    stopPing();
    const qint64 now = msOf(m_clock.now());
    m_lastHeardMs = now;
    m_nextPingMs = now + msOf(pingInterval);
    m_pingTimer = m_clock.createTimer();
    QObject::connect(m_pingTimer.get(), &Timer::timeout, this, &WebSocketService::keepAliveTick);
    armKeepAlive(now);
}

void WebSocketService::armKeepAlive(qint64 nowMs)
{
    // A wall clock set back must not put the next ping or the silence check hours away.
    m_nextPingMs = std::min(m_nextPingMs, nowMs + msOf(pingInterval));
    m_lastHeardMs = std::min(m_lastHeardMs, nowMs);
    const qint64 due = std::min(m_nextPingMs, m_lastHeardMs + msOf(silenceLimit));
    m_pingTimer->start(std::chrono::milliseconds(std::max<qint64>(due - nowMs, 0)), false);
}

void WebSocketService::keepAliveTick()
{
    const qint64 now = msOf(m_clock.now());
    if (now - m_lastHeardMs >= msOf(silenceLimit)) {
        wsLog(QStringLiteral("Nothing received for %1s, the connection is taken for dead")
                  .arg(qint64(silenceLimit.count())));
        handleDisconnect();
        return;
    }
    if (now >= m_nextPingMs) {
        m_nextPingMs = now + msOf(pingInterval);
        sendPing();
    }
    if (m_pingTimer)
        armKeepAlive(now);
}

void WebSocketService::stopPing()
{
    if (!m_pingTimer)
        return;
    // Stopping may come from inside the timer's own tick (a link taken for dead), so the timer
    // is deleted once that tick is over, and with this service at the latest.
    m_pingTimer->stop();
    Timer* timer = m_pingTimer.release();
    timer->setParent(this);
    timer->deleteLater();
}

void WebSocketService::handleDisconnect()
{
    wsLog(QStringLiteral("Disconnected. Cleaning up."));
    dropSocket(false);
    stopPing();
    setConnected(false);
    scheduleReconnect();
}

void WebSocketService::scheduleReconnect()
{
    if (!m_wantsConnection)
        return;
    const qint64 attempt = ++m_reconnectAttempt;
    const auto delay = reconnectDelay(attempt);
    wsLog(QStringLiteral("Scheduling reconnect in %1s (attempt %2)")
              .arg(qint64(delay.count() / 1000))
              .arg(attempt));
    // The timer belongs to this object, so a reconnect never outlives the service.
    const quint64 serial = m_reconnectSerial;
    m_clock.singleShot(delay, this, [this, serial]() {
        if (serial == m_reconnectSerial)
            connectIfWanted();
    });
}

void WebSocketService::connectIfWanted()
{
    if (m_wantsConnection)
        connect();
}

void WebSocketService::reconnectNow(const QString& why)
{
    if (!m_wantsConnection)
        return;
    wsLog(why + QStringLiteral(", reconnecting now"));
    ++m_reconnectSerial;
    dropSocket(false);
    stopPing();
    setConnected(false);
    connect();
}

void WebSocketService::disconnect()
{
    logLine(QtInfoMsg, QStringLiteral("[WS] Disconnecting"));
    m_wantsConnection = false;
    m_reconnectAttempt = 0;
    m_hasConnected = false;
    m_refusedToken.clear();
    m_replacedRefusedToken = false;
    ++m_reconnectSerial;
    stopPing();
    dropSocket(true);
    setConnected(false);
}

void WebSocketService::dropSocket(bool goingAway)
{
    QWebSocket* socket = m_socket.data();
    m_socket.clear();
    m_socketToken.clear();
    if (!socket)
        return;
    socket->disconnect(this);
    if (goingAway)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    else
        socket->abort();
    socket->deleteLater();
}

void WebSocketService::setConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    emit isConnectedChanged();
}

QString WebSocketService::deviceId()
{
    const std::optional<QString> stored = m_keychain.load(deviceIdAccount);
    if (stored && !stored->isEmpty())
        return *stored;
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString id = m_config.platform + QLatin1Char('-') + uuid.left(12);
    m_keychain.save(deviceIdAccount, id);
    return id;
}

QUrl WebSocketService::socketUrl(const QString& token, const QString& deviceId) const
{
    // Only an origin that may carry a token (https, or http on loopback) gets one.
    if (!BuildConfig::isAcceptableOrigin(m_config.apiOrigin))
        return {};
    QString address = m_config.apiOrigin;
    address.replace(QLatin1String("https://"), QLatin1String("wss://"));
    address.replace(QLatin1String("http://"), QLatin1String("ws://"));
    // A JWT and our device id consist of URL-safe characters only, so encoding changes nothing
    // for them; it keeps any other character from adding query keys of its own.
    address += QStringLiteral("/ws/notifications?token=") +
               QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("&device_id=") +
               QString::fromLatin1(QUrl::toPercentEncoding(deviceId));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("wss") && scheme != QLatin1String("ws")))
        return {};
    return url;
}

QString WebSocketService::hostOf(const QString& address) const
{
    const QString host = QUrl(address).host();
    return host.isEmpty() ? QStringLiteral("?") : host;
}

QString WebSocketService::withoutSecrets(QString text) const
{
    // Error texts of the socket layer may quote the address; the token never reaches a log.
    // Only whole tokens are replaced (not next to another character a token or its encoded form
    // can hold), so that a short token cannot mangle ordinary words of the line.
    if (m_socketToken.isEmpty())
        return text;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(m_socketToken));
    QString alternatives = QRegularExpression::escape(m_socketToken);
    if (encoded != m_socketToken)
        alternatives += QLatin1Char('|') + QRegularExpression::escape(encoded);
    const QString tokenCharacter = QStringLiteral("[A-Za-z0-9._~%+/=-]");
    const QRegularExpression whole(QStringLiteral("(?<!") + tokenCharacter +
                                   QStringLiteral(")(?:") + alternatives + QStringLiteral(")(?!") +
                                   tokenCharacter + QLatin1Char(')'));
    text.replace(whole, QStringLiteral("<token>"));
    return text;
}

void WebSocketService::wsLog(const QString& message)
{
    const QString line = QStringLiteral("[WS] ") + withoutSecrets(message);
    logLine(QtInfoMsg, line);
    m_log.write(line);
}

void WebSocketService::logLine(QtMsgType type, const QString& message) const
{
    const QString line = withoutSecrets(message);
    if (type == QtWarningMsg)
        qCWarning(lcWs).noquote() << line;
    else
        qCInfo(lcWs).noquote() << line;
}

} // namespace quorvane
