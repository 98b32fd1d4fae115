#include "clientoracle.h"

#include "oscar/invitation.h"

namespace oracle {

namespace {

// The big-endian number of the w bytes at 0-based offset i.
quint32 Be(const QByteArray& s, qsizetype i, int w)
{
    quint32 v = 0;
    for (int k = 0; k < w; ++k)
        v = v << 8 | static_cast<unsigned char>(s[i + k]);
    return v;
}

} // namespace

qint32 RendezvousWalkStart(QByteArrayView F)
{
    return oscar::IsInvitation(F) ? oscar::InvitationWalkStart(F) : 0;
}

bool ClientRewriteApplies(QByteArrayView F)
{
    return RendezvousWalkStart(F) != 0;
}

oscar::ClientRewrite RewriteClientFrame(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort)
{
    if (!oscar::IsInvitation(F))
        return {};
    return oscar::RewriteInvitation(F, strMyIP, lngReplacePort);
}

QStringList LogLines(const oscar::ClientRewrite& done)
{
    QStringList lines;
    for (const oscar::InvitationPort& port : done.ports)
        lines.append(oscar::PortLogLine(port, done.lngReplacePort));
    return lines;
}

std::optional<QList<quint16>> InvitationPorts(const QByteArray& F)
{
    const qint32 lngStart = RendezvousWalkStart(F);
    if (lngStart == 0)
        return std::nullopt;
    QList<quint16> ports;
    const qsizetype n = F.size();
    // 0-based from here on: p is the TLV's first byte.
    for (qsizetype p = lngStart - 1; p + 4 <= n; p += 4 + Be(F, p + 2, 2)) {
        if (Be(F, p, 4) == 0x00050002 && p + 6 <= n)
            ports.append(quint16(Be(F, p + 4, 2)));
    }
    return ports;
}

} // namespace oracle
