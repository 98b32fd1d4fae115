#include "serverrewrite.h"

#include "wire.h"

#include <QLatin1String>

namespace oscar {

namespace {

// The FLAP length field is 16 bits wide.
constexpr qint64 MaxFlapLength = 65535;
// NewListen answers "127.0.0.1:" and a redirect port of five digits.
constexpr qint64 LocalAddressLength = 15;

constexpr quint16 TlvServerAddress = 5;

// The lngLen bytes of F from 1-based position lngPos on (fewer at the end of F).
QByteArray Bytes(const QByteArray& F, qint64 lngPos, qint64 lngLen = -1)
{
    return F.mid(lngPos - 1, lngLen);
}

// Points every type-5 TLV (a server address, "host" or "host:port") from lngStart
// on at a fresh redirect slot. The bound is the frame's current length, read at
// every step, since each rewrite may grow or shrink the frame.
void AddressWalk(QByteArray& F, qint32 lngStart, bool blnMonitor, const QString& strLogLine,
                 const NewListenFn& NewListen, ServerRewrite& done)
{
    qint32 p = lngStart;
    while (qint64(p) + 3 <= F.size()) {
        if (GetNum(F, p, 2) == TlvServerAddress) {
            const qint32 L = qint32(GetNum(F, p + 2, 2));
            // A value that runs past the end of the frame is what is left of it.
            const qint32 lngOldLen = qint32(qMin<qint64>(L, F.size() - (p + 4) + 1));
            const qint64 lngFlap = GetNum(F, 5, 2);
            if (lngFlap - lngOldLen + LocalAddressLength <= MaxFlapLength) {
                const QByteArray strOld = Bytes(F, p + 4, lngOldLen);
                const QByteArray strNew = NewListen(QString::fromLatin1(strOld), blnMonitor).toLatin1();
                const qint64 lngNewFlap = lngFlap - lngOldLen + strNew.size();
                // A local address longer than NewListen promises could still
                // overflow; the TLV is then left as it was.
                if (lngNewFlap <= MaxFlapLength && strNew.size() <= MaxFlapLength) {
                    // Keep bytes 1 to p + 1 (through the TLV's type), then the new
                    // length and value, then everything after the old value.
                    F = Bytes(F, 1, p + 1) + MakeNum(qint32(strNew.size()), 2) + strNew + Bytes(F, p + 4 + lngOldLen);
                    F.replace(5 - 1, 2, MakeNum(qint32(lngNewFlap), 2));
                    done.logLines.append(strLogLine);
                }
            }
        }
        // After a rewrite this steps over the new value, onto the TLV that
        // followed the old one.
        NextTlv(F, p);
    }
}

// A service redirect whose SNAC flags have the optional-data bit set carries
// 8 bytes before its TLVs (their length, 6, and a TLV naming the family's
// version), so its chain begins at 25; without that bit, as today's servers
// send it, the chain begins right after the SNAC header, at 17.
qint32 RedirectTlvStart(QByteArrayView F)
{
    constexpr quint32 SnacOptionalData = 0x8000;
    return (GetNum(F, 11, 2) & SnacOptionalData) ? 25 : 17;
}

// Own user information: a screen-name length S at 17, the name, 4 more bytes
// (warning level and TLV count), then the TLV chain at S + 22. Each type-10 TLV
// with a 4-byte value is the user's external address as the server sees it;
// the server repeats it at every update of the user's information.
void ReportAddresses(const QByteArray& F, qint32 N, ServerRewrite& done)
{
    const qint32 S = qint32(GetNum(F, 17, 1));
    qint32 p = S + 22;
    while (qint64(p) + 3 <= N) {
        if (GetNum(F, p, 4) == TlvUserIp4 && qint64(p) + 7 <= N)
            done.reportedAddresses.append(Bytes(F, p + 4, 4));
        NextTlv(F, p);
    }
}

// A FLAP-level sign-on reply (FLAP channel 4, as the server answers the
// older clients' login on channel 1) or a sign-off: TLVs right after the
// FLAP header, at least one header's worth of them.
bool IsSignOnFrame(QByteArrayView F)
{
    return F.size() >= 10 && GetNum(F, 1, 1) == 42 && GetNum(F, 2, 1) == 4;
}

} // namespace

bool ServerRewriteApplies(QByteArrayView F)
{
    if (IsSignOnFrame(F))
        return true;
    // Nearly every frame fails at its family already; one read says so
    // before the three full tests.
    const quint32 lngFamily = GetNum(F, 7, 2);
    if (lngFamily != 0x0017 && lngFamily != 0x0001)
        return false;
    return IsSnac(F, 2, 0x0017, 0x0003) || IsSnac(F, 2, 0x0001, 0x0005)
        || (IsSnac(F, 2, 0x0001, 0x000F) && F.size() > 17);
}

QString AddressLine(const QByteArray& strAddress)
{
    QString strLine = QLatin1String("Determined IP Address: ");
    for (qsizetype i = 0; i < strAddress.size(); ++i) {
        if (i > 0)
            strLine += QLatin1Char('.');
        strLine += QString::number(quint8(strAddress[i]));
    }
    return strLine;
}

ServerRewrite RewriteServerFrame(QByteArray& F, qint32 N, const NewListenFn& NewListen)
{
    ServerRewrite done;
    // A rewrite touches only positions 5-6 and bytes from 17 on (from 7 on in
    // a channel 4 frame, which no other test matches), so the header bytes
    // that IsSnac reads stay the same and at most one of these matches.
    if (IsSnac(F, 2, 0x0017, 0x0003))
        AddressWalk(F, 17, true, QStringLiteral("Redirecting to BOS Server"), NewListen, done);
    if (IsSnac(F, 2, 0x0001, 0x0005))
        AddressWalk(F, RedirectTlvStart(F), false, QStringLiteral("Incoming New Service Request"), NewListen, done);
    if (IsSnac(F, 2, 0x0001, 0x000F) && F.size() > 17)
        ReportAddresses(F, qMin<qint32>(N, qint32(F.size())), done);
    if (IsSignOnFrame(F))
        // The BOS address of a sign-on reply, as in the login reply above.
        AddressWalk(F, 7, true, QStringLiteral("Redirecting to BOS Server"), NewListen, done);
    return done;
}

} // namespace oscar
