// Framing on a monitored channel, without the sockets.
//
// BM_CutAndRewriteTinyFrames: one arrival of back-to-back 10-byte frames is
// appended to a channel buffer and cut frame by frame, each frame going
// through the client rewriter. Cutting must stay linear in the arrival's
// size, so the bytes per second of a 4 KiB and a 4 MiB arrival should be close.
// BM_CutRewriteAndReport adds the router's question to every frame.
//
// BM_ForwardArrivals / BM_CutEveryFrame: a stream of 1 KiB frames (argument
// 0) or of frames of 6 to 1506 bytes (argument 1) arrives in pieces of
// 128 KiB that end anywhere in a frame. The first does what the relay does:
// reads each piece into the channel buffer, measures the whole frames in
// place, asks the server rewriter's quick test of each and takes all of them
// off at once. The second cuts and examines every frame on its own.

#include "oscar/bytequeue.h"
#include "oscar/clientrewrite.h"
#include "oscar/invitation.h"
#include "oscar/serverrewrite.h"
#include "oscar/wire.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

QByteArray TinyFrames(qsizetype lngSize)
{
    const QByteArray strFrame = QByteArray::fromHex("2A 02 00 01 00 04 00 04 00 06");
    QByteArray s;
    s.reserve(lngSize);
    while (s.size() + strFrame.size() <= lngSize)
        s += strFrame;
    return s;
}

void BM_CutAndRewriteTinyFrames(benchmark::State& state)
{
    const QByteArray strArrival = TinyFrames(state.range(0));
    const QByteArray strMyIP = QByteArray::fromHex("CB 00 71 07");
    for (auto _ : state) {
        oscar::ByteQueue strInBuf;
        strInBuf.append(strArrival);
        QByteArray F;
        qint32 N = 0;
        while (oscar::GetPacket(strInBuf, F, N)) {
            if (oscar::IsInvitation(F)) {
                const oscar::ClientRewrite done = oscar::RewriteInvitation(F, strMyIP, 44431);
                for (const oscar::InvitationPort& port : done.ports)
                    benchmark::DoNotOptimize(oscar::PortLogLine(port, done.lngReplacePort));
            }
            benchmark::DoNotOptimize(F.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * strArrival.size());
}

BENCHMARK(BM_CutAndRewriteTinyFrames)->Arg(4 << 10)->Arg(4 << 20);

// The rendezvous invitation of 88 bytes that the relay tests use, back to
// back up to lngSize bytes.
QByteArray Invitations(qsizetype lngSize)
{
    const QByteArray strFrame = QByteArray::fromHex(
        "2A0200010052000400060000000000010102030405060708000203626F6200050032000001020304050607"
        "08A0A1A2A3A4A5A6A7A8A9AAABACADAEAF000A00020001000F000000030004C0A8000100050002115B00030000");
    QByteArray s;
    s.reserve(lngSize);
    while (s.size() + strFrame.size() <= lngSize)
        s += strFrame;
    return s;
}

// A 4 MiB arrival cut and rewritten frame by frame as the relay does it:
// each frame asked once whether it is an invitation, and an invitation
// rewritten with the ports it reports; with report, those ports are also
// made into the router's list.
// arg 0: tiny frames, none an invitation, or invitations; arg 1: report or not.
void BM_CutRewriteAndReport(benchmark::State& state)
{
    const QByteArray strArrival = state.range(0) == 0 ? TinyFrames(4 << 20) : Invitations(4 << 20);
    const bool report = state.range(1) == 1;
    const QByteArray strMyIP = QByteArray::fromHex("CB 00 71 07");
    for (auto _ : state) {
        oscar::ByteQueue strInBuf;
        strInBuf.append(strArrival);
        QByteArray F;
        qint32 N = 0;
        while (oscar::GetPacket(strInBuf, F, N)) {
            if (oscar::IsInvitation(F)) {
                const oscar::ClientRewrite done = oscar::RewriteInvitation(F, strMyIP, 44431);
                // The relay makes the log lines as it writes them.
                for (const oscar::InvitationPort& port : done.ports)
                    benchmark::DoNotOptimize(oscar::PortLogLine(port, done.lngReplacePort));
                if (report && done.blnWalked)
                    benchmark::DoNotOptimize(oscar::ForwardedDirectConnectPorts(done.ports));
            }
            benchmark::DoNotOptimize(F.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * strArrival.size());
}

BENCHMARK(BM_CutRewriteAndReport)->ArgsProduct({{0, 1}, {0, 1}});

constexpr qsizetype ArrivalSize = 128 * 1024;

// About 4 MiB of whole frames on FLAP channel 2, SNAC family 0x13.
QByteArray Stream(bool blnMixed)
{
    QByteArray s;
    quint32 seed = 7;
    while (s.size() < (4 << 20)) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype lngData = blnMixed ? qsizetype((seed >> 16) % 1501) : 1018;
        QByteArray f(6 + lngData, 'x');
        f[0] = char(0x2A);
        f[1] = char(2);
        f[4] = char(lngData >> 8);
        f[5] = char(lngData & 0xFF);
        if (lngData >= 10) {
            f[6] = 0;
            f[7] = char(0x13);
        }
        s += f;
    }
    return s;
}

void BM_ForwardArrivals(benchmark::State& state)
{
    const QByteArray strStream = Stream(state.range(0) != 0);
    for (auto _ : state) {
        oscar::ByteQueue strOutBuf;
        for (qsizetype lngAt = 0; lngAt < strStream.size(); lngAt += ArrivalSize) {
            const qsizetype n = qMin(ArrivalSize, strStream.size() - lngAt);
            std::memcpy(strOutBuf.reserveBack(n), strStream.constData() + lngAt, size_t(n));
            strOutBuf.commitBack(n);
            const QByteArrayView bytes = strOutBuf.view();
            qsizetype lngPlain = 0;
            while (const qint32 lngLen = oscar::WholeFrameAt(bytes.sliced(lngPlain))) {
                if (oscar::ServerRewriteApplies(bytes.sliced(lngPlain, lngLen)))
                    break;
                lngPlain += lngLen;
            }
            const QByteArray strOut = strOutBuf.take(lngPlain);
            benchmark::DoNotOptimize(strOut.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * strStream.size());
}

void BM_CutEveryFrame(benchmark::State& state)
{
    const QByteArray strStream = Stream(state.range(0) != 0);
    const oscar::NewListenFn NewListen = [](const QString&, bool) { return QStringLiteral("127.0.0.1:51901"); };
    for (auto _ : state) {
        oscar::ByteQueue strOutBuf;
        for (qsizetype lngAt = 0; lngAt < strStream.size(); lngAt += ArrivalSize) {
            strOutBuf.append(QByteArrayView(strStream).sliced(lngAt, qMin(ArrivalSize, strStream.size() - lngAt)));
            QByteArray F;
            qint32 N = 0;
            while (oscar::GetPacket(strOutBuf, F, N)) {
                benchmark::DoNotOptimize(oscar::RewriteServerFrame(F, N, NewListen).logLines.size());
                benchmark::DoNotOptimize(F.constData());
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * strStream.size());
}

BENCHMARK(BM_ForwardArrivals)->Arg(0)->Arg(1);
BENCHMARK(BM_CutEveryFrame)->Arg(0)->Arg(1);

} // namespace
