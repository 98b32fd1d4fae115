// NAT-PMP through the whole program, to a fake gateway on 127.0.0.1:5351
// inside the test process's own network namespace: the forwarding, leases it
// must refuse, another port granted, and a flood of announcements.

#include "harness.h"
#include "natpmptest.h"
#include "program.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <csignal>
#include <memory>

using testing_support::FakeNatPmp;
using testing_support::NatPmpTest;
using testing_support::addressQuestions;
using testing_support::mappingsFor;
using testing_support::waitFor;

namespace {

// The program with Replace Port 44431, asking only the gateway on 127.0.0.1,
// and a client signed on through it.
struct ProgramWithGateway {
    bool start()
    {
        ostrel.writeSettings("[Ostrel]\nReplacePort=44431\n");
        ostrel.env.remove(QStringLiteral("OSTREL_ROUTER"));
        ostrel.env.insert(QStringLiteral("OSTREL_NATPMP_GATEWAY"), QStringLiteral("127.0.0.1"));
        return ostrel.start();
    }
    // Signs on and sends one invitation offering port 4443; true once the
    // service has it.
    bool invite()
    {
        testing_support::Client first{quint16(ostrel.base)};
        if (!login.waitForConnections(1) || !first.waitConnected())
            return false;
        login.conn(0)->write(fixtures::LoginReply(fixtures::Tlv(1, "bob") + fixtures::Tlv(5, bos.address().toLatin1())));
        if (!first.waitForBytes(6))
            return false;
        main = std::make_unique<testing_support::Client>(quint16(ostrel.base + 1));
        if (!bos.waitForConnections(1) || !main->waitConnected())
            return false;
        main->socket.write(fixtures::ReferenceInvitation());
        return bos.waitForBytes(0, 88);
    }

    // Started, one invitation relayed, and the router's refusal of its
    // port logged.
    bool startAndBeRefused()
    {
        return start() && invite()
            && ostrel.waitForLine(QStringLiteral("Router Port 44431 Not Forwarded: refused by the router"));
    }

    // Ends the program with SIGTERM; true once it has exited.
    bool end()
    {
        ::kill(pid_t(ostrel.pid()), SIGTERM);
        return ostrel.waitForExit(5000);
    }

    testing_support::FakeServer login;
    testing_support::FakeServer bos;
    testing_support::Program ostrel{login.port()};
    std::unique_ptr<testing_support::Client> main;
};

} // namespace

TEST_F(NatPmpTest, TheProgramForwardsPastStraysAndRemovesWhatItMade)
{
    // A gateway that sends a stray before each answer: a request-shaped
    // datagram, which the old library took for a refusal.
    gateway->configure([](FakeNatPmp::Behaviour& b) {
        b.strays = {QByteArray::fromHex("00020000115BAD8F00000E10")};
    });
    ProgramWithGateway run;
    testing_support::Program& ostrel = run.ostrel;
    ASSERT_TRUE(run.start()) << ostrel.err().toStdString();
    ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Determined IP Address: 203.0.113.9 (from router)")))
        << ostrel.err().toStdString();
    ASSERT_TRUE(run.invite());
    ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")))
        << ostrel.err().toStdString();

    ASSERT_TRUE(run.end());
    const auto requests = gateway->requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().opcode, 2);
    EXPECT_EQ(requests.last().privatePort, 4443);
    EXPECT_EQ(requests.last().publicPort, 0) << "RFC 6886 3.4: a removal names the private port alone";
    EXPECT_EQ(requests.last().lifetime, 0u) << "the confirmed mapping is removed at the end";
}

TEST_F(NatPmpTest, TheProgramTakesNoOneSecondLease)
{
    gateway->configure([](FakeNatPmp::Behaviour& b) { b.lifetime = 1; });
    ProgramWithGateway run;
    ASSERT_TRUE(run.startAndBeRefused()) << run.ostrel.err().toStdString();
    // A pause of a second to count what follows (a renewal that does not
    // come leaves nothing to wait on): the renewal at half of one second
    // used to come at once, 2,000 to 4,000 times a second.
    testing_support::settle(1000);
    EXPECT_EQ(mappingsFor(*gateway, 44431), 1);
    ASSERT_TRUE(run.end());
    EXPECT_EQ(mappingsFor(*gateway, 44431), 1);
    for (const auto& request : gateway->requests())
        EXPECT_TRUE(request.opcode != 2 || request.lifetime != 0) << "nothing was granted as asked, so nothing is removed";
}

TEST_F(NatPmpTest, TheProgramGivesNothingBackWhenTheGatewayGrantsAnotherPort)
{
    // The gateway keeps one mapping per private port of a computer: the
    // port it names instead may be one this computer's client made itself.
    gateway->configure([](FakeNatPmp::Behaviour& b) { b.answer = FakeNatPmp::Answer::OtherPort; });
    ProgramWithGateway run;
    ASSERT_TRUE(run.startAndBeRefused()) << run.ostrel.err().toStdString();
    ASSERT_TRUE(run.end());
    for (const auto& request : gateway->requests())
        EXPECT_TRUE(request.opcode != 2 || request.lifetime != 0)
            << "a removal went out for private port " << request.privatePort << ", public port " << request.publicPort;
}

TEST_F(NatPmpTest, TheProgramAsksAgainOnceForAFloodOfAnnouncements)
{
    // 200 announcements from the gateway's address, one every 20 ms, to the
    // group the program listens on: a steady epoch, or one that went back
    // (the gateway restarted) and then runs on.
    struct Row {
        const char* name;
        quint32 epochDuringTheFlood; // nothing: as it ran before
        int askedAgain;
    };
    const Row rows[] = {
        {"a steady epoch", 0, 0},
        {"an epoch that went back", 5, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.reset(); // the port is the gateway's, one at a time
        gateway = std::make_unique<FakeNatPmp>();
        ASSERT_TRUE(gateway->isListening());
        gateway->configure([](FakeNatPmp::Behaviour& b) { b.epochRuns = true; });
        ProgramWithGateway run;
        ASSERT_TRUE(run.start() && run.invite()) << run.ostrel.err().toStdString();
        testing_support::Program& ostrel = run.ostrel;
        const QString addressLine = QStringLiteral("Determined IP Address: 203.0.113.9 (from router)");
        ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")));
        ASSERT_TRUE(ostrel.waitForLine(addressLine));
        const int mappings = mappingsFor(*gateway, 44431);
        const int questions = addressQuestions(*gateway);

        if (row.epochDuringTheFlood != 0)
            gateway->configure([&row](FakeNatPmp::Behaviour& b) { b.epoch = row.epochDuringTheFlood; });
        QElapsedTimer flood;
        flood.start();
        gateway->announceRepeatedly(QHostAddress(QStringLiteral("224.0.0.1")), 5350, 200, 20);
        ASSERT_TRUE(waitFor([&] { return gateway->announcementsSent() == 200; }, 15000));
        if (row.askedAgain > 0) {
            EXPECT_TRUE(waitFor([&] { return mappingsFor(*gateway, 44431) > mappings; }));
        }
        testing_support::settle(500); // a pause to see that nothing more is asked
        const double seconds = double(flood.elapsed()) / 1000.0;
        const int mappingsAsked = mappingsFor(*gateway, 44431) - mappings;
        const int questionsAsked = addressQuestions(*gateway) - questions;
        EXPECT_EQ(mappingsAsked, row.askedAgain)
            << mappingsAsked / seconds << " mapping requests a second during the flood";
        EXPECT_EQ(questionsAsked, row.askedAgain)
            << questionsAsked / seconds << " address requests a second during the flood";
        EXPECT_EQ(ostrel.logLines().count(addressLine), 1) << "the address did not change";
        ASSERT_TRUE(run.end());
    }
}
