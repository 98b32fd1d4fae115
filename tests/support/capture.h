#pragma once

// Recorded TCP traffic for the replay tests: a reader of classic pcap files
// that puts each connection's two byte streams back together and cuts them
// into FLAP frames, the listing that goes with a recording, and a writer of
// classic pcap files made of synthesized segments, for a dissector to read.

#include <QByteArray>
#include <QString>

#include <vector>

namespace testing_support {

// One FLAP frame as a recorded stream carried it.
struct RecordedFrame {
    int packet = 0;    // number of the packet (from 1) that completed it
    int order = 0;     // its place among all frames of the recording
    QByteArray bytes;  // the whole frame, its 6-byte header included
};

// One direction of a connection.
struct RecordedFlow {
    quint16 fromPort = 0;
    quint16 toPort = 0;
    QByteArray bytes;                   // everything it carried, in order
    std::vector<RecordedFrame> frames;  // the whole FLAP frames of bytes
    int finPacket = 0;                  // packet of its FIN, 0 when none
    qsizetype rest() const;             // bytes after the last whole frame
};

// One TCP connection, numbered as its first packet comes.
struct RecordedStream {
    int index = 0;
    int openPacket = 0;  // its first packet (the SYN when recorded)
    RecordedFlow out;    // from the side that opened it
    RecordedFlow back;   // towards that side
};

struct Recording {
    std::vector<RecordedStream> streams;
    int packets = 0;
    QString error;  // empty when the file was read to its end
};

// Reads a classic pcap file (microsecond or nanosecond time stamps, either
// byte order) of IPv4 TCP traffic on the link types Ethernet, BSD loopback,
// raw IP and Linux cooked capture.
Recording readRecording(const QString& path);

// One line of a recording's listing ("pkt N stream S LEG A->B ..."): the
// packet, the stream, the leg's name and the two ports.
struct ListingLine {
    int packet = 0;
    int stream = 0;
    QString leg;
    quint16 fromPort = 0;
    quint16 toPort = 0;
};
// Reads the listing; lines that do not start with "pkt" are passed over.
std::vector<ListingLine> readListing(const QString& path, QString* error = nullptr);

// A classic pcap file (link type raw IPv4) of TCP connections on 127.0.0.1,
// each opened with a SYN, its payload one segment per call of send.
class SegmentWriter {
public:
    // Starts a connection from fromPort to toPort; returns its number.
    int open(quint16 fromPort, quint16 toPort);
    // One segment with these bytes from the side that opened connection c,
    // or towards it when back is true; returns the packet's number (from 1).
    int send(int c, const QByteArray& payload, bool back = false);
    // One segment whose bytes stand at offset of the direction's stream (0
    // for the first byte after the SYN), whatever was sent before: for a
    // segment out of order or sent again. The bytes that send writes next
    // still follow those that send wrote.
    int sendAt(int c, quint32 offset, const QByteArray& payload, bool back = false);
    bool save(const QString& path) const;

private:
    struct Conn {
        quint16 fromPort;
        quint16 toPort;
        quint32 seqOut;
        quint32 seqBack;
        quint32 isnOut;
        quint32 isnBack;
    };
    void packet(quint16 fromPort, quint16 toPort, quint32 seq, quint32 ack, quint8 flags, const QByteArray& payload);
    std::vector<Conn> m_conns;
    QByteArray m_file;
    int m_packets = 0;
};

} // namespace testing_support
