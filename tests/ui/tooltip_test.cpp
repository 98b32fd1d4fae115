// The tray icon's tip follows what the relay is doing, wired as the program
// wires the window to the application: clients coming and going over real
// loopback sockets, a port another program holds, the Replace Port.

#include "uitest.h"

#include "harness.h"

#include "app/application.h"
#include "ui/desktop.h"
#include "ui/frmmain.h"

#include <QTcpServer>

namespace {

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

class Tip : public ::testing::Test {
protected:
    static app::Environment environmentOn(qint32 listenBase)
    {
        app::Environment environment;
        environment.listenBase = listenBase;
        environment.router.enabled = false;
        return environment;
    }
    void SetUp() override
    {
        ASSERT_NE(base, 0);
        store.PutAt(QStringLiteral("LoginServer"), login.address());
        ui::ConnectWindow(application, frmMain);
    }
    void Load() { frmMain.Form_Load([this] { application.Start(); }); }
    QString tipWith(const QString& listening, const QString& clients, const QString& forwarding) const
    {
        return QStringLiteral("Ostrel\n") + listening + u'\n' + clients + u'\n' + forwarding;
    }
    bool tipBecomes(const QString& tip) { return waitFor([&] { return tray->strTip == tip; }); }

    uitest::TempStore store;
    FakeServer login;
    const qint32 base = testing_support::findListenBase();
    app::Application application{environmentOn(base)};
    std::unique_ptr<uitest::FakeTray> made = std::make_unique<uitest::FakeTray>();
    uitest::FakeTray* tray = made.get();
    ui::frmMain frmMain{application.Log(), application.Settings(), std::move(made)};
};

TEST_F(Tip, CountsTheClientsAsTheyComeAndGo)
{
    Load();
    ASSERT_TRUE(application.ListeningPorts().contains(base)) << "another test took the port";
    const QString listening = QStringLiteral("Listening on port %1").arg(base);
    const QString forwarding = QStringLiteral("Replace Port 4443: router forwarding off");
    EXPECT_EQ(tray->strTip, tipWith(listening, QStringLiteral("No client connected"), forwarding));

    auto first = std::make_unique<Client>(quint16(base));
    EXPECT_TRUE(tipBecomes(tipWith(listening, QStringLiteral("1 client connected"), forwarding))) << tray->strTip.toStdString();
    Client second{quint16(base)};
    EXPECT_TRUE(tipBecomes(tipWith(listening, QStringLiteral("2 clients connected"), forwarding))) << tray->strTip.toStdString();

    first.reset();
    EXPECT_TRUE(tipBecomes(tipWith(listening, QStringLiteral("1 client connected"), forwarding))) << tray->strTip.toStdString();
    ASSERT_TRUE(login.waitForConnections(2));
    login.conn(1)->close(); // the service ends the other
    EXPECT_TRUE(tipBecomes(tipWith(listening, QStringLiteral("No client connected"), forwarding))) << tray->strTip.toStdString();
}

TEST_F(Tip, FollowsTheReplacePortAndTheForwardingSwitch)
{
    Load();
    ASSERT_TRUE(application.ListeningPorts().contains(base)) << "another test took the port";
    const QString listening = QStringLiteral("Listening on port %1").arg(base);
    const QString none = QStringLiteral("No client connected");
    application.Settings().ReplacePort().Save(44431);
    EXPECT_EQ(tray->strTip, tipWith(listening, none, QStringLiteral("Replace Port 44431: router forwarding off")));
    // A change that leaves the tip's text as it was is not passed on.
    const int changes = tray->tipChanges;
    application.Settings().ForwardPort().Save(false);
    application.Settings().ReplacePort().Save(44431);
    EXPECT_EQ(tray->strTip, tipWith(listening, none, QStringLiteral("Replace Port 44431: router forwarding off")));
    EXPECT_EQ(tray->tipChanges, changes);
}

TEST_F(Tip, SaysWhyAPortDoesNotListenUntilItOpens)
{
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, quint16(base)));
    application.SetListenRetryInterval(std::chrono::milliseconds(50));
    Load();
    if (application.UnopenedPorts() != QList<qint32>{base})
        GTEST_SKIP() << "another test took a port";
    const QString none = QStringLiteral("No client connected");
    const QString forwarding = QStringLiteral("Replace Port 4443: router forwarding off");
    EXPECT_EQ(tray->strTip,
              tipWith(QStringLiteral("Not listening on port %1: another program holds it").arg(base), none, forwarding));
    EXPECT_LE(tray->strTip.size(), app::LongestTip);

    holder.reset();
    EXPECT_TRUE(tipBecomes(tipWith(QStringLiteral("Listening on port %1").arg(base), none, forwarding)))
        << tray->strTip.toStdString();
}

} // namespace
