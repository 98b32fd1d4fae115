#include "capture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <map>

namespace testing_support {

namespace {

constexpr quint8 TcpFin = 0x01;
constexpr quint8 TcpSyn = 0x02;
constexpr quint8 TcpRst = 0x04;
constexpr quint8 TcpPsh = 0x08;
constexpr quint8 TcpAck = 0x10;

quint32 be(const uchar* p, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Reassembly of one direction: bytes in sequence order, whatever order the
// segments came in, retransmitted bytes taken once.
struct FlowState {
    bool started = false;
    quint32 next = 0;
    std::map<quint32, QByteArray> early;  // segments past a gap, by sequence number
    qsizetype cut = 0;                    // start of the first frame not yet cut
    bool flap = true;                     // every frame so far began with the marker
};

// Appends what of the segment at seq lies at or beyond the next expected byte.
void take(FlowState& st, RecordedFlow& flow, quint32 seq, const QByteArray& payload)
{
    const qint32 d = qint32(seq - st.next);
    if (d > 0) {
        QByteArray& held = st.early[seq];
        if (payload.size() > held.size())
            held = payload;
        return;
    }
    if (-qint64(d) < payload.size()) {
        flow.bytes += payload.mid(-d);
        st.next += quint32(payload.size() + d);
    }
}

void drain(FlowState& st, RecordedFlow& flow)
{
    bool moved = true;
    while (moved && !st.early.empty()) {
        moved = false;
        for (auto it = st.early.begin(); it != st.early.end(); ++it) {
            if (qint32(it->first - st.next) <= 0) {
                const quint32 seq = it->first;
                const QByteArray payload = it->second;
                st.early.erase(it);
                take(st, flow, seq, payload);
                moved = true;
                break;
            }
        }
    }
}

void cutFrames(FlowState& st, RecordedFlow& flow, int packet, int& order)
{
    while (st.flap && flow.bytes.size() - st.cut >= 6) {
        const auto* p = reinterpret_cast<const uchar*>(flow.bytes.constData()) + st.cut;
        if (p[0] != 0x2A) {
            st.flap = false;
            break;
        }
        const qsizetype size = 6 + qsizetype(be(p + 4, 2));
        if (flow.bytes.size() - st.cut < size)
            break;
        flow.frames.push_back({packet, ++order, flow.bytes.mid(st.cut, size)});
        st.cut += size;
    }
}

using Endpoint = std::pair<quint32, quint16>;
using Key = std::pair<Endpoint, Endpoint>;  // from, to

} // namespace

qsizetype RecordedFlow::rest() const
{
    qsizetype framed = 0;
    for (const RecordedFrame& f : frames)
        framed += f.bytes.size();
    return bytes.size() - framed;
}

Recording readRecording(const QString& path)
{
    Recording rec;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        rec.error = path + QStringLiteral(": ") + file.errorString();
        return rec;
    }
    const QByteArray data = file.readAll();
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    if (data.size() < 24) {
        rec.error = QStringLiteral("no pcap header");
        return rec;
    }
    const quint32 magicBe = be(d, 4);
    bool swapped;  // true: the file's numbers are little-endian
    if (magicBe == 0xA1B2C3D4 || magicBe == 0xA1B23C4D)
        swapped = false;
    else if (magicBe == 0xD4C3B2A1 || magicBe == 0x4D3CB2A1)
        swapped = true;
    else {
        rec.error = QStringLiteral("not a classic pcap file");
        return rec;
    }
    const auto num = [&](qsizetype at) -> quint32 {
        const uchar* p = d + at;
        return swapped ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24 : be(p, 4);
    };
    const quint32 linkType = num(20) & 0x0FFFFFFF;

    std::map<Key, std::pair<std::size_t, bool>> byKey;  // stream, and whether the key is its opener's
    std::vector<std::pair<FlowState, FlowState>> states;
    int order = 0;
    qsizetype at = 24;
    while (at < data.size()) {
        if (data.size() - at < 16) {
            rec.error = QStringLiteral("packet header cut short");
            break;
        }
        const qsizetype caught = num(at + 8);
        at += 16;
        if (data.size() - at < caught) {
            rec.error = QStringLiteral("packet cut short");
            break;
        }
        const uchar* pk = d + at;
        const qsizetype len = caught;
        at += caught;
        const int packet = ++rec.packets;

        qsizetype ip = -1;
        switch (linkType) {
        case 1: {  // Ethernet, with at most one VLAN tag
            qsizetype off = 12;
            if (len >= 16 && be(pk + 12, 2) == 0x8100)
                off = 16;
            if (len >= off + 2 && be(pk + off, 2) == 0x0800)
                ip = off + 2;
            break;
        }
        case 0:    // BSD loopback: the address family in the host's order
        case 108:  // OpenBSD loopback: the same in network order
            ip = 4;
            break;
        case 101:
        case 228:
            ip = 0;
            break;
        case 113:  // Linux cooked capture
            if (len >= 16 && be(pk + 14, 2) == 0x0800)
                ip = 16;
            break;
        default:
            rec.error = QStringLiteral("link type %1 not read").arg(linkType);
            return rec;
        }
        if (ip < 0 || len < ip + 20 || (pk[ip] >> 4) != 4 || pk[ip + 9] != 6)
            continue;
        const qsizetype ihl = qsizetype(pk[ip] & 0x0F) * 4;
        const qsizetype total = qMin<qsizetype>(be(pk + ip + 2, 2), len - ip);
        if ((be(pk + ip + 6, 2) & 0x3FFF) != 0 || total < ihl + 20)
            continue;  // fragments do not occur on loopback
        const uchar* tcp = pk + ip + ihl;
        const qsizetype thl = qsizetype(tcp[12] >> 4) * 4;
        if (thl < 20 || total < ihl + thl)
            continue;
        const Endpoint from{be(pk + ip + 12, 4), quint16(be(tcp, 2))};
        const Endpoint to{be(pk + ip + 16, 4), quint16(be(tcp + 2, 2))};
        const quint32 seq = be(tcp + 4, 4);
        const quint8 flags = tcp[13];
        const QByteArray payload(reinterpret_cast<const char*>(tcp + thl), total - ihl - thl);

        auto found = byKey.find({from, to});
        if (found == byKey.end())
            found = byKey.find({to, from});
        const bool opening = (flags & TcpSyn) && !(flags & TcpAck);
        if (found != byKey.end() && opening) {
            // A new connection on the ports of one that has ended.
            const RecordedStream& old = rec.streams[found->second.first];
            if (old.out.finPacket || old.back.finPacket || !old.out.bytes.isEmpty()) {
                byKey.erase(Key{from, to});
                byKey.erase(Key{to, from});
                found = byKey.end();
            }
        }
        if (found == byKey.end()) {
            RecordedStream s;
            s.index = int(rec.streams.size());
            s.openPacket = packet;
            s.out.fromPort = from.second;
            s.out.toPort = to.second;
            s.back.fromPort = to.second;
            s.back.toPort = from.second;
            rec.streams.push_back(s);
            states.emplace_back();
            byKey[{from, to}] = {std::size_t(s.index), true};
            byKey[{to, from}] = {std::size_t(s.index), false};
            found = byKey.find({from, to});
        }
        RecordedStream& stream = rec.streams[found->second.first];
        const bool outward = found->second.second;
        RecordedFlow& flow = outward ? stream.out : stream.back;
        FlowState& st = outward ? states[found->second.first].first : states[found->second.first].second;

        if (flags & TcpSyn) {
            st.started = true;
            st.next = seq + 1;
            continue;
        }
        if (!st.started) {
            // The connection began before the recording did.
            st.started = true;
            st.next = seq;
        }
        if (!payload.isEmpty()) {
            take(st, flow, seq, payload);
            drain(st, flow);
            cutFrames(st, flow, packet, order);
        }
        if ((flags & (TcpFin | TcpRst)) && flow.finPacket == 0)
            flow.finPacket = packet;
    }
    return rec;
}

std::vector<ListingLine> readListing(const QString& path, QString* error)
{
    std::vector<ListingLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return lines;
    }
    static const QRegularExpression line(
        QStringLiteral(R"(^pkt\s+(\d+)\s+stream\s+(\d+)\s+(\S+)\s+(\d+)->(\d+)\s)"));
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine());
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        lines.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3),
                         quint16(m.captured(4).toUInt()), quint16(m.captured(5).toUInt())});
    }
    return lines;
}

namespace {

void put16(QByteArray& b, quint32 v)
{
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

void putLe32(QByteArray& b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

quint16 checksum(const QByteArray& bytes, quint32 sum = 0)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        sum += quint32(p[i]) << 8 | p[i + 1];
    if (bytes.size() % 2)
        sum += quint32(p[bytes.size() - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

constexpr quint32 Loopback = 0x7F000001;

} // namespace

int SegmentWriter::open(quint16 fromPort, quint16 toPort)
{
    // The opening side's numbers wrap after its first 15 bytes.
    const quint32 isnOut = 0xFFFFFFF0;
    const quint32 isnBack = 5000;
    m_conns.push_back({fromPort, toPort, isnOut + 1, isnBack + 1, isnOut, isnBack});
    packet(fromPort, toPort, isnOut, 0, TcpSyn, {});
    packet(toPort, fromPort, isnBack, isnOut + 1, TcpSyn | TcpAck, {});
    packet(fromPort, toPort, isnOut + 1, isnBack + 1, TcpAck, {});
    return int(m_conns.size()) - 1;
}

int SegmentWriter::send(int c, const QByteArray& payload, bool back)
{
    Conn& conn = m_conns.at(std::size_t(c));
    if (back) {
        packet(conn.toPort, conn.fromPort, conn.seqBack, conn.seqOut, TcpPsh | TcpAck, payload);
        conn.seqBack += quint32(payload.size());
    } else {
        packet(conn.fromPort, conn.toPort, conn.seqOut, conn.seqBack, TcpPsh | TcpAck, payload);
        conn.seqOut += quint32(payload.size());
    }
    return m_packets;
}

int SegmentWriter::sendAt(int c, quint32 offset, const QByteArray& payload, bool back)
{
    const Conn& conn = m_conns.at(std::size_t(c));
    if (back)
        packet(conn.toPort, conn.fromPort, conn.isnBack + 1 + offset, conn.seqOut, TcpPsh | TcpAck, payload);
    else
        packet(conn.fromPort, conn.toPort, conn.isnOut + 1 + offset, conn.seqBack, TcpPsh | TcpAck, payload);
    return m_packets;
}

void SegmentWriter::packet(quint16 fromPort, quint16 toPort, quint32 seq, quint32 ack, quint8 flags,
                           const QByteArray& payload)
{
    QByteArray tcp;
    put16(tcp, fromPort);
    put16(tcp, toPort);
    put32(tcp, seq);
    put32(tcp, ack);
    tcp += char(5 << 4);
    tcp += char(flags);
    put16(tcp, 65535);  // window
    put16(tcp, 0);      // checksum, below
    put16(tcp, 0);      // urgent pointer
    tcp += payload;
    QByteArray pseudo;
    put32(pseudo, Loopback);
    put32(pseudo, Loopback);
    put16(pseudo, 6);
    put16(pseudo, quint32(tcp.size()));
    const quint16 tcpSum = checksum(pseudo + tcp);
    tcp[16] = char(tcpSum >> 8);
    tcp[17] = char(tcpSum & 0xFF);

    QByteArray ip;
    ip += char(0x45);
    ip += char(0);
    put16(ip, quint32(20 + tcp.size()));
    put16(ip, quint32(m_packets + 1));  // identification
    put16(ip, 0x4000);                  // don't fragment
    ip += char(64);
    ip += char(6);
    put16(ip, 0);
    put32(ip, Loopback);
    put32(ip, Loopback);
    const quint16 ipSum = checksum(ip);
    ip[10] = char(ipSum >> 8);
    ip[11] = char(ipSum & 0xFF);

    ++m_packets;
    const QByteArray whole = ip + tcp;
    putLe32(m_file, quint32(m_packets / 1000));        // seconds
    putLe32(m_file, quint32(m_packets % 1000) * 1000);  // microseconds
    putLe32(m_file, quint32(whole.size()));
    putLe32(m_file, quint32(whole.size()));
    m_file += whole;
}

bool SegmentWriter::save(const QString& path) const
{
    QByteArray header;
    putLe32(header, 0xA1B2C3D4);
    header += char(2);
    header += char(0);
    header += char(4);
    header += char(0);
    putLe32(header, 0);      // time zone
    putLe32(header, 0);      // accuracy
    putLe32(header, 65535);  // snap length
    putLe32(header, 101);    // raw IP
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + m_file) == header.size() + m_file.size() &&
           file.commit();
}

} // namespace testing_support
