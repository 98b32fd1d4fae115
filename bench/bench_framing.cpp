// One arrival of back-to-back 10-byte frames is appended to a channel buffer
// and cut frame by frame, each frame going through the client rewriter, as a
// monitored channel does. Cutting must stay linear in the arrival's size, so
// the bytes per second of a 4 KiB and a 4 MiB arrival should be close.

#include "oscar/bytequeue.h"
#include "oscar/clientrewrite.h"
#include "oscar/invitation.h"
#include "oscar/wire.h"

#include <benchmark/benchmark.h>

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
    const platform::LogFn AddLog = [](const QString&) {};
    for (auto _ : state) {
        oscar::ByteQueue strInBuf;
        strInBuf.append(strArrival);
        QByteArray F;
        qint32 N = 0;
        while (oscar::GetPacket(strInBuf, F, N)) {
            oscar::RewriteClientFrame(F, strMyIP, 44431, AddLog);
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

// A 4 MiB arrival cut and rewritten frame by frame; with report, each frame
// is also asked whether it is an invitation, before and (for invitations)
// after the rewrite, as the relay does for the router.
// arg 0: tiny frames, none an invitation, or invitations; arg 1: report or not.
void BM_CutRewriteAndReport(benchmark::State& state)
{
    const QByteArray strArrival = state.range(0) == 0 ? TinyFrames(4 << 20) : Invitations(4 << 20);
    const bool report = state.range(1) == 1;
    const QByteArray strMyIP = QByteArray::fromHex("CB 00 71 07");
    const platform::LogFn AddLog = [](const QString&) {};
    for (auto _ : state) {
        oscar::ByteQueue strInBuf;
        strInBuf.append(strArrival);
        QByteArray F;
        qint32 N = 0;
        while (oscar::GetPacket(strInBuf, F, N)) {
            const auto sent = report ? oscar::InvitationPorts(F) : std::nullopt;
            oscar::RewriteClientFrame(F, strMyIP, 44431, AddLog);
            if (sent)
                benchmark::DoNotOptimize(oscar::PortsOffered4443(*sent, oscar::InvitationPorts(F).value()));
            benchmark::DoNotOptimize(F.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * strArrival.size());
}

BENCHMARK(BM_CutRewriteAndReport)->ArgsProduct({{0, 1}, {0, 1}});

} // namespace
