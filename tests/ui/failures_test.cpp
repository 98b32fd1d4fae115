// Failures that show: a port the relay cannot listen on, in the window and
// the icon's tip; the reason of a failed channel in its log line's tool
// tip; and the credit line and link in the style's own colours. The relay
// runs over real loopback sockets, wired to the window as the program
// wires them.

#include "uitest.h"

#include "harness.h"

#include "relay/relay.h"
#include "testrendezvous.h"
#include "ui/frmmain.h"
#include "ui/logview.h"

#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

namespace {

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;
using uitest::Find;

class Failures : public uitest::MainWindowFromTray {
protected:
    Failures()
    {
        store.PutAt(QStringLiteral("LoginServer"), login.address());
        Make();
    }

    // A relay on five ports from base, its login slot on the fake server.
    void startRelay(qint32 base)
    {
        relay::Config config;
        config.listenBase = base;
        relay = std::make_unique<relay::Relay>(config, rendezvous, [this](const QString& line) { parts->log.AddLog(line); });
        relay->SetDetailLog(
            [this](const QString& line, const QString& detail) { parts->log.AddLog(line, detail); });
        QObject::connect(&parts->loginServer, &app::SettingSignals::Changed, relay.get(), [this] {
            const app::ServerAddress server = parts->settings.LoginServerInForce();
            relay->SetLoginServer(server.host, server.port);
        });
        QObject::connect(relay.get(), &relay::Relay::CannotListen, frmMain.get(), &ui::frmMain::ShowCannotListen);
        Load([this] { relay->Start(); });
    }

    FakeServer login;
    testing_support::TestRendezvous rendezvous;
    std::unique_ptr<relay::Relay> relay;
};

TEST_F(Failures, APortTakenByAnotherProgramIsNamedInTheTipAndTheWindow)
{
    const qint32 base = testing_support::findListenBase();
    ASSERT_NE(base, 0);
    QTcpServer first;
    QTcpServer third;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, quint16(base)));
    ASSERT_TRUE(third.listen(QHostAddress::LocalHost, quint16(base + 2)));
    startRelay(base);

    const QString failure =
        QStringLiteral("Cannot listen on ports %1, %2: another program holds them. Ostrel keeps trying.")
            .arg(base)
            .arg(base + 2);
    EXPECT_EQ(tray->strTip, QStringLiteral("Ostrel\n") + failure);
    // One message from the icon for both ports, once the icon is there.
    ASSERT_EQ(tray->notes.size(), 1u);
    EXPECT_EQ(tray->notes[0].title, QStringLiteral("Ostrel"));
    EXPECT_EQ(tray->notes[0].text, failure);
    EXPECT_TRUE(tray->notes[0].iconPresent);
    // The log lines stay as they are.
    EXPECT_EQ(parts->log.Lines(), (QStringList{QStringLiteral("Cannot Listen on Port %1").arg(base),
                                              QStringLiteral("Cannot Listen on Port %1").arg(base + 2),
                                              QStringLiteral("Sockets Listening")}));

    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain.get()));
    auto& shown = Find<QLabel>(*frmMain, "lblListenFailure");
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.text(), failure);
    EXPECT_TRUE(frmMain->rect().contains(shown.geometry())) << "the window grows to hold it";
    EXPECT_LE(shown.heightForWidth(shown.width()), shown.height()) << "the wrapped text is cut off";
    EXPECT_GT(shown.geometry().top(), Find<QLabel>(*frmMain, "Label3").geometry().bottom());
}

TEST_F(Failures, AllPortsOpenLeaveTheTipAndTheWindowAsTheyWere)
{
    // 249 in the design font; the window as made, whatever the font.
    const int plain = frmMain->height();
    startRelay(testing_support::findListenBase());
    ASSERT_TRUE(relay->IsListening(0)) << "another test took the port";
    EXPECT_EQ(tray->strTip, QStringLiteral("Ostrel"));
    EXPECT_FALSE(Find<QLabel>(*frmMain, "lblListenFailure").isVisibleTo(frmMain.get()));
    EXPECT_EQ(frmMain->height(), plain);
}

TEST_F(Failures, ARefusedUpstreamShowsItsReasonInTheLinesToolTip)
{
    const qint32 base = testing_support::findListenBase();
    startRelay(base);
    ASSERT_TRUE(relay->IsListening(0)) << "another test took the port";
    testing_support::RefusingPort refusing;
    relay->SetLoginServer(QStringLiteral("127.0.0.1"), refusing.port());
    Client client{quint16(base)};
    ASSERT_TRUE(client.waitForClose());
    ASSERT_TRUE(waitFor([&] { return parts->log.Lines().contains(QStringLiteral("Channel #1 Init Failed")); }));

    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain.get()));
    auto& lstLog = Find<ui::LogView>(*frmMain, "lstLog");
    ASSERT_EQ(lstLog.count(), 3);
    EXPECT_EQ(lstLog.line(2), QStringLiteral("Channel #1 Init Failed")) << "the line's own text stays";

    // Hovering the line asks the view for its tip, as the mouse would.
    const auto tipAt = [&](int row) {
        QToolTip::hideText();
        const QPoint at = lstLog.visualRect(lstLog.model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, lstLog.viewport()->mapToGlobal(at));
        QApplication::sendEvent(lstLog.viewport(), &help);
        return QToolTip::text();
    };
    const QString failed = tipAt(2);
    const QStringList pieces = failed.split(u'\n');
    ASSERT_EQ(pieces.size(), 2) << failed.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(pieces[0]).hasMatch());
    EXPECT_EQ(pieces[1], refusing.address() + QStringLiteral(": Connection refused"));
    EXPECT_EQ(tipAt(1).split(u'\n').size(), 1) << "the Terminated line has its time alone";
    QToolTip::hideText();
}

// A dark style: the credit line and the link take its colours, not black
// and pure blue.
TEST(Colours, TheCreditLineAndTheLinkFollowTheStyle)
{
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    QApplication::setPalette(dark);
    {
        uitest::TempStore store;
        uitest::AppParts parts;
        ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
        frmMain.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frmMain));
        // The colour of the pixel that stands out most from the window's.
        const auto inkOf = [&](const char* name) {
            const QImage image = Find<QLabel>(frmMain, name).grab().toImage();
            QColor ink = dark.color(QPalette::Window);
            int best = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    const int distance = std::abs(c.red() - 0x2b) + std::abs(c.green() - 0x2b) + std::abs(c.blue() - 0x2b);
                    if (distance > best) {
                        best = distance;
                        ink = c;
                    }
                }
            return ink;
        };
        EXPECT_EQ(inkOf("Label3"), dark.color(QPalette::WindowText));
        EXPECT_EQ(inkOf("lblUrl"), dark.color(QPalette::Link));
    }
    QApplication::setPalette(before);
}

} // namespace
