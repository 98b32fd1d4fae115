// NAT-PMP through the router's own client, to a fake gateway on 127.0.0.1:5351
// inside this process's own network namespace (the same through the whole
// program: tests/program/natpmp_program_tests.cpp).

#include "fakeigd.h"
#include "natpmptest.h"
#include "routertest.h"
#include "router/addressrules.h"
#include "router/maprules.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUdpSocket>

using testing_support::FakeIgd;
using testing_support::FakeNatPmp;
using testing_support::NatPmpTest;
using testing_support::addressQuestions;
using testing_support::mappingsFor;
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

// A port of 127.0.0.1 for the announcements, in place of 224.0.0.1:5350;
// 0 when none could be had.
quint16 freeAnnouncePort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.localPort();
}

// NAT-PMP alone, its gateway's announcements taken on announcePort of
// 127.0.0.1.
router::RouterConfig natpmpAnnouncedOn(quint16 announcePort)
{
    auto config = natpmpOnly();
    config.natpmpAnnounceGroup = QHostAddress(QStringLiteral("127.0.0.1"));
    config.natpmpAnnouncePort = announcePort;
    return config;
}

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
    EXPECT_EQ(requests.last().publicPort, 0) << "RFC 6886 3.4: a removal names the private port alone";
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
        // Passing states of the gateway (RFC 6886 3.5): asked again, as silence is.
        {"result 3, network failure", FakeNatPmp::Answer::ResultCode, 3, "Router Port 44431 Not Forwarded: no router answered"},
        {"result 4, out of resources", FakeNatPmp::Answer::ResultCode, 4, "Router Port 44431 Not Forwarded: no router answered"},
        {"result 5, unsupported opcode", FakeNatPmp::Answer::ResultCode, 5, "Router Port 44431 Not Forwarded: refused by the router"},
        // The invitation names the port asked; the one granted instead may be
        // this computer's own mapping of 4443, so nothing is given back.
        {"another public port", FakeNatPmp::Answer::OtherPort, 0, "Router Port 44431 Not Forwarded: refused by the router"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway->configure([&](FakeNatPmp::Behaviour& b) {
            b.answer = row.answer;
            b.resultCode = row.resultCode;
        });
        const qsizetype start = gateway->requests().size();
        RouterRun run(natpmpOnly());
        QElapsedTimer clock;
        clock.start();
        run.router->Start();
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(QString::fromLatin1(row.mapLine)));
        EXPECT_LT(clock.elapsed(), 1500) << "two requests, each waiting at most 0.6 s";
        EXPECT_TRUE(run.addresses.isEmpty() || row.answer == FakeNatPmp::Answer::OtherPort);
        EXPECT_EQ(run.log.lines, QStringList{QString::fromLatin1(row.mapLine)});
        const bool silence = QString::fromLatin1(row.mapLine).endsWith(QLatin1String("no router answered"));
        EXPECT_EQ(run.router->StageOf(44431),
                  silence ? router::ForwardStage::WillRetry : router::ForwardStage::Refused);
        if (silence) {
            // Asked again when the back-off ends, and taken once the gateway is well.
            gateway->configure([](FakeNatPmp::Behaviour& b) { b.answer = FakeNatPmp::Answer::Normal; });
            run.time.Advance(router::FirstRetry);
            EXPECT_TRUE(run.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")));
        }
        run.router->Shutdown();
        const auto requests = gateway->requests();
        ASSERT_GT(requests.size(), start);
        if (silence) {
            // What was granted in the end is removed, and only that.
            EXPECT_EQ(requests.last().lifetime, 0u);
            EXPECT_EQ(requests.last().publicPort, 0);
        } else {
            // Nothing granted as asked: nothing removed at all.
            for (qsizetype i = start; i < requests.size(); ++i)
                EXPECT_TRUE(requests[i].opcode != 2 || requests[i].lifetime != 0) << "request " << i;
        }
    }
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


TEST_F(NatPmpTest, ALeaseTooShortToRenewIsRefusedNotRenewedInALoop)
{
    for (const quint32 lifetime : {1u, 2u, 59u}) {
        SCOPED_TRACE(lifetime);
        gateway->configure([&](FakeNatPmp::Behaviour& b) { b.lifetime = lifetime; });
        const int before = mappingsFor(*gateway, 44431);
        RouterRun run(natpmpOnly());
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(QStringLiteral("Router Port 44431 Not Forwarded: refused by the router")));
        EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::Refused);
        EXPECT_EQ(run.time.Pending(), 0u) << "no renewal is timed";
        // A pause to see that no request follows (the old renewal at half of
        // one second came at once, thousands of times a second): a request
        // that is not sent has no condition to wait on.
        testing_support::settle(300);
        EXPECT_EQ(mappingsFor(*gateway, 44431), before + 1);
        run.router->Shutdown();
    }
    // The shortest lease taken is renewed no sooner than after 30 s.
    gateway->configure([](FakeNatPmp::Behaviour& b) { b.lifetime = router::ShortestLeaseSeconds; });
    RouterRun run(natpmpOnly());
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    EXPECT_EQ(run.time.NextDue(), std::chrono::milliseconds(router::ShortestRenewal));
}

TEST_F(NatPmpTest, AMovedEpochHasEverythingAskedAgainAtOnce)
{
    RouterRun run(natpmpOnly());
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    ASSERT_TRUE(run.waitForAddressAnswer());
    const int questions = addressQuestions(*gateway);
    EXPECT_EQ(mappingsFor(*gateway, 44431), 1);

    // The gateway restarted (its epoch went back) and lost the mapping;
    // the next answer it gives, here to another port's request, tells.
    gateway->configure([](FakeNatPmp::Behaviour& b) { b.epoch = 3; });
    run.router->InvitationForwarded({44432});
    EXPECT_TRUE(waitFor([&] { return mappingsFor(*gateway, 44431) == 2; })) << "renewed without waiting 30 minutes";
    EXPECT_TRUE(waitFor([&] { return addressQuestions(*gateway) > questions; }));
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    ASSERT_TRUE(run.waitForStage(44432, router::ForwardStage::Forwarded));
    ASSERT_TRUE(run.waitForAddressAnswer());
    // From the new epoch on, answers are as expected: nothing more is asked.
    testing_support::settle(300); // no further request may follow: nothing to wait on
    EXPECT_EQ(mappingsFor(*gateway, 44431), 2);
    EXPECT_EQ(mappingsFor(*gateway, 44432), 1);
    EXPECT_EQ(run.time.NextDue(), std::chrono::milliseconds(std::chrono::minutes(30)));
}

TEST_F(NatPmpTest, TheGatewaysRestartAnnouncementHasItAskedAgainAtOnce)
{
    const quint16 announcePort = freeAnnouncePort();
    ASSERT_NE(announcePort, 0);
    RouterRun run(natpmpAnnouncedOn(announcePort));
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    ASSERT_EQ(mappingsFor(*gateway, 44431), 1);

    // The same datagram from another port than the gateway's 5351 is no announcement.
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    other.writeDatagram(QByteArray::fromHex("008000000000000ACB007109"), QHostAddress(QStringLiteral("127.0.0.1")),
                        announcePort);
    testing_support::settle(300); // it may ask nothing: nothing to wait on
    EXPECT_EQ(mappingsFor(*gateway, 44431), 1);

    gateway->configure([](FakeNatPmp::Behaviour& b) { b.epoch = 0; });
    gateway->announce(QHostAddress(QStringLiteral("127.0.0.1")), announcePort);
    EXPECT_TRUE(waitFor([&] { return mappingsFor(*gateway, 44431) == 2; }));
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    EXPECT_EQ(run.log.lines, QStringList{QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")});
}

TEST_F(NatPmpTest, AnAnnouncementAsksAgainOnlyForARestartOrANewAddressAndOnceForAFlood)
{
    struct Row {
        const char* name;
        std::function<void(FakeNatPmp::Behaviour&)> change; // before the flood
        bool asksAgain;
    };
    const Row rows[] = {
        {"a repeat of what the gateway said", [](FakeNatPmp::Behaviour&) {}, false},
        {"an epoch that kept pace", [](FakeNatPmp::Behaviour& b) { b.epoch += 1; }, false},
        {"an epoch that went back", [](FakeNatPmp::Behaviour& b) { b.epoch = 3; }, true},
        {"another public address", [](FakeNatPmp::Behaviour& b) { b.publicAddress = 0xCB00710A; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.reset(); // the port is the gateway's, one at a time
        gateway = std::make_unique<FakeNatPmp>();
        ASSERT_TRUE(gateway->isListening());
        const quint16 announcePort = freeAnnouncePort();
        ASSERT_NE(announcePort, 0);
        RouterRun run(natpmpAnnouncedOn(announcePort));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
        ASSERT_TRUE(run.waitForAddressAnswer());
        ASSERT_EQ(mappingsFor(*gateway, 44431), 1);
        ASSERT_EQ(addressQuestions(*gateway), 1);

        gateway->configure(row.change);
        const QHostAddress to(QStringLiteral("127.0.0.1"));
        for (int i = 0; i < 50; ++i)
            gateway->announce(to, announcePort);
        const int expected = row.asksAgain ? 2 : 1;
        if (row.asksAgain) {
            ASSERT_TRUE(waitFor([&] { return mappingsFor(*gateway, 44431) == 2 && addressQuestions(*gateway) == 2; }));
            ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
            ASSERT_TRUE(run.waitForAddressAnswer());
            // After the answers, the gateway says it once more, as it repeats itself.
            gateway->announce(to, announcePort);
        }
        testing_support::settle(300); // a pause to see that nothing more is asked
        EXPECT_EQ(mappingsFor(*gateway, 44431), expected) << "50 announcements";
        EXPECT_EQ(addressQuestions(*gateway), expected) << "50 announcements";
        EXPECT_EQ(run.log.lines, QStringList{QStringLiteral("Router Port 44431 Forwarded to 4443 (NAT-PMP)")});
    }
}

TEST_F(NatPmpTest, ChangesAnnouncedWithinTheWindowOfTheLastOneAskNothingMore)
{
    const quint16 announcePort = freeAnnouncePort();
    ASSERT_NE(announcePort, 0);
    RouterRun run(natpmpAnnouncedOn(announcePort));
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    ASSERT_TRUE(run.waitForAddressAnswer());
    const QHostAddress to(QStringLiteral("127.0.0.1"));
    // Each step names an address not heard before: by itself, a change.
    quint32 address = 0xCB007109;
    const auto announceAnotherAddress = [&] {
        ++address;
        gateway->configure([address](FakeNatPmp::Behaviour& b) { b.publicAddress = address; });
        gateway->announce(to, announcePort);
    };
    const auto askedAgain = [&](int times) {
        return waitFor([&] { return mappingsFor(*gateway, 44431) == 1 + times && addressQuestions(*gateway) == 1 + times; })
            && run.waitForStage(44431, router::ForwardStage::Forwarded) && run.waitForAddressAnswer();
    };

    announceAnotherAddress();
    ASSERT_TRUE(askedAgain(1));
    run.time.Advance(router::AnnouncementWindow - std::chrono::milliseconds(1));
    announceAnotherAddress();
    testing_support::settle(300); // a pause to see that it asks nothing
    EXPECT_EQ(mappingsFor(*gateway, 44431), 2) << "within the window";
    EXPECT_EQ(addressQuestions(*gateway), 2) << "within the window";

    run.time.Advance(std::chrono::milliseconds(1));
    announceAnotherAddress();
    EXPECT_TRUE(askedAgain(2)) << "once the window has passed";
    ASSERT_EQ(run.addresses.size(), 3);
    EXPECT_EQ(run.addresses.last(), router::AddressBytes(address));
}

