// One whole login through the relay: the login reply points the client at a
// local redirect port, the client's BOS connection comes back through the
// relay monitored, the external address is learned, and an invitation from
// the client reaches the BOS server rewritten. Run in-process and through the
// real ostrel program.

#include "relay_fixture.h"

#include "program.h"

#include <csignal>

using fixtures::Hex;
using fixtures::Tlv;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

// Plays the client and both servers; logLines gives the relay's log so far.
void runWholeLogin(qint32 base, FakeServer& login, const std::function<QStringList()>& logLines)
{
    FakeServer bos;
    const QByteArray cookie(256, '\x5a');
    const QByteArray reply = fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, bos.address().toLatin1()) + Tlv(6, cookie));

    Client first{quint16(base)};
    ASSERT_TRUE(login.waitForConnections(1));
    ASSERT_TRUE(first.waitConnected());
    login.conn(0)->write(reply);
    const QByteArray local = testing_support::loopbackAddress(base + 1).toLatin1();
    const QByteArray expectedReply =
        fixtures::FixFlapLength(fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, local) + Tlv(6, cookie)));
    ASSERT_TRUE(first.waitForBytes(expectedReply.size()));
    EXPECT_EQ(first.data, expectedReply);
    // The FLAP length and the TLV length both describe the new value.
    EXPECT_EQ(fixtures::Be16(int(first.data.size()) - 6), first.data.mid(4, 2));
    first.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return logLines().contains(QStringLiteral("Channel #1 Terminated")); }));

    Client main{quint16(base + 1)};
    ASSERT_TRUE(bos.waitForConnections(1));
    ASSERT_TRUE(main.waitConnected());
    const QByteArray info = fixtures::OwnUserInfo("bob", Tlv(1, Hex("00 10")) + Tlv(0x0A, Hex("CB 00 71 07")));
    bos.conn(0)->write(info);
    ASSERT_TRUE(main.waitForBytes(info.size()));
    EXPECT_EQ(main.data, info);

    main.socket.write(fixtures::ReferenceInvitation());
    ASSERT_TRUE(bos.waitForBytes(0, 88));
    EXPECT_EQ(bos.received(0),
              fixtures::Patch(fixtures::Patch(fixtures::ReferenceInvitation(), 75, "CB 00 71 07"), 83, "AD 8F"));

    ASSERT_TRUE(waitFor([&] { return logLines().contains(QStringLiteral("DC Requested on Port 4443 (Changed to 44431)")); }));
    const QStringList expected = {
        QStringLiteral("Sockets Listening"),
        QStringLiteral("Channel #1 Created"),
        QStringLiteral("Redirecting to BOS Server"),
        QStringLiteral("Channel #1 Terminated"),
        QStringLiteral("Channel #1 Created"),
        QStringLiteral("Determined IP Address: 203.0.113.7"),
        QStringLiteral("DC Requested on Port 4443 (Changed to 44431)"),
    };
    EXPECT_EQ(logLines(), expected);
}

} // namespace

TEST_F(RelayTest, WholeLoginInProcess)
{
    rendezvous.lngReplacePort = 44431;
    runWholeLogin(base, login, [&] { return log.lines; });
}

TEST(OstrelProgram, WholeLoginThroughTheProgram)
{
    testing_support::playThroughProgram("[Ostrel]\nReplacePort=44431\n", runWholeLogin, [](const auto& ostrel) {
        // The first line says it runs headless; every later line is a log line.
        EXPECT_TRUE(ostrel.err().section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("headless")));
    });
}

// On standard error every log line has its time in front, and a failed
// channel's reason follows its line, indented.
TEST(OstrelProgram, AFailedChannelsReasonFollowsItsLineOnStandardError)
{
    testing_support::RefusingPort refusing;
    testing_support::Program ostrel(refusing.port());
    ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();
    testing_support::Client client{quint16(ostrel.base)};
    ASSERT_TRUE(client.waitForClose());
    ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Channel #1 Init Failed"))) << ostrel.err().toStdString();

    QStringList lines = ostrel.err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    lines.removeFirst(); // running headless
    ASSERT_EQ(lines.size(), 4) << ostrel.err().toStdString();
    const QString texts[] = {QStringLiteral("Sockets Listening"), QStringLiteral("Channel #1 Terminated"),
                             QStringLiteral("Channel #1 Init Failed")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(testing_support::Program::timeStamp().match(lines[i]).hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(lines[i].mid(9), texts[i]);
    }
    EXPECT_EQ(lines[3], QStringLiteral("    ") + refusing.address() + QStringLiteral(": Connection refused"));
    EXPECT_EQ(ostrel.details(), QStringList{refusing.address() + QStringLiteral(": Connection refused")});
    ::kill(pid_t(ostrel.pid()), SIGTERM);
    EXPECT_TRUE(ostrel.waitForExit());
}
