#include "invitation.h"

#include "clientrewrite.h"
#include "wire.h"

namespace oscar {

bool IsInvitation(QByteArrayView F)
{
    // ICBM (SNAC 4/6) on ICBM channel 2. The length is tested before the ICBM
    // channel at 25-26 is read.
    return IsSnac(F, 2, 4, 6) && F.size() > 58 && GetNum(F, 25, 2) == 2;
}

std::optional<QList<quint16>> InvitationPorts(const QByteArray& F)
{
    if (!IsInvitation(F))
        return std::nullopt;
    const qint32 N = qint32(F.size());
    QList<quint16> ports;
    qint32 P = qint32(GetNum(F, 27, 1)) + 58;
    while (P + 3 <= N) {
        if (GetNum(F, P, 4) == TlvPort2 && P + 5 <= N)
            ports.append(quint16(GetNum(F, P + 4, 2)));
        NextTlv(F, P);
    }
    return ports;
}

QList<qint32> PortsOffered4443(const QList<quint16>& sent, const QList<quint16>& forwarded)
{
    QList<qint32> ports;
    for (qsizetype i = 0; i < sent.size() && i < forwarded.size(); ++i)
        if (sent[i] == quint16(DirectConnectPort))
            ports.append(forwarded[i]);
    return ports;
}

} // namespace oscar
