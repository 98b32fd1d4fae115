// The external address asked of a UPnP IGD: which answers count.

#include "routertest.h"

#include "router/addressrules.h"

#include <functional>
#include <optional>

using testing_support::FakeIgd;
using testing_support::RouterRun;
using testing_support::waitFor;

namespace {

struct AddressCase {
    const char* name;
    const char* answer;
    const char* expected; // hex bytes reported, or nullptr
    const char* logLine;  // the one line logged, or nullptr
};

const AddressCase AddressCases[] = {
    {"documentation range counts", "203.0.113.7", "CB007107", nullptr},
    {"public address", "8.8.4.4", "08080404", nullptr},
    {"just above 172.16/12", "172.32.0.1", "AC200001", nullptr},
    {"just above 100.64/10", "100.128.0.1", "64800001", nullptr},
    {"just below 224/4", "223.255.255.254", "DFFFFFFE", nullptr},
    {"private 10/8", "10.1.2.3", nullptr, "Router Is Behind Another Router (10.1.2.3)"},
    {"private 192.168/16", "192.168.1.1", nullptr, "Router Is Behind Another Router (192.168.1.1)"},
    {"private 172.16/12", "172.31.255.255", nullptr, "Router Is Behind Another Router (172.31.255.255)"},
    {"carrier-grade NAT", "100.64.0.1", nullptr, "Router Is Behind Another Router (100.64.0.1)"},
    {"link-local", "169.254.3.4", nullptr, "Router Is Behind Another Router (169.254.3.4)"},
    {"loopback", "127.0.0.1", nullptr, "Router Is Behind Another Router (127.0.0.1)"},
    {"multicast", "224.0.0.1", nullptr, "Router Is Behind Another Router (224.0.0.1)"},
    {"reserved", "240.0.0.1", nullptr, "Router Is Behind Another Router (240.0.0.1)"},
    {"broadcast", "255.255.255.255", nullptr, "Router Is Behind Another Router (255.255.255.255)"},
    {"this network", "0.1.2.3", nullptr, "Router Is Behind Another Router (0.1.2.3)"},
    {"not connected", "0.0.0.0", nullptr, nullptr},
    {"empty", "", nullptr, nullptr},
    {"not an address", "gateway.example", nullptr, nullptr},
    {"five numbers", "1.2.3.4.5", nullptr, nullptr},
    {"number too big", "1.2.3.256", nullptr, nullptr},
};

} // namespace

TEST(RouterAddress, EachAnswerEndsInItsAddressOrItsLineOrSilence)
{
    for (const AddressCase& row : AddressCases) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure([&](FakeIgd::Behaviour& b) { b.externalAddress = QString::fromLatin1(row.answer); });
        auto config = testing_support::igdOnly(igd);
        config.reaskAfter = std::chrono::milliseconds(0);
        RouterRun run(config);
        run.router->Start();
        ASSERT_TRUE(run.waitForAddressAnswer());
        // A second answer, at an invitation, does not log a second line.
        run.router->InvitationForwarded({});
        ASSERT_TRUE(run.router->AskingAddress());
        ASSERT_TRUE(run.waitForAddressAnswer());
        EXPECT_EQ(igd.asked(QStringLiteral("GetExternalIPAddress")).size(), 2);
        if (row.expected)
            EXPECT_EQ(run.addresses, (QList<QByteArray>{QByteArray::fromHex(row.expected),
                                                        QByteArray::fromHex(row.expected)}));
        else
            EXPECT_TRUE(run.addresses.isEmpty());
        EXPECT_EQ(run.log.lines, row.logLine ? QStringList{QString::fromLatin1(row.logLine)} : QStringList{});
    }
}

TEST(RouterAddress, AnAnswerCountsWholeAndWithinItsBoundOnly)
{
    struct Row {
        const char* name;
        std::function<void(FakeIgd::Behaviour&)> behaviour;
        bool reported;
    };
    const Row rows[] = {
        {"with its length", [](FakeIgd::Behaviour&) {}, true},
        {"in chunks", [](FakeIgd::Behaviour& b) { b.chunkedAnswers = true; }, true},
        {"60,000 bytes", [](FakeIgd::Behaviour& b) { b.answerPadding = 60000; }, true},
        {"70,000 bytes in chunks",
         [](FakeIgd::Behaviour& b) {
             b.answerPadding = 70000;
             b.chunkedAnswers = true;
         },
         false},
        {"70,000 bytes", [](FakeIgd::Behaviour& b) { b.answerPadding = 70000; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure(row.behaviour);
        RouterRun run(testing_support::igdOnly(igd));
        run.router->Start();
        ASSERT_TRUE(waitFor([&] { return igd.asked(QStringLiteral("GetExternalIPAddress")).size() == 1; }));
        ASSERT_TRUE(run.waitForAddressAnswer());
        if (row.reported)
            EXPECT_EQ(run.addresses, QList<QByteArray>{QByteArray::fromHex("CB007107")});
        else
            EXPECT_TRUE(run.addresses.isEmpty()) << "longer than any action's answer";
    }
}

TEST(AddressRules, EachAnswerIsUsedOrWarnedOfOrIgnored)
{
    for (const AddressCase& row : AddressCases) {
        SCOPED_TRACE(row.name);
        const router::AddressJudgement judged = router::JudgeRouterAddress(QString::fromLatin1(row.answer));
        const router::AddressVerdict expected = row.expected ? router::AddressVerdict::Use
            : row.logLine                                    ? router::AddressVerdict::BehindAnotherRouter
                                                             : router::AddressVerdict::Ignore;
        EXPECT_EQ(judged.verdict, expected);
        if (row.expected) {
            EXPECT_EQ(router::AddressBytes(judged.address), QByteArray::fromHex(row.expected));
        }
    }
}

TEST(AddressRules, AskedAgainOnlyWhileTheServiceIsSilentAndTheAnswerIsOld)
{
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        bool serviceReported;
        std::optional<milliseconds> sinceAnswer;
        bool ask;
    } rows[] = {
        {"never answered", false, std::nullopt, true},
        {"answered just now", false, milliseconds(0), false},
        {"a moment short of the age", false, milliseconds(599'999), false},
        {"exactly the age", false, milliseconds(600'000), true},
        {"well past the age", false, milliseconds(7'200'000), true},
        {"the service reported, never answered", true, std::nullopt, false},
        {"the service reported, answer old", true, milliseconds(7'200'000), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(router::AddressWorthAsking(row.serviceReported, row.sinceAnswer, milliseconds(600'000)), row.ask);
    }
}

TEST(RouterAddress, AskedAgainAtAnInvitationOnlyWhenOldAndTheServiceIsSilent)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd)); // asked again after 10 minutes
    const auto asks = [&] { return igd.asked(QStringLiteral("GetExternalIPAddress")).size(); };
    run.router->Start();
    ASSERT_TRUE(waitFor([&] { return run.addresses.size() == 1; }));
    run.time.Advance(std::chrono::minutes(9));
    run.router->InvitationForwarded({});
    EXPECT_FALSE(run.router->AskingAddress()) << "the answer is still fresh";
    run.time.Advance(std::chrono::minutes(1));
    run.router->InvitationForwarded({});
    EXPECT_TRUE(run.router->AskingAddress());
    ASSERT_TRUE(waitFor([&] { return run.addresses.size() == 2; }));
    EXPECT_EQ(asks(), 2);

    run.serviceSpoke();
    run.time.Advance(std::chrono::hours(2));
    run.router->InvitationForwarded({});
    EXPECT_FALSE(run.router->AskingAddress()) << "the service's word makes the router's unnecessary";
    run.router->Shutdown();
    EXPECT_EQ(asks(), 2);
}

TEST(RouterAddress, AnAnswerAfterTheServiceSpokeIsStillReported)
{
    // The router tells every usable address it learns; the rendezvous state
    // is the one that keeps the service's word over it.
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.serviceSpoke();
    run.router->Start();
    ASSERT_TRUE(run.waitForAddressAnswer());
    EXPECT_EQ(igd.asked(QStringLiteral("GetExternalIPAddress")).size(), 1);
    EXPECT_EQ(run.addresses.size(), 1);
}

TEST(RouterAddress, OffAsksNothing)
{
    FakeIgd igd;
    auto config = testing_support::igdOnly(igd);
    config.enabled = false;
    RouterRun run(config);
    run.router->Start();
    run.router->InvitationForwarded({44431});
    // With asking off there is no worker for anything to run on.
    EXPECT_FALSE(run.router->AskingAddress());
    EXPECT_FALSE(run.router->StageOf(44431).has_value());
    EXPECT_EQ(run.time.Pending(), 0u);
    run.router->Shutdown();
    EXPECT_EQ(igd.descriptionRequests(), 0);
    EXPECT_TRUE(igd.actions().isEmpty());
    EXPECT_TRUE(run.log.lines.isEmpty());
}

TEST(AddressRules, RangeEdges)
{
    struct Row {
        const char* text;
        bool isPublic;
    };
    const Row rows[] = {
        {"9.255.255.255", true},  {"10.0.0.0", false},     {"11.0.0.0", true},     {"100.63.255.255", true},
        {"100.64.0.0", false},    {"100.127.255.255", false}, {"126.255.255.255", true}, {"127.255.255.255", false},
        {"169.253.255.255", true}, {"169.254.0.0", false}, {"169.255.0.0", true},  {"172.15.255.255", true},
        {"172.16.0.0", false},    {"192.167.255.255", true}, {"192.168.0.0", false}, {"192.169.0.0", true},
        {"223.255.255.255", true}, {"224.0.0.0", false},   {"239.255.255.250", false}, {"1.0.0.0", true},
        {"0.255.255.255", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto address = router::ParseRouterIPv4(QString::fromLatin1(row.text));
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(router::IsPublicUnicast(*address), row.isPublic);
    }
    for (const char* bad : {"1.2.3", "1.2.3.4.", "01234.1.1.1", "a.b.c.d", "1.2.3.-4", " 1.2.3.4", "0x7f.0.0.1"})
        EXPECT_FALSE(router::ParseRouterIPv4(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(router::AddressBytes(0xCB007107), QByteArray::fromHex("CB007107"));
}

TEST(RouterEntry, OnlyAnEntryForThisComputersPortIsOurs)
{
    const struct {
        const char* name;
        const char* client;
        const char* port;
        const char* enabled;
        const char* lan;
        bool ours;
    } rows[] = {
        {"this computer, 4443", "192.168.1.20", "4443", "1", "192.168.1.20", true},
        {"enabled left out", "192.168.1.20", "4443", "", "192.168.1.20", true},
        {"leading zeros in the client", "192.168.001.020", "4443", "1", "192.168.1.20", true},
        {"another computer", "192.168.1.50", "4443", "1", "192.168.1.20", false},
        {"another port", "192.168.1.20", "4444", "1", "192.168.1.20", false},
        {"switched off", "192.168.1.20", "4443", "0", "192.168.1.20", false},
        {"port with a sign", "192.168.1.20", "+4443", "1", "192.168.1.20", false},
        {"port with a space", "192.168.1.20", " 4443", "1", "192.168.1.20", false},
        {"port past 16 bits that wraps to 4443", "192.168.1.20", "69979", "1", "192.168.1.20", false},
        {"empty port", "192.168.1.20", "", "1", "192.168.1.20", false},
        {"client cut short", "192.168.1.2", "4443", "1", "192.168.1.20", false},
        {"client a name", "myhost", "4443", "1", "192.168.1.20", false},
        {"this computer's address unknown", "192.168.1.20", "4443", "1", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(router::EntryForwardsTo(QString::fromLatin1(row.client), QString::fromLatin1(row.port),
                                          QString::fromLatin1(row.enabled), QString::fromLatin1(row.lan), 4443),
                  row.ours);
    }
}
