#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <optional>

namespace platform {

// The longest head of an HTTP answer that is read.
inline constexpr qsizetype MaxHttpHeadBytes = 16 * 1024;

// An HTTP/1.x answer read from the bytes received so far.
struct HttpReply {
    enum class Status {
        Complete,  // the whole answer is in hand: code and body hold
        NeedMore,  // no verdict yet: more bytes, or the close, decide
        TooLarge,  // the head or the body would pass its bound
        Malformed, // not an HTTP answer, or it ended before it was whole
    };
    Status status = Status::NeedMore;
    int code = 0;     // the status code, with Complete
    QByteArray body;  // with Complete: never longer than maxBody
};

// Reads received as an answer to a GET or a POST: the status line, the head (at most
// MaxHttpHeadBytes), then a body of Content-Length bytes, in chunks
// (Transfer-Encoding: chunked), or up to the close. closed: the peer ended
// the connection after these bytes. A verdict other than NeedMore is final:
// more bytes after them change nothing. Never keeps more than maxBody bytes
// of body.
HttpReply ReadHttpReply(const QByteArray& received, bool closed, qsizetype maxBody);

struct HttpFetched {
    QByteArray body;
    QString localAddress; // this computer's address on the connection
};

// GET of an http:// url, blocking until the answer is whole or wait has
// passed; it belongs on a worker thread. Nothing unless the answer came
// whole, with status 200 and a body of at most maxBody bytes: a larger one
// is not read further than the bound.
std::optional<HttpFetched> HttpGet(const QUrl& url, qsizetype maxBody, std::chrono::milliseconds wait);

struct HttpAnswer {
    int code = 0;    // the status code
    QByteArray body; // never longer than maxBody
};

// POST of body to an http:// url, with headLines (each ending in CRLF)
// after the Host line, blocking until the answer is whole or wait has
// passed; it belongs on a worker thread. Either way the connection is
// closed before it returns, so that nothing of it outlives the wait. The
// answer whatever its status code; nothing unless it came whole, with a
// body of at most maxBody bytes.
std::optional<HttpAnswer> HttpPost(const QUrl& url, const QByteArray& headLines, const QByteArray& body,
                                   qsizetype maxBody, std::chrono::milliseconds wait);

// From now on the calling thread's exchanges also end, as if their wait had
// passed, within a tenth of a second of *flag turning true (nullptr: only
// their wait ends them). A worker thread sets it once, so that its owner
// can end it at once at the end of the run rather than leave it in a wait.
void EndExchangesWhen(const std::atomic<bool>* flag);

} // namespace platform
