// NAT-PMP through the program's own client, to a fake gateway on 127.0.0.1:5351
// inside this process's own network namespace.

#include "fakeigd.h"
#include "fakenatpmp.h"
#include "netns.h"
#include "program.h"
#include "routertest.h"

#include <csignal>

#include <QElapsedTimer>

using testing_support::FakeIgd;
using testing_support::FakeNatPmp;
using testing_support::RouterRun;
using testing_support::waitFor;

namespace {

router::RouterConfig natpmpOnly()
{
    router::RouterConfig config;
    config.natpmpGateway = QHostAddress(QStringLiteral("127.0.0.1"));
    config.onlyWhereTold = true;
    config.natpmpWait = std::chrono::milliseconds(600);
    return config;
}

class NatPmpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing_support::PrivateNetworkProblem().isEmpty())
            GTEST_SKIP() << testing_support::PrivateNetworkProblem().toStdString();
        gateway = std::make_unique<FakeNatPmp>();
        ASSERT_TRUE(gateway->isListening());
    }
    std::unique_ptr<FakeNatPmp> gateway;
};

} // namespace

TEST_F(NatPmpTest, TheAddressComesFromTheGateway)
{
    RouterRun run(natpmpOnly());
    run.router->Start();
    ASSERT_TRUE(waitFor([&] { return run.addresses.size() == 1; }));
    EXPECT_EQ(run.addresses.first(), QByteArray::fromHex("CB007109"));
    ASSERT_EQ(gateway->requests().size(), 1);
    EXPECT_EQ(gateway->requests().first().opcode, 0);
}

TEST_F(NatPmpTest, ForwardedRenewedAndRemovedAtTheEnd)
{
    RouterRun run(natpmpOnly());
    const auto mappings = [&] {
        QList<FakeNatPmp::Request> found;
        for (const auto& request : gateway->requests())
            if (request.opcode != 0) // the invitation also has the address asked
                found.append(request);
        return found;
    };
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    EXPECT_EQ(run.log.lines, QStringList{QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")});
    run.time.Advance(std::chrono::minutes(30));
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    ASSERT_EQ(mappings().size(), 2);
    for (const auto& request : mappings()) {
        EXPECT_EQ(request.opcode, 2);
        EXPECT_EQ(request.privatePort, 4443);
        EXPECT_EQ(request.publicPort, 44431);
        EXPECT_EQ(request.lifetime, 3600u);
    }
    const qsizetype before = mappings().size();
    QElapsedTimer clock;
    clock.start();
    run.router->Shutdown();
    EXPECT_LT(clock.elapsed(), 2000);
    const auto requests = mappings();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.last().opcode, 2);
    EXPECT_EQ(requests.last().privatePort, 4443);
    EXPECT_EQ(requests.last().lifetime, 0u);
    EXPECT_EQ(run.log.lines, QStringList{QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")});
}

TEST_F(NatPmpTest, TheGrantedLifetimeIsCheckedBeforeUse)
{
    struct Row {
        const char* name;
        quint32 lifetime;
        const char* line;
        bool renewed;
    };
    const Row rows[] = {
        // Renewed at half of what was asked for, not after 68 years.
        {"more than asked", 0xFFFFFFFFu, "Router Port 44431 Forwarded to 4443 (NAT-PMP)", true},
        {"less than asked", 60, "Router Port 44431 Forwarded to 4443 (NAT-PMP)", true},
        {"none at all", 0, "Router Port 44431 Not Forwarded: refused by the router", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway->configure([&](FakeNatPmp::Behaviour& b) { b.lifetime = row.lifetime; });
        const auto mappings = [&] {
            int n = 0;
            for (const auto& request : gateway->requests())
                n += request.opcode == 2 && request.lifetime != 0 ? 1 : 0;
            return n;
        };
        const int before = mappings();
        RouterRun run(natpmpOnly());
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(QString::fromLatin1(row.line)));
        if (row.renewed) {
            // At half of the lease granted, and never later than half of the one asked.
            const auto half = std::chrono::seconds(std::min<quint32>(row.lifetime, 3600) / 2);
            EXPECT_EQ(run.time.NextDue(), std::chrono::milliseconds(half));
            for (int renewal = 1; renewal <= 2; ++renewal) {
                run.time.Advance(half);
                EXPECT_TRUE(waitFor([&] { return mappings() == before + 1 + renewal; }));
                ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
            }
        } else {
            EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::Refused);
            EXPECT_EQ(run.time.Pending(), 0u);
            run.time.Advance(std::chrono::hours(24));
            EXPECT_EQ(mappings(), before + 1);
        }
        EXPECT_EQ(run.log.lines, QStringList{QString::fromLatin1(row.line)});
        run.router->Shutdown();
    }
}

TEST_F(NatPmpTest, BadAnswersEndInTheirLineOrSilence)
{
    struct Row {
        const char* name;
        FakeNatPmp::Answer answer;
        quint16 resultCode;
        const char* mapLine;
    };
    const Row rows[] = {
        {"short datagram", FakeNatPmp::Answer::Short, 0, "Router Port 44431 Not Forwarded: no router answered"},
        {"other version", FakeNatPmp::Answer::OtherVersion, 0, "Router Port 44431 Not Forwarded: no router answered"},
        {"never answers", FakeNatPmp::Answer::Silent, 0, "Router Port 44431 Not Forwarded: no router answered"},
        {"result 1, unsupported version", FakeNatPmp::Answer::ResultCode, 1, "Router Port 44431 Not Forwarded: refused by the router"},
        {"result 2, not authorised", FakeNatPmp::Answer::ResultCode, 2, "Router Port 44431 Not Forwarded: refused by the router"},
        {"result 3, network failure", FakeNatPmp::Answer::ResultCode, 3, "Router Port 44431 Not Forwarded: refused by the router"},
        {"result 4, out of resources", FakeNatPmp::Answer::ResultCode, 4, "Router Port 44431 Not Forwarded: refused by the router"},
        {"result 5, unsupported opcode", FakeNatPmp::Answer::ResultCode, 5, "Router Port 44431 Not Forwarded: refused by the router"},
        {"another public port", FakeNatPmp::Answer::OtherPort, 0, "Router Port 44431 Not Forwarded: in use by another computer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway->configure([&](FakeNatPmp::Behaviour& b) {
            b.answer = row.answer;
            b.resultCode = row.resultCode;
        });
        RouterRun run(natpmpOnly());
        QElapsedTimer clock;
        clock.start();
        run.router->Start();
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(QString::fromLatin1(row.mapLine)));
        EXPECT_LT(clock.elapsed(), 1500) << "two requests, each waiting at most 0.6 s";
        EXPECT_TRUE(run.addresses.isEmpty() || row.answer == FakeNatPmp::Answer::OtherPort);
        EXPECT_EQ(run.log.lines, QStringList{QString::fromLatin1(row.mapLine)});
        run.router->Shutdown();
    }
    // The other public port the gateway chose was handed back.
    const auto requests = gateway->requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().publicPort, 44432);
    EXPECT_EQ(requests.last().lifetime, 0u);
}

TEST_F(NatPmpTest, UpnpFirstThenNatPmpWhenNoIgdAnswers)
{
    FakeIgd igd;
    auto config = natpmpOnly();
    config.upnpUrl = igd.rootUrl();
    {
        RouterRun run(config);
        run.router->Start();
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (UPnP)")));
        EXPECT_EQ(run.addresses, QList<QByteArray>{QByteArray::fromHex("CB007107")});
        run.router->Shutdown();
        EXPECT_TRUE(gateway->requests().isEmpty());
    }
    igd.configure([](FakeIgd::Behaviour& b) { b.description = FakeIgd::Description::NotFound; });
    RouterRun run(config);
    run.router->Start();
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")));
    EXPECT_EQ(run.addresses, QList<QByteArray>{QByteArray::fromHex("CB007109")});
}

TEST_F(NatPmpTest, StrayDatagramsFromTheGatewayAreNotItsAnswer)
{
    // Each arrives from 127.0.0.1:5351 ahead of the gateway's real answer.
    struct Row {
        const char* name;
        const char* stray;
        int before; // sent ahead of the answers to this opcode; -1: all
    };
    const Row rows[] = {
        {"a mapping request", "00 02 0000 115B AD8F 00000E10", -1},
        {"an answer to a UDP mapping, refused", "00 81 0002 000004D2 115B AD8F 00000E10", -1},
        {"an answer to a TCP mapping, refused, while the address is asked", "00 82 0002 000004D2 115B AD8F 00000E10", 0},
        {"an address answer, refused, while a mapping is asked", "00 80 0003 000004D2 00000000", 2},
        {"a TCP mapping answer for another private port", "00 82 0004 000004D2 115C AD8F 00000E10", -1},
        {"version 1", "01 82 0002 000004D2 115B AD8F 00000E10", -1},
        {"a header alone, result 0", "00 82 0000 000004D2", -1},
        {"one byte", "00", -1},
        {"an answer one byte too long", "00 82 0002 000004D2 115B AD8F 00000E10 00", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway->configure([&](FakeNatPmp::Behaviour& b) {
            b.strays = {QByteArray::fromHex(QByteArray(row.stray).replace(' ', ""))};
            b.straysBefore = row.before;
        });
        RouterRun run(natpmpOnly());
        run.router->Start();
        ASSERT_TRUE(waitFor([&] { return run.addresses.size() == 1; }));
        EXPECT_EQ(run.addresses.first(), QByteArray::fromHex("CB007109"));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(waitFor([&] { return !run.log.lines.isEmpty(); }));
        EXPECT_EQ(run.log.lines, QStringList{QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")});
        run.router->Shutdown();
    }

    // Strays alone: the wait goes on to its end, and ends as silence.
    gateway->configure([&](FakeNatPmp::Behaviour& b) {
        b.answer = FakeNatPmp::Answer::Silent;
        b.strays = {QByteArray::fromHex("01820002000004D2115BAD8F00000E10"), QByteArray::fromHex("00020000115BAD8F00000E10")};
        b.straysBefore = -1;
    });
    RouterRun run(natpmpOnly());
    QElapsedTimer clock;
    clock.start();
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Router Port 44431 Not Forwarded: no router answered")));
    EXPECT_GE(clock.elapsed(), 550) << "the wait of 0.6 s ran to its end";
    EXPECT_EQ(run.log.lines.size(), 1);
}

TEST_F(NatPmpTest, TheProgramForwardsPastStraysAndRemovesWhatItMade)
{
    // A gateway that sends a stray before each answer: a request-shaped
    // datagram, which the old library took for a refusal.
    gateway->configure([](FakeNatPmp::Behaviour& b) {
        b.strays = {QByteArray::fromHex("00020000115BAD8F00000E10")};
    });
    testing_support::FakeServer login;
    testing_support::FakeServer bos;
    testing_support::Program ostrel(login.port());
    ostrel.writeSettings("[Ostrel]\nReplacePort=44431\n");
    ostrel.env.remove(QStringLiteral("OSTREL_ROUTER"));
    ostrel.env.insert(QStringLiteral("OSTREL_NATPMP_GATEWAY"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();
    ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Determined IP Address: 203.0.113.9 (from router)")))
        << ostrel.err().toStdString();

    testing_support::Client first{quint16(ostrel.base)};
    ASSERT_TRUE(login.waitForConnections(1));
    ASSERT_TRUE(first.waitConnected());
    login.conn(0)->write(fixtures::LoginReply(fixtures::Tlv(1, "bob") + fixtures::Tlv(5, bos.address().toLatin1())));
    ASSERT_TRUE(first.waitForBytes(6));
    first.socket.disconnectFromHost();
    testing_support::Client main{quint16(ostrel.base + 1)};
    ASSERT_TRUE(bos.waitForConnections(1));
    ASSERT_TRUE(main.waitConnected());
    main.socket.write(fixtures::ReferenceInvitation());
    ASSERT_TRUE(bos.waitForBytes(0, 88));
    ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")))
        << ostrel.err().toStdString();

    ::kill(pid_t(ostrel.pid()), SIGTERM);
    ASSERT_TRUE(ostrel.waitForExit(5000));
    const auto requests = gateway->requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().opcode, 2);
    EXPECT_EQ(requests.last().publicPort, 44431);
    EXPECT_EQ(requests.last().lifetime, 0u) << "the confirmed mapping is removed at the end";
}
