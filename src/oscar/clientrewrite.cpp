#include "clientrewrite.h"

#include "invitation.h"
#include "wire.h"

#include <QLatin1String>

#include <utility>

namespace oscar {

namespace {

// The use-proxy flag of a rendezvous block, tested by its type alone.
constexpr quint32 TlvUseProxy = 0x0010;

// Whether the walk from P to the end of F meets the use-proxy flag.
bool NamesProxy(QByteArrayView F, qint32 P)
{
    const qint32 N = qint32(F.size());
    for (; P + 3 <= N; NextTlv(F, P))
        if (GetNum(F, P, 2) == TlvUseProxy)
            return true;
    return false;
}

// Overwrites the bytes of F from 1-based position lngPos with strBytes.
void Overwrite(QByteArray& F, qint32 lngPos, const QByteArray& strBytes)
{
    F.replace(lngPos - 1, strBytes.size(), strBytes);
}

// Writes the lowest lngWidth bytes of lngValue, big-endian, from 1-based
// position lngPos; the caller has checked that they lie inside F.
void PutNum(QByteArray& F, qint32 lngPos, quint32 lngValue, qint32 lngWidth)
{
    for (qint32 i = lngWidth - 1; i >= 0; --i) {
        F[lngPos - 1 + i] = char(lngValue & 0xFF);
        lngValue >>= 8;
    }
}

// A value the client announced and the value that went on in its place, as
// numbers of the field's width.
using Announced = QVarLengthArray<std::pair<quint32, quint32>, 4>;
// 1-based positions of check values of one kind.
using Checks = QVarLengthArray<qint32, 4>;

// A check field may stand before or after the value it checks, so the fields
// are put right once the walk has seen every value: each that held the
// complement of an announced value gets the complement of its replacement.
// An announced value always goes to the same replacement, so the first match
// is as good as any.
void KeepChecksTrue(QByteArray& F, const Checks& checks, const Announced& values, qint32 lngWidth)
{
    const quint32 lngMask = lngWidth == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    for (const qint32 lngPos : checks) {
        const quint32 lngHeld = GetNum(F, lngPos, lngWidth);
        for (const auto& [lngOld, lngNew] : values) {
            if (lngHeld == (~lngOld & lngMask)) {
                if (lngOld != lngNew)
                    PutNum(F, lngPos, ~lngNew & lngMask, lngWidth);
                break;
            }
        }
    }
}

} // namespace

QString PortLogLine(const InvitationPort& port, qint32 lngReplacePort)
{
    // The Replace Port as it was chosen, whatever of it fits in the field.
    if (port.sent == quint16(DirectConnectPort) && lngReplacePort != DirectConnectPort)
        return QLatin1String("DC Requested on Port 4443 (Changed to ") + QString::number(lngReplacePort)
            + QLatin1String(")");
    return QLatin1String("Direct Connect Requested on Port ") + QString::number(port.sent);
}

QList<qint32> ForwardedDirectConnectPorts(const PortFields& ports)
{
    QList<qint32> forwarded;
    for (const InvitationPort& port : ports)
        if (port.sent == quint16(DirectConnectPort))
            forwarded.append(port.forwarded);
    return forwarded;
}

ClientRewrite RewriteInvitation(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort)
{
    ClientRewrite done;
    qint32 P = InvitationWalkStart(F);
    if (P == 0)
        return done;
    done.blnWalked = true;
    done.lngReplacePort = lngReplacePort;
    // A proxied offer names the proxy in its address fields (and the
    // proxy's port in its port field); the peer has to find the proxy
    // there, so nothing of this computer goes in. The flag may follow the
    // fields, so it is looked for first.
    done.blnProxied = NamesProxy(F, P);
    if (done.blnProxied)
        return done;
    const qint32 N = qint32(F.size());
    const bool blnKnowsIp = strMyIP.size() == 4;

    // The walk runs on through whatever TLVs follow the block, to the end of
    // the frame. The port is replaced even while the address is unknown: the
    // service may write the address itself, but never the port.
    Announced addresses;
    Announced ports;
    Checks addressChecks;
    Checks portChecks;
    const quint32 lngMyIP = blnKnowsIp ? GetNum(strMyIP, 1, 4) : 0;
    while (P + 3 <= N) {
        const quint32 lngHeader = GetNum(F, P, 4);
        if (lngHeader == TlvAddress4 && P + 7 <= N) {
            const quint32 lngOld = GetNum(F, P + 4, 4);
            if (blnKnowsIp)
                Overwrite(F, P + 4, strMyIP);
            addresses.append({lngOld, blnKnowsIp ? lngMyIP : lngOld});
        }
        if (lngHeader == TlvPort2 && P + 5 <= N) {
            const quint32 lngPort = GetNum(F, P + 4, 2);
            if (lngPort == quint32(DirectConnectPort) && lngReplacePort != DirectConnectPort)
                Overwrite(F, P + 4, MakeNum(lngReplacePort, 2));
            const quint32 lngForwarded = GetNum(F, P + 4, 2);
            ports.append({lngPort, lngForwarded});
            done.ports.append({quint16(lngPort), quint16(lngForwarded)});
        }
        if (lngHeader == TlvAddressCheck4 && P + 7 <= N)
            addressChecks.append(P + 4);
        if (lngHeader == TlvPortCheck2 && P + 5 <= N)
            portChecks.append(P + 4);
        NextTlv(F, P);
    }
    KeepChecksTrue(F, addressChecks, addresses, 4);
    KeepChecksTrue(F, portChecks, ports, 2);
    return done;
}

} // namespace oscar
