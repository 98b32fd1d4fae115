// Every channel number in use at once, each channel moving data both ways.

#include "peers.h"
#include "relay_fixture.h"

#include <QRegularExpression>

#include <set>

using namespace stress;

namespace {

constexpr qsizetype EachWay = MiB / SizeDivisor;
constexpr int LoadTimeoutMs = 60000;

} // namespace

// Half the channels lead to a monitored slot and carry FLAP frames, half to
// an unmonitored one and carry raw bytes.
class FullTableTest : public RelayTest {
protected:
    // The descriptor limit goes up before any channel opens: the client and server ends alone take
    // two descriptors per channel, 512 for 256 channels, and the relay's own sockets come on top.
    // The base SetUp() has to run before relay is used.
    void SetUp() override
    {
        RaiseFdLimit(8192);
        RelayTest::SetUp();
        // The order of these two calls settles the slot numbers that openAll() passes to port(),
        // so swapping them would send FLAP clients to the unmonitored slot.
        relay->NewListen(framed.address(), true); // slot 1
        relay->NewListen(raw.address(), false);   // slot 2
    }

    // Only starts the connections; they make progress once a caller runs the event loop through
    // pumpUntil(). Even ids go to slot 1 and odd ones to slot 2, a split that serverOf() repeats.
    void openAll()
    {
        for (int i = 0; i < relay::MaxChannels; ++i) {
            const bool monitored = i % 2 == 0;
            clients.push_back(std::make_unique<StreamPeer>(monitored ? Kind::Flap : Kind::Raw, quint32(i),
                                                           port(monitored ? 1 : 2), EachWay, EachWay));
        }
    }

    // Takes a client id, counted from 0, not the relay's channel number, which counts from 1. The
    // result is null until that server end has read its hello.
    StreamPeer* serverOf(int i) { return (i % 2 == 0 ? framed : raw).byId(quint32(i)); }

    int finishedCount()
    {
        int n = 0;
        for (int i = 0; i < int(clients.size()); ++i) {
            StreamPeer* s = serverOf(i);
            // The whole && chain is the condition of the ?:, so a channel counts only when both of
            // its ends have sent and received everything. A mismatch keeps receivedAll() false for
            // good, so such a channel is never counted and the wait runs into its timeout.
            n += clients[i]->finished() && s && s->finished() ? 1 : 0;
        }
        return n;
    }

    // What the first few unfinished channels got stuck at.
    std::string stalled()
    {
        std::string out;
        int shown = 0;
        for (int i = 0; i < int(clients.size()) && shown < 6; ++i) {
            StreamPeer& c = *clients[i];
            StreamPeer* s = serverOf(i);
            if (c.finished() && s && s->finished())
                continue;
            ++shown;
            out += "\n client " + std::to_string(i) + ": sent " + std::to_string(c.sent()) + " queued "
                + std::to_string(c.socket().bytesToWrite()) + " received " + std::to_string(c.received()) + " mismatch " + std::to_string(c.firstMismatch());
            if (s)
                out += "; server: sent " + std::to_string(s->sent()) + " queued "
                    + std::to_string(s->socket().bytesToWrite()) + " received " + std::to_string(s->received()) + " mismatch " + std::to_string(s->firstMismatch());
            else
                out += "; no server end";
        }
        return out;
    }

    // Every byte of both directions of every channel arrived unchanged.
    void expectEveryByteBothWays()
    {
        // The text after << is built only if the wait fails, so stalled() describes the channels
        // as they stood at the timeout.
        ASSERT_TRUE(pumpUntil([&] { return finishedCount() == relay::MaxChannels; }, LoadTimeoutMs))
            << finishedCount() << " of 256 channels finished; " << stalled();
        int bad = 0;
        for (int i = 0; i < relay::MaxChannels && bad < 5; ++i) {
            StreamPeer* s = serverOf(i);
            const bool ok = clients[i]->receivedAll() && s && s->receivedAll();
            if (!ok) {
                ++bad;
                ADD_FAILURE() << "client " << i << ": down " << clients[i]->received() << " bytes, first mismatch at "
                              << clients[i]->firstMismatch() << "; up " << (s ? s->received() : -1)
                              << " bytes, first mismatch at " << (s ? s->firstMismatch() : -1);
            }
        }
    }

    // Channel numbers named by the log lines "Channel #n " + what.
    std::multiset<int> numbersLogged(const char* what) const
    {
        static const QRegularExpression pattern(QStringLiteral("^Channel #(\\d+) (.+)$"));
        // A multiset keeps repeated numbers, which lets callers compare its size with that of a
        // set to find a number logged twice.
        std::multiset<int> numbers;
        for (const QString& l : log.lines) {
            const auto m = pattern.match(l);
            // The rest of the line must equal what exactly: "Channel #17 Created" yields 17 for
            // "Created", while a line with further words after it is passed over.
            if (m.hasMatch() && m.captured(2) == QLatin1String(what))
                numbers.insert(m.captured(1).toInt());
        }
        return numbers;
    }

    void closeAllAndExpectTeardown()
    {
        // Only the client ends hang up, so the server ends can close only if the relay passes the
        // hangup on.
        for (auto& c : clients)
            c->socket().disconnectFromHost();
        ASSERT_TRUE(pumpUntil([&] { return relay->ActiveChannelCount() == 0; }));
        const std::multiset<int> terminated = numbersLogged("Terminated");
        EXPECT_EQ(terminated.size(), std::size_t(relay::MaxChannels));
        // Together with the size check above, this shows that no number was terminated twice and
        // none was left out.
        EXPECT_EQ(std::set<int>(terminated.begin(), terminated.end()).size(), std::size_t(relay::MaxChannels));
        // Waited for separately, because a server end may see its disconnect only after the relay
        // has already dropped the channel from its count.
        EXPECT_TRUE(pumpUntil([&] {
            for (int i = 0; i < relay::MaxChannels; ++i)
                if (!serverOf(i)->closed())
                    return false;
            return true;
        }));
    }

    // Both servers listen from construction, which comes before SetUp(), so address() already
    // holds a real port there.
    StreamServer framed{Kind::Flap, EachWay, EachWay};
    StreamServer raw{Kind::Raw, EachWay, EachWay};
    std::vector<std::unique_ptr<StreamPeer>> clients;
};

TEST_F(FullTableTest, All256ChannelsCarryEveryByteBothWays)
{
    openAll();
    // No peer here is told to closeWhenSent(), so finished channels stay open and can still be
    // counted below.
    expectEveryByteBothWays();
    // All numbers were in use at once, each exactly once.
    EXPECT_EQ(relay->ActiveChannelCount(), relay::MaxChannels);
    const std::multiset<int> created = numbersLogged("Created");
    EXPECT_EQ(created.size(), std::size_t(relay::MaxChannels));
    // A multiset is sorted, so its ends are the lowest and highest number. With as many distinct
    // numbers as channels, they must be exactly 1 to MaxChannels.
    EXPECT_EQ(*created.begin(), 1);
    EXPECT_EQ(*created.rbegin(), relay::MaxChannels);
    EXPECT_EQ(std::set<int>(created.begin(), created.end()).size(), std::size_t(relay::MaxChannels));
    EXPECT_EQ(framed.count() + raw.count(), relay::MaxChannels);
    closeAllAndExpectTeardown();
}

TEST_F(FullTableTest, The257thRequestIsRefusedWhileAllCarryData)
{
    openAll();
    // Waits for the channels to exist, not for their data, so that the extra request arrives in
    // the middle of the transfers.
    ASSERT_TRUE(pumpUntil([&] { return numbersLogged("Created").size() == std::size_t(relay::MaxChannels); },
                          LoadTimeoutMs));
    // Sampled before the extra client connects, while the event loop stands still between the two
    // waits.
    const int flowing = relay::MaxChannels - finishedCount();
    // Compared only after the transfers are done, so finishing them must not log anything either.
    const QStringList linesBefore = log.lines;

    testing_support::Client extra(port(1));
    ASSERT_TRUE(pumpUntil([&] { return extra.closed; }));
    EXPECT_GT(flowing, 0) << "the refusal should come while data flows";
    EXPECT_TRUE(extra.data.isEmpty());
    EXPECT_TRUE(relay->IsListening(1));

    expectEveryByteBothWays();
    // Nothing was logged for the refused request and no upstream connection made.
    EXPECT_EQ(log.lines, linesBefore);
    EXPECT_EQ(framed.count() + raw.count(), relay::MaxChannels);
    closeAllAndExpectTeardown();
}
