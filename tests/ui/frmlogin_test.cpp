#include "dialogtest.h"

#include "ui/frmmain.h"
#include "app/settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using uitest::Find;

const QString Key = QStringLiteral("LoginServer");

using LoginDialog = uitest::DialogAlone<uitest::LoginKind>;

struct ServerCase {
    const char* name;
    QString text;
    const char* stored; // what OK stores; nullptr: OK is disabled
};

void PrintTo(const ServerCase& row, std::ostream* os)
{
    *os << row.name;
}

class ServerText : public LoginDialog, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerText, EnablesOkExactlyForServersAndOkStoresHostAndPort)
{
    const ServerCase& row = GetParam();
    type(row.text);
    ASSERT_EQ(field.text(), row.text);
    EXPECT_EQ(cmdOk.isEnabled(), row.stored != nullptr);

    QTest::mouseClick(&cmdOk, Qt::LeftButton);
    if (row.stored) {
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(settings.loginServer.Value().ToText(), QString::fromLatin1(row.stored));
        EXPECT_EQ(store.StoredAt(Key), QString::fromLatin1(row.stored));
    } else {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(settings.loginServer.Value().ToText(), QStringLiteral("login.oscar.aol.com:5190"));
        EXPECT_FALSE(store.Exists());
    }
}

INSTANTIATE_TEST_SUITE_P(
    LoginServerDialog, ServerText,
    ::testing::Values(ServerCase{"NameGetsTheServicePort", QStringLiteral("aim.example.org"), "aim.example.org:5190"},
                      ServerCase{"NameAndPort", QStringLiteral("aim.example.org:5191"), "aim.example.org:5191"},
                      ServerCase{"DottedAddress", QStringLiteral("192.0.2.7:443"), "192.0.2.7:443"},
                      ServerCase{"HighestPort", QStringLiteral("h.example:65535"), "h.example:65535"},
                      ServerCase{"EmptyIsTheDefault", QString(), "login.oscar.aol.com:5190"},
                      ServerCase{"PortZero", QStringLiteral("h.example:0"), nullptr},
                      ServerCase{"PortPastTheHighest", QStringLiteral("h.example:65536"), nullptr},
                      ServerCase{"PortWithLeadingZero", QStringLiteral("h.example:05190"), nullptr},
                      ServerCase{"TrailingColon", QStringLiteral("h.example:"), nullptr},
                      ServerCase{"BlankInside", QStringLiteral("aim example.org"), nullptr},
                      ServerCase{"BlankAtTheEnd", QStringLiteral("aim.example.org "), "aim.example.org:5190"},
                      ServerCase{"BlanksAtBothEnds", QStringLiteral("  aim.example.org:5191  "),
                                 "aim.example.org:5191"},
                      ServerCase{"OnlyBlanksAreTheDefault", QStringLiteral("   "), "login.oscar.aol.com:5190"},
                      ServerCase{"Scheme", QStringLiteral("http://aim.example.org"), nullptr},
                      ServerCase{"IPv6", QStringLiteral("2001:db8::1"), nullptr},
                      ServerCase{"AddressPast255", QStringLiteral("192.0.2.300"), nullptr},
                      ServerCase{"Underscore", QStringLiteral("aim_1.example"), nullptr},
                      ServerCase{"LabelOf64", QString(64, u'a') + QStringLiteral(".example"), nullptr}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// The row under the hint says why OK is greyed, or how an accepted text is
// read where that is not plain; the dialog grows to show it and shrinks
// back without it.
TEST_F(LoginDialog, SaysUnderTheBoxWhyOkIsGreyed)
{
    const QSize plain = dialog.size();
    const auto& reason = Find<QLabel>(dialog, "lblReason");
    const struct {
        const char* name;
        QString text;
        bool ok;
        QString said; // empty: the row is not shown
    } rows[] = {
        {"a server", QStringLiteral("aim.example.org"), true, QString()},
        {"trailing blanks", QStringLiteral("aim.example.org  "), true,
         QStringLiteral("Blanks at the ends are left out")},
        {"a scheme", QStringLiteral("http://aim.example.org"), false,
         QStringLiteral("No scheme such as http:// here: a host name or a dotted IPv4 address, optionally :port")},
        {"an empty box", QString(), true, QStringLiteral("Empty: the default, login.oscar.aol.com:5190")},
        {"a blank inside", QStringLiteral("aim example.org"), false,
         QStringLiteral("No blanks inside: a host name or a dotted IPv4 address, optionally :port")},
        {"two colons", QStringLiteral("2001:db8::1"), false,
         QStringLiteral("One colon at most (no IPv6 address): a host name or a dotted IPv4 address, optionally :port")},
        {"a port that is none", QStringLiteral("aim.example.org:0"), false,
         QStringLiteral("The port after the colon is a number from 1 to 65535, without leading zeros")},
        {"no host", QStringLiteral("aim_1.example"), false,
         QStringLiteral("A host name or a dotted IPv4 address, optionally :port")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        field.setText(row.text);
        EXPECT_EQ(cmdOk.isEnabled(), row.ok);
        EXPECT_EQ(reason.isVisible(), !row.said.isEmpty());
        if (row.said.isEmpty()) {
            EXPECT_EQ(dialog.size(), plain);
            continue;
        }
        EXPECT_EQ(reason.text(), row.said);
        EXPECT_GT(reason.geometry().top(), Find<QLabel>(dialog, "Label1").geometry().bottom()) << "under the hint";
        EXPECT_TRUE(dialog.rect().contains(reason.geometry())) << "the dialog grows to hold it";
        EXPECT_LE(reason.heightForWidth(reason.width()), reason.height()) << "the wrapped text is cut off";
    }
}

// The dialog as the main window opens it: modal, over the main window.
class LoginFromMainWindow : public uitest::MainWindowFromTray {
protected:
    void start(const app::LoginOverride& override = {})
    {
        Make();
        parts->settings.SetLoginOverride(override);
        Load();
        FromTray();
    }

    QLabel& lblLoginServer() { return Find<QLabel>(*frmMain, "lblLoginServer"); }
    QStringList logLines() const { return parts->log.Lines(); }

    void whileOpen(const std::function<void(QWidget&)>& act)
    {
        uitest::WhileModal([this] { QTest::mouseClick(&lblLoginServer(), Qt::LeftButton); }, act);
    }

    // button nullptr: the dialog's close button.
    static void typeThen(QWidget& dialog, const QString& text, const char* button)
    {
        QTest::keyClicks(&Find<QLineEdit>(dialog, "txtServer"), text);
        if (button)
            QTest::mouseClick(&Find<QPushButton>(dialog, button), Qt::LeftButton);
        else
            dialog.close();
    }

};

TEST_F(LoginFromMainWindow, OpensModallyCentredOverTheMainWindow)
{
    start();
    frmMain->move(300, 200);
    whileOpen([&](QWidget& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("frmLogin"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter Login Server:"));
        EXPECT_TRUE(dialog.isModal());
        // Half the difference of the two sizes from the main window's corner:
        // in the design font (283 - 332) / 2 + 300 = 275.5, and the main
        // window is taller by the first run's hint.
        EXPECT_EQ(dialog.frameGeometry().topLeft(),
                  QPoint(qRound((frmMain->width() - dialog.width()) / 2.0 + 300),
                         qRound((frmMain->height() - dialog.height()) / 2.0 + 200)));
        QTest::mouseClick(&Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
    });
}

TEST_F(LoginFromMainWindow, OkChangesLabelStoreAndRelayAndLogsOnlyAChange)
{
    start();
    uitest::Told applied(frmMain->LoginServer());
    struct Row {
        const char* name;
        const char* text;
        const char* button; // nullptr: the close button
        const char* label;
        const char* stored; // nullptr: nothing stored
        int logged;         // "Login Server Set to " lines so far
    };
    const Row rows[] = {
        {"Cancel", "aim.example.org", "cmdCancel", "login.oscar.aol.com:5190", nullptr, 0},
        {"close button", "aim.example.org", nullptr, "login.oscar.aol.com:5190", nullptr, 0},
        {"OK", "aim.example.org", "cmdOk", "aim.example.org:5190", "aim.example.org:5190", 1},
        {"OK on the same server", "aim.example.org:5190", "cmdOk", "aim.example.org:5190", "aim.example.org:5190", 1},
        {"Cancel after OK", "other.example", "cmdCancel", "aim.example.org:5190", "aim.example.org:5190", 1},
        {"OK with the box empty", "", "cmdOk", "login.oscar.aol.com:5190", "login.oscar.aol.com:5190", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        whileOpen([&](QWidget& dialog) {
            if (!*row.text)
                QTest::keyClick(&Find<QLineEdit>(dialog, "txtServer"), Qt::Key_Delete);
            typeThen(dialog, QString::fromLatin1(row.text), row.button);
        });
        EXPECT_EQ(lblLoginServer().text(), QString::fromLatin1(row.label));
        EXPECT_EQ(parts->settings.LoginServerInForce().ToText(), QString::fromLatin1(row.label));
        if (row.stored) {
            EXPECT_EQ(store.StoredAt(Key), QString::fromLatin1(row.stored));
        } else {
            EXPECT_FALSE(store.Exists()) << "nothing is written before the first OK";
        }
        EXPECT_EQ(logLines().filter(QStringLiteral("Login Server Set to ")).size(), row.logged);
    }
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("Login Server Set to aim.example.org:5190"),
                                       QStringLiteral("Login Server Set to login.oscar.aol.com:5190")}));
    ASSERT_EQ(applied.count(), 3) << "every OK tells the relay";
    EXPECT_EQ(applied.at(0).host, QStringLiteral("aim.example.org"));
    EXPECT_EQ(applied.at(0).port, 5190);
}

TEST_F(LoginFromMainWindow, UnderAnOverrideOkStoresTheServerWhileTheLabelShowsTheOverride)
{
    start(app::LoginOverride{QStringLiteral("127.0.0.1"), 6000});
    EXPECT_EQ(lblLoginServer().text(), QStringLiteral("127.0.0.1:6000"));
    whileOpen([&](QWidget& dialog) {
        EXPECT_EQ(Find<QLineEdit>(dialog, "txtServer").text(), QStringLiteral("login.oscar.aol.com:5190"))
            << "the dialog edits the stored setting";
        typeThen(dialog, QStringLiteral("aim.example.org"), "cmdOk");
    });
    EXPECT_EQ(store.StoredAt(Key), QStringLiteral("aim.example.org:5190"));
    EXPECT_EQ(lblLoginServer().text(), QStringLiteral("127.0.0.1:6000"));
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("Login Server Set to aim.example.org:5190")});
}

TEST_F(LoginFromMainWindow, TheLabelHasItsCaptionToolTipBorderAndCentredText)
{
    store.PutAt(Key, QStringLiteral("aim.example.org:5190")); // a later start
    start();
    EXPECT_EQ(Find<QLabel>(*frmMain, "Label5").text(), QStringLiteral("Login Server:"));
    QLabel& label = lblLoginServer();
    EXPECT_EQ(label.toolTip(), QStringLiteral("Click to Change"));
    EXPECT_NE(label.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(label.lineWidth(), 1);
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
}

} // namespace
