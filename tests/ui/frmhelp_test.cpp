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
#include <QTextLayout>

namespace {

using uitest::Find;

QStringList instructionLines()
{
    const QString text = ui::InstructionsText();
    QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), QString()) << "the last line ends with CR LF too";
    return lines;
}

// The paragraphs as the window shows them, one block each.
QStringList shownParagraphs()
{
    QStringList paragraphs = ui::InstructionsParagraphs().split(u'\n');
    EXPECT_EQ(paragraphs.takeLast(), QString());
    return paragraphs;
}

TEST(InstructionsText, HasFiftyNineLinesEachEndingInCrLf)
{
    const QString text = ui::InstructionsText();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 59);
    EXPECT_EQ(text.count(u'\r'), 59) << "no CR without its LF";
    EXPECT_EQ(text.count(u'\n'), 59) << "no LF without its CR";
    EXPECT_EQ(instructionLines().size(), 59);
}

TEST(InstructionsText, SpotLinesKeepTheirBlanks)
{
    const QStringList lines = instructionLines();
    ASSERT_EQ(lines.size(), 59);
    const struct {
        int number;
        const char* text;
    } rows[] = {
        {1, "-- AIM Configuration --"},
        {3, "First, tell Ostrel where your service signs on: click the \"Login Server\" box in "},
        {5, "example login.example.net, or login.example.net:5190)."},
        {7, "To make AIM connect through this program:"},
        {8, "    1. Go to Preferences."},
        {9, "    2. Go to the \"Sign On/Off\" category."},
        {12, "           Host: 127.0.0.1"},
        {13, "           Port: 51900"},
        {15, "After you have set AIM to use this server, then you will only be able to connect if "},
        {16, "Ostrel is running.  To restore AIM to normal operation, go back to the "},
        {20, "Preferences, and put 4443 in the \"Port number to use\" box."},
        {24, "-- Router Configuration --"},
        {31, "-- Multiple Clients --"},
        {37, "\"Replace Port\" box in Ostrel."},
        {43, "I've noticed that when you're connecting to someone who has a version of AIM "},
        {45, "attempt to use 4443.  Therefore, if you need to direct connect to people who use "},
        {50, "-- Other Notes --"},
        {54, "other stuff working by forwarding the port listed in Ostrel's log when you "},
        {55, "connect."},
        {57, "On routers that allow it (UPnP / NAT-PMP), Ostrel forwards the port by itself, "},
        {58, "and you do not need to set anything up on the router.  The router configuration "},
        {59, "above is for the routers that do not allow it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(lines[row.number - 1], QString::fromLatin1(row.text));
    }

    const QList<int> empty = {2, 6, 14, 18, 21, 22, 23, 25, 28, 29, 30, 32, 38, 42, 47, 48, 49, 51, 56};
    const QList<int> trailingBlank = {3, 4, 15, 16, 19, 26, 33, 34, 35, 36, 39, 40, 43, 44, 45, 52, 53, 54, 57, 58};
    for (int n = 1; n <= 59; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(lines[n - 1].isEmpty(), empty.contains(n));
        EXPECT_EQ(lines[n - 1].endsWith(u' '), trailingBlank.contains(n));
        EXPECT_FALSE(lines[n - 1].endsWith(QStringLiteral("  ")));
    }
}

// The lines cut by hand become whole paragraphs; lines that stand on their
// own (headings, steps, the host and port) stay as they are.
TEST(InstructionsText, ShownAsParagraphsThatKeepEveryWordAndItsBlanks)
{
    const QStringList paragraphs = shownParagraphs();
    const struct {
        int block;
        const char* text;
    } rows[] = {
        {0, "-- AIM Configuration --"},
        {2, "First, tell Ostrel where your service signs on: click the \"Login Server\" box in Ostrel's window and "
            "enter the login server that your service names (for example login.example.net, or "
            "login.example.net:5190)."},
        {8, "    4. Enter the following information:"},
        {10, "           Port: 51900"},
        {12, "After you have set AIM to use this server, then you will only be able to connect if Ostrel is running.  "
             "To restore AIM to normal operation, go back to the connection settings, and push the \"Auto Configure\" "
             "button."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.block);
        ASSERT_GT(paragraphs.size(), row.block);
        EXPECT_EQ(paragraphs[row.block], QString::fromLatin1(row.text));
    }
    QString joined = ui::InstructionsText();
    joined.replace(QStringLiteral(" \r\n"), QStringLiteral(" ")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(paragraphs.join(u'\n') + u'\n', joined);
    EXPECT_EQ(paragraphs.size(), 59 - 20) << "one block fewer for each line that went on";
}

TEST(InstructionsText, NamesTheLoginPortThatTheRelayListensOn)
{
    const struct {
        qint32 port;
        const char* line;
    } rows[] = {{51900, "           Port: 51900"}, {52900, "           Port: 52900"}, {1024, "           Port: 1024"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        const QStringList lines = ui::InstructionsText(row.port).split(QStringLiteral("\r\n"));
        ASSERT_GT(lines.size(), 12);
        EXPECT_EQ(lines[12], QString::fromLatin1(row.line));
        EXPECT_EQ(ui::InstructionsText(row.port).count(QStringLiteral("51900")), row.port == 51900 ? 1 : 0);
    }
}

class HelpWindow : public uitest::MainWindowFromTray {
protected:
    HelpWindow()
    {
        Make();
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
        const QString shown = ui::InstructionsParagraphs();
        EXPECT_EQ(txtHelp.toPlainText(), shown);

        QTest::keyClick(&txtHelp, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&txtHelp, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(shown).replace(u'\n', QStringLiteral("\r\n")));

        // The host line alone, with its line end, selected with the
        // keyboard; the paragraph above it takes more than one Down.
        QTest::keyClick(&txtHelp, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 30 && txtHelp.textCursor().blockNumber() < 9; ++i)
            QTest::keyClick(&txtHelp, Qt::Key_Down);
        ASSERT_EQ(txtHelp.textCursor().blockNumber(), 9);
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
        for (const QString& line : shownParagraphs()) {
            SCOPED_TRACE(line.toStdString());
            const QRectF box = txtHelp.document()->documentLayout()->blockBoundingRect(block); // lays it out
            EXPECT_LE(box.width(), width);
            if (metrics.horizontalAdvance(line.trimmed()) > width) {
                EXPECT_GT(block.layout()->lineCount(), 1);
            }
            block = block.next();
        }

        // A paragraph's lines are full to the width: each line but the last
        // would not have room for the next word.
        const QTextBlock paragraph = txtHelp.document()->findBlockByNumber(12);
        const QTextLayout* layout = paragraph.layout();
        ASSERT_GT(layout->lineCount(), 1);
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            SCOPED_TRACE(i);
            const QTextLine line = layout->lineAt(i);
            const QString next = paragraph.text().mid(layout->lineAt(i + 1).textStart()).section(u' ', 0, 0);
            EXPECT_GT(line.naturalTextWidth() + metrics.horizontalAdvance(u' ' + next), width - 8);
        }

        // Narrowed, the box wraps the lines that no longer fit.
        txtHelp.setFixedWidth(200);
        const QTextBlock line11 = txtHelp.document()->findBlockByNumber(12);
        txtHelp.document()->documentLayout()->blockBoundingRect(line11);
        EXPECT_GT(line11.layout()->lineCount(), 1);
        EXPECT_FALSE(txtHelp.horizontalScrollBar()->isVisible());
        frmHelp.close();
    });
}

TEST_F(HelpWindow, ShowsNoCaretButKeepsKeyboardSelection)
{
    whileOpen([](QWidget& frmHelp) {
        auto& txtHelp = Find<QPlainTextEdit>(frmHelp, "txtHelp");
        EXPECT_TRUE(txtHelp.isReadOnly());
        EXPECT_EQ(txtHelp.cursorWidth(), 0);
        // Nothing drawn where the caret would stand: the text's first
        // pixel column looks the same with and without the focus.
        const QRect caret = txtHelp.cursorRect();
        const QImage focused = txtHelp.viewport()->grab(caret.adjusted(-1, 0, 1, 0)).toImage();
        txtHelp.clearFocus();
        const QImage unfocused = txtHelp.viewport()->grab(caret.adjusted(-1, 0, 1, 0)).toImage();
        EXPECT_EQ(focused, unfocused);
        txtHelp.setFocus();
        QTest::keyClick(&txtHelp, Qt::Key_End, Qt::ShiftModifier);
        EXPECT_EQ(txtHelp.textCursor().selectedText(), QStringLiteral("-- AIM Configuration --"));
        frmHelp.close();
    });
}

TEST_F(HelpWindow, NamesTheLoginPortTheWindowWasGiven)
{
    frmMain->SetListenBase(52900);
    whileOpen([](QWidget& frmHelp) {
        const QString text = Find<QPlainTextEdit>(frmHelp, "txtHelp").toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("\n           Port: 52900\n")));
        EXPECT_FALSE(text.contains(QStringLiteral("51900")));
        frmHelp.close();
    });
}

TEST_F(HelpWindow, TheMainWindowTakesNoInputWhileItIsOpen)
{
    uitest::BoxAnswers boxes(QMessageBox::Yes);
    uitest::ShellCalls shell;
    parts->log.AddLog(QStringLiteral("Sockets Listening"));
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
