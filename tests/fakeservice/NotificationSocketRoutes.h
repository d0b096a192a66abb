#pragma once

// The stand-in service's notification socket, "/ws/notifications": the handshake is recorded
// with its query (token and device_id), every accepted socket is greeted with "connected" (or
// whatever frames a test sets), client pings are answered with "pong", and a test sends any
// frame, valid or not, closes or breaks the sockets, refuses the next handshake, or refuses the
// handshakes that carry a given token.
//
//   FakeService fake;
//   NotificationSocketRoutes socket(fake);
//   ... client connects ...
//   QTRY_COMPARE(socket.openCount(), 1);
//   QCOMPARE(socket.lastDeviceId(), expectedId);
//   socket.sendNotification(QJsonObject{{"title", "Engineer"}});
//   socket.flood(NotificationSocketRoutes::notificationFrame({{"title", "Spam"}}), 200000);
//   socket.closeAll(QWebSocketProtocol::CloseCodeGoingAway);

#include "fakeservice/FakeService.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocketProtocol>

class QWebSocket;

namespace quorvane::test {

class NotificationSocketRoutes : public QObject {
    Q_OBJECT
public:
    static inline const QString path = QStringLiteral("/ws/notifications");

    // Installs the socket's handling on `service`; it is removed again when this object goes
    // (unless the service went first).
    explicit NotificationSocketRoutes(FakeService& service, QObject* parent = nullptr);
    ~NotificationSocketRoutes() override;

    // The frames of each kind, as the service writes them.
    static QString connectedFrame(const QJsonObject& extra = {});
    static QString pingFrame();
    static QString pongFrame();
    static QString notificationFrame(const QJsonObject& data);

    // Frames sent to every socket as soon as its handshake is accepted (default: the greeting).
    void setOpeningFrames(const QStringList& frames);
    // Whether a client's {"type":"ping"} is answered with a pong (default: yes).
    void setAnswerPings(bool answer) { m_answerPings = answer; }

    // --- Handshakes (every attempt, accepted or refused, in order).
    QList<RecordedRequest> handshakes() const;
    int handshakeCount() const;
    // The last handshake's decoded query items; empty when none.
    QString lastToken() const;
    QString lastDeviceId() const;
    QByteArray lastRawQuery() const;
    // Answers only the next handshake with `status` (the attempt is still recorded).
    void refuseNext(int status);
    // Answers every handshake with `status` until allow() is called.
    void refuseAll(int status);
    void allow();
    // Answers 401 to every handshake whose token is `token`, as the service does for an ID token
    // it no longer takes (revoked, or expired by its own clock); other tokens are accepted.
    void refuseToken(const QString& token);
    // Handshakes answered 401 because of their token.
    int refusedTokenCount() const { return m_refusedTokenCount; }

    // --- Open sockets and what their clients sent.
    QList<QWebSocket*> sockets() const;
    int openCount() const { return int(sockets().size()); }
    // Sockets accepted since this object was made (open or since closed).
    int acceptedCount() const { return m_acceptedCount; }
    // Text frames from clients, in order of arrival.
    QStringList received() const { return m_received; }
    int receivedCount(const QString& type) const;
    // The close code each client sent when it closed its socket, in order; -1 for a socket
    // that went away without a close frame.
    QList<int> clientCloseCodes() const { return m_clientCloseCodes; }

    // --- Frames to every open socket (or to `socket` only).
    void sendConnected(QWebSocket* socket = nullptr);
    void sendPing(QWebSocket* socket = nullptr);
    void sendPong(QWebSocket* socket = nullptr);
    void sendNotification(const QJsonObject& data, QWebSocket* socket = nullptr);
    // Any text, sent as it stands: invalid JSON, other types, an upper-case "PING"...
    void sendFrame(const QString& text, QWebSocket* socket = nullptr);
    void sendBinaryFrame(const QByteArray& bytes, QWebSocket* socket = nullptr);
    // A flood: `count` copies of `text` back to back, as a broken or hostile sender would.
    // They are queued on the socket at once and go out as fast as the client reads.
    void flood(const QString& text, int count, QWebSocket* socket = nullptr);

    // A close frame with `code`, as the service does when it restarts or drops a session.
    void closeAll(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                  const QString& reason = {});
    // Breaks every connection without a close frame, as a network loss would.
    void abortAll();

signals:
    void socketOpened(QWebSocket* socket);
    void socketClosed(int clientCloseCode);
    void frameReceived(const QString& text);

private:
    void installHandler();
    void adopt(QWebSocket* socket);
    void onText(QWebSocket* socket, const QString& text);
    QList<QWebSocket*> targets(QWebSocket* socket) const;

    QPointer<FakeService> m_service;
    QStringList m_openingFrames;
    QStringList m_refusedTokens;
    int m_refusedTokenCount = 0;
    bool m_answerPings = true;
    QList<QPointer<QWebSocket>> m_sockets;
    int m_acceptedCount = 0;
    QStringList m_received;
    QList<int> m_clientCloseCodes;
};

// For the quorvane-fakeservice program: the socket, owned by `service` and living as long as it.
NotificationSocketRoutes* installNotificationSocketRoutes(FakeService& service);

} // namespace quorvane::test
