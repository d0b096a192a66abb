/*
 * Runs a small scriptable HTTP/1.x and WebSocket server on Qt's event loop. Each accepted socket
 * gets a Connection, which parses one request at a time and asks the service for a reply. A reply
 * comes from a queue of one-off answers or else from a matching route, and the request is recorded
 * before a handler runs. A WebSocket handshake that passes its checks is left unread and its
 * socket goes to an inner QWebSocketServer, which performs the upgrade. Replies are plain values,
 * so delays, drops and slow bodies are data that the Connection acts out.
 */
#include "fakeservice/FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace quorvane::test {

namespace {

// Generous for tests yet small enough that a runaway client cannot exhaust memory.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Compared with the declared Content-Length, so an oversized request is refused before its body is
// waited for.
constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

// Header names and list tokens ignore case in HTTP, so they are compared here; methods and paths
// are compared exactly elsewhere.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Gives the first match. An absent header and one with an empty value both come back empty;
// hasHeaderNamed() tells them apart.
QByteArray findHeader(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (sameName(header.first, name))
            return header.second;
    }
    return {};
}

bool hasHeaderNamed(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (sameName(header.first, name))
            return true;
    }
    return false;
}

// True when the comma-separated header value holds `token` (case-insensitive).
bool headerHasToken(const QByteArray& value, const QByteArray& token)
{
    // Splitting first makes whole tokens match: "keep-alive, Upgrade" holds "upgrade", while
    // "upgraded" does not.
    const QList<QByteArray> parts = value.split(',');
    for (const QByteArray& part : parts) {
        if (sameName(part.trimmed(), token))
            return true;
    }
    return false;
}

// A status without an entry gets the filler "Status", which keeps the status line well formed for
// codes a test makes up.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// HTTP forbids a body after these statuses. send() then leaves out both the body and
// Content-Length, since a client would take stray bytes for the start of the next response.
bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// The characters HTTP allows in a method or header name. Space, colon and control characters are
// outside the set.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// An empty text is no token. A space before the colon fails too: "Host : x" gives the name "Host
// ", which process() answers with 400.
bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

} // namespace

// --- RecordedRequest

QString RecordedRequest::decodedPath() const
{
    // Routes, queues and the lookups by path all compare this decoded form, so "/a%20b" is
    // registered as "/a b". An encoded slash becomes a plain one and can no longer be told from a
    // separator.
    return QUrl::fromPercentEncoding(path);
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

// Keeps repeated headers in the order they arrived; process() needs this to compare several
// Content-Length lines.
QList<QByteArray> RecordedRequest::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const auto& header : headers) {
        if (sameName(header.first, name))
            values.append(header.second);
    }
    return values;
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    return hasHeaderNamed(headers, name);
}

// QUrlQuery leaves a '+' as it is, unlike parseForm(), which turns it into a space. A missing item
// and an empty one both give an empty string; hasQueryItem() separates them.
QString RecordedRequest::queryItem(const QString& name) const
{
    const QUrlQuery query(QString::fromUtf8(rawQuery));
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool RecordedRequest::hasQueryItem(const QString& name) const
{
    const QUrlQuery query(QString::fromUtf8(rawQuery));
    return query.hasQueryItem(name);
}

// A body that does not parse, an empty one included, gives Undefined, so a test can tell it from a
// JSON object without members.
QJsonValue RecordedRequest::json() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (document.isArray())
        return document.array();
    return document.object();
}

// Looks at the Upgrade header alone. The remaining handshake headers are left for the WebSocket
// server to judge.
bool RecordedRequest::isWebSocketUpgrade() const
{
    return headerHasToken(header("Upgrade"), "websocket");
}

// --- ScriptedReply

FormFields parseForm(const QByteArray& text)
{
    // Pieces are split before decoding, so an encoded '&' or '=' stays inside its value.
    // "a=1+2%2B3&b&&k=x=y" gives a = "1 2+3", b = "" and k = "x=y"; the empty piece is skipped.
    FormFields fields;
    const QList<QByteArray> pieces = text.split('&');
    for (QByteArray piece : pieces) {
        if (piece.isEmpty())
            continue;
        // Has to come before percent-decoding: afterwards a '+' that was sent as %2B would be
        // turned into a space as well.
        piece.replace('+', ' ');
        const qsizetype equals = piece.indexOf('=');
        const QByteArray name = equals < 0 ? piece : piece.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : piece.mid(equals + 1);
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

// Converting to UTC first makes the text end in 'Z' whatever time zone the argument carries.
QString isoMs(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

ScriptedReply ScriptedReply::json(int status, const QJsonValue& value)
{
    QByteArray body;
    if (value.isObject()) {
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    } else if (value.isArray()) {
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    } else {
        // A document holds only objects and arrays: write the scalar inside one and unwrap it.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Drops the two brackets: "[true]" is 6 bytes, and the 4 from index 1 on are "true".
        body = wrapped.mid(1, wrapped.size() - 2);
    }
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

ScriptedReply ScriptedReply::detail(int status, const QString& text)
{
    return json(status, QJsonObject{{QStringLiteral("detail"), text}});
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return reply;
}

// Sets no headers at all; send() still adds "Content-Length: 0" where the status permits a body,
// so the client knows the response is complete.
ScriptedReply ScriptedReply::empty(int status)
{
    ScriptedReply reply;
    reply.status = status;
    return reply;
}

ScriptedReply ScriptedReply::redirect(int status, const QUrl& location)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers = {{"Location", location.toEncoded()}};
    return reply;
}

ScriptedReply ScriptedReply::noAnswer()
{
    ScriptedReply reply;
    reply.kind = Kind::NoAnswer;
    return reply;
}

ScriptedReply ScriptedReply::drop()
{
    ScriptedReply reply;
    reply.kind = Kind::Drop;
    return reply;
}

// The bytes must hold the whole response, status line included, as nothing is added to them. The
// connection closes after they are written, which lets a test send malformed HTTP.
ScriptedReply ScriptedReply::raw(const QByteArray& bytes)
{
    ScriptedReply reply;
    reply.kind = Kind::Raw;
    reply.body = bytes;
    return reply;
}

ScriptedReply ScriptedReply::dribble(int status, const QByteArray& body, int intervalMs, int bytes)
{
    ScriptedReply reply;
    reply.kind = Kind::Dribble;
    reply.status = status;
    reply.body = body;
    reply.dribbleIntervalMs = intervalMs;
    // At least one byte per tick; with zero the body would never advance and the connection would
    // never close.
    reply.dribbleBytes = qMax(1, bytes);
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

ScriptedReply ScriptedReply::stream(int status, qint64 length, const QByteArray& pattern)
{
    ScriptedReply reply;
    reply.kind = Kind::Stream;
    reply.status = status;
    // sendSlowly() repeats the pattern until it has a full chunk, a loop that an empty pattern
    // would never leave.
    reply.body = pattern.isEmpty() ? QByteArray(" ") : pattern;
    reply.streamLength = length;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

// Works on a copy, so one reply can serve as a template for several. A NoAnswer reply ignores the
// delay, because answer() stalls before looking at it.
ScriptedReply ScriptedReply::withDelay(int ms) const
{
    ScriptedReply copy = *this;
    copy.delayMs = ms;
    return copy;
}

// Replaces every header of that name, whatever its case, so the result carries it once.
// Content-Length and Connection are written by the sending code itself; of these two, only a
// "Connection: close" has an effect, on a normal reply.
ScriptedReply ScriptedReply::withHeader(const QByteArray& name, const QByteArray& value) const
{
    ScriptedReply copy = *this;
    copy.headers.removeIf([&](const auto& header) { return sameName(header.first, name); });
    copy.headers.append({name, value});
    return copy;
}

// --- One TCP connection: reads requests one after another and answers each in turn.

class FakeService::Connection : public QObject {
public:
    Connection(FakeService* service, QTcpSocket* socket, int id)
        : QObject(service), m_service(service), m_socket(socket), m_id(id)
    {
        // The socket now dies with this object, which is why handOver() must give it another
        // parent before the Connection is deleted.
        m_socket->setParent(this);
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, &Connection::process);
        QObject::connect(m_socket, &QTcpSocket::disconnected, this, &Connection::finish);
    }

    // The state is set before abort(), which can emit disconnected at once, and a delayed reply
    // that falls due later finds Closed and sends nothing. Calling deleteLater() here and again in
    // finish() is harmless.
    void shutdown()
    {
        m_state = State::Closed;
        if (m_socket)
            m_socket->abort();
        deleteLater();
    }

    void process();

private:
    // process() works in Reading only. Bytes that arrive in another state stay in the socket's
    // buffer, so pipelined requests are answered in order.
    enum class State {
        Reading,    // waiting for (the rest of) the next request
        Answering,  // a delayed reply is due
        Stalled,    // scripted never to answer
        Closed,     // closing or closed
        HandedOver, // the socket now belongs to the WebSocket server
    };

    // Runs when the peer goes away or a close completes. Deletion is deferred because this is
    // called from within a signal of the socket, which is a child of this object.
    void finish()
    {
        m_state = State::Closed;
        deleteLater();
    }
    void fail(int status, const QString& detail);
    void answer(const ScriptedReply& reply, bool keepAlive, bool isHead);
    void send(const ScriptedReply& reply, bool keepAlive, bool isHead);
    // Dribble and Stream: the head now, the body piece by piece, then the close.
    void sendSlowly(const ScriptedReply& reply);
    void handOver(const RecordedRequest& request);

    FakeService* m_service;
    QTcpSocket* m_socket;
    int m_id;
    State m_state = State::Reading;
    // Counts head, blank line and body together, and is 0 while no body is awaited. It spares
    // parsing the head again on every readyRead.
    qint64 m_needed = 0; // bytes the request being read needs in all, once its head is known
    bool m_continueSent = false;
};

// Handles at most one request per call. It runs on readyRead, and is queued once for a new
// connection and again after a reply when more bytes are waiting. Until the request is complete it
// consumes nothing and simply returns.
void FakeService::Connection::process()
{
    if (m_state != State::Reading || !m_socket)
        return;

    // A body still on its way: wait for all of it before looking again.
    if (m_needed > 0 && m_socket->bytesAvailable() < m_needed)
        return;

    // Peek rather than read: a WebSocket handshake must still be unread when the socket is
    // handed to the WebSocket server.
    const QByteArray head =
        m_socket->peek(qMin<qint64>(m_socket->bytesAvailable(), kMaxHeadBytes + 4));
    const qsizetype headEnd = head.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // The peek takes up to 4 bytes beyond the limit so that a head of exactly 64 KiB still
        // shows its terminator. More than 64 KiB without one is refused.
        if (head.size() > kMaxHeadBytes)
            fail(431, QStringLiteral("Request head too large"));
        return;
    }

    const QList<QByteArray> lines = head.left(headEnd).split('\n');
    const QList<QByteArray> requestLine =
        lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0).split(' ');
    // The target must start with '/', so absolute URLs and "OPTIONS *" are answered with 400. Any
    // HTTP/1.x version is accepted.
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/') ||
        !requestLine[2].startsWith("HTTP/1.")) {
        fail(400, QStringLiteral("Malformed request line"));
        return;
    }

    RecordedRequest request;
    request.method = requestLine[0];
    request.connectionId = m_id;
    const QByteArray& target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    const bool http10 = requestLine[2] == "HTTP/1.0";

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // A colon at index 0 means an empty name and is refused like a missing one. Folded
        // continuation lines fail here too, since a name cannot begin with a space.
        if (colon <= 0 || !isToken(line.left(colon))) {
            fail(400, QStringLiteral("Malformed header line"));
            return;
        }
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    const bool isHead = request.method == "HEAD";
    const QByteArray connectionHeader = request.header("Connection");
    // HTTP/1.1 keeps the connection open unless told to close, while HTTP/1.0 closes it unless
    // asked to keep it.
    const bool keepAlive = http10 ? headerHasToken(connectionHeader, "keep-alive")
                                  : !headerHasToken(connectionHeader, "close");

    if (request.hasHeader("Transfer-Encoding")) {
        // Bodies of unknown length are not read; the connection cannot continue after them.
        m_service->record(request);
        answer(
            ScriptedReply::detail(501, QStringLiteral("Chunked request bodies are not supported")),
            false, isHead);
        return;
    }

    qint64 contentLength = 0;
    const QList<QByteArray> lengths = request.headerValues("Content-Length");
    for (const QByteArray& text : lengths) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // toLongLong() accepts a leading '+', which is not valid in Content-Length; the check of
        // the first character rejects "+5". An empty value already fails through ok, so front() is
        // not reached for it.
        if (!ok || value < 0 || (text.front() < '0' || text.front() > '9') ||
            (contentLength != 0 && value != contentLength)) {
            fail(400, QStringLiteral("Bad Content-Length"));
            return;
        }
        contentLength = value;
    }
    if (contentLength > kMaxBodyBytes) {
        fail(413, QStringLiteral("Request body too large"));
        return;
    }

    // The 4 is the blank line's "\r\n\r\n": with headEnd 100 and a body of 20 bytes the request
    // ends at byte 124, and whatever follows belongs to the next one.
    const qint64 total = headEnd + 4 + contentLength;
    if (m_socket->bytesAvailable() < total) {
        m_needed = total;
        // The interim response is sent only while the body is still missing; a client that sent it
        // along needs no prompting.
        if (!m_continueSent && headerHasToken(request.header("Expect"), "100-continue")) {
            m_continueSent = true;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    m_needed = 0;
    m_continueSent = false;
    if (contentLength > 0)
        request.body = m_socket->peek(total).mid(headEnd + 4);

    // Recording emits a signal, and gates and handlers are outside code. Any of them may close the
    // service or destroy this connection, so self is checked before members are used again.
    const QPointer<Connection> self(this);
    if (request.isWebSocketUpgrade()) {
        const QString path = request.decodedPath();
        ScriptedReply reply;
        // A queued reply also wins over a WebSocket handler: the handshake is consumed and
        // answered as plain HTTP, and the connection closes.
        if (m_service->takeQueued(request.method, path, &reply)) {
            m_socket->skip(total);
            m_service->record(request);
            if (self)
                answer(reply, false, isHead);
            return;
        }
        // A refusal of every handshake decides before the gate, which then counts nothing.
        int status = m_service->m_wsRefusals.value(path, 0);
        if (status == 0) {
            if (const WebSocketGate gate = m_service->m_wsGates.value(path))
                status = gate(request);
        }
        if (status != 0) {
            m_socket->skip(total);
            m_service->record(request);
            if (self)
                answer(ScriptedReply::detail(status, QString::fromLatin1(reasonPhrase(status))),
                       false, isHead);
            return;
        }
        // Here the handshake stays unread for the WebSocket server. Without a handler for the path
        // the request falls through and is routed like any other.
        if (m_service->m_wsHandlers.contains(path)) {
            handOver(request);
            return;
        }
    }

    m_socket->skip(total);
    const ScriptedReply reply = m_service->dispatch(request);
    // A handler that called close() has left the state at Closed, and its reply is then discarded.
    if (!self || m_state != State::Reading)
        return;
    answer(reply, keepAlive, isHead);
}

// Closes after the reply, because once a request cannot be parsed there is no telling where the
// next one starts. The broken request is not recorded.
void FakeService::Connection::fail(int status, const QString& detail)
{
    answer(ScriptedReply::detail(status, detail), false, false);
}

void FakeService::Connection::answer(const ScriptedReply& reply, bool keepAlive, bool isHead)
{
    if (reply.kind == ScriptedReply::Kind::NoAnswer) {
        m_state = State::Stalled;
        return;
    }
    if (reply.delayMs <= 0) {
        send(reply, keepAlive, isHead);
        return;
    }
    // Leaving Reading holds back requests that arrive during the delay. The timer has this object
    // as its context, so it does not fire after the connection is deleted.
    m_state = State::Answering;
    QTimer::singleShot(reply.delayMs, this,
                       [this, reply, keepAlive, isHead] { send(reply, keepAlive, isHead); });
}

void FakeService::Connection::send(const ScriptedReply& reply, bool keepAlive, bool isHead)
{
    // The peer may have left, or the service may have been closed, while the reply was delayed.
    if (!m_socket || m_state == State::Closed || m_state == State::HandedOver)
        return;

    switch (reply.kind) {
    case ScriptedReply::Kind::NoAnswer:
        m_state = State::Stalled;
        return;
    case ScriptedReply::Kind::Drop:
        m_state = State::Closed;
        m_socket->disconnectFromHost();
        return;
    case ScriptedReply::Kind::Raw:
        m_state = State::Closed;
        m_socket->write(reply.body);
        m_socket->disconnectFromHost();
        return;
    case ScriptedReply::Kind::Dribble:
    case ScriptedReply::Kind::Stream:
        sendSlowly(reply);
        return;
    case ScriptedReply::Kind::Respond:
        break;
    }

    if (headerHasToken(findHeader(reply.headers, "Connection"), "close"))
        keepAlive = false;

    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& header : reply.headers) {
        // Both are computed below; letting scripted ones through would send them twice and could
        // contradict the real body size.
        if (sameName(header.first, "Content-Length") || sameName(header.first, "Connection"))
            continue;
        out += header.first + ": " + header.second + "\r\n";
    }
    const bool noBody = statusHasNoBody(reply.status);
    if (!noBody)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    // A HEAD response carries the Content-Length of the body it leaves out, as HTTP allows.
    if (!noBody && !isHead)
        out += reply.body;
    m_socket->write(out);

    if (!keepAlive) {
        m_state = State::Closed;
        m_socket->disconnectFromHost();
        return;
    }
    // Requests that came in while this one was being answered have already had their readyRead, so
    // nothing else would wake process(). Queuing the call instead of making it directly keeps a
    // long pipeline from recursing.
    m_state = State::Reading;
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &Connection::process, Qt::QueuedConnection);
}

void FakeService::Connection::sendSlowly(const ScriptedReply& reply)
{
    // Nothing more is read on this connection; it closes once the body is out.
    m_state = State::Stalled;
    const bool dribble = reply.kind == ScriptedReply::Kind::Dribble;
    const qint64 length = dribble ? reply.body.size() : reply.streamLength;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& header : reply.headers) {
        if (sameName(header.first, "Content-Length") || sameName(header.first, "Connection"))
            continue;
        head += header.first + ": " + header.second + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    m_socket->write(head);

    const QPointer<QTcpSocket> socket(m_socket);
    auto sent = std::make_shared<qint64>(0);
    // The first piece goes out after one interval, not at once. A 10-byte body with 4 bytes per
    // tick leaves as 4, 4 and 2, and the tick that sends the last piece also closes. An empty body
    // closes on the first tick.
    if (dribble) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [socket, timer, sent, reply] {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            const QByteArray piece = reply.body.mid(*sent, reply.dribbleBytes);
            socket->write(piece);
            *sent += piece.size();
            if (*sent >= reply.body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(qMax(1, reply.dribbleIntervalMs));
        return;
    }
    // Keep about 1 MB queued: enough to go fast, little enough to hold no real amount.
    QByteArray chunk = reply.body;
    while (chunk.size() < 64 * 1024)
        chunk += reply.body;
    // Each piece starts at the beginning of the chunk, which holds whole repeats of the pattern,
    // so the pattern runs on unbroken. With the pattern " " and a length of 150000 the chunk is
    // 65536 bytes and the pieces are 65536, 65536 and 18928.
    auto fill = [socket, sent, chunk, length] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        while (*sent < length && socket->bytesToWrite() < 1024 * 1024) {
            const QByteArray piece = chunk.left(qMin<qint64>(chunk.size(), length - *sent));
            socket->write(piece);
            *sent += piece.size();
        }
        if (*sent >= length && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    // Each bytesWritten tops the queue up again, and the last one, when nothing is left to write,
    // closes the connection. The direct call below only starts the cycle.
    connect(m_socket, &QTcpSocket::bytesWritten, this, fill);
    fill();
}

// Order matters: the signals are cut and the socket gets a new parent before the upgrade starts,
// so neither a disconnect nor the deletion of this object can touch a socket it no longer owns.
void FakeService::Connection::handOver(const RecordedRequest& request)
{
    m_state = State::HandedOver;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    // The WebSocket server takes the socket over on success; until then (and if the handshake
    // fails) it stays owned by the service.
    socket->setParent(m_service->m_wsServer);
    const QPointer<Connection> self(this);
    m_service->handOverWebSocket(socket, request);
    if (self)
        deleteLater();
}

// --- FakeService

FakeService::FakeService(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)),
      m_wsServer(new QWebSocketServer(QStringLiteral("quorvane-fakeservice"),
                                      QWebSocketServer::NonSecureMode, this))
{
    // Registering the types lets signals that carry them pass through queued connections.
    qRegisterMetaType<quorvane::test::RecordedRequest>();
    qRegisterMetaType<QWebSocket*>();
    // Only the TCP server listens on a port. The WebSocket server receives its sockets one by one
    // through handOverWebSocket().
    connect(m_server, &QTcpServer::newConnection, this, &FakeService::onNewConnection);
    connect(m_wsServer, &QWebSocketServer::newConnection, this,
            &FakeService::onWebSocketConnection);
}

FakeService::~FakeService()
{
    // Children go away after this body; keep their last signals from reaching a half-destroyed
    // service.
    for (QObject* child : children())
        child->disconnect(this);
    for (const QPointer<QWebSocket>& socket : std::as_const(m_webSockets)) {
        if (socket)
            socket->disconnect(this);
    }
}

// Calling it again moves the listener; connections already accepted carry on. With port 0
// QTcpServer picks a free port, which port() then reports.
bool FakeService::listen(quint16 port, const QHostAddress& address)
{
    if (m_server->isListening())
        m_server->close();
    return m_server->listen(address, port);
}

void FakeService::close()
{
    m_server->close();
    // Works on a copy of the child list. Connection has no Q_OBJECT macro, so dynamic_cast rather
    // than qobject_cast picks it out. Routes and recorded requests survive, and listen() can be
    // called again.
    const QObjectList children = this->children();
    for (QObject* child : children) {
        if (auto* connection = dynamic_cast<Connection*>(child))
            connection->shutdown();
    }
    abortWebSockets();
}

bool FakeService::isListening() const
{
    return m_server->isListening();
}

quint16 FakeService::port() const
{
    return m_server->serverPort();
}

QString FakeService::errorString() const
{
    return m_server->errorString();
}

QUrl FakeService::origin() const
{
    if (!m_server->isListening())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_server->serverAddress().toString());
    url.setPort(m_server->serverPort());
    return url;
}

// The argument must start with '/' and be percent-encoded already, since strict parsing does not
// repair it. While the service is not listening the origin is empty and the result is a relative
// URL.
QUrl FakeService::url(const QString& pathAndQuery) const
{
    return QUrl(origin().toString() + pathAndQuery, QUrl::StrictMode);
}

// Replaces an earlier handler for the same pair. The method "*" serves any method that has no
// exact route of its own on this path.
void FakeService::route(const QByteArray& method, const QString& path, RouteHandler handler)
{
    m_routes.insert({method, path}, std::move(handler));
}

void FakeService::routePrefix(const QByteArray& method, const QString& prefix, RouteHandler handler)
{
    // Removing the old entry first means a repeated registration replaces it instead of being
    // shadowed by it, as dispatch() keeps the earlier of two equally long prefixes.
    m_prefixRoutes.removeIf(
        [&](const PrefixRoute& r) { return r.method == method && r.prefix == prefix; });
    m_prefixRoutes.append({method, prefix, std::move(handler)});
}

// dispatch() takes the first pattern that matches, so order of registration counts, and
// registering a pattern again moves it to the end.
void FakeService::routePattern(const QByteArray& method, const QRegularExpression& pattern,
                               RouteHandler handler)
{
    m_patternRoutes.removeIf(
        [&](const PatternRoute& r) { return r.method == method && r.pattern == pattern; });
    m_patternRoutes.append({method, pattern, std::move(handler)});
}

// The path is compared with exact paths, prefixes and pattern texts alike, so one call can remove
// a route of each kind. Queued replies stay.
void FakeService::removeRoute(const QByteArray& method, const QString& path)
{
    m_routes.remove({method, path});
    m_prefixRoutes.removeIf(
        [&](const PrefixRoute& r) { return r.method == method && r.prefix == path; });
    m_patternRoutes.removeIf(
        [&](const PatternRoute& r) { return r.method == method && r.pattern.pattern() == path; });
}

// Each reply serves one request, first in first out, and needs no route. The method "*" answers
// any method.
void FakeService::enqueue(const QByteArray& method, const QString& path, const ScriptedReply& reply)
{
    m_queues[{method, path}].append(reply);
}

// Counts this exact key only: a reply queued under "*" is not included in the count for "GET".
int FakeService::queuedCount(const QByteArray& method, const QString& path) const
{
    return int(m_queues.value({method, path}).size());
}

// Drops everything scripted, queued replies included. The record of requests and messages and the
// open WebSockets are left alone.
void FakeService::clearRoutes()
{
    m_routes.clear();
    m_prefixRoutes.clear();
    m_patternRoutes.clear();
    m_queues.clear();
    m_wsHandlers.clear();
    m_wsRefusals.clear();
    m_wsGates.clear();
}

bool FakeService::takeQueued(const QByteArray& method, const QString& path, ScriptedReply* reply)
{
    // Replies queued for the exact method are used up before those under "*". When nothing is
    // queued, *reply is left untouched.
    for (const QByteArray& m : {method, QByteArray("*")}) {
        auto it = m_queues.find({m, path});
        if (it == m_queues.end() || it->isEmpty())
            continue;
        *reply = it->takeFirst();
        if (it->isEmpty())
            m_queues.erase(it);
        return true;
    }
    return false;
}

// Precedence is queued reply, exact path, exact path under "*", first matching pattern, longest
// prefix, then 404. An unrouted request is recorded too, so a test can see what the client tried.
ScriptedReply FakeService::dispatch(RecordedRequest& request)
{
    const QString path = request.decodedPath();
    ScriptedReply queued;
    if (takeQueued(request.method, path, &queued)) {
        record(request);
        return queued;
    }

    const auto methodMatches = [&](const QByteArray& m) { return m == request.method || m == "*"; };

    // Copy the handler: it may register or remove routes while it runs.
    RouteHandler handler = m_routes.value({request.method, path});
    if (!handler)
        handler = m_routes.value({"*", path});
    if (!handler) {
        for (const PatternRoute& r : std::as_const(m_patternRoutes)) {
            if (!methodMatches(r.method))
                continue;
            const QRegularExpressionMatch match =
                r.pattern.match(path, 0, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
            // The anchor fixes only the start of the match, so its length must equal the whole
            // path. "/items/(\d+)" matches 9 of the 11 characters of "/items/12/x" and is passed
            // over.
            if (match.hasMatch() && match.capturedLength(0) == path.size()) {
                request.captures = match.capturedTexts();
                handler = r.handler;
                break;
            }
        }
    }
    if (!handler) {
        qsizetype best = -1;
        for (const PrefixRoute& r : std::as_const(m_prefixRoutes)) {
            // The longest prefix wins, whatever the order of registration: "/api/v1/" beats
            // "/api/" for "/api/v1/x".
            if (methodMatches(r.method) && path.startsWith(r.prefix) && r.prefix.size() > best) {
                best = r.prefix.size();
                handler = r.handler;
            }
        }
    }

    // Comes after matching so that the stored copy has its captures, and before the handler so
    // that the handler finds its own request in requests().
    record(request);
    if (!handler)
        return ScriptedReply::detail(404, QStringLiteral("Not Found"));
    return handler(request);
}

// Directly connected slots run inside this call, before any reply is sent.
void FakeService::record(const RecordedRequest& request)
{
    m_requests.append(request);
    emit requestReceived(request);
}

QList<RecordedRequest> FakeService::requests() const
{
    return m_requests;
}

QList<RecordedRequest> FakeService::requests(const QString& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (request.decodedPath() == path)
            matching.append(request);
    }
    return matching;
}

RecordedRequest FakeService::lastRequest() const
{
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.last();
}

// Searches from the newest back. With no match the result is a default-constructed request.
RecordedRequest FakeService::lastRequest(const QString& path) const
{
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
        if (it->decodedPath() == path)
            return *it;
    }
    return {};
}

int FakeService::count() const
{
    return int(m_requests.size());
}

int FakeService::count(const QString& path) const
{
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
                             [&](const RecordedRequest& r) { return r.decodedPath() == path; }));
}

void FakeService::clearRequests()
{
    m_requests.clear();
}

// Counts accepted TCP connections, not requests, so a test can see whether a client reused one.
// clearRequests() does not reset it.
int FakeService::connectionCount() const
{
    return m_connectionCount;
}

void FakeService::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* connection = new Connection(this, socket, ++m_connectionCount);
        // Bytes may already be waiting; readyRead is not repeated for them.
        QMetaObject::invokeMethod(connection, &Connection::process, Qt::QueuedConnection);
    }
}

// Lifts a refusal set earlier for the path but keeps its gate, which still decides on each
// handshake.
void FakeService::setWebSocketHandler(const QString& path, WebSocketHandler handler)
{
    m_wsRefusals.remove(path);
    m_wsHandlers.insert(path, std::move(handler));
}

// Leaves the handler registered but out of reach until the refusal is lifted. A status of 0
// refuses nothing, because process() reads 0 as "no refusal".
void FakeService::refuseWebSocket(const QString& path, int status)
{
    m_wsRefusals.insert(path, status);
}

// The gate is asked for every handshake that no queued reply or refusal has settled: 0 lets it go
// on, any other value becomes the HTTP status of the refusal. An empty gate removes the current
// one.
void FakeService::setWebSocketGate(const QString& path, WebSocketGate gate)
{
    if (gate)
        m_wsGates.insert(path, std::move(gate));
    else
        m_wsGates.remove(path);
}

void FakeService::removeWebSocketHandling(const QString& path)
{
    m_wsHandlers.remove(path);
    m_wsRefusals.remove(path);
    m_wsGates.remove(path);
}

// The request is stored under the client's port, the link by which adoptWebSocket() finds it
// again. Storing and recording come before handleConnection(), so both are done by the time a
// handler sees the socket.
void FakeService::handOverWebSocket(QTcpSocket* socket, const RecordedRequest& request)
{
    m_pendingUpgrades.insert(socket->peerPort(), request);
    record(request);
    m_wsServer->handleConnection(socket);
}

void FakeService::onWebSocketConnection()
{
    while (QWebSocket* socket = m_wsServer->nextPendingConnection())
        adoptWebSocket(socket);
}

void FakeService::adoptWebSocket(QWebSocket* socket)
{
    // Takes the socket from the WebSocket server, which owned it until now.
    socket->setParent(this);
    const RecordedRequest request = m_pendingUpgrades.take(socket->peerPort());
    const QString path = request.isNull() ? socket->requestUrl().path() : request.decodedPath();

    m_webSockets.append(socket);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        m_wsMessages.append(text);
        emit webSocketTextReceived(socket, text);
    });
    // The socket leaves the list before the signal goes out, so a slot that calls webSockets() no
    // longer sees it. Entries whose socket was destroyed read as null and are swept out too.
    // Deletion is deferred because the socket is still emitting.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        m_webSockets.removeAll(socket);
        m_webSockets.removeAll(nullptr);
        emit webSocketDisconnected(socket);
        socket->deleteLater();
    });

    // Listing and connecting come first, so a handler can already reach this socket through
    // sendText(). It is called through a copy, as it may change the registration, and it may
    // delete the socket, in which case webSocketConnected is not emitted.
    const WebSocketHandler handler = m_wsHandlers.value(path);
    const QPointer<QWebSocket> guard(socket);
    if (handler)
        handler(socket, request);
    if (guard)
        emit webSocketConnected(socket);
}

// The caller gets plain pointers and does not own them; a socket is deleted some time after it
// disconnects.
QList<QWebSocket*> FakeService::webSockets() const
{
    QList<QWebSocket*> open;
    for (const QPointer<QWebSocket>& socket : m_webSockets) {
        if (socket)
            open.append(socket.data());
    }
    return open;
}

QStringList FakeService::webSocketMessages() const
{
    return m_wsMessages;
}

void FakeService::clearWebSocketMessages()
{
    m_wsMessages.clear();
}

// Null stands for all open sockets. The result is a separate list, which the callers rely on:
// aborting a socket can emit disconnected at once, and that edits m_webSockets during their loop.
QList<QWebSocket*> FakeService::targets(QWebSocket* socket) const
{
    if (socket)
        return {socket};
    return webSockets();
}

void FakeService::sendText(const QString& message, QWebSocket* socket)
{
    for (QWebSocket* target : targets(socket))
        target->sendTextMessage(message);
}

void FakeService::sendBinary(const QByteArray& data, QWebSocket* socket)
{
    for (QWebSocket* target : targets(socket))
        target->sendBinaryMessage(data);
}

void FakeService::closeWebSockets(QWebSocketProtocol::CloseCode code, const QString& reason,
                                  QWebSocket* socket)
{
    for (QWebSocket* target : targets(socket))
        target->close(code, reason);
}

// Drops the connection without a closing handshake, unlike closeWebSockets(), so the client sees a
// broken connection instead of a close code.
void FakeService::abortWebSockets(QWebSocket* socket)
{
    for (QWebSocket* target : targets(socket))
        target->abort();
}

} // namespace quorvane::test
