// Closing the main window while connection requests wait for a stalled
// upstream connect: the real window on Qt's offscreen platform, the real
// relay, wired as the program wires them. The waits end as init failures,
// the nested one first, and the event loop returns at once.

#include "harness.h"
#include "app/activitylog.h"
#include "relay/relay.h"
#include "testrendezvous.h"
#include "ui/frmmain.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

using testing_support::Client;
using testing_support::StalledServer;

TEST(ClosingTheWindow, DuringNestedWaitsEndsThemAndTheRunAtOnce)
{
    StalledServer stalled;
    relay::Config config;
    config.loginServerHost = QStringLiteral("127.0.0.1");
    config.loginServerPort = stalled.port();
    config.listenBase = testing_support::findListenBase();
    ASSERT_NE(config.listenBase, 0);

    testing_support::LogSink log;
    app::ActivityLog activityLog;
    app::Settings settings;
    ui::frmMain frmMain(activityLog, settings, platform::MakeSystemTrayIcon());
    testing_support::TestRendezvous rendezvous;
    relay::Relay relay(config, rendezvous, [&](const QString& line) {
        log.lines.append(line);
        activityLog.AddLog(line);
    });
    QObject::connect(&frmMain, &ui::frmMain::Unloaded, &relay, &relay::Relay::Stop);
    QObject::connect(&frmMain, &ui::frmMain::Unloaded, qApp, &QCoreApplication::quit);
    frmMain.Form_Load([&] { relay.Start(); });

    std::unique_ptr<Client> first, second;
    QElapsedTimer sinceClose;
    testing_support::Script script({
        {"first request", [] { return true; }, [&] { first = std::make_unique<Client>(quint16(config.listenBase)); }},
        {"first waits", [&] { return relay.ChannelState(1).blnActive; },
         [&] { second = std::make_unique<Client>(quint16(config.listenBase)); }},
        {"second waits inside the first", [&] { return relay.ChannelState(2).blnActive; },
         [&] {
             sinceClose.start();
             frmMain.close();
         }},
    });
    // The script's last step runs inside both waits; the run must unwind
    // from there back to the event loop, which then returns.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] { stalled.refuse(); });
    failsafe.start(20000);
    QTimer::singleShot(0, [&] { script.run([&] { stalled.refuse(); }); });
    EXPECT_EQ(QApplication::exec(), 0);
    const qint64 ms = sinceClose.elapsed();
    std::printf("[ time ] event loop returned %lld ms after the close\n", static_cast<long long>(ms));

    EXPECT_TRUE(failsafe.isActive()) << "the waits ended only when the upstream was refused";
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(log.lines, testing_support::endOfRunWithNestedWaits());
    EXPECT_EQ(relay.ActiveChannelCount(), 0);
    EXPECT_FALSE(relay.IsListening(0));
    EXPECT_TRUE(first->waitForClose());
    EXPECT_TRUE(second->waitForClose());
}
