/*
 * Sends one HTTP/1.1 request whose target goes out byte for byte as given, and returns the status
 * of the answer. sendWithExactTarget() has exactRequestHead() check and build the head, then waits
 * on an Exchange, which owns the socket, the deadline and the outcome. The Exchange writes the
 * head once connected and feeds arriving bytes to HttpAnswerReader, a state machine that finds the
 * end of the answer, counts the body against a limit and throws its bytes away. The first outcome,
 * be it answer, error, timeout or cancellation, settles the exchange and queues the resume of the
 * waiting coroutine.
 */
#include "session/ExactTargetRequest.h"

#include "platform/Clock.h"
#include "session/SessionCollaborators.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <coroutine>
#include <optional>
#include <utility>

namespace quorvane {

namespace {

bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Not empty, and nothing but letters, digits and the `others`.
bool isMadeOf(QByteArrayView text, QByteArrayView others)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isAlnum(c) && !others.contains(c))
            return false;
    }
    return true;
}

// RFC 9110's token: header names, the method.
bool isToken(QByteArrayView text)
{
    return isMadeOf(text, "!#$%&'*+-.^_`|~");
}

// An origin-form target: "/", then path and query characters of RFC 3986, "%" only as the start
// of an escape.
bool isOriginForm(QByteArrayView target)
{
    if (!target.startsWith('/'))
        return false;
    for (qsizetype i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (c == '%') {
            // With "/%4", i is 1 and i + 2 equals the size 3, so the cut-off escape is refused;
            // "/%41" has size 4 and passes.
            if (i + 2 >= target.size() || !isHex(target[i + 1]) || !isHex(target[i + 2]))
                return false;
            i += 2;
        } else if (!isAlnum(c) && !QByteArrayView("-._~!$&'()*+,;=:@/?").contains(c)) {
            // Blanks, line breaks, "#" and non-ASCII bytes end up here, so a target can neither
            // break the request line nor carry a fragment.
            return false;
        }
    }
    return true;
}

// A line break in a value would end the header early and turn the rest into a line of its own.
bool isFieldValue(QByteArrayView value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// The socket's failures in the terms QNetworkAccessManager uses for them.
QNetworkReply::NetworkError networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// What the socket goes through for `origin`: for https, the first proxy that Qt's network access
// would use for that address and that can tunnel; a plain http origin is a loopback one and goes
// direct.
QNetworkProxy proxyFor(const QUrl& origin)
{
    if (origin.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(origin));
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy ||
            proxy.capabilities().testFlag(QNetworkProxy::TunnelingCapability))
            return proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// A decimal length of at most 18 digits (no sign, no blanks); -1 otherwise.
qint64 lengthOf(QByteArrayView text)
{
    // Eighteen nines stay below the qint64 maximum of about 9.22e18, so the sum below cannot
    // overflow; nineteen digits could.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One exchange on a socket of its own. Lives in the frame of sendWithExactTarget; the waiting
// coroutine is resumed from the event loop, never inside one of the socket's signals.
class Exchange {
public:
    Exchange(const ExactTargetRequest& request, QByteArray head, qint64 maxBodyBytes)
        : m_origin(request.origin), m_head(std::move(head)), m_reader(maxBodyBytes),
          m_waiter(std::make_shared<std::coroutine_handle<>>())
    {
    }
    // Also runs when the waiting coroutine is destroyed before an answer. Emptying the shared
    // handle turns a resume that is already queued into a no-op, and disconnecting first keeps
    // abort() from calling back into this object.
    ~Exchange()
    {
        *m_waiter = {};
        if (m_socket) {
            m_socket->disconnect();
            m_socket->abort();
        }
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The signals are connected before the socket starts, so that an early failure is not lost.
    // The deadline covers connecting and the TLS handshake too; zero or less means none.
    void start(Clock& clock, std::chrono::milliseconds deadline, CancellationToken* cancel)
    {
        const bool tls =
            m_origin.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        QSslSocket* tlsSocket = nullptr;
        if (tls) {
            auto owned = std::make_unique<QSslSocket>();
            tlsSocket = owned.get();
            m_socket = std::move(owned);
            QObject::connect(tlsSocket, &QSslSocket::encrypted, tlsSocket, [this] { write(); });
        } else {
            m_socket = std::make_unique<QTcpSocket>();
            QObject::connect(m_socket.get(), &QAbstractSocket::connected, m_socket.get(),
                             [this] { write(); });
        }
        QTcpSocket* socket = m_socket.get();
        // Bounds what the socket holds between two reads to 64 KiB; read() takes out all that is
        // there each time.
        socket->setReadBufferSize(64 * 1024);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this] { read(); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket,
                         [this] { closed(QAbstractSocket::RemoteHostClosedError); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                         [this](QAbstractSocket::SocketError error) { closed(error); });
        // The socket is the context object, so this connection ends with the Exchange even when
        // the token lives on.
        if (cancel)
            QObject::connect(cancel, &CancellationToken::cancelled, socket, [this] {
                finish(UrlLoadingError{QNetworkReply::OperationCanceledError});
            });
        if (deadline.count() > 0) {
            m_deadline = clock.createTimer();
            QObject::connect(m_deadline.get(), &Timer::timeout, socket,
                             [this] { finish(UrlLoadingError{QNetworkReply::TimeoutError}); });
            m_deadline->start(deadline, false);
        }
        socket->setProxy(proxyFor(m_origin));
        const QString host = m_origin.host();
        if (tlsSocket) {
            if (!QSslSocket::supportsSsl()) {
                // Finishes before anyone waits; await_ready() then sees m_done, and the coroutine
                // goes on without suspending.
                finish(UrlLoadingError{QNetworkReply::SslHandshakeFailedError});
                return;
            }
            tlsSocket->connectToHostEncrypted(host, quint16(m_origin.port(443)));
        } else {
            socket->connectToHost(host, quint16(m_origin.port(80)));
        }
    }

    bool isDone() const { return m_done; }
    const std::optional<UrlLoadingError>& failure() const { return m_failure; }
    int status() const { return m_reader.status(); }

    struct Done {
        Exchange& exchange;
        bool await_ready() const noexcept { return exchange.m_done; }
        // The handle goes into the shared slot and not into the Exchange itself, so the call
        // queued by finish() can still look at the slot after the Exchange is gone.
        void await_suspend(std::coroutine_handle<> handle) { *exchange.m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Done done() { return Done{*this}; }

private:
    void write()
    {
        if (!m_done && !m_written) {
            m_written = true;
            m_socket->write(m_head);
        }
    }
    void read()
    {
        if (m_done)
            return;
        const QByteArray bytes = m_socket->readAll();
        if (bytes.isEmpty())
            return;
        settle(m_reader.feed(bytes));
    }
    // One close can arrive both as an error and as disconnected; m_done makes the second a no-op.
    // A remote close after the head was written may be the proper end of the answer, so the reader
    // decides; before that it is a failure.
    void closed(QAbstractSocket::SocketError error)
    {
        if (m_done)
            return;
        // What arrived before the close still counts.
        read();
        if (m_done)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError && m_written)
            settle(m_reader.endOfStream());
        else
            finish(UrlLoadingError{networkErrorOf(error)});
    }
    void settle(HttpAnswerReader::State state)
    {
        if (state == HttpAnswerReader::State::complete)
            finish(std::nullopt);
        else if (state == HttpAnswerReader::State::failed)
            finish(m_reader.failure());
    }
    // The first outcome wins: a timeout, cancellation or socket error after it is dropped. The
    // resume is queued because it runs the rest of the coroutine, which destroys this Exchange and
    // its socket, and that must not happen inside a signal of that socket.
    void finish(std::optional<UrlLoadingError> failure)
    {
        if (m_done)
            return;
        m_done = true;
        m_failure = std::move(failure);
        if (m_deadline)
            m_deadline->stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiter = m_waiter] {
                // The slot is emptied before resuming, so the handle is resumed at most once.
                if (std::coroutine_handle<> handle = std::exchange(*waiter, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    QUrl m_origin;
    QByteArray m_head;
    HttpAnswerReader m_reader;
    std::shared_ptr<std::coroutine_handle<>> m_waiter;
    std::unique_ptr<Timer> m_deadline;
    std::unique_ptr<QTcpSocket> m_socket;
    std::optional<UrlLoadingError> m_failure;
    bool m_written = false;
    bool m_done = false;
};

} // namespace

// --- HttpAnswerReader

HttpAnswerReader::State HttpAnswerReader::fail(QNetworkReply::NetworkError code, bool tooLarge)
{
    m_failure = UrlLoadingError{code, tooLarge};
    m_state = State::failed;
    m_phase = Phase::done;
    m_buffer.clear();
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::complete()
{
    m_state = State::complete;
    m_phase = Phase::done;
    m_buffer.clear();
    return m_state;
}

// Called with announced sizes before their bytes arrive, and with received bytes only for a body
// that ends with the connection. With a limit of 1000, chunks of 600 and 500 fail at the second
// size line, as 1100 is over; exactly 1000 passes.
bool HttpAnswerReader::countBody(qint64 bytes)
{
    m_bodyBytes += bytes;
    if (m_bodyBytes <= m_maxBodyBytes)
        return true;
    fail(QNetworkReply::UnknownContentError, true);
    return false;
}

// False means either that the line is incomplete or that it grew past maxHeadBytes and failed;
// callers return m_state, which tells the two apart. A bare line feed ends a line too.
bool HttpAnswerReader::takeLine(QByteArray& line)
{
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        if (m_buffer.size() > maxHeadBytes)
            fail(QNetworkReply::UnknownContentError, true);
        return false;
    }
    line = m_buffer.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    m_buffer.remove(0, end + 1);
    return true;
}

// The next head when it is all there: true when it was taken (the phase has moved on), false
// when more bytes are needed or the answer failed.
bool HttpAnswerReader::readHead()
{
    // Blank lines before a status line are tolerated.
    while (m_buffer.startsWith("\r\n") || m_buffer.startsWith('\n')) {
        m_buffer.remove(0, m_buffer.startsWith('\n') ? 1 : 2);
        // Removing bytes shifts the buffer, so a mark from an earlier feed, such as 1 after a lone
        // carriage return, no longer fits.
        m_headScanned = 0;
    }

    // The search goes on where the last one stopped, so that a head that arrives a byte at a
    // time is not read again from its start each time. A line feed in the last two bytes
    // scanned may still turn out to end the head.
    qsizetype end = -1;
    // Say 20 bytes were scanned and end in CR LF CR, with the line feed at index 18. The next
    // search starts at 18, finds that line feed again, and once the last one has arrived at index
    // 20 it sets end to 21.
    for (qsizetype from = std::max<qsizetype>(0, m_headScanned - 2);;) {
        const qsizetype lineEnd = m_buffer.indexOf('\n', from);
        if (lineEnd < 0)
            break;
        const qsizetype next = lineEnd + 1;
        if (next < m_buffer.size() && m_buffer[next] == '\n') {
            end = next + 1;
            break;
        }
        if (next + 1 < m_buffer.size() && m_buffer[next] == '\r' && m_buffer[next + 1] == '\n') {
            end = next + 2;
            break;
        }
        from = next;
    }
    // Holds for a finished head and for a partial one, so the buffer cannot keep growing while the
    // closing blank line is missing.
    if (end > maxHeadBytes || (end < 0 && m_buffer.size() > maxHeadBytes)) {
        fail(QNetworkReply::UnknownContentError, true);
        return false;
    }
    if (end < 0) {
        m_headScanned = m_buffer.size();
        return false;
    }

    // The blank line that closes the head leaves empty pieces, or a lone carriage return, at the
    // end of the list; the loop below skips them.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end);
    m_headScanned = 0;

    QByteArray statusLine = lines.first();
    if (statusLine.endsWith('\r'))
        statusLine.chop(1);
    // "HTTP/1.x 204" and then nothing, or a blank and the reason.
    const bool wellFormed = statusLine.size() >= 12 && statusLine.startsWith("HTTP/1.") &&
                            statusLine[7] >= '0' && statusLine[7] <= '9' && statusLine[8] == ' ' &&
                            lengthOf(QByteArrayView(statusLine).sliced(9, 3)) >= 0 &&
                            (statusLine.size() == 12 || statusLine[12] == ' ');
    if (!wellFormed) {
        fail(QNetworkReply::ProtocolFailure);
        return false;
    }
    const int status = int(lengthOf(QByteArrayView(statusLine).sliced(9, 3)));

    qint64 contentLength = -1;
    bool hasTransferCoding = false;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
            fail(QNetworkReply::ProtocolFailure);
            return false;
        }
        const QByteArray name = line.first(colon).toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 length = lengthOf(value);
            // Equal repeats are accepted, but 5 followed by 6 leaves the end of the body undecided
            // and fails.
            if (length < 0 || (contentLength >= 0 && contentLength != length)) {
                fail(QNetworkReply::ProtocolFailure);
                return false;
            }
            contentLength = length;
        } else if (name == "transfer-encoding") {
            hasTransferCoding = true;
            const QList<QByteArray> codings = value.split(',');
            // The last coding says how the body ends: "gzip, chunked" is read in chunks, "chunked,
            // gzip" up to the close. A further header of this name replaces the result, as its
            // codings come later in the list.
            chunked = codings.last().trimmed().toLower() == "chunked";
        }
    }

    if (status >= 100 && status < 200) {
        // An interim answer; the final one follows. Nothing asked to switch protocols.
        if (status == 101)
            fail(QNetworkReply::ProtocolFailure);
        // True with the phase still at head makes feed() read the next head, so a 100 followed by
        // a 200 in the same bytes gives 200.
        return status != 101;
    }
    m_status = status;
    // These two have no body whatever Content-Length says; waiting for one would last until the
    // deadline or the close.
    if (status == 204 || status == 304) {
        complete();
        return false;
    }
    // Transfer-Encoding is looked at first because in HTTP/1.1 it overrides Content-Length.
    if (hasTransferCoding) {
        m_phase = chunked ? Phase::chunkSize : Phase::toEnd;
        return true;
    }
    if (contentLength >= 0) {
        if (!countBody(contentLength))
            return false;
        if (contentLength == 0) {
            complete();
            return false;
        }
        m_remaining = contentLength;
        m_phase = Phase::sizedBody;
        return true;
    }
    // With neither header, the body ends with the connection, and endOfStream() then reports the
    // answer as complete.
    m_phase = Phase::toEnd;
    return true;
}

// Runs through as many phases as the bytes allow, so it does not matter where network reads cut
// the answer. An unfinished head or line stays in m_buffer for the next call, and bytes after the
// outcome are ignored.
HttpAnswerReader::State HttpAnswerReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading)
        return m_state;
    m_buffer.append(bytes);
    QByteArray line;
    for (;;) {
        switch (m_phase) {
        case Phase::head:
            if (!readHead())
                return m_state;
            break;
        case Phase::sizedBody: {
            const qint64 taken = std::min<qint64>(m_remaining, m_buffer.size());
            m_buffer.remove(0, taken);
            m_remaining -= taken;
            return m_remaining == 0 ? complete() : m_state;
        }
        case Phase::chunkSize: {
            if (!takeLine(line))
                return m_state;
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.first(extension)).trimmed();
            // Fifteen hex digits give at most 2^60 - 1, which fits qint64. "1a;name=x" loses its
            // extension and yields 26.
            bool ok = digits.size() <= 15 && !digits.isEmpty();
            for (const char c : digits)
                ok = ok && isHex(c);
            if (!ok)
                return fail(QNetworkReply::ProtocolFailure);
            const qint64 size = digits.toLongLong(nullptr, 16);
            if (size == 0) {
                m_phase = Phase::trailers;
            } else {
                if (!countBody(size))
                    return m_state;
                m_remaining = size;
                m_phase = Phase::chunkData;
            }
            break;
        }
        case Phase::chunkData: {
            const qint64 taken = std::min<qint64>(m_remaining, m_buffer.size());
            m_buffer.remove(0, taken);
            m_remaining -= taken;
            if (m_remaining > 0)
                return m_state;
            m_phase = Phase::chunkDataEnd;
            break;
        }
        case Phase::chunkDataEnd:
            if (!takeLine(line))
                return m_state;
            // Text before the line end means the chunk was longer than announced: size 4 with
            // "abcde" leaves "e".
            if (!line.isEmpty())
                return fail(QNetworkReply::ProtocolFailure);
            m_phase = Phase::chunkSize;
            break;
        case Phase::trailers:
            if (!takeLine(line))
                return m_state;
            if (line.isEmpty())
                return complete();
            break;
        case Phase::toEnd:
            // The buffer is emptied after each count, so reads of 300 and 200 bytes add up to 500
            // and nothing is counted twice.
            if (!countBody(m_buffer.size()))
                return m_state;
            m_buffer.clear();
            return m_state;
        case Phase::done:
            return m_state;
        }
    }
}

HttpAnswerReader::State HttpAnswerReader::endOfStream()
{
    if (m_state != State::reading)
        return m_state;
    // A close in the middle of a head, a sized body or a chunk means a cut-off answer, so it
    // fails.
    if (m_phase == Phase::toEnd)
        return complete();
    return fail(QNetworkReply::RemoteHostClosedError);
}

// --- The request

QByteArray exactRequestHead(const ExactTargetRequest& request)
{
    // An empty result stands for refusal. A built head is never empty, so sendWithExactTarget()
    // can test for that alone; a bad part is neither repaired nor left out.
    if (!isToken(request.method) || !isOriginForm(request.target))
        return {};
    const QString scheme = request.origin.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    QByteArray host = request.origin.host(QUrl::FullyEncoded).toLatin1();
    // A name in its ASCII form, or an address (an IPv6 one with its zone).
    if (!isMadeOf(host, "-._~:%"))
        return {};
    // QUrl gives an IPv6 address without its brackets, but the Host header needs them, as in
    // "[::1]:8443".
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = request.origin.port(defaultPort);
    // Port 443 for https and 80 for http are left out, even when the origin spells them out.
    if (port != defaultPort)
        host += ':' + QByteArray::number(port);

    // The User-Agent that Qt's own requests carry: an edge that turns away clients without one
    // treats this request like the others.
    QByteArray head = request.method + ' ' + request.target + " HTTP/1.1\r\nHost: " + host +
                      "\r\nUser-Agent: Mozilla/5.0\r\n";
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value))
            return {};
        head += name + ": " + value + "\r\n";
    }
    // Fits the one socket per request and lets a body without a length end at the close. The blank
    // line is the end of what is sent: no body follows.
    head += "Connection: close\r\n\r\n";
    return head;
}

QCoro::Task<int> sendWithExactTarget(ExactTargetRequest request, Clock& clock,
                                     std::chrono::milliseconds deadline, qint64 maxBodyBytes,
                                     std::shared_ptr<CancellationToken> cancel)
{
    QByteArray head = exactRequestHead(request);
    if (head.isEmpty())
        throw UrlLoadingError{QNetworkReply::ProtocolInvalidOperationError};
    // A signal emitted before start() connects to it would never be seen, so a token that was
    // cancelled earlier is caught here.
    if (cancel && cancel->isCancelled())
        throw UrlLoadingError{QNetworkReply::OperationCanceledError};
    Exchange exchange(request, std::move(head), maxBodyBytes);
    exchange.start(clock, deadline, cancel.get());
    co_await exchange.done();
    // A failure here is a missing, broken or oversized answer; a status such as 404 or 500 is
    // returned just like 200.
    if (const std::optional<UrlLoadingError>& failure = exchange.failure())
        throw *failure;
    co_return exchange.status();
}

} // namespace quorvane
