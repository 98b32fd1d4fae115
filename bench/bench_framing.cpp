// One arrival of back-to-back 10-byte frames is appended to a channel buffer
// and cut frame by frame, each frame going through the client rewriter, as a
// monitored channel does. Cutting must stay linear in the arrival's size, so
// the bytes per second of a 4 KiB and a 4 MiB arrival should be close.

#include "oscar/bytequeue.h"
#include "oscar/clientrewrite.h"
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

} // namespace
