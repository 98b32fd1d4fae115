// The router through the real ostrel program: a login server that never
// reports the user's address, a fake IGD on 127.0.0.1 that does.

#include "fakeigd.h"
#include "harness.h"
#include "proctable.h"
#include "program.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <csignal>
#include <functional>
#include <memory>

using fixtures::Hex;
using fixtures::Tlv;
using testing_support::Client;
using testing_support::FakeIgd;
using testing_support::FakeServer;
using testing_support::Program;
using testing_support::waitFor;

namespace {

const QString Add = QStringLiteral("AddPortMapping");
const QString Delete = QStringLiteral("DeletePortMapping");
const QString RoutersAddressLine = QStringLiteral("Determined IP Address: 203.0.113.7 (from router)");
const QString ForwardedLine = QStringLiteral("Router Port 44431 Forwarded to 4443 (UPnP)");

QByteArray invitationAsForwarded(const char* address)
{
    return fixtures::Patch(fixtures::Patch(fixtures::ReferenceInvitation(), 75, address), 83, "AD 8F");
}

// The program asking the fake IGD and no other router, with a login server
// and a BOS server of its own. The IGD is configured before start().
struct ProgramOnIgd {
    // Starts the program with that settings file; false when it did not start.
    bool start(const QByteArray& settings = "[Ostrel]\nReplacePort=44431\n")
    {
        ostrel.writeSettings(settings);
        ostrel.env.remove(QStringLiteral("OSTREL_ROUTER"));
        ostrel.env.insert(QStringLiteral("OSTREL_UPNP_URL"), igd.rootUrl());
        return ostrel.start();
    }

    // Starts the program and waits for the address the IGD reported; false
    // when either did not come.
    bool startAndHearTheRouter()
    {
        return start() && waitFor([&] { return ostrel.logLines().contains(RoutersAddressLine); });
    }

    // The client logs in through the program and ends up on a monitored
    // channel to bos; returns that channel's client.
    std::unique_ptr<Client> signOn()
    {
        Client first{quint16(ostrel.base)};
        EXPECT_TRUE(login.waitForConnections(1));
        EXPECT_TRUE(first.waitConnected());
        login.conn(0)->write(fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, bos.address().toLatin1())));
        EXPECT_TRUE(first.waitForBytes(6));
        first.socket.disconnectFromHost();
        auto main = std::make_unique<Client>(quint16(ostrel.base + 1));
        EXPECT_TRUE(bos.waitForConnections(1));
        EXPECT_TRUE(main->waitConnected());
        return main;
    }

    // Signs on and sends the reference invitation on the channel; true once
    // bos has its 88 bytes.
    bool invite()
    {
        client = signOn();
        client->socket.write(fixtures::ReferenceInvitation());
        return bos.waitForBytes(0, 88);
    }

    // Signs on and sends one invitation: the program forwards the Replace
    // Port 44431 on the IGD; false when the forwarding line did not come.
    bool forwardedAfterAnInvitation()
    {
        return invite() && waitFor([&] { return ostrel.logLines().contains(ForwardedLine); });
    }

    // Ends the program with SIGTERM; true once it has exited.
    bool end()
    {
        ::kill(pid_t(ostrel.pid()), SIGTERM);
        return ostrel.waitForExit(5000);
    }

    FakeServer login;
    FakeServer bos;
    FakeIgd igd;
    Program ostrel{login.port()};
    std::unique_ptr<Client> client; // the channel to bos, once signed on
};

} // namespace

TEST(RouterProgram, TheRoutersAddressAndForwardingWithoutTheService)
{
    ProgramOnIgd run;
    FakeIgd& igd = run.igd;
    Program& ostrel = run.ostrel;
    ASSERT_TRUE(run.startAndHearTheRouter()) << ostrel.err().toStdString();

    ASSERT_TRUE(run.invite());
    EXPECT_EQ(run.bos.received(0), invitationAsForwarded("CB 00 71 07"));

    ASSERT_TRUE(waitFor([&] { return ostrel.logLines().contains(ForwardedLine); })) << ostrel.err().toStdString();
    ASSERT_EQ(igd.asked(Add).size(), 1);
    const auto args = igd.asked(Add).first().args;
    EXPECT_EQ(args.value(QStringLiteral("NewExternalPort")), QStringLiteral("44431"));
    EXPECT_EQ(args.value(QStringLiteral("NewInternalPort")), QStringLiteral("4443"));
    EXPECT_EQ(args.value(QStringLiteral("NewLeaseDuration")), QStringLiteral("3600"));
    EXPECT_TRUE(igd.asked(Delete).isEmpty());

    ASSERT_TRUE(run.end());
    ASSERT_EQ(igd.asked(Delete).size(), 1) << ostrel.err().toStdString();
    EXPECT_EQ(igd.asked(Delete).first().args.value(QStringLiteral("NewExternalPort")), QStringLiteral("44431"));
}

// An installer's `ostrel --quit` ends the run as its Quit does: the
// forwarding is gone from the router by the time the quitter returns.
TEST(RouterProgram, AQuitFromALaterRunRemovesTheForwardingBeforeItReturns)
{
    ProgramOnIgd run;
    FakeIgd& igd = run.igd;
    Program& ostrel = run.ostrel;
    ASSERT_TRUE(run.start() && run.forwardedAfterAnInvitation()) << ostrel.err().toStdString();

    Program quitter(run.login.port(), ostrel.runtimeDir());
    quitter.arguments = {QStringLiteral("--quit")};
    ASSERT_TRUE(quitter.start(false));
    ASSERT_TRUE(quitter.waitForExit(20000));
    EXPECT_EQ(quitter.exitCode(), 0) << quitter.err().toStdString();
    ASSERT_EQ(igd.asked(Delete).size(), 1) << ostrel.err().toStdString();
    EXPECT_EQ(igd.asked(Delete).first().args.value(QStringLiteral("NewExternalPort")), QStringLiteral("44431"));
    ASSERT_TRUE(ostrel.waitForExit(5000));
    EXPECT_EQ(ostrel.exitCode(), 0);
}

TEST(RouterProgram, TheServicesAddressWinsOverTheRouters)
{
    ProgramOnIgd run;
    FakeServer& bos = run.bos;
    Program& ostrel = run.ostrel;
    ASSERT_TRUE(run.startAndHearTheRouter()) << ostrel.err().toStdString();
    auto client = run.signOn();
    const QByteArray info = fixtures::OwnUserInfo("bob", Tlv(0x0A, Hex("C6 33 64 09")));
    bos.conn(0)->write(info);
    ASSERT_TRUE(client->waitForBytes(info.size()));
    client->socket.write(fixtures::ReferenceInvitation());
    ASSERT_TRUE(bos.waitForBytes(0, 88));
    EXPECT_EQ(bos.received(0), invitationAsForwarded("C6 33 64 09"));
    EXPECT_TRUE(ostrel.logLines().contains(QStringLiteral("Determined IP Address: 198.51.100.9")));
    ASSERT_TRUE(run.end());
}

TEST(RouterProgram, ARouterThatNeverAnswersDelaysNeitherRelayNorQuitting)
{
    ProgramOnIgd run;
    FakeServer& bos = run.bos;
    FakeIgd& igd = run.igd;
    Program& ostrel = run.ostrel;
    igd.configure([](FakeIgd::Behaviour& b) { b.silent = true; });
    ASSERT_TRUE(run.start()) << ostrel.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return igd.connections() > 0; }));

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(run.invite());
    EXPECT_EQ(bos.received(0), fixtures::Patch(fixtures::ReferenceInvitation(), 83, "AD 8F"))
        << "no address known: the port replaced, the address left";
    // A second frame behind the invitation goes on at once as well.
    const QByteArray frame = fixtures::Flap(2, Hex("00 01 00 02 00 00 00 00 00 00"));
    run.client->socket.write(frame);
    ASSERT_TRUE(bos.waitForBytes(0, 88 + frame.size()));
    EXPECT_LT(clock.elapsed(), 1000) << "sign-on and two frames while the router is silent";

    clock.restart();
    ASSERT_TRUE(run.end());
    EXPECT_LT(clock.elapsed(), 2000) << "quits within 2 s of the signal";
    // The question still under way is left behind, not crashed into.
    EXPECT_EQ(ostrel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ostrel.exitCode(), 0) << ostrel.err().toStdString();
}

// "0" as the dialog writes it; "false" as Qt spells a boolean in this file,
// and "Off" as a person editing it might.
class ForwardPortOffProgram : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Spellings, ForwardPortOffProgram, ::testing::Values("0", "false", "Off"));

TEST_P(ForwardPortOffProgram, AsksTheAddressButForwardsNothing)
{
    ProgramOnIgd run;
    FakeIgd& igd = run.igd;
    Program& ostrel = run.ostrel;
    const QByteArray settings = QByteArray("[Ostrel]\nReplacePort=44431\nForwardPort=") + GetParam() + "\n";
    ASSERT_TRUE(run.start(settings)) << ostrel.err().toStdString();
    ASSERT_TRUE(ostrel.waitForLine(RoutersAddressLine));
    ASSERT_TRUE(run.invite());
    EXPECT_EQ(run.bos.received(0), invitationAsForwarded("CB 00 71 07"));
    testing_support::settle(300); // a forwarding would be asked for on the worker by now; none may be
    ASSERT_TRUE(run.end());
    EXPECT_TRUE(igd.asked(Add).isEmpty());
    EXPECT_TRUE(igd.asked(Delete).isEmpty());
}

TEST(RouterProgram, LyingAndLateRoutersThroughTheProgram)
{
    struct Row {
        const char* name;
        std::function<void(FakeIgd::Behaviour&)> behaviour;
        bool termWhileAsking; // SIGTERM as soon as the mapping was asked
        const char* logLine;  // nothing: no line about the port
    };
    const Row rows[] = {
        {"HTTP 500 with an HTML page", [](FakeIgd::Behaviour& b) { b.addReply = FakeIgd::AddReply::HtmlError; },
         false, "Router Port 44431 Not Forwarded: refused by the router"},
        {"a misspelt errorcode", [](FakeIgd::Behaviour& b) { b.addReply = FakeIgd::AddReply::MisspeltFault; },
         false, "Router Port 44431 Not Forwarded: refused by the router"},
        {"718 while the program ends",
         [](FakeIgd::Behaviour& b) {
             b.addFault = 718;
             b.addDelayMs = 600;
         },
         true, nullptr},
        {"a description of 100 MB", [](FakeIgd::Behaviour& b) { b.description = FakeIgd::Description::Endless; },
         false, "Router Port 44431 Not Forwarded: no router answered"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramOnIgd run;
        FakeServer& bos = run.bos;
        FakeIgd& igd = run.igd;
        Program& ostrel = run.ostrel;
        igd.configure(row.behaviour);
        ASSERT_TRUE(run.start()) << ostrel.err().toStdString();
        auto client = run.signOn();
        // The service tells the address, whatever the router does.
        const QByteArray info = fixtures::OwnUserInfo("bob", Tlv(0x0A, Hex("C6 33 64 09")));
        bos.conn(0)->write(info);
        ASSERT_TRUE(client->waitForBytes(info.size()));
        client->socket.write(fixtures::ReferenceInvitation());
        ASSERT_TRUE(bos.waitForBytes(0, 88));
        if (row.termWhileAsking)
            ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() == 1; }));
        else
            ASSERT_TRUE(ostrel.waitForLine(QString::fromLatin1(row.logLine))) << ostrel.err().toStdString();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run.end());
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_FALSE(ostrel.logLines().contains(ForwardedLine));
        EXPECT_TRUE(igd.asked(Delete).isEmpty()) << ostrel.err().toStdString();
    }
}

TEST(RouterProgram, AnAnswerThatTricklesInHoldsTheRouterUpNoLongerThanItsWait)
{
    ProgramOnIgd run;
    FakeIgd& igd = run.igd;
    Program& ostrel = run.ostrel;
    // A byte every 2 s: the library's time-out per read never runs out.
    igd.configure([](FakeIgd::Behaviour& b) { b.addTrickleMs = 2000; });
    ASSERT_TRUE(run.start()) << ostrel.err().toStdString();
    ASSERT_TRUE(run.invite());
    ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() == 1; }));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Router Port 44431 Not Forwarded: no router answered"), 20000))
        << ostrel.err().toStdString();
    EXPECT_LT(clock.elapsed(), 8000) << "given up after the exchange wait of 5 s";
    QElapsedTimer ending;
    ending.start();
    ASSERT_TRUE(run.end());
    EXPECT_LT(ending.elapsed(), 2000);
    EXPECT_TRUE(igd.asked(Delete).isEmpty());
}

TEST(RouterProgram, AnActionGivenUpEndsItsConnectionAndLeavesNoThreadBehind)
{
    ProgramOnIgd run;
    FakeIgd& igd = run.igd;
    Program& ostrel = run.ostrel;
    // Every answer a byte a second: none is whole for minutes, and no read
    // waits long enough for a time-out per read.
    igd.configure([](FakeIgd::Behaviour& b) { b.actionTrickleMs = 1000; });
    ASSERT_TRUE(run.start()) << ostrel.err().toStdString();
    const qint64 pid = ostrel.pid();
    const auto sockets = [&] { return testing_support::SocketsTo(pid, igd.port()); };
    const auto threads = [&] { return testing_support::ThreadsOf(pid); };

    // The address, asked at the start: its connection ends at the wait of 5 s.
    ASSERT_TRUE(waitFor([&] { return igd.asked(QStringLiteral("GetExternalIPAddress")).size() == 1; }));
    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(sockets(), 1);
    const int threadsWhileAsking = threads();
    ASSERT_GT(threadsWhileAsking, 0);
    EXPECT_TRUE(waitFor([&] { return sockets() == 0; }, int(6000 - asked.elapsed())))
        << sockets() << " connections to the router 6 s after the question";
    const int threadsAfter = threads();
    const int descriptorsAfter = testing_support::DescriptorsOf(pid);
    EXPECT_LE(threadsAfter, threadsWhileAsking);

    // The forwarding an invitation asks for: given up as well, and no more
    // is held afterwards than after the first.
    ASSERT_TRUE(run.invite());
    ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() == 1; }));
    asked.restart();
    EXPECT_LE(sockets(), 1) << "one action at a time";
    EXPECT_LE(threads(), threadsWhileAsking);
    EXPECT_TRUE(waitFor([&] { return sockets() == 0; }, int(6000 - asked.elapsed())))
        << sockets() << " connections to the router 6 s after the second question";
    ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Router Port 44431 Not Forwarded: no router answered")));
    EXPECT_LE(threads(), threadsAfter) << "threads: " << threadsWhileAsking << " while the first question was under way, "
                                       << threadsAfter << " after it, " << threads() << " after the second";
    EXPECT_LE(testing_support::DescriptorsOf(pid), descriptorsAfter + 2)
        << "descriptors: " << descriptorsAfter << " after the first question, " << testing_support::DescriptorsOf(pid)
        << " after the second (the client's two connections through the relay add two)";

    // The figures, in the test's XML report.
    ::testing::Test::RecordProperty("threads_while_asking", threadsWhileAsking);
    ::testing::Test::RecordProperty("threads_after_two_given_up", threads());
    ::testing::Test::RecordProperty("sockets_to_the_router_after_two_given_up", sockets());
    ::testing::Test::RecordProperty("descriptors_after_the_first", descriptorsAfter);
    ::testing::Test::RecordProperty("descriptors_after_the_second", testing_support::DescriptorsOf(pid));

    QElapsedTimer ending;
    ending.start();
    ASSERT_TRUE(run.end());
    EXPECT_LT(ending.elapsed(), 2000);
    EXPECT_EQ(ostrel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ostrel.exitCode(), 0) << ostrel.err().toStdString();
}

TEST(RouterProgram, WhatTheTableShowsDecidesWhatIsOursAtAConflictAndAtTheEnd)
{
    struct Row {
        const char* name;
        int fault;               // AddPortMapping's answer: 0 accepts
        const char* entryBefore; // the table's entry for 44431 before the invitation; empty: none
        const char* entryAtEnd;  // the table's entry just before the end; nothing: as it is
        const char* logLine;
        bool removed;
    };
    const Row rows[] = {
        {"718 for this computer's own entry", 718, "127.0.0.1:4443", nullptr,
         "Router Port 44431 Forwarded to 4443 (UPnP)", true},
        {"718 for another computer's entry", 718, "192.168.1.77:4443", nullptr,
         "Router Port 44431 Not Forwarded: in use by another computer", false},
        {"given to another computer before the end", 0, "", "192.168.1.77:4443",
         "Router Port 44431 Forwarded to 4443 (UPnP)", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramOnIgd run;
        FakeIgd& igd = run.igd;
        Program& ostrel = run.ostrel;
        igd.setEntry(QStringLiteral("44431"), QString::fromLatin1(row.entryBefore));
        igd.configure([&](FakeIgd::Behaviour& b) { b.addFault = row.fault; });
        ASSERT_TRUE(run.start()) << ostrel.err().toStdString();
        ASSERT_TRUE(run.invite());
        ASSERT_TRUE(ostrel.waitForLine(QString::fromLatin1(row.logLine))) << ostrel.err().toStdString();
        if (row.entryAtEnd)
            igd.setEntry(QStringLiteral("44431"), QString::fromLatin1(row.entryAtEnd));
        const QString left = igd.entries().value(QStringLiteral("44431"));
        ASSERT_TRUE(run.end());
        EXPECT_EQ(igd.asked(Delete).size(), row.removed ? 1 : 0) << ostrel.err().toStdString();
        if (!row.removed) {
            EXPECT_EQ(igd.entries().value(QStringLiteral("44431")), left) << "another computer's entry stays";
        }
    }
}
