#include "uitest.h"

#include "ui/frmmain.h"
#include "ui/logview.h"

#include <QPushButton>
#include <QTest>

namespace {

QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

QStringList contents(const ui::LogView& list)
{
    QStringList lines;
    for (int i = 0; i < list.count(); ++i)
        lines << list.line(i);
    return lines;
}

QList<int> selectedRows(const ui::LogView& list)
{
    QList<int> rows;
    for (const QModelIndex& index : list.selectionModel()->selectedIndexes())
        rows << index.row();
    return rows;
}

struct LogCase {
    const char* name;
    QStringList added;
    QStringList expected;
};

void PrintTo(const LogCase& row, std::ostream* os)
{
    *os << row.name;
}

class LogRule : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogRule, KeepsTheNewestFiftyInOrderWithTheLastSelected)
{
    app::ActivityLog log;
    ui::LogView lstLog(log);
    for (const QString& line : GetParam().added)
        log.AddLog(line);

    EXPECT_EQ(contents(lstLog), GetParam().expected);
    EXPECT_EQ(log.Lines(), GetParam().expected);
    EXPECT_EQ(lstLog.currentRow(), lstLog.count() - 1);
    EXPECT_EQ(selectedRows(lstLog), QList<int>{lstLog.count() - 1});
}

INSTANTIATE_TEST_SUITE_P(
    ActivityLog, LogRule,
    ::testing::Values(LogCase{"OneLine", {QStringLiteral("Sockets Listening")}, {QStringLiteral("Sockets Listening")}},
                      LogCase{"FiftyLinesAllStay", numbered(1, 50), numbered(1, 50)},
                      LogCase{"The51stLineDropsTheFirst", numbered(1, 51), numbered(2, 51)},
                      LogCase{"SixtyLinesKeep11To60", numbered(1, 60), numbered(11, 60)},
                      LogCase{"SameTextTwiceIsTwoLines",
                              {QStringLiteral("Channel #1 Created"), QStringLiteral("Channel #1 Created")},
                              {QStringLiteral("Channel #1 Created"), QStringLiteral("Channel #1 Created")}},
                      LogCase{"EmptyTextIsALineAndCounts", QStringList{QString()} + numbered(1, 50), numbered(1, 50)},
                      LogCase{"EmptyTextAtTheEnd", {QStringLiteral("a"), QString()}, {QStringLiteral("a"), QString()}}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(ActivityLog, NewLineTakesTheSelectionFromAnOlderOne)
{
    app::ActivityLog log;
    ui::LogView lstLog(log);
    for (const QString& line : numbered(1, 5))
        log.AddLog(line);
    lstLog.setCurrentRow(1);

    log.AddLog(QStringLiteral("line 6"));

    EXPECT_EQ(lstLog.currentRow(), 5);
    EXPECT_EQ(selectedRows(lstLog), QList<int>{5});
    EXPECT_EQ(lstLog.line(5), QStringLiteral("line 6"));
}

TEST(ActivityLog, NewestLineIsInViewWhenTheWindowComesBack)
{
    app::ActivityLog log;
    ui::LogView lstLog(log);
    lstLog.resize(265, 108);
    for (const QString& line : numbered(1, 50))
        log.AddLog(line); // while the list is hidden, as in the tray
    lstLog.show();
    QCoreApplication::processEvents();

    const QRect last = lstLog.visualRect(log.index(49));
    EXPECT_TRUE(lstLog.viewport()->rect().contains(last)) << "last row at y " << last.y();
}

class ClearLog : public ::testing::Test {
protected:
    ClearLog()
    {
        for (const QString& line : numbered(1, 3))
            parts.log.AddLog(line);
        frmMain.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frmMain));
    }

    void clickClear() { QTest::mouseClick(&uitest::Find<QPushButton>(frmMain, "cmdClear"), Qt::LeftButton); }

    uitest::AppParts parts;
    ui::frmMain frmMain{parts.log, parts.settings, std::make_unique<uitest::FakeTray>()};
    ui::LogView& lstLog = uitest::Find<ui::LogView>(frmMain, "lstLog");
};

TEST_F(ClearLog, AsksWithAYesNoQuestionYesFirst)
{
    uitest::BoxAnswers boxes(QMessageBox::No);
    clickClear();

    ASSERT_EQ(boxes.asked.size(), 1u);
    const platform::MessageBoxRequest& box = boxes.asked.front();
    EXPECT_EQ(box.strText, QStringLiteral("Are you sure you want to clear the log?"));
    EXPECT_EQ(box.strTitle, QStringLiteral("Clear Log"));
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.defaultButton, QMessageBox::Yes);
}

TEST_F(ClearLog, NoKeepsEveryLineAndTheSelection)
{
    lstLog.setCurrentRow(0);
    uitest::BoxAnswers boxes(QMessageBox::No);
    clickClear();

    EXPECT_EQ(contents(lstLog), numbered(1, 3));
    EXPECT_EQ(lstLog.currentRow(), 0);
}

TEST_F(ClearLog, YesEmptiesTheLogAndTheNextLineIsTheOnlyOne)
{
    uitest::BoxAnswers boxes(QMessageBox::Yes);
    clickClear();
    EXPECT_EQ(lstLog.count(), 0);

    parts.log.AddLog(QStringLiteral("Channel #2 Created"));
    EXPECT_EQ(contents(lstLog), QStringList{QStringLiteral("Channel #2 Created")});
    EXPECT_EQ(lstLog.currentRow(), 0);
}

} // namespace
