// The rendezvous state: whose address the invitations carry, and what it
// tells the log and the router.

#include "app/rendezvousstate.h"
#include "app/settings.h"
#include "settingstore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QByteArray ip(quint8 a, quint8 b, quint8 c, quint8 d)
{
    const char bytes[] = {char(a), char(b), char(c), char(d)};
    return QByteArray(bytes, 4);
}

struct Report {
    enum Who { Service, Router } who;
    QByteArray address;
};

// Each row: the reports in order, then strMyIP and its source after them and
// the log lines they made.
TEST(RendezvousState, TheServicesWordWinsAndEachChangeIsLoggedOnce)
{
    const struct {
        const char* name;
        std::vector<Report> reports;
        QByteArray myIP;
        app::AddressSource source;
        QStringList lines;
    } rows[] = {
        {"nothing reported", {}, QByteArray(), app::AddressSource::None, {}},
        {"the service alone",
         {{Report::Service, ip(198, 51, 100, 7)}},
         ip(198, 51, 100, 7),
         app::AddressSource::Service,
         {QStringLiteral("Determined IP Address: 198.51.100.7")}},
        {"the service repeating itself is logged once",
         {{Report::Service, ip(198, 51, 100, 7)}, {Report::Service, ip(198, 51, 100, 7)}},
         ip(198, 51, 100, 7),
         app::AddressSource::Service,
         {QStringLiteral("Determined IP Address: 198.51.100.7")}},
        {"the service changing its word",
         {{Report::Service, ip(198, 51, 100, 7)}, {Report::Service, ip(203, 0, 113, 9)}},
         ip(203, 0, 113, 9),
         app::AddressSource::Service,
         {QStringLiteral("Determined IP Address: 198.51.100.7"), QStringLiteral("Determined IP Address: 203.0.113.9")}},
        {"the router alone",
         {{Report::Router, ip(203, 0, 113, 7)}},
         ip(203, 0, 113, 7),
         app::AddressSource::Router,
         {QStringLiteral("Determined IP Address: 203.0.113.7 (from router)")}},
        {"the router, then the service with another address",
         {{Report::Router, ip(203, 0, 113, 7)}, {Report::Service, ip(198, 51, 100, 7)}},
         ip(198, 51, 100, 7),
         app::AddressSource::Service,
         {QStringLiteral("Determined IP Address: 203.0.113.7 (from router)"),
          QStringLiteral("Determined IP Address: 198.51.100.7")}},
        {"the router, then the service with the same address",
         {{Report::Router, ip(203, 0, 113, 7)}, {Report::Service, ip(203, 0, 113, 7)}},
         ip(203, 0, 113, 7),
         app::AddressSource::Service,
         {QStringLiteral("Determined IP Address: 203.0.113.7 (from router)")}},
        {"the router after the service is not heard",
         {{Report::Service, ip(198, 51, 100, 7)}, {Report::Router, ip(203, 0, 113, 7)}},
         ip(198, 51, 100, 7),
         app::AddressSource::Service,
         {QStringLiteral("Determined IP Address: 198.51.100.7")}},
        {"the router changing its word before the service speaks",
         {{Report::Router, ip(203, 0, 113, 7)}, {Report::Router, ip(203, 0, 113, 8)}},
         ip(203, 0, 113, 8),
         app::AddressSource::Router,
         {QStringLiteral("Determined IP Address: 203.0.113.7 (from router)"),
          QStringLiteral("Determined IP Address: 203.0.113.8 (from router)")}},
        {"the router telling the same address again",
         {{Report::Router, ip(203, 0, 113, 7)}, {Report::Router, ip(203, 0, 113, 7)},
          {Report::Router, ip(203, 0, 113, 8)}, {Report::Router, ip(203, 0, 113, 7)}},
         ip(203, 0, 113, 7),
         app::AddressSource::Router,
         {QStringLiteral("Determined IP Address: 203.0.113.7 (from router)"),
          QStringLiteral("Determined IP Address: 203.0.113.8 (from router)"),
          QStringLiteral("Determined IP Address: 203.0.113.7 (from router)")}},
        {"a router answer that is no IPv4 address",
         {{Report::Router, QByteArray("\x01\x02\x03", 3)}},
         QByteArray(),
         app::AddressSource::None,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList lines;
        const app::Settings settings;
        app::RendezvousState state(settings, [&lines](const QString& line) { lines.append(line); });
        const router::Wants& router = state;
        bool serviceReported = false;
        for (const Report& report : row.reports) {
            if (report.who == Report::Service) {
                state.ServiceReportedAddress(report.address);
                serviceReported = true;
            } else {
                state.RouterReportedAddress(report.address);
            }
            EXPECT_EQ(router.AddressFromService(), serviceReported) << "the router reads every word of the service";
        }
        EXPECT_EQ(state.MyIP(), row.myIP);
        EXPECT_EQ(state.Source(), row.source);
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(RendezvousState, HandsEveryInvitationAndEachSettingOnToTheRouter)
{
    uitest::TempStore store;
    app::Settings settings;
    app::RendezvousState state(settings, [](const QString&) {});
    const router::Wants& router = state;
    EXPECT_EQ(state.ReplacePort(), 4443);
    EXPECT_TRUE(state.Forwarding());
    QSignalSpy invitations(&state, &app::RendezvousState::ForwardInvitation);

    // The settings hold the values; the relay and the router read them here.
    settings.ReplacePort().Save(5000);
    EXPECT_EQ(state.ReplacePort(), 5000);
    EXPECT_EQ(router.ReplacePort(), 5000);

    state.InvitationForwarded({5000});
    // Off still hands the invitation on: it may also have the router's
    // address asked again, and the router forwards nothing while off.
    settings.ForwardPort().Save(false);
    EXPECT_FALSE(state.Forwarding());
    EXPECT_FALSE(router.Forwarding());
    state.InvitationForwarded({5000, 6000});
    ASSERT_EQ(invitations.count(), 2);
    EXPECT_EQ(invitations.at(0).at(0).value<QList<qint32>>(), QList<qint32>{5000});
    EXPECT_EQ(invitations.at(1).at(0).value<QList<qint32>>(), (QList<qint32>{5000, 6000}));
}

} // namespace
