// A reader that stops, then reads slowly, then at full speed, while the other
// side pushes as fast as it can: the relay holds back instead of buffering.

#include "peers.h"
#include "relay_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace stress;

namespace {

constexpr qsizetype Push = 64 * MiB / SizeDivisor;
constexpr qsizetype Reply = 64 * KiB;
// What the relay may hold for a socket that does not drain: its high water
// mark, one read-ahead taken before the mark was seen, and on a monitored
// channel the frames completed by that read.
constexpr qsizetype BacklogBound = relay::HighWater + relay::ReadAhead + MaxFlapFrame;
constexpr qsizetype PausedReadBuffer = 64 * KiB;
// How long the pusher must find no progress to count as stalled.
constexpr int QuietMs = 300;
// What the slow reader takes, a trickle at a time, before it reads at full speed.
constexpr qsizetype SlowPhaseBytes = 6 * MiB / SizeDivisor;

struct Row {
    const char* name;
    Kind kind;
    bool serverIsSlow; // else the client reads slowly and the server pushes
    bool pusherHangsUp; // right after its last byte, long before the reader has it
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

} // namespace

class BackPressureTest : public RelayTest, public ::testing::WithParamInterface<Row> {};

TEST_P(BackPressureTest, BacklogStaysBoundedAndEveryByteArrivesInOrder)
{
    const Row& row = GetParam();
    const bool monitored = row.kind == Kind::Flap;
    const qsizetype up = row.serverIsSlow ? Push : Reply;
    const qsizetype down = row.serverIsSlow ? Reply : Push;
    StreamServer server(row.kind, up, down);
    const QString local = relay->NewListen(server.address(), monitored);
    const quint16 localPort = quint16(local.section(QLatin1Char(':'), 1).toInt());

    StreamPeer* slow = nullptr;
    StreamPeer* pusher = nullptr;
    server.onAccepted = [&](StreamPeer& p) {
        p.setWriteAhead(16 * MiB);
        if (row.serverIsSlow)
            p.pauseReading(PausedReadBuffer);
        else if (row.pusherHangsUp)
            p.closeWhenSent();
    };
    StreamPeer client(row.kind, 1, localPort, up, down);
    client.setWriteAhead(16 * MiB);
    if (!row.serverIsSlow)
        client.pauseReading(PausedReadBuffer);
    else if (row.pusherHangsUp)
        client.closeWhenSent();
    ASSERT_TRUE(pumpUntil([&] { return server.count() == 1 && relay->ChannelState(1).blnOpen; }));
    slow = row.serverIsSlow ? &server.peer(0) : &client;
    pusher = row.serverIsSlow ? &client : &server.peer(0);

    // The relay's queue towards the slow side, and on a monitored channel the
    // bytes it keeps of an unfinished frame, sampled every millisecond.
    qsizetype maxBacklog = 0;
    qsizetype maxPartial = 0;
    qsizetype lastSent = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (platform::StreamSocket* s = row.serverIsSlow ? relay->ServerSocket(1) : relay->ClientSocket(1))
            maxBacklog = std::max(maxBacklog, s->BytesToWrite());
        const relay::ChannelFlow& c = relay->FlowState(1);
        maxPartial = std::max(maxPartial, (row.serverIsSlow ? c.strInBuf() : c.strOutBuf()).size());
        if (pusher->sent() != lastSent) {
            lastSent = pusher->sent();
            sinceProgress.restart();
        }
    });
    sampler.start(1);

    // Stopped reader: the pusher's writes come to a standstill.
    ASSERT_TRUE(pumpUntil([&] { return sinceProgress.elapsed() > QuietMs; }, 20000));
    const qsizetype sentWhenStuck = pusher->sent();
    // Stalled means that nothing moves for a while: a check that something does not happen.
    pumpFor(QuietMs);
    EXPECT_EQ(pusher->sent(), sentWhenStuck) << "the pusher's writes should stall";
    EXPECT_GT(pusher->socket().bytesToWrite(), 0);
    EXPECT_LT(sentWhenStuck, Push);
    EXPECT_EQ(slow->received(), 0);

    // Slow reader.
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] { slow->readSome(32 * KiB); });
    trickle.start(5);
    ASSERT_TRUE(pumpUntil([&] { return slow->received() >= SlowPhaseBytes; }));
    trickle.stop();
    EXPECT_GT(slow->received(), 0);
    EXPECT_LT(slow->received(), Push);

    // Full speed: everything arrives, in order.
    slow->resumeReading();
    ASSERT_TRUE(pumpUntil([&] { return slow->receivedAll() && pusher->receivedAll() && pusher->sentAll(); }, 60000))
        << "slow side got " << slow->received() << " of " << Push << ", first mismatch at " << slow->firstMismatch();
    if (row.pusherHangsUp) {
        // The hang-up is passed on only after the last byte.
        EXPECT_TRUE(pumpUntil([&] { return slow->closed(); }));
        EXPECT_EQ(log.countOf(line(1, " Terminated")), 1);
    }
    sampler.stop();
    EXPECT_EQ(slow->firstMismatch(), -1);
    EXPECT_LE(maxBacklog, BacklogBound);
    // The watermark was reached, so the pause was what held the bytes back.
    EXPECT_GT(maxBacklog, relay::HighWater);
    if (monitored) {
        EXPECT_LT(maxPartial, MaxFlapFrame);
    }

    client.socket().disconnectFromHost();
    ASSERT_TRUE(pumpUntil([&] { return relay->ActiveChannelCount() == 0 && server.peer(0).closed(); }));
    EXPECT_EQ(log.countOf(line(1, " Terminated")), 1);
}

INSTANTIATE_TEST_SUITE_P(SlowReaders, BackPressureTest,
                         ::testing::Values(Row{"monitored_slow_server", Kind::Flap, true, false},
                                           Row{"monitored_slow_client", Kind::Flap, false, false},
                                           Row{"unmonitored_slow_server", Kind::Raw, true, false},
                                           Row{"unmonitored_slow_client", Kind::Raw, false, false},
                                           Row{"monitored_slow_client_server_hangs_up", Kind::Flap, false, true},
                                           Row{"unmonitored_slow_server_client_hangs_up", Kind::Raw, true, true}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
