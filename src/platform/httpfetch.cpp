#include "httpfetch.h"

#include "text/plainnumber.h"

#include <QTcpSocket>

#include <algorithm>

namespace platform {

namespace {

using Status = HttpReply::Status;

// A chunk-size line is a few hex digits and perhaps an extension; longer
// than this it is no chunk size.
constexpr qsizetype MaxChunkLineBytes = 256;

HttpReply verdict(Status status)
{
    HttpReply reply;
    reply.status = status;
    return reply;
}

std::optional<qsizetype> decimal(const QByteArray& text, qsizetype max)
{
    const std::optional<qint64> value = PlainNumber(QString::fromLatin1(text), LeadingZeros::Decimal);
    if (!value)
        return std::nullopt;
    return *value <= max ? qsizetype(*value) : max + 1;
}

// The body in chunks, from body (the bytes after the head).
HttpReply chunked(const QByteArray& body, bool closed, qsizetype maxBody)
{
    HttpReply reply;
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = body.indexOf('\n', at);
        if (end < 0) {
            if (body.size() - at > MaxChunkLineBytes)
                return verdict(Status::Malformed);
            return verdict(closed ? Status::Malformed : Status::NeedMore);
        }
        if (end - at > MaxChunkLineBytes)
            return verdict(Status::Malformed);
        QByteArray sizeText = body.mid(at, end - at);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        sizeText = sizeText.trimmed();
        if (sizeText.isEmpty() || sizeText.size() > 8)
            return verdict(sizeText.isEmpty() ? Status::Malformed : Status::TooLarge);
        bool ok = false;
        const qsizetype size = qsizetype(sizeText.toUInt(&ok, 16));
        if (!ok || sizeText.startsWith('+') || sizeText.startsWith('-'))
            return verdict(Status::Malformed);
        if (size > maxBody - reply.body.size())
            return verdict(Status::TooLarge);
        at = end + 1;
        if (size == 0) {
            // The trailer that may follow says nothing wanted here.
            reply.status = Status::Complete;
            return reply;
        }
        if (body.size() - at < size + 1)
            return verdict(closed ? Status::Malformed : Status::NeedMore);
        reply.body += body.mid(at, size);
        at += size;
        // CRLF, or a bare LF, ends the chunk's data.
        if (body[at] == '\r') {
            if (body.size() - at < 2)
                return verdict(closed ? Status::Malformed : Status::NeedMore);
            ++at;
        }
        if (body[at] != '\n')
            return verdict(Status::Malformed);
        ++at;
    }
}

} // namespace

HttpReply ReadHttpReply(const QByteArray& received, bool closed, qsizetype maxBody)
{
    const QByteArray window = received.left(MaxHttpHeadBytes);
    const qsizetype headEnd = window.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (received.size() >= MaxHttpHeadBytes)
            return verdict(Status::TooLarge);
        return verdict(closed ? Status::Malformed : Status::NeedMore);
    }
    const QList<QByteArray> lines = window.left(headEnd).split('\n');
    // "HTTP/1.1 200 OK": the version, three digits, then a reason or nothing.
    const QByteArray statusLine = lines.first().trimmed();
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' '
        || (statusLine.size() > 12 && statusLine[12] != ' '))
        return verdict(Status::Malformed);
    const auto code = decimal(statusLine.mid(9, 3), 999);
    if (!code)
        return verdict(Status::Malformed);

    std::optional<qsizetype> length;
    bool inChunks = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return verdict(Status::Malformed);
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const auto parsed = decimal(value, maxBody);
            // Two different lengths leave the end of the body unknown.
            if (!parsed || (length && *length != *parsed))
                return verdict(Status::Malformed);
            length = parsed;
        } else if (name == "transfer-encoding") {
            inChunks = value.toLower() == "chunked";
            if (!inChunks)
                return verdict(Status::Malformed);
        }
    }

    const QByteArray body = received.mid(headEnd + 4);
    if (inChunks) {
        HttpReply reply = chunked(body, closed, maxBody);
        if (reply.status == Status::Complete)
            reply.code = int(*code);
        return reply;
    }
    if (length && *length > maxBody)
        return verdict(Status::TooLarge);
    if (!length && body.size() > maxBody)
        return verdict(Status::TooLarge);
    if (length ? body.size() < *length : !closed)
        return verdict(closed ? Status::Malformed : Status::NeedMore);
    HttpReply reply;
    reply.status = Status::Complete;
    reply.code = int(*code);
    reply.body = length ? body.left(*length) : body;
    return reply;
}

namespace {

thread_local const std::atomic<bool>* endFlag = nullptr;

bool endedFromOutside()
{
    return endFlag && endFlag->load();
}

// The longest single wait on the socket, so that the end flag is seen.
constexpr int WaitSliceMs = 100;

struct Exchanged {
    HttpReply reply;
    QString localAddress;
};

// Sends the request (the method, the url's target, its Host line, then
// headLines and body) and reads the answer until it is whole, wrong, or
// wait has passed. The socket is this function's: it is closed on return.
std::optional<Exchanged> exchange(const QUrl& url, const QByteArray& method, const QByteArray& headLines,
                                  const QByteArray& body, qsizetype maxBody, std::chrono::milliseconds wait)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    const auto left = [&] {
        return int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                                           .count()));
    };
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return std::nullopt;
    QTcpSocket socket;
    // Qt's socket otherwise takes in whatever arrives; this keeps what is
    // held at any time near the bound.
    socket.setReadBufferSize(64 * 1024);
    socket.connectToHost(url.host(), quint16(url.port(80)));
    while (!socket.waitForConnected(std::min(left(), WaitSliceMs))) {
        if (socket.state() == QAbstractSocket::UnconnectedState || left() == 0 || endedFromOutside())
            return std::nullopt;
    }
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1()
        + (url.port() > 0 ? ":" + QByteArray::number(url.port()) : QByteArray());
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += "?" + url.query(QUrl::FullyEncoded).toLatin1();
    socket.write(method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + headLines
                 + "\r\n" + body);

    const qsizetype most = MaxHttpHeadBytes + maxBody + MaxChunkLineBytes * 16;
    QByteArray received;
    bool closed = false;
    for (;;) {
        received += socket.read(std::min<qint64>(64 * 1024, most + 1 - received.size()));
        closed = closed || socket.state() != QAbstractSocket::ConnectedState;
        const HttpReply reply = ReadHttpReply(received, closed && socket.bytesAvailable() == 0, maxBody);
        if (reply.status == Status::Complete)
            return Exchanged{reply, socket.localAddress().toString()};
        if (reply.status != Status::NeedMore || received.size() > most || left() == 0)
            return std::nullopt;
        if (socket.bytesAvailable() > 0)
            continue;
        if (closed)
            return std::nullopt;
        if (endedFromOutside())
            return std::nullopt;
        // Bytes still to go out are sent while waiting for the answer.
        if (!socket.waitForReadyRead(std::min(left(), WaitSliceMs))) {
            if (socket.error() == QAbstractSocket::RemoteHostClosedError)
                closed = true;
            else if (socket.error() != QAbstractSocket::SocketTimeoutError || left() == 0)
                return std::nullopt;
        }
    }
}

} // namespace

void EndExchangesWhen(const std::atomic<bool>* flag)
{
    endFlag = flag;
}

std::optional<HttpFetched> HttpGet(const QUrl& url, qsizetype maxBody, std::chrono::milliseconds wait)
{
    const auto answer = exchange(url, "GET", "Accept: text/xml\r\n", {}, maxBody, wait);
    if (!answer || answer->reply.code != 200)
        return std::nullopt;
    return HttpFetched{answer->reply.body, answer->localAddress};
}

std::optional<HttpAnswer> HttpPost(const QUrl& url, const QByteArray& headLines, const QByteArray& body,
                                   qsizetype maxBody, std::chrono::milliseconds wait)
{
    const auto answer = exchange(url, "POST", headLines + "Content-Length: " + QByteArray::number(body.size()) + "\r\n",
                                 body, maxBody, wait);
    if (!answer)
        return std::nullopt;
    return HttpAnswer{answer->reply.code, answer->reply.body};
}

} // namespace platform
