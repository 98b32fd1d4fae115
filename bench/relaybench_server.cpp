/*
 * Accepts loopback connections and plays the far end of a transfer: it checks, sends or echoes
 * bytes, or answers with a redirect. The first frame on a connection picks the role, and the
 * connection ends when that role returns. Serve prints the chosen port and then runs the event
 * loop, which accepts connections and later deletes the finished threads.
 */
#include "relaybench.h"
#include "relaybench_wire.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

constexpr qint64 Chunk = 1024 * 1024;
constexpr qint64 WriteQueue = 2 * Chunk;

void sink(QTcpSocket& socket, qint64 n, Traffic traffic, int quietMs)
{
    // Not reading lets the kernel buffers fill, so the relay in front
    // has to hold back.
    if (quietMs > 0)
        QThread::msleep(quietMs);
    QByteArray buffer(Chunk, Qt::Uninitialized);
    qint64 pos = 0;
    bool intact = true;
    while (pos < n) {
        // Bytes already buffered must be tested first, because waitForReadyRead waits for new ones
        // and would block on data that has arrived.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(60000))
            return;
        const qint64 got = socket.read(buffer.data(), std::min(Chunk, n - pos));
        if (got < 0)
            return;
        // After a mismatch the comparison is skipped but reading goes on to n, so the sender can
        // finish and still gets its ack.
        intact = intact && MatchesPattern(traffic, buffer.constData(), got, pos);
        pos += got;
    }
    const QByteArray ack = AckFrame(intact);
    WriteAll(socket, ack.constData(), ack.size());
    DrainUntilClosed(socket);
}

void source(QTcpSocket& socket, qint64 n, Traffic traffic)
{
    const QByteArray& p = Pattern(traffic);
    for (qint64 pos = 0; pos < n;) {
        const qint64 at = pos % p.size();
        // A part ends at the chunk size, the end of the pattern or the end of the stream,
        // whichever comes first; the next one then wraps to offset 0.
        const qint64 part = std::min({Chunk, p.size() - at, n - pos});
        socket.write(p.constData() + at, part);
        pos += part;
        // At most 2 MiB are queued before the next write, so the socket's buffer never holds more
        // than 3 MiB however large n is.
        while (socket.bytesToWrite() > WriteQueue)
            if (!socket.waitForBytesWritten(60000))
                return;
    }
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(60000))
            return;
    DrainUntilClosed(socket);
}

void serveConnection(qintptr descriptor)
{
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(descriptor))
        return;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray frame, argument;
    Command command;
    if (!ReadFrame(socket, frame) || !ParseCommand(frame, command, argument))
        return;
    // "1048576 1" means n = 1048576 of Kib traffic; a missing word reads as 0.
    const QList<QByteArray> words = argument.split(' ');
    switch (command) {
    case Command::Sink:
        sink(socket, words.value(0).toLongLong(), Traffic(words.value(1).toInt()), 0);
        break;
    case Command::SlowSink:
        sink(socket, words.value(0).toLongLong(), Traffic::Session, words.value(1).toInt());
        break;
    case Command::Source:
        source(socket, words.value(0).toLongLong(), Traffic(words.value(1).toInt()));
        break;
    case Command::Echo:
        // Bytes Qt read ahead behind the command go back first.
        EchoConcurrently(int(socket.socketDescriptor()), socket.readAll());
        break;
    case Command::Redirect: {
        const QByteArray redirect = ServiceRedirect(argument);
        WriteAll(socket, redirect.constData(), redirect.size());
        DrainUntilClosed(socket);
        break;
    }
    }
}

// Each connection gets a thread of its own with blocking sockets, so that
// the server is never what limits a measurement.
class Server : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket is created inside the thread that blocks on it, so only the bare descriptor
        // is handed over.
        QThread* thread = QThread::create([descriptor] { serveConnection(descriptor); });
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
};

} // namespace

int Serve()
{
    Server server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "relaybench serve: cannot listen\n");
        return 1;
    }
    std::printf("listening %u\n", unsigned(server.serverPort()));
    // Stdout is buffered when it is a pipe, so without the flush a parent process could wait
    // forever for the port.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace bench
