#include "clientrewrite.h"

#include "wire.h"

#include <QLatin1String>

namespace oscar {

namespace {

// Overwrites the bytes of F from 1-based position lngPos with strBytes.
void Overwrite(QByteArray& F, qint32 lngPos, const QByteArray& strBytes)
{
    F.replace(lngPos - 1, strBytes.size(), strBytes);
}

} // namespace

void RewriteClientFrame(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort, const platform::LogFn& AddLog)
{
    // A rendezvous invitation: ICBM (SNAC 4/6) on ICBM channel 2. The length is
    // tested before the ICBM channel at 25-26 is read.
    if (!IsSnac(F, 2, 4, 6) || strMyIP.size() != 4)
        return;
    const qint32 N = qint32(F.size());
    if (N <= 58 || GetNum(F, 25, 2) != 2)
        return;

    // 28 + S is the first byte after the recipient's screen name; the
    // rendezvous block's TLV header, message type and cookie take 14 bytes and
    // the capability 16, so the block's own TLVs start at S + 58. The walk runs
    // on through whatever TLVs follow the block, to the end of the frame.
    const qint32 S = qint32(GetNum(F, 27, 1));
    qint32 P = S + 28 + 14 + 16;
    while (P + 3 <= N) {
        const quint32 lngHeader = GetNum(F, P, 4);
        if (lngHeader == TlvAddress4 && P + 7 <= N)
            Overwrite(F, P + 4, strMyIP);
        if (lngHeader == TlvPort2 && P + 5 <= N) {
            const quint32 lngPort = GetNum(F, P + 4, 2);
            if (lngPort == quint32(DirectConnectPort) && lngReplacePort != DirectConnectPort) {
                Overwrite(F, P + 4, MakeNum(lngReplacePort, 2));
                AddLog(QLatin1String("DC Requested on Port 4443 (Changed to ") + QString::number(lngReplacePort)
                       + QLatin1String(")"));
            } else {
                AddLog(QLatin1String("Direct Connect Requested on Port ") + QString::number(lngPort));
            }
        }
        NextTlv(F, P);
    }
}

} // namespace oscar
