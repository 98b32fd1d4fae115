#include "dialogtest.h"

#include "ui/centerform.h"
#include "ui/frmmain.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using uitest::Find;

using PortDialog = uitest::DialogAlone<uitest::PortKind>;

struct PortCase {
    const char* name;
    QString text;
    bool okEnabled;
    qint32 value; // what OK sets; for a disabled OK, what it would have set
};

void PrintTo(const PortCase& row, std::ostream* os)
{
    *os << row.name;
}

class PortText : public PortDialog, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortText, EnablesOkExactlyForPortsAndOkSetsAndStoresTheValue)
{
    const PortCase& row = GetParam();
    type(row.text);
    ASSERT_EQ(field.text(), row.text);
    EXPECT_EQ(cmdOk.isEnabled(), row.okEnabled);

    QTest::mouseClick(&cmdOk, Qt::LeftButton);
    if (row.okEnabled) {
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(settings.replacePort.Value(), row.value);
        EXPECT_EQ(store.Stored(), QString::number(row.value));
    } else {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(settings.replacePort.Value(), 4443);
        EXPECT_FALSE(store.Exists());
    }
}

INSTANTIATE_TEST_SUITE_P(ReplacePortDialog, PortText,
                         ::testing::Values(PortCase{"Empty", QString(), false, 0},
                                           PortCase{"Zero", QStringLiteral("0"), false, 0},
                                           PortCase{"One", QStringLiteral("1"), true, 1},
                                           PortCase{"Highest", QStringLiteral("65535"), true, 65535},
                                           PortCase{"PastTheHighest", QStringLiteral("65536"), false, 65536},
                                           PortCase{"Negative", QStringLiteral("-1"), false, -1},
                                           PortCase{"Letters", QStringLiteral("abc"), false, 0},
                                           PortCase{"DigitsThenLetters", QStringLiteral("12ab"), true, 12},
                                           PortCase{"HalfRoundsToEvenUp", QStringLiteral("1.5"), true, 2},
                                           PortCase{"HalfRoundsToEvenDown", QStringLiteral("2.5"), true, 2},
                                           PortCase{"HalfRoundsToZero", QStringLiteral("0.5"), false, 0},
                                           PortCase{"PastHalfRoundsUp", QStringLiteral("0.51"), true, 1},
                                           PortCase{"Exponent", QStringLiteral("1e3"), true, 1000},
                                           PortCase{"Hexadecimal", QStringLiteral("&HFF"), true, 255},
                                           PortCase{"BlanksBetweenDigits", QStringLiteral("4 4 3"), true, 443}),
                         [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

// The row under the box says why OK is greyed, or, for an accepted text
// that is not the port in plain decimal, what OK will store; it goes with a
// plain port. The check box stays where it was.
TEST_F(PortDialog, SaysUnderTheBoxWhyOkIsGreyedOrWhatItStores)
{
    const QSize plain = dialog.size();
    const auto& reason = Find<QLabel>(dialog, "lblReason");
    const QRect check = Find<QWidget>(dialog, "chkForward").geometry();
    const struct {
        const char* name;
        QString text;
        bool ok;
        QString said; // empty: the row not shown
    } rows[] = {
        {"a port", QStringLiteral("5190"), true, QString()},
        {"an empty box", QString(), false, QStringLiteral("Type a port from 1 to 65535")},
        {"blanks alone", QStringLiteral("  "), false, QStringLiteral("Type a port from 1 to 65535")},
        {"zero", QStringLiteral("0"), false, QStringLiteral("0 is no port: a port from 1 to 65535")},
        {"past the highest", QStringLiteral("65536"), false, QStringLiteral("Too large: a port from 1 to 65535")},
        {"negative", QStringLiteral("-1"), false, QStringLiteral("Negative: a port from 1 to 65535")},
        {"past 32 bits", QStringLiteral("1e10"), false, QStringLiteral("Out of range: a port from 1 to 65535")},
        {"letters", QStringLiteral("abc"), false, QStringLiteral("Not a number: a port from 1 to 65535")},
        {"a fraction", QStringLiteral("4.4"), true, QStringLiteral("Stored as 4")},
        {"a plus sign", QStringLiteral("+80"), true, QStringLiteral("Stored as 80")},
        {"letters after the digits", QStringLiteral("12ab"), true, QStringLiteral("Stored as 12")},
        {"a leading zero", QStringLiteral("0443"), true, QStringLiteral("Stored as 443")},
        {"blanks between the digits", QStringLiteral("4 4 3"), true, QStringLiteral("Stored as 443")},
        {"hexadecimal", QStringLiteral("&HFF"), true, QStringLiteral("Stored as 255")},
        {"an exponent", QStringLiteral("1e3"), true, QStringLiteral("Stored as 1000")},
        {"the highest port", QStringLiteral("65535"), true, QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        field.setText(row.text);
        EXPECT_EQ(cmdOk.isEnabled(), row.ok);
        EXPECT_EQ(reason.isVisible(), !row.said.isEmpty());
        EXPECT_EQ(Find<QWidget>(dialog, "chkForward").geometry(), check);
        if (row.said.isEmpty()) {
            EXPECT_EQ(dialog.size(), plain);
            continue;
        }
        EXPECT_EQ(reason.text(), row.said);
        EXPECT_GT(reason.geometry().top(), check.bottom()) << "under the check box";
        EXPECT_TRUE(dialog.rect().contains(reason.geometry())) << "the dialog grows to hold it";
    }
}

// What the row says is what OK stores: "4.4" is kept as 4.
TEST_F(PortDialog, OkStoresTheNumberTheRowNames)
{
    type(QStringLiteral("4.4"));
    ASSERT_EQ(Find<QLabel>(dialog, "lblReason").text(), QStringLiteral("Stored as 4"));
    QTest::mouseClick(&cmdOk, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(store.StoredAt(QStringLiteral("ReplacePort")), QStringLiteral("4"));
}

TEST_F(PortDialog, ASixthCharacterCanBeNeitherTypedNorPasted)
{
    type(QStringLiteral("123456"));
    EXPECT_EQ(field.text(), QStringLiteral("12345"));

    field.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("987654"));
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("98765"));

    field.setText(QStringLiteral("12"));
    field.end(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("3456"));
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("12345"));
}

TEST(PortDialogAlone, AnOutOfRangeValueKeepsOkDisabledAtEveryOpening)
{
    uitest::TempStore store;
    // The store no longer yields such a value (it reads as 4443); the
    // dialog's own check still stands for a value handed to it.
    app::ReplacePortSetting setting{app::ReplacePortKind};
    setting.Save(70000);
    app::ForwardPortSetting forward{app::ForwardPortKind};
    ui::frmPort frmPort(setting, forward);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        frmPort.Form_Load();
        frmPort.show();
        EXPECT_EQ(Find<QLineEdit>(frmPort, "txtPort").text(), QStringLiteral("70000"));
        EXPECT_FALSE(Find<QPushButton>(frmPort, "cmdOk").isEnabled());
        frmPort.close();
    }
}

// The dialog as the main window opens it: modal, over the main window.
class PortFromMainWindow : public uitest::MainWindowFromTray {
protected:
    void SetUp() override { Open(); }

    QLabel& lblRepPort() { return Find<QLabel>(*frmMain, "lblRepPort"); }

    void whileOpen(const std::function<void(QWidget&)>& act)
    {
        uitest::WhileModal([this] { QTest::mouseClick(&lblRepPort(), Qt::LeftButton); }, act);
    }

};

TEST_F(PortFromMainWindow, OpensModallyCentredOverTheMainWindow)
{
    frmMain->move(300, 200);
    whileOpen([&](QWidget& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("frmPort"));
        EXPECT_TRUE(dialog.isModal());
        // Half the difference of the two sizes from the main window's corner,
        // rounded to pixels only at the end: in the design font (283 - 351) /
        // 2 + 300 = 266, and the main window is taller by the first run's hint.
        EXPECT_EQ(dialog.frameGeometry().topLeft(),
                  QPoint(qRound((frmMain->width() - dialog.width()) / 2.0 + 300),
                         qRound((frmMain->height() - dialog.height()) / 2.0 + 200)));
        QTest::mouseClick(&Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
    });
}

TEST_F(PortFromMainWindow, OkChangesLabelStoreAndRelayCancelAndCloseChangeNothing)
{
    uitest::Told applied(frmMain->ReplacePort());
    struct Row {
        const char* name;
        std::function<void(QWidget&)> close;
        const char* label;
        const char* stored; // nullptr: nothing stored
    };
    const auto cancel = [](QWidget& d) { QTest::mouseClick(&Find<QPushButton>(d, "cmdCancel"), Qt::LeftButton); };
    const auto closeButton = [](QWidget& d) { d.close(); };
    const auto ok = [](QWidget& d) { QTest::mouseClick(&Find<QPushButton>(d, "cmdOk"), Qt::LeftButton); };
    const Row rows[] = {
        {"Cancel", cancel, "4443", nullptr},
        {"close button", closeButton, "4443", nullptr},
        {"OK", ok, "12", "12"},
        {"Cancel after OK", cancel, "12", "12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        whileOpen([&](QWidget& dialog) {
            QTest::keyClicks(&Find<QLineEdit>(dialog, "txtPort"), QStringLiteral("12ab"));
            row.close(dialog);
        });
        EXPECT_EQ(lblRepPort().text(), QString::fromLatin1(row.label));
        EXPECT_EQ(frmMain->ReplacePort().Value(), QString::fromLatin1(row.label).toInt());
        if (row.stored) {
            EXPECT_EQ(store.Stored(), QString::fromLatin1(row.stored));
        } else {
            EXPECT_FALSE(store.Exists()) << "nothing is written before the first OK";
        }
    }
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.at(0), 12);

    whileOpen([&](QWidget& dialog) {
        EXPECT_EQ(Find<QLineEdit>(dialog, "txtPort").text(), QStringLiteral("12"));
        cancel(dialog);
    });
}

TEST_F(PortFromMainWindow, TheLabelShowsTheValueCurrentWhenTheDialogCloses)
{
    whileOpen([&](QWidget& dialog) {
        frmMain->ReplacePort().Save(51000); // as if set while the dialog was open
        dialog.close();
    });
    EXPECT_EQ(lblRepPort().text(), QStringLiteral("51000"));
}

TEST_F(PortFromMainWindow, TheLabelHasItsToolTipBorderAndCentredText)
{
    QLabel& label = lblRepPort();
    EXPECT_EQ(label.toolTip(), QStringLiteral("Click to Change"));
    EXPECT_NE(label.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(label.lineWidth(), 1);
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
}

struct CenterCase {
    const char* name;
    QRectF parent;
    QSizeF child;
    QPointF expected;
};

TEST(CenterForm, PlacesTheChildOverTheMiddleOfTheParentInTwips)
{
    const CenterCase rows[] = {
        {"even differences", {100, 200, 450, 390}, {330, 170}, {160, 310}},
        {"odd width difference gives half a twip", {100, 200, 451, 390}, {330, 170}, {160.5, 310}},
        {"odd height difference gives half a twip", {100, 200, 450, 391}, {330, 170}, {160, 310.5}},
        {"child wider than the parent starts left of it", {100, 200, 450, 390}, {600, 170}, {25, 310}},
        {"child taller than the parent starts above it", {100, 200, 450, 390}, {330, 500}, {160, 145}},
        {"no clamping at the screen edge", {0, 0, 300, 300}, {900, 900}, {-300, -300}},
    };
    for (const CenterCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ui::CenteredTopLeft(row.parent, row.child), row.expected);
    }
}

} // namespace
