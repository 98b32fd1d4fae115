// The login server set in the window reaches the relay: the next client
// connection goes to the new server, a channel already open stays with the
// old one. The window and the application are wired as the program wires them,
// over real loopback sockets.

#include "uitest.h"

#include "harness.h"

#include "app/application.h"
#include "ui/frmmain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using testing_support::Client;
using testing_support::FakeServer;
using uitest::Find;

TEST(LoginServerInTheRelay, AServerSetInTheWindowTakesTheNextLoginConnection)
{
    uitest::TempStore store;
    FakeServer first;
    FakeServer second;
    store.PutAt(QStringLiteral("LoginServer"), first.address());
    const qint32 base = testing_support::findListenBase();
    ASSERT_NE(base, 0);

    app::Environment environment;
    environment.listenBase = base;
    environment.router.enabled = false;
    app::Application application(environment);
    auto fake = std::make_unique<uitest::FakeTray>();
    uitest::FakeTray* tray = fake.get();
    ui::frmMain frmMain(application.Log(), application.Settings(), std::move(fake));
    frmMain.Form_Load([&application] { application.Start(); });
    ASSERT_EQ(application.LoginPortLeadsTo().port, first.port());

    Client before{quint16(base)};
    ASSERT_TRUE(first.waitForConnections(1));
    ASSERT_TRUE(before.waitConnected());

    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frmMain));
    uitest::WhileModal([&] { QTest::mouseClick(&Find<QLabel>(frmMain, "lblLoginServer"), Qt::LeftButton); },
                       [&](QWidget& dialog) {
                           QTest::keyClicks(&Find<QLineEdit>(dialog, "txtServer"), second.address());
                           QTest::mouseClick(&Find<QPushButton>(dialog, "cmdOk"), Qt::LeftButton);
                       });
    EXPECT_EQ(Find<QLabel>(frmMain, "lblLoginServer").text(), second.address());

    Client after{quint16(base)};
    ASSERT_TRUE(second.waitForConnections(1));
    ASSERT_TRUE(after.waitConnected());
    EXPECT_EQ(first.count(), 1);

    // The channel made before the change still leads to the first server.
    const QByteArray frame = fixtures::Flap(2, QByteArrayLiteral("still here"));
    before.socket.write(frame);
    ASSERT_TRUE(first.waitForBytes(0, frame.size()));
    EXPECT_EQ(first.received(0), frame);
    EXPECT_EQ(application.ChannelCount(), 2);
    EXPECT_EQ(application.Log().Lines().count(QStringLiteral("Login Server Set to ") + second.address()), 1);
}

} // namespace
