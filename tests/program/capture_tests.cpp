// Today's service as recorded, replayed through the real program: the
// client's side over the program's ports, the service's side from fake
// servers, every byte the program writes checked against the recording with
// the rewrites it owes; and tshark's AIM dissector over what it wrote.

#include "replay.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <tuple>

using testing_support::RecordedFrame;
using testing_support::Recording;
using namespace Qt::StringLiterals;

namespace {

const QStringList Captures = {QStringLiteral("signon-bos"), QStringLiteral("chat-room"),
                              QStringLiteral("flap-login"), QStringLiteral("file-transfer-head"),
                              QStringLiteral("file-transfer")};

// alice's Replace Port in every recording.
const QByteArray Settings = "[Ostrel]\nReplacePort=5566\n";

QString path(const QString& name, const char* suffix)
{
    return QDir(replay::capturesDir()).filePath(name + QLatin1String(suffix));
}

std::string nameOf(const testing::TestParamInfo<QString>& info)
{
    std::string s = info.param.toStdString();
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

// What a replay came to, for the reader of the test's output.
void describe(const replay::Result& r, qint32 base)
{
    std::cout << "[replay] " << r.capture.toStdString() << ": frames replayed " << r.clientFrames
              << " from the client, " << r.serverFrames << " from the service; client frames changed "
              << r.clientFramesChanged << "; at most " << r.mostGivenSince << " redirects given between one and its connection\n";
    for (const auto& [change, count] : r.changes)
        std::cout << "[replay]   changed " << count << "x " << change.toStdString() << "\n";
    for (const replay::Connection& c : r.connections)
        std::cout << "[replay]   " << c.name.toStdString() << " through port " << 51900 + (c.localPort - base)
                  << (c.monitored ? " (monitored)" : " (passed through)") << ", " << c.clientFrames << "+"
                  << c.serverFrames << " frames\n";
}

// Reading the recordings: the frames that the reader cuts from each
// direction of each connection are those that tshark listed, packet by
// packet, and after the last whole frame of a connection comes at most the
// start of one that the recording ended in.
class RecordingReader : public testing::TestWithParam<QString> {};

TEST_P(RecordingReader, CutsTheFramesThatTheListingNames)
{
    const Recording rec = testing_support::readRecording(path(GetParam(), ".pcap"));
    ASSERT_TRUE(rec.error.isEmpty()) << rec.error.toStdString();
    QString error;
    const auto listing = testing_support::readListing(path(GetParam(), ".frames.txt"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_FALSE(listing.empty());

    // Packet numbers per stream and direction, as listed and as read.
    std::map<std::tuple<int, quint16, quint16>, std::vector<int>> listed, read;
    for (const auto& line : listing)
        listed[{line.stream, line.fromPort, line.toPort}].push_back(line.packet);
    for (const auto& s : rec.streams) {
        if (!listed.count({s.index, s.out.fromPort, s.out.toPort}) &&
            !listed.count({s.index, s.back.fromPort, s.back.toPort}))
            continue;  // no FLAP frames (a file transfer between the clients)
        for (const testing_support::RecordedFlow* flow : {&s.out, &s.back}) {
            if (flow->frames.empty())
                continue;
            auto& packets = read[{s.index, flow->fromPort, flow->toPort}];
            for (const RecordedFrame& f : flow->frames)
                packets.push_back(f.packet);
            // What follows the last whole frame is a frame that the
            // recording ended in, if anything.
            if (flow->rest() > 0) {
                EXPECT_EQ(flow->bytes.at(flow->bytes.size() - flow->rest()), '\x2a')
                    << "stream " << s.index << " from port " << flow->fromPort;
            }
        }
    }
    EXPECT_EQ(read, listed);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingReader, testing::ValuesIn(Captures), nameOf);

// What the writer of synthesized segments writes, the reader reads back:
// both directions, their frames whole, their order kept.
TEST(SegmentWriter, WritesWhatTheReaderReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray hello = QByteArray::fromHex("2a01000100040000 0001");
    const QByteArray snac = QByteArray::fromHex("2a0200020010 00010003000000000001 0002 0002 abcd");
    testing_support::SegmentWriter w;
    const int a = w.open(40000, 51900);
    const int b = w.open(40001, 5190);
    EXPECT_EQ(w.send(a, hello, true), 7);
    w.send(b, snac);
    w.send(a, snac, true);
    ASSERT_TRUE(w.save(dir.filePath(QStringLiteral("w.pcap"))));

    const Recording rec = testing_support::readRecording(dir.filePath(QStringLiteral("w.pcap")));
    ASSERT_TRUE(rec.error.isEmpty()) << rec.error.toStdString();
    EXPECT_EQ(rec.packets, 9);
    ASSERT_EQ(rec.streams.size(), 2u);
    EXPECT_EQ(rec.streams[0].out.toPort, 51900);
    EXPECT_EQ(rec.streams[0].back.bytes, hello + snac);
    ASSERT_EQ(rec.streams[0].back.frames.size(), 2u);
    EXPECT_EQ(rec.streams[0].back.frames[0].packet, 7);
    EXPECT_EQ(rec.streams[0].back.frames[1].bytes, snac);
    EXPECT_LT(rec.streams[1].out.frames[0].order, rec.streams[0].back.frames[1].order);
    EXPECT_EQ(rec.streams[1].out.bytes, snac);
    EXPECT_TRUE(rec.streams[1].back.bytes.isEmpty());
}

// Putting a direction back together: whatever order its segments come in,
// however often, the bytes come out once each, in order, and each frame is
// cut at the packet that completed it (the opening side's sequence numbers
// wrap after its first 15 bytes).
TEST(RecordingReassembly, PutsSegmentsBackInOrderOnce)
{
    const QByteArray a = QByteArray::fromHex("2a01000100040000 0001");
    const QByteArray b = QByteArray::fromHex("2a0200020010 00010003000000000001 0002 0002 abcd");
    const QByteArray ab = a + b;
    using Send = std::function<void(testing_support::SegmentWriter&, int)>;
    const struct {
        const char* name;
        Send send;
        bool back;
        std::vector<int> packets;  // of the frames a and b
    } rows[] = {
        {"in order", [&](auto& w, int c) { w.send(c, a); w.send(c, b); }, false, {4, 5}},
        {"towards the opener", [&](auto& w, int c) { w.send(c, a, true); w.send(c, b, true); }, true, {4, 5}},
        {"second segment first", [&](auto& w, int c) { w.sendAt(c, quint32(a.size()), b); w.sendAt(c, 0, a); },
         false, {5, 5}},
        {"sent again with more", [&](auto& w, int c) { w.sendAt(c, 0, ab.left(13)); w.sendAt(c, 0, ab); },
         false, {4, 5}},
        {"a frame over two segments", [&](auto& w, int c) { w.sendAt(c, 0, a.left(4)); w.sendAt(c, 4, ab.mid(4)); },
         false, {5, 5}},
        {"the same segment twice", [&](auto& w, int c) { w.sendAt(c, 0, a); w.sendAt(c, 0, a); w.sendAt(c, 10, b); },
         false, {4, 6}},
        {"three pieces, last first",
         [&](auto& w, int c) {
             w.sendAt(c, 20, ab.mid(20));
             w.sendAt(c, 12, ab.mid(12, 8));
             w.sendAt(c, 0, ab.left(12));
         },
         false, {6, 6}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testing_support::SegmentWriter w;
        row.send(w, w.open(40000, 5190));
        ASSERT_TRUE(w.save(dir.filePath(QStringLiteral("w.pcap"))));
        const Recording rec = testing_support::readRecording(dir.filePath(QStringLiteral("w.pcap")));
        ASSERT_TRUE(rec.error.isEmpty()) << rec.error.toStdString();
        ASSERT_EQ(rec.streams.size(), 1u);
        const testing_support::RecordedFlow& flow = row.back ? rec.streams[0].back : rec.streams[0].out;
        EXPECT_EQ(flow.bytes, ab);
        std::vector<int> packets;
        for (const RecordedFrame& f : flow.frames)
            packets.push_back(f.packet);
        EXPECT_EQ(packets, row.packets);
        ASSERT_EQ(flow.frames.size(), 2u);
        EXPECT_EQ(flow.frames[0].bytes, a);
        EXPECT_EQ(flow.frames[1].bytes, b);
        EXPECT_EQ(flow.rest(), 0);
    }
}

// Each recording through the program: every frame it writes is the
// recorded one with the rewrites it owes, every later connection reaches the
// server that the reply named and presents the recorded cookie, and the log
// tells it in the recorded order.
class CaptureReplay : public testing::TestWithParam<QString> {};

TEST_P(CaptureReplay, EveryFrameAsOwedAndEachConnectionWhereItsReplyPoints)
{
    replay::Replayer replayer(Settings);
    ASSERT_TRUE(replayer.start()) << replayer.program().err().toStdString();
    const replay::Result r = replayer.play(GetParam());
    describe(r, replayer.base());
    if (HasFailure())
        return;
    ASSERT_GE(r.connections.size(), 2u);
    EXPECT_EQ(r.connections[0].name, QStringLiteral("login"));
    EXPECT_EQ(r.connections[0].localPort, replayer.base());
    // In the recorded order the client follows each redirect before four
    // more are handed out, so no slot is given again before it is used.
    EXPECT_LT(r.mostGivenSince, 4);
    for (std::size_t i = 1; i < r.connections.size(); ++i) {
        const replay::Connection& c = r.connections[i];
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_FALSE(c.cookie.isEmpty());
        EXPECT_TRUE(c.cookieArrived);
        EXPECT_NE(c.localPort, replayer.base());
        EXPECT_EQ(c.monitored, c.name == QStringLiteral("BOS"));
    }
    EXPECT_TRUE(replayer.waitForLog());
    EXPECT_EQ(replayer.writtenLog(), replayer.expectedLog());
    std::cout << "[replay]   log: " << replayer.program().logLines().join(QStringLiteral(" | ")).toStdString() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Recordings, CaptureReplay, testing::ValuesIn(Captures), nameOf);

// A whole sign-on as today's server does it, a chat room with it, and the
// next sign-on in the same run: BOS through the first redirect port, every
// service through a port of its own, the slots taken in turn 1, 2, 3, 4 and
// then 1 again for the next sign-on's BOS.
TEST(WholeSignOn, EveryServiceThroughItsOwnSlotAndTheSlotsTurn)
{
    replay::Replayer replayer(Settings);
    ASSERT_TRUE(replayer.start()) << replayer.program().err().toStdString();
    const qint32 base = replayer.base();
    const replay::Result room = replayer.play(QStringLiteral("chat-room"));
    describe(room, base);
    ASSERT_FALSE(HasFailure());
    const replay::Result again = replayer.play(QStringLiteral("signon-bos"));
    describe(again, base);
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(room.slotsTaken, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(again.slotsTaken, (std::vector<int>{1, 2, 3}));
    const std::vector<std::pair<QString, qint32>> roomWay = {
        {QStringLiteral("login"), base},
        {QStringLiteral("BOS"), base + 1},
        {QStringLiteral("service 0x0018"), base + 2},
        {QStringLiteral("service 0x000d"), base + 3},
        {QStringLiteral("service 0x000e"), base + 4},
    };
    std::vector<std::pair<QString, qint32>> roomGot;
    for (const replay::Connection& c : room.connections)
        roomGot.emplace_back(c.name, c.localPort);
    EXPECT_EQ(roomGot, roomWay);
    std::vector<std::pair<QString, qint32>> againGot;
    for (const replay::Connection& c : again.connections)
        againGot.emplace_back(c.name, c.localPort);
    const std::vector<std::pair<QString, qint32>> againWay = {
        {QStringLiteral("login"), base},
        {QStringLiteral("BOS"), base + 1},
        {QStringLiteral("service 0x0018"), base + 2},
        {QStringLiteral("service 0x000d"), base + 3},
    };
    EXPECT_EQ(againGot, againWay);
    EXPECT_TRUE(replayer.waitForLog());
    EXPECT_EQ(replayer.writtenLog(), replayer.expectedLog());
}

// tshark's AIM dissector over every frame that the program wrote in a
// replay: none malformed, no expert error. Its dissector (4.0) misreads the
// chat messages (SNAC 0E/05 and 0E/06) wherever they travel: those are
// counted apart, and so is a frame that the program passed on byte for byte
// when tshark says the same of it as the service wrote it.
class DissectedReplay : public testing::TestWithParam<QString> {};

TEST_P(DissectedReplay, TsharkFindsNothingMalformed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    replay::Replayer replayer(Settings);
    ASSERT_TRUE(replayer.start()) << replayer.program().err().toStdString();
    const replay::Result r = replayer.play(GetParam());
    ASSERT_FALSE(HasFailure());
    const replay::DissectorReport report =
        replay::dissect({r}, replayer.base(), dir.filePath(QStringLiteral("written.pcap")));
    if (report.error == QStringLiteral("tshark is not installed"))
        GTEST_SKIP() << "tshark is not installed";
    ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    EXPECT_GT(report.frames, 0);
    EXPECT_EQ(report.dissected, report.frames) << "packets tshark did not read as AIM";
    int chat = 0;
    int asGiven = 0;
    for (const replay::DissectorComplaint& c : report.complaints) {
        if (c.channel == 2 && c.family == 0x0E && (c.subtype == 5 || c.subtype == 6)) {
            ++chat;
            continue;
        }
        if (c.asGiven) {
            // The same bytes as the service or the client wrote them, and
            // the same complaint about them there.
            ++asGiven;
            continue;
        }
        ADD_FAILURE() << "packet " << c.packet << " (FLAP channel " << c.channel << ", SNAC " << c.family << "/"
                      << c.subtype << "): " << c.what.toStdString();
    }
    std::cout << "[tshark] " << GetParam().toStdString() << ": " << report.frames << " frames, "
              << report.complaints.size() - std::size_t(chat + asGiven) << " complaints, " << chat
              << " chat messages (0E/05, 0E/06) called malformed, " << asGiven
              << " frames passed on as written and called malformed as written\n";
}

INSTANTIATE_TEST_SUITE_P(Recordings, DissectedReplay, testing::ValuesIn(Captures), nameOf);

} // namespace

namespace {

// The dissector check itself sees a fault in what the program writes: a
// redirect whose TLV length runs past its frame, and a FLAP length that
// promises more than comes before the next frame, beside the same frame
// written right.
TEST(DissectorCheck, FindsAFrameThatTheProgramWroteWrong)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        GTEST_SKIP() << "tshark is not installed";
    const QByteArray address = "127.0.0.1:51902";
    const auto tlv = [](int type, const QByteArray& v, int lengthOff = 0) {
        QByteArray t;
        t += char(0);
        t += char(type);
        t += char(0);
        t += char(v.size() + lengthOff);
        return t + v;
    };
    const auto flap = [](const QByteArray& data, int lengthOff = 0) {
        QByteArray f = QByteArray::fromHex("2a0200010000");
        f[4] = char(((data.size() + lengthOff) >> 8) & 0xFF);
        f[5] = char((data.size() + lengthOff) & 0xFF);
        return f + data;
    };
    const QByteArray header = QByteArray::fromHex("00010005000000000015");
    const QByteArray right = flap(header + tlv(5, address) + tlv(6, QByteArray(16, 'c')) + tlv(0x0D, "\x00\x18"_qba));
    const QByteArray tooLong = flap(header + tlv(5, address, 40));
    const QByteArray shortFlap = flap(header + tlv(5, address), -3) + right;
    const struct {
        const char* name;
        QByteArray written;
        bool complaint;
    } rows[] = {
        {"written right", right, false},
        {"TLV length past the frame", tooLong, true},
        {"FLAP length short", shortFlap, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        replay::Result r;
        replay::Connection c;
        c.localPort = 1001;
        c.toClient = row.written;
        r.connections.push_back(c);
        const replay::DissectorReport report = replay::dissect({r}, 1000, dir.filePath(QStringLiteral("w.pcap")));
        ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
        EXPECT_EQ(!report.complaints.empty(), row.complaint);
        for (const replay::DissectorComplaint& k : report.complaints)
            EXPECT_FALSE(k.asGiven);
    }
}

} // namespace
