// A peer that hangs up while the relay has stopped reading it (its partner
// does not take what is queued) ends its channel within a second, and what
// it sent before reaches the partner once that reads again.

#include "relay_fixture.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <memory>


using testing_support::Client;
using testing_support::unacknowledged;
using testing_support::waitFor;

namespace {

// The sender keeps at most Chunk + InFlight bytes on their way: more than
// the relay's read-ahead, so that when the relay stops reading it they fill
// Qt's buffer and wait in the system's as well, but few enough that they
// all fit there and the hang-up behind them gets through.
constexpr qsizetype Chunk = 64 * 1024;
constexpr int InFlight = int(relay::ReadAhead) + 256 * 1024;

// A stream whose every byte says where it stands.
QByteArray streamBytes(qsizetype from, qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((from + i) * 7 % 251);
    return bytes;
}


// Runs the event loop without napping until pred holds or timeoutMs pass.
bool spinUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

struct HangUpCase {
    const char* name;
    bool clientHangsUp; // else the server does, and the client is the one not reading
};

class HangUpWhilePaused : public RelayTest, public ::testing::WithParamInterface<HangUpCase> {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        ASSERT_TRUE(upstream.listen(QHostAddress::LocalHost));
        // Unmonitored, so any bytes go through as they are.
        relay->NewListen(QStringLiteral("127.0.0.1:") + QString::number(upstream.serverPort()), false);
    }

    QTcpServer upstream;
};

TEST_P(HangUpWhilePaused, EndsTheChannelWithinASecondAndDeliversWhatItSent)
{
    Client client(port(1));
    ASSERT_TRUE(waitFor([&] { return upstream.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> server(upstream.nextPendingConnection());
    ASSERT_TRUE(client.waitConnected());
    ASSERT_TRUE(waitFor([&] { return relay->ChannelState(1).blnOpen; }));

    QTcpSocket& sender = GetParam().clientHangsUp ? client.socket : *server;
    QTcpSocket& reader = GetParam().clientHangsUp ? *server : client.socket;
    // The reader takes nothing: at most one byte sits in Qt's buffer.
    reader.setReadBufferSize(1);
    QObject::disconnect(&client.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    const auto paused = [&] {
        const relay::ChannelFlow& info = relay->FlowState(1);
        return GetParam().clientHangsUp ? info.in.paused : info.out.paused;
    };
    qsizetype sent = 0;
    ASSERT_TRUE(spinUntil([&] {
        if (paused())
            return true;
        if (sender.bytesToWrite() == 0 && unacknowledged(sender) < InFlight) {
            sender.write(streamBytes(sent, Chunk));
            sent += Chunk;
        }
        return false;
    }, 30000)) << "the relay never stopped reading the sender";
    // The hang-up must reach the relay: everything before it has to be in
    // the relay's receive buffer.
    ASSERT_TRUE(waitFor([&] { return sender.bytesToWrite() == 0 && unacknowledged(sender) == 0; }, 10000))
        << "the relay's receive buffer is full: a FIN would not get through";
    ASSERT_TRUE(paused());

    QElapsedTimer clock;
    clock.start();
    sender.disconnectFromHost();
    EXPECT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }, 5000)) << "hang-up not seen";
    const qint64 ms = clock.elapsed();
    std::printf("[ time ] %s: channel ended %lld ms after the hang-up, %lld bytes sent\n", GetParam().name,
                static_cast<long long>(ms), static_cast<long long>(sent));
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(relay->ActiveChannelCount(), 0);

    // The partner reads again: every byte sent before the hang-up arrives.
    QByteArray got;
    reader.setReadBufferSize(0);
    EXPECT_TRUE(waitFor([&] {
        got += reader.readAll();
        return got.size() >= sent || reader.state() == QAbstractSocket::UnconnectedState;
    }, 20000));
    got += reader.readAll();
    EXPECT_EQ(got.size(), sent);
    EXPECT_TRUE(got == streamBytes(0, got.size())) << "bytes changed or out of order";
}

INSTANTIATE_TEST_SUITE_P(Sides, HangUpWhilePaused,
                         ::testing::Values(HangUpCase{"client", true}, HangUpCase{"server", false}),
                         [](const auto& info) { return std::string(info.param.clientHangsUp ? "Client" : "Server"); });

} // namespace
