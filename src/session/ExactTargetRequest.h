#pragma once

// One HTTP/1.1 request whose request target goes on the wire byte for byte as given.
//
// QUrl always decodes the percent-encoded unreserved characters ("%2D", "%2E", "%5F", "%7E"),
// however it is built, and QNetworkAccessManager writes its request line from a QUrl; a path
// segment that has to keep every character other than a letter or digit encoded is therefore
// sent through this instead. It does what that one call needs and no more: a request without a
// body, no redirects followed, the answer's body read (to see it arrive whole) and dropped.
// The socket is Qt's, so TLS checks the peer against the system's trust store and the host name.
// An https request takes the proxy that Qt's network access would take for its address (the
// system's settings included), through a tunnel, so the target still arrives as written.

#include "session/UrlLoadingError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace quorvane {

class CancellationToken;
class Clock;

// Reads one HTTP/1.1 answer as it arrives: the status line and headers, then the body as its
// framing says (a Content-Length, chunks, or up to the end of the connection). Interim (1xx)
// answers are skipped. The body is counted, not kept.
class HttpAnswerReader {
public:
    enum class State { reading, complete, failed };

    // Status line and headers together may take this many bytes.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;

    explicit HttpAnswerReader(qint64 maxBodyBytes) : m_maxBodyBytes(maxBodyBytes) {}

    // Takes the next bytes from the connection. Bytes after a complete answer are ignored.
    State feed(QByteArrayView bytes);
    // The peer closed the connection: completes a body that runs to the end of the connection,
    // fails anything else that is unfinished.
    State endOfStream();

    State state() const { return m_state; }
    // The final answer's status; meaningful once complete.
    int status() const { return m_status; }
    // Why it failed: a protocol failure, a connection closed early, or a body past its limit.
    UrlLoadingError failure() const { return m_failure; }

private:
    enum class Phase { head, sizedBody, chunkSize, chunkData, chunkDataEnd, trailers, toEnd, done };

    State fail(QNetworkReply::NetworkError code, bool tooLarge = false);
    State complete();
    bool readHead();
    bool takeLine(QByteArray& line);
    bool countBody(qint64 bytes);

    qint64 m_maxBodyBytes;
    State m_state = State::reading;
    Phase m_phase = Phase::head;
    QByteArray m_buffer;
    int m_status = 0;
    qint64 m_remaining = 0; // of a sized body or of the current chunk
    qint64 m_bodyBytes = 0;
    qsizetype m_headScanned = 0; // bytes of an unfinished head already searched for its end
    UrlLoadingError m_failure;
};

struct ExactTargetRequest {
    QByteArray method;
    // Scheme ("http" or "https"), host and port; the rest of it is not used.
    QUrl origin;
    // The request target as it goes on the wire: "/" and then path characters, percent-escapes
    // and an optional query, all of them printable ASCII.
    QByteArray target;
    // Sent after Host and User-Agent, in this order. Names are tokens; values hold no line breaks
    // or NULs.
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The request's head as it is written to the socket; empty when a part of it cannot be sent as
// it stands (a target outside the set above, a header that could split the head, no host).
QByteArray exactRequestHead(const ExactTargetRequest& request);

// Sends `request` on a connection of its own and returns the answer's status once the answer
// has arrived whole. Throws UrlLoadingError for a transport failure: ProtocolInvalidOperationError
// for a request that cannot be formed (nothing is sent), the socket's failure mapped onto
// QNetworkReply's codes, RemoteHostClosedError for an answer cut short, ProtocolFailure for one
// that is not HTTP/1.x, a body past `maxBodyBytes`, TimeoutError once `deadline` has passed on
// `clock` (a deadline of 0 sets none), OperationCanceledError once `cancel` (when given) fires.
QCoro::Task<int> sendWithExactTarget(ExactTargetRequest request, Clock& clock,
                                     std::chrono::milliseconds deadline, qint64 maxBodyBytes,
                                     std::shared_ptr<CancellationToken> cancel);

} // namespace quorvane
