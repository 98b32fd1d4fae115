#include "uitest.h"

#include "ui/frmhelp.h"
#include "ui/frmmain.h"
#include "ui/instructions.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

namespace {

using uitest::Find;

QStringList instructionLines()
{
    const QString text = ui::InstructionsText.toString();
    QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), QString()) << "the last line ends with CR LF too";
    return lines;
}

TEST(InstructionsText, HasFiftyFiveLinesEachEndingInCrLf)
{
    const QString text = ui::InstructionsText.toString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 55);
    EXPECT_EQ(text.count(u'\r'), 55) << "no CR without its LF";
    EXPECT_EQ(text.count(u'\n'), 55) << "no LF without its CR";
    EXPECT_EQ(instructionLines().size(), 55);
}

TEST(InstructionsText, SpotLinesKeepTheirBlanks)
{
    const QStringList lines = instructionLines();
    ASSERT_EQ(lines.size(), 55);
    const struct {
        int number;
        const char* text;
    } rows[] = {
        {1, "-- AIM Configuration --"},
        {3, "To make AIM connect through this program:"},
        {4, "    1. Go to Preferences."},
        {5, "    2. Go to the \"Sign On/Off\" category."},
        {8, "           Host: 127.0.0.1"},
        {9, "           Port: 51900"},
        {11, "After you have set AIM to use this server, then you will only be able to connect if "},
        {12, "Ostrel is running.  To restore AIM to normal operation, go back to the "},
        {16, "Preferences, and put 4443 in the \"Port number to use\" box."},
        {20, "-- Router Configuration --"},
        {27, "-- Multiple Clients --"},
        {33, "\"Replace Port\" box in Ostrel."},
        {39, "I've noticed that when you're connecting to someone who has a version of AIM "},
        {41, "attempt to use 4443.  Therefore, if you need to direct connect to people who use "},
        {46, "-- Other Notes --"},
        {50, "other stuff working by forwarding the port listed in Ostrel's log when you "},
        {51, "connect."},
        {53, "On routers that allow it (UPnP / NAT-PMP), Ostrel forwards the port by itself, "},
        {54, "and you do not need to set anything up on the router.  The router configuration "},
        {55, "above is for the routers that do not allow it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(lines[row.number - 1], QString::fromLatin1(row.text));
    }

    const QList<int> empty = {2, 10, 14, 17, 18, 19, 21, 24, 25, 26, 28, 34, 38, 43, 44, 45, 47, 52};
    const QList<int> trailingBlank = {11, 12, 15, 22, 29, 30, 31, 32, 35, 36, 39, 40, 41, 48, 49, 50, 53, 54};
    for (int n = 1; n <= 55; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(lines[n - 1].isEmpty(), empty.contains(n));
        EXPECT_EQ(lines[n - 1].endsWith(u' '), trailingBlank.contains(n));
        EXPECT_FALSE(lines[n - 1].endsWith(QStringLiteral("  ")));
    }
}

class HelpWindow : public ::testing::Test {
protected:
    HelpWindow()
    {
        auto fake = std::make_unique<uitest::FakeTray>();
        frmMain = std::make_unique<ui::frmMain>(parts.log, parts.replacePort, parts.forwardPort, parts.loginServer,
                                                std::move(fake));
        frmMain->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frmMain.get()));
    }

    void whileOpen(const std::function<void(QWidget&)>& act)
    {
        uitest::WhileModal(
            [this] { QTest::mouseClick(&Find<QPushButton>(*frmMain, "cmdHelp"), Qt::LeftButton); }, act);
    }

    static void expectCentredAtLineOne(QWidget& frmHelp)
    {
        EXPECT_EQ(frmHelp.frameGeometry().center(), frmHelp.screen()->availableGeometry().center());
        auto& txtHelp = Find<QPlainTextEdit>(frmHelp, "txtHelp");
        EXPECT_EQ(txtHelp.verticalScrollBar()->value(), 0);
        EXPECT_EQ(txtHelp.cursorForPosition(QPoint(0, 0)).blockNumber(), 0);
        EXPECT_EQ(txtHelp.textCursor().position(), 0);
        EXPECT_FALSE(txtHelp.textCursor().hasSelection());
    }

    uitest::AppParts parts;
    std::unique_ptr<ui::frmMain> frmMain;
};

TEST_F(HelpWindow, OpensCentredAtLineOneEveryTime)
{
    whileOpen([](QWidget& frmHelp) {
        EXPECT_EQ(frmHelp.objectName(), QStringLiteral("frmHelp"));
        EXPECT_TRUE(frmHelp.isModal());
        expectCentredAtLineOne(frmHelp);
        auto& txtHelp = Find<QPlainTextEdit>(frmHelp, "txtHelp");
        txtHelp.verticalScrollBar()->setValue(txtHelp.verticalScrollBar()->maximum());
        txtHelp.selectAll();
        frmHelp.move(0, 0);
        frmHelp.close();
    });
    whileOpen([](QWidget& frmHelp) {
        expectCentredAtLineOne(frmHelp);
        frmHelp.close();
    });
}

TEST_F(HelpWindow, TypingChangesNothingAndCopyingGivesCrLfLines)
{
    whileOpen([](QWidget& frmHelp) {
        auto& txtHelp = Find<QPlainTextEdit>(frmHelp, "txtHelp");
        QTest::keyClicks(&txtHelp, QStringLiteral("xyz"));
        QTest::keyClick(&txtHelp, Qt::Key_Delete);
        QTest::keyClick(&txtHelp, Qt::Key_Return);
        QTest::keyClick(&txtHelp, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(txtHelp.toPlainText().replace(u'\n', QStringLiteral("\r\n")), ui::InstructionsText.toString());

        QTest::keyClick(&txtHelp, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&txtHelp, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), ui::InstructionsText.toString());

        // Line 8 alone, with its line end, selected with the keyboard.
        QTest::keyClick(&txtHelp, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(&txtHelp, Qt::Key_Down);
        QTest::keyClick(&txtHelp, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&txtHelp, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("           Host: 127.0.0.1\r\n"));
        frmHelp.close();
    });
}

TEST_F(HelpWindow, LinesWrapAtTheBoxWidthWithAVerticalScrollBarOnly)
{
    whileOpen([](QWidget& frmHelp) {
        auto& txtHelp = Find<QPlainTextEdit>(frmHelp, "txtHelp");
        EXPECT_TRUE(txtHelp.verticalScrollBar()->isVisible());
        EXPECT_FALSE(txtHelp.horizontalScrollBar()->isVisible());
        EXPECT_EQ(txtHelp.horizontalScrollBar()->maximum(), 0) << "nothing lies beyond the right edge";

        const int width = txtHelp.viewport()->width();
        const QFontMetrics metrics(txtHelp.font());
        QTextBlock block = txtHelp.document()->firstBlock();
        for (const QString& line : instructionLines()) {
            SCOPED_TRACE(line.toStdString());
            const QRectF box = txtHelp.document()->documentLayout()->blockBoundingRect(block); // lays it out
            EXPECT_LE(box.width(), width);
            if (metrics.horizontalAdvance(line.trimmed()) > width) {
                EXPECT_GT(block.layout()->lineCount(), 1);
            }
            block = block.next();
        }

        // Narrowed, the box wraps the lines that no longer fit.
        txtHelp.setFixedWidth(200);
        const QTextBlock line11 = txtHelp.document()->findBlockByNumber(10);
        txtHelp.document()->documentLayout()->blockBoundingRect(line11);
        EXPECT_GT(line11.layout()->lineCount(), 1);
        EXPECT_FALSE(txtHelp.horizontalScrollBar()->isVisible());
        frmHelp.close();
    });
}

TEST_F(HelpWindow, TheMainWindowTakesNoInputWhileItIsOpen)
{
    uitest::BoxAnswers boxes(QMessageBox::Yes);
    uitest::ShellCalls shell;
    parts.log.AddLog(QStringLiteral("Sockets Listening"));
    whileOpen([&](QWidget& frmHelp) {
        uitest::ClickAsUser(Find<QPushButton>(*frmMain, "cmdClear"));
        uitest::ClickAsUser(Find<QWidget>(*frmMain, "lblUrl"));
        frmHelp.close();
    });
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(shell.opened.empty());

    // The same clicks reach the window once the instructions are closed.
    uitest::ClickAsUser(Find<QPushButton>(*frmMain, "cmdClear"));
    uitest::ClickAsUser(Find<QWidget>(*frmMain, "lblUrl"));
    EXPECT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(shell.opened.size(), 1u);
}

} // namespace
