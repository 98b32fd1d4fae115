// The relay's status as the tray icon's tip tells it: each state of the
// listening ports, the clients and the Replace Port's forwarding, and the
// length of the tip in the longest of them.

#include "app/relaystatus.h"

#include <gtest/gtest.h>

namespace {

using router::ForwardStage;

app::RelayStatus listening(int clients, qint32 replacePort = 44431)
{
    app::RelayStatus status;
    status.listenPort = 51900;
    status.clients = clients;
    status.replacePort = replacePort;
    status.forwardingOn = true;
    return status;
}

TEST(RelayStatus, SaysWhatTheRelayIsDoing)
{
    const auto with = [](app::RelayStatus status, auto change) {
        change(status);
        return status;
    };
    const struct {
        const char* name;
        app::RelayStatus status;
        const char* lines;
    } rows[] = {
        {"nothing yet", listening(0),
         "Listening on port 51900\nNo client connected\nReplace Port 44431: not forwarded yet"},
        {"one client, asking", with(listening(1), [](auto& s) { s.stage = ForwardStage::Asking; }),
         "Listening on port 51900\n1 client connected\nReplace Port 44431: asking the router"},
        {"forwarded", with(listening(2), [](auto& s) { s.stage = ForwardStage::Forwarded; }),
         "Listening on port 51900\n2 clients connected\nReplace Port 44431: forwarded by the router"},
        {"renewing still counts", with(listening(2), [](auto& s) { s.stage = ForwardStage::Renewing; }),
         "Listening on port 51900\n2 clients connected\nReplace Port 44431: forwarded by the router"},
        {"renewal unanswered still counts",
         with(listening(2), [](auto& s) { s.stage = ForwardStage::RenewalOverdue; }),
         "Listening on port 51900\n2 clients connected\nReplace Port 44431: forwarded by the router"},
        {"no router", with(listening(1), [](auto& s) { s.stage = ForwardStage::WillRetry; }),
         "Listening on port 51900\n1 client connected\nReplace Port 44431: no router answered"},
        {"refused", with(listening(1), [](auto& s) { s.stage = ForwardStage::Refused; }),
         "Listening on port 51900\n1 client connected\nReplace Port 44431: the router refused it"},
        {"switched off, whatever the router holds",
         with(listening(1),
              [](auto& s) {
                  s.forwardingOn = false;
                  s.stage = ForwardStage::Forwarded;
              }),
         "Listening on port 51900\n1 client connected\nReplace Port 44431: router forwarding off"},
        {"replacing off", listening(0, 4443),
         "Listening on port 51900\nNo client connected\nReplace Port 4443: not forwarded yet"},
        {"one port held", with(listening(0), [](auto& s) { s.unopenedPorts = {51900}; }),
         "Not listening on port 51900: another program holds it\nNo client connected\n"
         "Replace Port 44431: not forwarded yet"},
        {"a redirect port held", with(listening(1), [](auto& s) { s.unopenedPorts = {51902}; }),
         "Not listening on port 51902: another program holds it\n1 client connected\n"
         "Replace Port 44431: not forwarded yet"},
        {"several ports held", with(listening(0), [](auto& s) { s.unopenedPorts = {51900, 51901, 51903}; }),
         "Not listening on 3 ports: another program holds them\nNo client connected\n"
         "Replace Port 44431: not forwarded yet"},
        {"another base", with(listening(0), [](auto& s) { s.listenPort = 6000; }),
         "Listening on port 6000\nNo client connected\nReplace Port 44431: not forwarded yet"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app::StatusLines(row.status), QString::fromLatin1(row.lines));
    }
}

// The Windows notification area cuts a tip at 127 characters: under the
// program's name the longest state of every line still fits.
TEST(RelayStatus, TheLongestTipFitsTheNotificationArea)
{
    int longest = 0;
    for (const QList<qint32>& held : {QList<qint32>{}, QList<qint32>{51904}, QList<qint32>{51900, 51901}})
        for (int clients : {0, 1, 256})
            for (bool on : {true, false})
                for (std::optional<ForwardStage> stage :
                     {std::optional<ForwardStage>{}, std::optional{ForwardStage::Asking},
                      std::optional{ForwardStage::WillRetry}, std::optional{ForwardStage::Forwarded},
                      std::optional{ForwardStage::Refused}, std::optional{ForwardStage::Dropping}}) {
                    app::RelayStatus status;
                    status.listenPort = 65531;
                    status.unopenedPorts = held;
                    status.clients = clients;
                    status.replacePort = 65535;
                    status.forwardingOn = on;
                    status.stage = stage;
                    longest = std::max(longest, int(QStringLiteral("Ostrel\n").size() + app::StatusLines(status).size()));
                }
    EXPECT_LE(longest, app::LongestTip);
}

} // namespace
