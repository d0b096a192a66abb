#include "fakeservice/NotificationSocketRoutes.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace quorvane::test {

namespace {

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const char* const kServerClosing = "quorvaneServerClosing";

} // namespace

NotificationSocketRoutes::NotificationSocketRoutes(FakeService& service, QObject* parent)
    : QObject(parent), m_service(&service), m_openingFrames{connectedFrame()}
{
    installHandler();
}

NotificationSocketRoutes::~NotificationSocketRoutes()
{
    if (m_service)
        m_service->removeWebSocketHandling(path);
    for (const QPointer<QWebSocket>& socket : std::as_const(m_sockets)) {
        if (socket)
            socket->disconnect(this);
    }
}

QString NotificationSocketRoutes::connectedFrame(const QJsonObject& extra)
{
    QJsonObject frame = extra;
    frame.insert(QStringLiteral("type"), QStringLiteral("connected"));
    return compact(frame);
}

QString NotificationSocketRoutes::pingFrame()
{
    return QStringLiteral(R"({"type":"ping"})");
}

QString NotificationSocketRoutes::pongFrame()
{
    return QStringLiteral(R"({"type":"pong"})");
}

QString NotificationSocketRoutes::notificationFrame(const QJsonObject& data)
{
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("notification")},
                               {QStringLiteral("data"), data}});
}

void NotificationSocketRoutes::setOpeningFrames(const QStringList& frames)
{
    m_openingFrames = frames;
}

QList<RecordedRequest> NotificationSocketRoutes::handshakes() const
{
    QList<RecordedRequest> upgrades;
    if (!m_service)
        return {};
    const QList<RecordedRequest> all = m_service->requests(path);
    for (const RecordedRequest& request : all) {
        if (request.isWebSocketUpgrade())
            upgrades.append(request);
    }
    return upgrades;
}

int NotificationSocketRoutes::handshakeCount() const
{
    return int(handshakes().size());
}

QString NotificationSocketRoutes::lastToken() const
{
    const QList<RecordedRequest> all = handshakes();
    return all.isEmpty() ? QString() : all.last().queryItem(QStringLiteral("token"));
}

QString NotificationSocketRoutes::lastDeviceId() const
{
    const QList<RecordedRequest> all = handshakes();
    return all.isEmpty() ? QString() : all.last().queryItem(QStringLiteral("device_id"));
}

QByteArray NotificationSocketRoutes::lastRawQuery() const
{
    const QList<RecordedRequest> all = handshakes();
    return all.isEmpty() ? QByteArray() : all.last().rawQuery;
}

void NotificationSocketRoutes::refuseNext(int status)
{
    if (!m_service)
        return;
    m_service->enqueue("GET", path, ScriptedReply::detail(status, QStringLiteral("Refused")));
}

void NotificationSocketRoutes::refuseAll(int status)
{
    if (m_service)
        m_service->refuseWebSocket(path, status);
}

void NotificationSocketRoutes::allow()
{
    // Installing the handler again undoes refuseWebSocket().
    installHandler();
}

void NotificationSocketRoutes::refuseToken(const QString& token)
{
    if (!m_service)
        return;
    m_refusedTokens.append(token);
    const QPointer<NotificationSocketRoutes> self(this);
    m_service->setWebSocketGate(path, [self](const RecordedRequest& request) {
        if (!self || !self->m_refusedTokens.contains(request.queryItem(QStringLiteral("token"))))
            return 0;
        ++self->m_refusedTokenCount;
        return 401;
    });
}

void NotificationSocketRoutes::installHandler()
{
    if (!m_service)
        return;
    const QPointer<NotificationSocketRoutes> self(this);
    m_service->setWebSocketHandler(path, [self](QWebSocket* socket, const RecordedRequest&) {
        if (self)
            self->adopt(socket);
    });
}

QList<QWebSocket*> NotificationSocketRoutes::sockets() const
{
    QList<QWebSocket*> open;
    for (const QPointer<QWebSocket>& socket : m_sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            open.append(socket.data());
    }
    return open;
}

int NotificationSocketRoutes::receivedCount(const QString& type) const
{
    int count = 0;
    for (const QString& text : m_received) {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        if (frame.value(QStringLiteral("type")).toString() == type)
            ++count;
    }
    return count;
}

void NotificationSocketRoutes::adopt(QWebSocket* socket)
{
    m_sockets.removeAll(nullptr);
    m_sockets.append(socket);
    ++m_acceptedCount;
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        m_sockets.removeAll(socket);
        if (!socket->property(kServerClosing).toBool()) {
            // The server-side socket reports the code of the close frame it received.
            m_clientCloseCodes.append(int(socket->closeCode()));
            emit socketClosed(int(socket->closeCode()));
        }
    });
    for (const QString& frame : std::as_const(m_openingFrames))
        socket->sendTextMessage(frame);
    emit socketOpened(socket);
}

void NotificationSocketRoutes::onText(QWebSocket* socket, const QString& text)
{
    m_received.append(text);
    emit frameReceived(text);
    if (m_answerPings && text == pingFrame() && socket->state() == QAbstractSocket::ConnectedState)
        socket->sendTextMessage(pongFrame());
}

QList<QWebSocket*> NotificationSocketRoutes::targets(QWebSocket* socket) const
{
    if (socket)
        return {socket};
    return sockets();
}

void NotificationSocketRoutes::sendConnected(QWebSocket* socket)
{
    sendFrame(connectedFrame(), socket);
}

void NotificationSocketRoutes::sendPing(QWebSocket* socket)
{
    sendFrame(pingFrame(), socket);
}

void NotificationSocketRoutes::sendPong(QWebSocket* socket)
{
    sendFrame(pongFrame(), socket);
}

void NotificationSocketRoutes::sendNotification(const QJsonObject& data, QWebSocket* socket)
{
    sendFrame(notificationFrame(data), socket);
}

void NotificationSocketRoutes::sendFrame(const QString& text, QWebSocket* socket)
{
    for (QWebSocket* target : targets(socket))
        target->sendTextMessage(text);
}

void NotificationSocketRoutes::sendBinaryFrame(const QByteArray& bytes, QWebSocket* socket)
{
    for (QWebSocket* target : targets(socket))
        target->sendBinaryMessage(bytes);
}

void NotificationSocketRoutes::flood(const QString& text, int count, QWebSocket* socket)
{
    for (QWebSocket* target : targets(socket)) {
        for (int i = 0; i < count; ++i)
            target->sendTextMessage(text);
    }
}

void NotificationSocketRoutes::closeAll(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    for (QWebSocket* target : sockets()) {
        target->setProperty(kServerClosing, true);
        target->close(code, reason);
    }
}

void NotificationSocketRoutes::abortAll()
{
    for (QWebSocket* target : sockets()) {
        target->setProperty(kServerClosing, true);
        target->abort();
    }
}

NotificationSocketRoutes* installNotificationSocketRoutes(FakeService& service)
{
    return new NotificationSocketRoutes(service, &service);
}

} // namespace quorvane::test
