// Through the real program: a server's address with control characters in
// it, repeated in the reason of a channel that could not be set up, reaches
// standard error escaped. Raw, it could forge a line of its own, set the
// terminal's title or overwrite the line it stands on.

#include "relay_fixture.h"

#include "text/escapecontrols.h"
#include "program.h"

#include <csignal>

using fixtures::Tlv;
using testing_support::Client;
using testing_support::FakeServer;

namespace {

// A server name no resolver is asked about: it is not a host name, and the
// look-up turns it down before asking anyone.
QByteArray hostile()
{
    return QByteArray("bos\x1b]0;owned\x07\r\x1b[2KRouter Port 4443 Forwarded to 4443 (UPnP)\n"
                      "Sockets Listening\x7f")
        + QByteArray("\x00\x9b" "2J\x85\x8d\x9f\x1f\t", 9);
}

} // namespace

TEST(OstrelProgram, AServerAddressWithControlCharactersReachesStandardErrorEscaped)
{
    const struct {
        const char* name;
        QByteArray reply;
    } rows[] = {
        {"a login reply's BOS server", fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, hostile() + ":5190") + Tlv(6, "c"))},
        {"a FLAP sign-on reply's BOS server", fixtures::SignOnReply(hostile() + ":5190")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer login;
        testing_support::Program ostrel(login.port());
        ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();
        Client first{quint16(ostrel.base)};
        ASSERT_TRUE(login.waitForConnections(1));
        ASSERT_TRUE(first.waitConnected());
        login.conn(0)->write(row.reply);
        ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Redirecting to BOS Server")));
        first.socket.disconnectFromHost();
        ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Channel #1 Terminated")));

        // The client follows the reply; the server it names cannot be reached.
        Client main{quint16(ostrel.base + 1)};
        EXPECT_TRUE(main.waitForClose());
        // It takes the number the first channel left free.
        ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Channel #1 Init Failed"))) << ostrel.err().toStdString();
        ::kill(pid_t(ostrel.pid()), SIGTERM);
        EXPECT_TRUE(ostrel.waitForExit());
        EXPECT_EQ(ostrel.exitCode(), 0);

        // Each line a stamped log line or an indented detail; no control
        // character but the line feeds that end them.
        const QString err = ostrel.err();
        QStringList lines = err.split(u'\n');
        ASSERT_EQ(lines.takeLast(), QString()) << "standard error ends with a line feed";
        if (!lines.isEmpty() && lines.first().contains(QStringLiteral("headless")))
            lines.removeFirst();
        int forged = 0;
        for (const QString& line : std::as_const(lines))
            if (!testing_support::Program::timeStamp().match(line).hasMatch() && !line.startsWith(QStringLiteral("    ")))
                ++forged;
        qsizetype raw = 0;
        for (QChar c : err)
            raw += c != u'\n' && platform::IsEscapedControl(c) ? 1 : 0;
        EXPECT_EQ(forged, 0) << "unstamped lines";
        EXPECT_EQ(raw, 0) << "raw control characters";
        EXPECT_FALSE(ostrel.logLines().contains(QStringLiteral("Router Port 4443 Forwarded to 4443 (UPnP)")));

        const QString shown = QStringLiteral("bos\\x1b]0;owned\\x07\\x0d\\x1b[2KRouter Port 4443 Forwarded to 4443 (UPnP)"
                                             "\\x0aSockets Listening\\x7f\\x00\\x9b2J\\x85\\x8d\\x9f\\x1f\\x09:5190: ");
        const QStringList details = ostrel.details();
        ASSERT_EQ(details.size(), 1) << err.toStdString();
        EXPECT_TRUE(details.first().startsWith(shown)) << details.first().toStdString();
        EXPECT_EQ(ostrel.logLines().mid(1), (QStringList{QStringLiteral("Channel #1 Created"),
                                                         QStringLiteral("Redirecting to BOS Server"),
                                                         QStringLiteral("Channel #1 Terminated"),
                                                         QStringLiteral("Channel #1 Terminated"),
                                                         QStringLiteral("Channel #1 Init Failed")}));
    }
}
