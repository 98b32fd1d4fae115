#include "properties.h"

#include "clientoracle.h"
#include "oscar/bytequeue.h"
#include "oscar/clientrewrite.h"
#include "oscar/invitation.h"
#include "oscar/serverrewrite.h"
#include "oscar/wire.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace fuzzcheck {

namespace {

// The checks below read frames with their own 0-based helpers rather than
// with the functions under test.
unsigned Byte(const QByteArray& s, qsizetype i) { return static_cast<unsigned char>(s[i]); }
unsigned Be16(const QByteArray& s, qsizetype i) { return Byte(s, i) << 8 | Byte(s, i + 1); }
quint32 Be32(const QByteArray& s, qsizetype i) { return quint32(Be16(s, i)) << 16 | Be16(s, i + 2); }

struct Input {
    QByteArray strMyIP;
    qint32 lngReplacePort = 0;
    QByteArray stream;
    std::vector<std::pair<qsizetype, qsizetype>> arrivals; // offset and size in stream
};

Input Decode(const std::uint8_t* data, std::size_t size)
{
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    Input in;
    if (at(0) & 1) {
        for (std::size_t i = 1; i <= 4; ++i)
            in.strMyIP += char(at(i));
    }
    in.lngReplacePort = qint32(quint32(at(5)) << 24 | quint32(at(6)) << 16 | quint32(at(7)) << 8 | at(8));
    const std::size_t k = at(9) % 8;
    std::vector<qsizetype> sizes;
    for (std::size_t i = 0; i < k; ++i)
        sizes.push_back(qsizetype(at(HeaderSize + 2 * i)) << 8 | at(HeaderSize + 2 * i + 1));
    const std::size_t lngStart = std::min(size, HeaderSize + 2 * k);
    in.stream = QByteArray(reinterpret_cast<const char*>(data) + lngStart, qsizetype(size - lngStart));

    bool blnAnyNonZero = false;
    for (qsizetype s : sizes)
        blnAnyNonZero = blnAnyNonZero || s > 0;
    if (!blnAnyNonZero) {
        in.arrivals.push_back({0, in.stream.size()});
        return in;
    }
    qsizetype lngFrom = 0;
    for (std::size_t i = 0; lngFrom < in.stream.size(); ++i) {
        const qsizetype n = std::min(sizes[i % sizes.size()], in.stream.size() - lngFrom);
        in.arrivals.push_back({lngFrom, n});
        lngFrom += n;
    }
    return in;
}

class Failures {
public:
    void operator()(const std::string& s)
    {
        if (m_lines.size() < 20)
            m_lines.push_back(m_where + s);
    }
    void At(std::string strWhere) { m_where = std::move(strWhere); }
    std::vector<std::string> Take() { return std::move(m_lines); }

private:
    std::vector<std::string> m_lines;
    std::string m_where;
};

// A copy of the frame in an allocation of exactly its size, wrapped without a
// copy, so that the rewriter's reads past the end hit AddressSanitizer's redzone.
struct ExactFrame {
    explicit ExactFrame(const QByteArray& f) : raw(std::make_unique<char[]>(std::size_t(f.size())))
    {
        std::memcpy(raw.get(), f.constData(), std::size_t(f.size()));
        frame = QByteArray::fromRawData(raw.get(), f.size());
    }
    std::unique_ptr<char[]> raw;
    QByteArray frame;
};

// Cuts the input into frames as a monitored channel does and hands each to
// check(original, index). Checks the framing itself on the way.
template <typename Check>
void ForEachFrame(const Input& in, Failures& fail, Check check)
{
    oscar::ByteQueue q;
    qsizetype lngAppended = 0;
    qsizetype lngConsumed = 0;
    int lngIndex = 0;
    // The frames as GetPacket handed them out, some of them sharing storage
    // with the queue, which must never write into them afterwards.
    QList<QByteArray> cut;
    for (std::size_t i = 0; i < in.arrivals.size(); ++i) {
        const auto [lngFrom, lngSize] = in.arrivals[i];
        if (i % 2 == 0) {
            // As the relay reads a socket: room for what is available, filled
            // in place, of which a read may use less (here by up to 4 bytes,
            // which hold a filler that must not stay).
            const qsizetype lngRoom = lngSize + qsizetype(i % 5);
            char* at = q.reserveBack(lngRoom);
            if (lngSize > 0)
                std::memcpy(at, in.stream.constData() + lngFrom, std::size_t(lngSize));
            std::memset(at + lngSize, 0xEE, std::size_t(lngRoom - lngSize));
            q.commitBack(lngSize);
        } else {
            q.append(QByteArrayView(in.stream.constData() + lngFrom, lngSize));
        }
        lngAppended += lngSize;
        QByteArray F;
        qint32 N = 0;
        while (oscar::GetPacket(q, F, N)) {
            fail.At("frame " + std::to_string(lngIndex) + ": ");
            if (N != F.size())
                fail("lngLen " + std::to_string(N) + " is not the frame's size " + std::to_string(F.size()));
            if (F.size() < 6 || qsizetype(Be16(F, 4)) + 6 != F.size())
                fail("frame size does not follow its FLAP length");
            if (F != in.stream.mid(lngConsumed, F.size()))
                fail("frame is not the next bytes of the stream");
            lngConsumed += F.size();
            cut.append(F);
            check(F, lngIndex++);
        }
        fail.At("after arrival: ");
        if (q.size() != lngAppended - lngConsumed)
            fail("queue holds " + std::to_string(q.size()) + " bytes, not the unconsumed tail");
        else if (q.view() != QByteArrayView(in.stream).sliced(lngConsumed, q.size()))
            fail("queue bytes are not the unconsumed tail");
        if (q.size() >= 6 && q.size() >= qsizetype(q.at(4) << 8 | q.at(5)) + 6)
            fail("a whole frame was left in the queue");
    }
    fail.At("");
    if (cut.join() != in.stream.first(lngConsumed))
        fail("a frame handed out changed afterwards");
}

// MakeNum's two bytes, worked out from the rule rather than called.
QByteArray PortBytes(qint32 v)
{
    QByteArray s(2, '\0');
    s[1] = char(v & 255);
    s[0] = char((v / 256) & 255);
    return s;
}

// Where the rendezvous block's own TLVs begin (0-based), found by the rule
// rather than by the function under test: the first type-5 TLV after the
// screen name, if it holds type, cookie and capability inside the frame.
qsizetype BlockTlvStart(const QByteArray& o)
{
    const qsizetype n = o.size();
    for (qsizetype p = qsizetype(Byte(o, 26)) + 27; p + 4 <= n; p += 4 + Be16(o, p + 2)) {
        if (Be16(o, p) == 5)
            return Be16(o, p + 2) >= 26 && p + 30 <= n ? p + 30 : -1;
    }
    return -1;
}

QByteArray Complement(QByteArray b)
{
    for (char& c : b)
        c = char(~c);
    return b;
}

void CheckClientFrame(const QByteArray& o, const QByteArray& F, const Input& in, const oscar::ClientRewrite& done,
                      Failures& fail)
{
    const QStringList logs = oracle::LogLines(done);
    const qsizetype n = o.size();
    if (F.size() != n) {
        fail("frame size changed from " + std::to_string(n) + " to " + std::to_string(F.size()));
        return;
    }
    const bool blnShape = n >= 59 && Byte(o, 0) == 0x2A && Byte(o, 1) == 2 && Be16(o, 6) == 4 && Be16(o, 8) == 6
        && Be16(o, 24) == 2;
    const qsizetype lngStart = blnShape ? BlockTlvStart(o) : -1;
    const bool blnWalked = lngStart >= 0;
    if (oscar::IsInvitation(o) != blnShape)
        fail("IsInvitation disagrees with the invitation's layout");
    if (oracle::ClientRewriteApplies(o) != blnWalked)
        fail("ClientRewriteApplies disagrees with what the rewriter does");
    if (oracle::RendezvousWalkStart(o) != (blnWalked ? qint32(lngStart + 1) : 0))
        fail("RendezvousWalkStart is not where the rendezvous block's TLVs begin");
    if (!blnWalked) {
        if (F != o)
            fail("a frame without a rendezvous block was changed");
        if (!logs.isEmpty())
            fail("a frame without a rendezvous block was logged");
        return;
    }
    // An offer through a proxy: the walk meets the use-proxy flag (type
    // 0x10, any length), and the frame goes on byte for byte, unreported.
    bool blnProxy = false;
    for (qsizetype p = lngStart; p + 4 <= n && !blnProxy; p += 4 + Be16(o, p + 2))
        blnProxy = Be16(o, p) == 0x0010;
    if (done.blnProxied != blnProxy)
        fail(blnProxy ? "an offer naming a proxy was not seen as one" : "an offer without the proxy flag seen as proxied");
    if (blnProxy) {
        if (F != o)
            fail("an offer naming a proxy was changed");
        if (!logs.isEmpty() || !done.ports.isEmpty())
            fail("an offer naming a proxy reported ports");
        return;
    }

    const bool blnKnowsIp = in.strMyIP.size() == 4;
    std::vector<bool> may(std::size_t(n), false);
    QStringList expectedLogs;
    QList<std::pair<QByteArray, QByteArray>> addresses, ports;
    QList<qsizetype> addressChecks, portChecks;
    for (qsizetype p = lngStart; p + 4 <= n; p += 4 + Be16(o, p + 2)) {
        const quint32 h = Be32(o, p);
        if (h == 0x00030004 && p + 8 <= n) {
            for (int i = 0; i < 4; ++i)
                may[std::size_t(p + 4 + i)] = true;
            const QByteArray strWritten = blnKnowsIp ? in.strMyIP : o.sliced(p + 4, 4);
            if (F.sliced(p + 4, 4) != strWritten)
                fail("address at " + std::to_string(p + 5) + (blnKnowsIp ? " is not strMyIP" : " changed unknown"));
            addresses.append({o.sliced(p + 4, 4), strWritten});
        }
        if (h == 0x00050002 && p + 6 <= n) {
            may[std::size_t(p + 4)] = may[std::size_t(p + 5)] = true;
            const unsigned lngPort = Be16(o, p + 4);
            const bool blnReplace = lngPort == 4443 && in.lngReplacePort != 4443;
            const QByteArray strWritten = blnReplace ? PortBytes(in.lngReplacePort) : o.sliced(p + 4, 2);
            if (F.sliced(p + 4, 2) != strWritten)
                fail("port at " + std::to_string(p + 5) + " is wrong");
            ports.append({o.sliced(p + 4, 2), strWritten});
            expectedLogs.append(blnReplace ? QStringLiteral("DC Requested on Port 4443 (Changed to ")
                                        + QString::number(in.lngReplacePort) + QStringLiteral(")")
                                           : QStringLiteral("Direct Connect Requested on Port ") + QString::number(lngPort));
        }
        if (h == 0x00160004 && p + 8 <= n)
            addressChecks.append(p + 4);
        if (h == 0x00170002 && p + 6 <= n)
            portChecks.append(p + 4);
    }
    // A check field holds the complement of what went on where it held the
    // complement of what the client announced, and is left alone otherwise.
    const auto checkFields = [&](const QList<qsizetype>& checks, const QList<std::pair<QByteArray, QByteArray>>& values,
                                 qsizetype w, const char* what) {
        for (const qsizetype p : checks) {
            QByteArray expected = o.sliced(p, w);
            for (const auto& [strOld, strNew] : values) {
                if (expected == Complement(strOld)) {
                    expected = Complement(strNew);
                    break;
                }
            }
            for (qsizetype i = 0; i < w; ++i)
                may[std::size_t(p + i)] = true;
            if (F.sliced(p, w) != expected)
                fail(std::string(what) + " check at " + std::to_string(p + 1) + " is wrong");
        }
    };
    checkFields(addressChecks, addresses, 4, "address");
    checkFields(portChecks, ports, 2, "port");
    for (qsizetype i = 0; i < n; ++i) {
        if (!may[std::size_t(i)] && F[i] != o[i]) {
            fail("byte " + std::to_string(i + 1) + " changed outside an address, port or check value");
            break;
        }
    }
    if (logs != expectedLogs)
        fail("log lines differ: got " + std::to_string(logs.size()) + ", expected " + std::to_string(expectedLogs.size()));
}

enum class Kind { Other, Login, Redirect, OwnInfo, SignOn };

// Where a frame's TLV chain of server addresses begins (0-based): after the
// FLAP header on channel 4, after the SNAC header in a login reply, and in a
// service redirect after the SNAC header too unless its flags have bit 0x8000
// set, which puts 8 bytes of optional data first.
qsizetype AddressChainStart(const QByteArray& o, Kind kind)
{
    if (kind == Kind::SignOn)
        return 6;
    if (kind == Kind::Redirect && (Be16(o, 10) & 0x8000))
        return 24;
    return 16;
}

// What a frame with server addresses must come out as, worked out from the
// rule: every byte as it came except each type-5 TLV's value (the rest of
// the frame when its length runs past the end), which becomes the local
// address handed out for it, with its length and the FLAP length to match;
// one whose rewrite would take the FLAP length past 65535 stays. addresses
// gets the old values, in frame order; locals holds what NewListen returned,
// in the order of its calls.
QByteArray ExpectedRewrite(const QByteArray& o, Kind kind, const QStringList& locals, QStringList& addresses)
{
    const qsizetype n = o.size();
    // A frame that ends before its chain begins is left as it is.
    qsizetype q = std::min(AddressChainStart(o, kind), n);
    QByteArray expected = o.first(q);
    qint64 lngFlap = Be16(o, 4);
    while (q + 4 <= n) {
        const qsizetype lngOld = std::min<qsizetype>(Be16(o, q + 2), n - (q + 4));
        if (Be16(o, q) == 5 && lngFlap - lngOld + 15 <= 65535) {
            const QByteArray strLocal = locals.value(addresses.size()).toLatin1();
            addresses.append(QString::fromLatin1(o.sliced(q + 4, lngOld)));
            expected += o.sliced(q, 2) + PortBytes(qint32(strLocal.size())) + strLocal;
            lngFlap += strLocal.size() - lngOld;
        } else {
            expected += o.sliced(q, 4 + lngOld);
        }
        q += 4 + lngOld;
    }
    expected += o.sliced(std::min(q, n));
    expected.replace(4, 2, PortBytes(qint32(lngFlap)));
    return expected;
}

Kind Classify(const QByteArray& o)
{
    if (o.size() >= 10 && Byte(o, 0) == 0x2A && Byte(o, 1) == 4)
        return Kind::SignOn;
    if (o.size() < 17 || Byte(o, 0) != 0x2A || Byte(o, 1) != 2)
        return Kind::Other;
    const unsigned f = Be16(o, 6), s = Be16(o, 8);
    if (f == 0x17 && s == 3)
        return Kind::Login;
    if (f == 1 && s == 5)
        return Kind::Redirect;
    if (f == 1 && s == 0x0F)
        return Kind::OwnInfo;
    return Kind::Other;
}

} // namespace

std::vector<std::string> CheckClientInput(const std::uint8_t* data, std::size_t size)
{
    const Input in = Decode(data, size);
    Failures fail;
    QByteArray forwarded;
    ForEachFrame(in, fail, [&](const QByteArray& o, int) {
        ExactFrame exact(o);
        const oscar::ClientRewrite done = oracle::RewriteClientFrame(exact.frame, in.strMyIP, in.lngReplacePort);
        CheckClientFrame(o, exact.frame, in, done, fail);
        if (done.blnWalked != oracle::ClientRewriteApplies(o))
            fail("the rewrite says it walked a frame that ClientRewriteApplies passes over, or the other way");
        // The ports reported are those of the frame before and after, read
        // apart from the rewrite.
        if (done.blnWalked && !done.blnProxied) {
            const QList<quint16> sent = oracle::InvitationPorts(o).value_or(QList<quint16>{});
            const QList<quint16> forwarded = oracle::InvitationPorts(exact.frame).value_or(QList<quint16>{});
            bool blnSame = sent.size() == done.ports.size() && forwarded.size() == done.ports.size();
            for (qsizetype i = 0; blnSame && i < done.ports.size(); ++i)
                blnSame = done.ports[i].sent == sent[i] && done.ports[i].forwarded == forwarded[i];
            if (!blnSame)
                fail("the ports reported are not the invitation's ports as sent and as forwarded");
        } else if (!done.ports.isEmpty()) {
            fail("ports reported for a frame that was not walked");
        }
        // The relay's way in, for a frame it has already recognised, does the same.
        if (oscar::IsInvitation(o)) {
            ExactFrame again(o);
            const oscar::ClientRewrite direct = oscar::RewriteInvitation(again.frame, in.strMyIP, in.lngReplacePort);
            if (again.frame != exact.frame || direct.ports != done.ports
                || direct.blnWalked != done.blnWalked || direct.blnProxied != done.blnProxied)
                fail("RewriteInvitation differs from RewriteClientFrame on an invitation");
        }
        forwarded += exact.frame;
    });
    if (forwarded.size() > in.stream.size())
        fail("more bytes forwarded than came in");
    return fail.Take();
}

std::vector<std::string> CheckServerInput(const std::uint8_t* data, std::size_t size)
{
    const Input in = Decode(data, size);
    Failures fail;
    QByteArray strMyIP = in.strMyIP;
    int lngSlot = 0;
    ForEachFrame(in, fail, [&](const QByteArray& o, int) {
        ExactFrame exact(o);
        QByteArray& F = exact.frame;
        QList<std::pair<QString, bool>> calls;
        QStringList returned;
        const auto NewListen = [&](const QString& strAddr, bool blnMonitor) {
            calls.append({strAddr, blnMonitor});
            returned.append(QStringLiteral("127.0.0.1:5190") + QString::number(lngSlot++ % 4 + 1));
            return returned.back();
        };
        const QByteArray strIpBefore = strMyIP;
        const bool blnLengthHeld = Be16(o, 4) + 6 == unsigned(o.size());

        // As the relay and the keeper of strMyIP do together: the rewriter's
        // lines, then a line for each reported address new to strMyIP, which
        // is kept for the next frame.
        const oscar::ServerRewrite done = oscar::RewriteServerFrame(F, qint32(o.size()), NewListen);
        QStringList logs = done.logLines;
        for (const QByteArray& strAddress : done.reportedAddresses) {
            if (strAddress.size() != 4)
                fail("a reported address of " + std::to_string(strAddress.size()) + " bytes");
            if (!o.contains(QByteArray::fromHex("000A0004") + strAddress))
                fail("a reported address that is no type-10 TLV of the frame");
            if (strAddress != strMyIP)
                logs.append(oscar::AddressLine(strAddress));
            strMyIP = strAddress;
        }
        if (!done.reportedAddresses.isEmpty() && !done.logLines.isEmpty())
            fail("the rewriter logged for own user information");

        const Kind kind = Classify(o);
        const bool blnActs = kind == Kind::Login || kind == Kind::Redirect || kind == Kind::SignOn
            || (kind == Kind::OwnInfo && o.size() > 17);
        if (oscar::ServerRewriteApplies(o) != blnActs)
            fail("ServerRewriteApplies disagrees with what the rewriter does");
        if (!blnActs && (F != o || !logs.isEmpty() || !calls.isEmpty() || strMyIP != strIpBefore))
            fail("a frame that ServerRewriteApplies passes over was acted on");
        if (strMyIP.size() != 0 && strMyIP.size() != 4)
            fail("strMyIP holds " + std::to_string(strMyIP.size()) + " bytes");
        // A frame that comes out as it went in called NewListen only where the
        // old value already was the local address that it handed back.
        if (F == o) {
            for (qsizetype i = 0; i < calls.size(); ++i) {
                if (calls[i].first != returned[i]) {
                    fail("an unchanged frame called NewListen");
                    break;
                }
            }
        }
        if (kind == Kind::Other || kind == Kind::OwnInfo) {
            if (F != o)
                fail("a frame other than a login reply or service redirect was changed");
            if (!calls.isEmpty())
                fail("NewListen called for a frame that names no server");
        }
        if (kind != Kind::OwnInfo) {
            if (!done.reportedAddresses.isEmpty())
                fail("an address reported by a frame that is no own user information");
            if (strMyIP != strIpBefore)
                fail("strMyIP changed by a frame that is no own user information");
        } else {
            for (const QString& line : logs) {
                if (!line.startsWith(QStringLiteral("Determined IP Address: ")))
                    fail("unexpected log line for own user information");
            }
            if (logs.isEmpty() && strMyIP != strIpBefore)
                fail("strMyIP changed without a log line");
            if (!logs.isEmpty()) {
                const QStringList parts = logs.back().mid(23).split(QLatin1Char('.'));
                QByteArray strLogged;
                for (const QString& part : parts)
                    strLogged += char(part.toInt());
                if (parts.size() != 4 || strLogged != strMyIP)
                    fail("strMyIP is not the last address logged");
                if (!o.contains(QByteArray::fromHex("000A0004") + strMyIP))
                    fail("strMyIP does not come from a type-10 TLV of the frame");
            }
            // Only a change of address is logged.
            QString strHeld = oscar::AddressLine(strIpBefore);
            for (const QString& line : logs) {
                if (line == strHeld)
                    fail("an address logged again while it was held");
                strHeld = line;
            }
        }
        if (kind == Kind::Login || kind == Kind::Redirect || kind == Kind::SignOn) {
            const bool blnMonitor = kind != Kind::Redirect;
            const QString strLine = blnMonitor ? QStringLiteral("Redirecting to BOS Server")
                                               : QStringLiteral("Incoming New Service Request");
            if (logs.size() != calls.size())
                fail("log lines do not match NewListen calls one to one");
            for (const QString& line : logs) {
                if (line != strLine)
                    fail("wrong log line");
            }
            qsizetype lngExpected = o.size();
            for (const auto& [strAddr, blnFlag] : calls) {
                if (blnFlag != blnMonitor)
                    fail("NewListen got the wrong monitoring flag");
                lngExpected += 15 - strAddr.size();
            }
            if (F.size() != lngExpected)
                fail("frame size " + std::to_string(F.size()) + " does not follow the rewrites, expected "
                     + std::to_string(lngExpected));
            if (F.size() > 65541)
                fail("frame grew past the largest FLAP frame");
            if (kind == Kind::SignOn ? F.size() < 6 || F.first(4) != o.first(4)
                                     : F.size() < 16 || F.first(4) != o.first(4) || F.sliced(6, 10) != o.sliced(6, 10))
                fail("FLAP or SNAC header changed");
            else if (blnLengthHeld && Be16(F, 4) + 6 != unsigned(F.size()))
                fail("FLAP length no longer matches the frame");
            if (kind == Kind::Redirect && (Be16(o, 10) & 0x8000) && F.mid(16, 8) != o.mid(16, 8))
                fail("bytes 17-24 of a service redirect changed");
            // Byte for byte, and the slots given the frame's own addresses.
            QStringList addresses;
            const QByteArray expected = ExpectedRewrite(o, kind, returned, addresses);
            QStringList given;
            for (const auto& call : calls)
                given.append(call.first);
            if (given != addresses)
                fail("NewListen was not given the frame's addresses in order: " + std::to_string(given.size())
                     + " calls for " + std::to_string(addresses.size()) + " addresses");
            if (F != expected) {
                qsizetype i = 0;
                while (i < F.size() && i < expected.size() && F[i] == expected[i])
                    ++i;
                fail("rewritten frame differs from the expected one at byte " + std::to_string(i + 1));
            }
            qsizetype lngFrom = kind == Kind::SignOn ? 6 : 16;
            for (const QString& strLocal : returned) {
                const qsizetype i = F.indexOf(QByteArray::fromHex("0005000F") + strLocal.toLatin1(), lngFrom);
                if (i < 0) {
                    fail("a local address is missing from the frame");
                    break;
                }
                lngFrom = i + 19;
            }
        }
    });
    return fail.Take();
}

std::vector<std::uint8_t> EncodeInput(bool blnKnowsIp, const std::uint8_t (&ip)[4], std::int32_t lngReplacePort,
                                      const std::vector<std::uint16_t>& arrivals, const std::vector<std::uint8_t>& stream)
{
    // Sized up front: GCC 12 mistakes an insert into a one-byte vector for
    // an out-of-bounds copy (-Warray-bounds).
    std::vector<std::uint8_t> out{std::uint8_t(blnKnowsIp ? 1 : 0), ip[0], ip[1], ip[2], ip[3]};
    out.reserve(10 + 2 * (arrivals.size() % 8) + stream.size());
    const auto p = std::uint32_t(lngReplacePort);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(p >> shift));
    out.push_back(std::uint8_t(arrivals.size() % 8));
    for (std::size_t i = 0; i < arrivals.size() % 8; ++i) {
        out.push_back(std::uint8_t(arrivals[i] >> 8));
        out.push_back(std::uint8_t(arrivals[i]));
    }
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

} // namespace fuzzcheck
