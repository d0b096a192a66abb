#pragma once

// A loopback stand-in of the hosted service for tests and local runs: our own small HTTP/1.1
// server (so that a test controls delays, unanswered requests and dropped connections exactly)
// with per-test routes, scripted reply queues, a recorder of every request as it arrived, and
// WebSocket endpoints on the same port.
//
// Typical use:
//   FakeService fake;
//   QVERIFY(fake.listen());
//   fake.route("GET", "/api/auth/config", [](const RecordedRequest &) {
//       return ScriptedReply::json(200, QJsonObject{{"auth_provider", "native"}});
//   });
//   fake.enqueue("GET", "/api/auth/config", ScriptedReply::text(503, "busy"));
//   ... drive the client against fake.origin() ...
//   QTRY_COMPARE(fake.count("/api/auth/config"), 2);
//   QCOMPARE(fake.lastRequest("/api/auth/config").queryItem("device_id"), installId);
//
// Everything runs on the thread that owns the FakeService (the test's main thread).

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace quorvane::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request exactly as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;     // as sent, still percent-encoded, without the query
    QByteArray rawQuery; // as sent after '?', still percent-encoded; empty when none
    HeaderList headers;  // in the order sent, names as sent
    QByteArray body;
    int connectionId = 0; // 1 for the first TCP connection accepted, 2 for the next, ...
    // Filled only for requests served by a routePattern(): the pattern's captured groups
    // (index 0 is the whole path).
    QStringList captures;

    bool isNull() const { return method.isEmpty(); }
    QString decodedPath() const;
    // First value of the header `name` (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> headerValues(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Decoded value of the first query item `name` ("+" stays "+"); empty when absent.
    QString queryItem(const QString& name) const;
    bool hasQueryItem(const QString& name) const;
    // The body read as JSON; undefined when it is not a JSON object or array.
    QJsonValue json() const;
    bool isWebSocketUpgrade() const;
};

// What the service does with one request.
struct ScriptedReply {
    enum class Kind {
        Respond,  // send status, headers and body
        NoAnswer, // read the request and never answer; the connection stays open
        Drop,     // close the connection without a reply
        Raw,      // write `body` as it stands (no status line added), then close the connection
        Dribble,  // send status and headers at once, then `body` a few bytes at a time
        Stream,   // a body of `streamLength` bytes made of `body` repeated, sent as fast as read
    };

    Kind kind = Kind::Respond;
    int status = 200;
    HeaderList headers;
    QByteArray body;
    int delayMs = 0;           // applies to every kind except NoAnswer
    int dribbleIntervalMs = 0; // Dribble: the pause before each piece
    int dribbleBytes = 1;      // Dribble: bytes per piece
    qint64 streamLength = 0;   // Stream: the announced and sent body length

    static ScriptedReply json(int status, const QJsonValue& value);
    // The service's error form: {"detail": text}.
    static ScriptedReply detail(int status, const QString& text);
    static ScriptedReply text(int status, const QByteArray& body);
    static ScriptedReply empty(int status);
    static ScriptedReply redirect(int status, const QUrl& location);
    static ScriptedReply noAnswer();
    static ScriptedReply drop();
    // Bytes written instead of a well-formed reply, e.g. a truncated body or a broken status line.
    static ScriptedReply raw(const QByteArray& bytes);
    // A slow server: status and headers (with the full Content-Length) at once, then `bytes`
    // bytes of `body` every `intervalMs`, then the connection closes.
    static ScriptedReply dribble(int status, const QByteArray& body, int intervalMs, int bytes = 1);
    // A huge body without holding it in memory: Content-Length `length`, then `pattern`
    // repeated (and cut at `length`) as fast as the client reads, then the connection closes.
    static ScriptedReply stream(int status, qint64 length, const QByteArray& pattern);

    ScriptedReply withDelay(int ms) const;
    // Sets the header, replacing any earlier value of the same name (case-insensitive).
    // Content-Length is always computed by the service and cannot be set here.
    ScriptedReply withHeader(const QByteArray& name, const QByteArray& value) const;
};

// A form body or query split at "&" and the first "=", names and values percent-decoded ("+" is
// a blank), in order, duplicates kept.
using FormFields = QList<QPair<QString, QString>>;
FormFields parseForm(const QByteArray& text);

// A time as the service writes it: UTC, ISO 8601 with milliseconds.
QString isoMs(const QDateTime& time);

using RouteHandler = std::function<ScriptedReply(const RecordedRequest&)>;
using WebSocketHandler = std::function<void(QWebSocket*, const RecordedRequest&)>;
// Decides on a handshake from what it carries: 0 accepts it, any other value is the status that
// refuses it.
using WebSocketGate = std::function<int(const RecordedRequest&)>;

class FakeService : public QObject {
    Q_OBJECT
public:
    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    // Listens on `address` (loopback by default) and `port` (0: a free one). False on failure.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    // Stops listening and closes every open connection and WebSocket.
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const; // why listen() failed
    // "http://127.0.0.1:<port>"; empty while not listening.
    QUrl origin() const;
    // The origin followed by `pathAndQuery` (which starts with "/"), taken as already encoded.
    QUrl url(const QString& pathAndQuery) const;

    // --- Routing. Paths are compared with the request's decoded path, without its query.
    // Method "*" matches every method. A later registration for the same method and path
    // replaces the earlier one.
    //
    // Order for each request: the first reply queued for (method, path), in the order queued;
    // else the exact route; else the first matching pattern route, then the longest matching
    // prefix route; else 404 {"detail":"Not Found"}.
    void route(const QByteArray& method, const QString& path, RouteHandler handler);
    void routePrefix(const QByteArray& method, const QString& prefix, RouteHandler handler);
    // `pattern` must match the whole decoded path; its groups are in RecordedRequest::captures.
    void routePattern(const QByteArray& method, const QRegularExpression& pattern,
                      RouteHandler handler);
    // Removes the exact, prefix or pattern route registered with this text.
    void removeRoute(const QByteArray& method, const QString& path);
    void enqueue(const QByteArray& method, const QString& path, const ScriptedReply& reply);
    int queuedCount(const QByteArray& method, const QString& path) const;
    // Forgets routes, queues, WebSocket handlers and refusals; keeps the recording.
    void clearRoutes();

    // --- Recorder. Every request is recorded when it is complete, before it is answered,
    // including those that end in 404, in a refused or accepted WebSocket handshake, or in a
    // drop.
    //
    // Mind the client: QNetworkAccessManager (Qt 6.4) sends a request once more, whatever its
    // method, when the connection closes before any reply. A single queued drop() is therefore
    // invisible to it (the resend takes the next reply); queue two drops, or return drop() from
    // the handler, for the client to see RemoteHostClosedError. Both attempts are recorded.
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& path) const;
    RecordedRequest lastRequest() const;
    RecordedRequest lastRequest(const QString& path) const; // isNull() when none
    int count() const;
    int count(const QString& path) const;
    void clearRequests();
    // TCP connections accepted since start (keep-alive shows as fewer connections than requests).
    int connectionCount() const;

    // --- WebSocket on the same port, for requests that carry "Upgrade: websocket".
    // Order: a reply queued for ("GET", path) answers the handshake (a refusal or a drop); else a
    // refusal set with refuseWebSocket(); else a refusal by the path's gate; else, when a handler
    // is set, the handshake is accepted and the handler is called with the open socket; else the
    // request is routed like any other.
    void setWebSocketHandler(const QString& path, WebSocketHandler handler = {});
    void refuseWebSocket(const QString& path, int status);
    // An empty gate removes it. The gate stays when the handler is set again.
    void setWebSocketGate(const QString& path, WebSocketGate gate);
    void removeWebSocketHandling(const QString& path);
    // Open server-side sockets, oldest first. A socket leaves the list (and is deleted later)
    // when it disconnects; keep a QPointer when holding one across the event loop.
    QList<QWebSocket*> webSockets() const;
    // Text frames received from clients, in order, over all sockets.
    QStringList webSocketMessages() const;
    void clearWebSocketMessages();
    // `socket` nullptr: every open socket.
    void sendText(const QString& message, QWebSocket* socket = nullptr);
    void sendBinary(const QByteArray& data, QWebSocket* socket = nullptr);
    void closeWebSockets(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                         const QString& reason = {}, QWebSocket* socket = nullptr);
    // Breaks the TCP connection without a close frame, as a network loss would.
    void abortWebSockets(QWebSocket* socket = nullptr);

signals:
    void requestReceived(const quorvane::test::RecordedRequest& request);
    void webSocketConnected(QWebSocket* socket); // after the path's handler has run
    void webSocketDisconnected(QWebSocket* socket);
    void webSocketTextReceived(QWebSocket* socket, const QString& message);

private:
    class Connection;
    friend class Connection;

    struct PrefixRoute {
        QByteArray method;
        QString prefix;
        RouteHandler handler;
    };
    struct PatternRoute {
        QByteArray method;
        QRegularExpression pattern;
        RouteHandler handler;
    };

    void onNewConnection();
    void onWebSocketConnection();
    void adoptWebSocket(QWebSocket* socket);
    // Decides the reply; `request` may gain captures from a pattern route.
    ScriptedReply dispatch(RecordedRequest& request);
    void record(const RecordedRequest& request);
    bool takeQueued(const QByteArray& method, const QString& path, ScriptedReply* reply);
    void handOverWebSocket(QTcpSocket* socket, const RecordedRequest& request);
    QList<QWebSocket*> targets(QWebSocket* socket) const;

    QTcpServer* m_server = nullptr;
    QWebSocketServer* m_wsServer = nullptr;
    int m_connectionCount = 0;

    QHash<QPair<QByteArray, QString>, RouteHandler> m_routes;
    QList<PrefixRoute> m_prefixRoutes;
    QList<PatternRoute> m_patternRoutes;
    QHash<QPair<QByteArray, QString>, QList<ScriptedReply>> m_queues;

    QHash<QString, WebSocketHandler> m_wsHandlers;
    QHash<QString, int> m_wsRefusals;
    QHash<QString, WebSocketGate> m_wsGates;
    // Handshakes handed to the WebSocket server, by the client's port, until it reports them.
    QHash<quint16, RecordedRequest> m_pendingUpgrades;
    QList<QPointer<QWebSocket>> m_webSockets;
    QStringList m_wsMessages;

    QList<RecordedRequest> m_requests;
};

} // namespace quorvane::test

Q_DECLARE_METATYPE(quorvane::test::RecordedRequest)
