#include "uitest.h"

#include "ui/activitylog.h"
#include "ui/frmmain.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <cstdio>

namespace {

QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

QStringList contents(const QListWidget& list)
{
    QStringList lines;
    for (int i = 0; i < list.count(); ++i)
        lines << list.item(i)->text();
    return lines;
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
    QListWidget lstLog;
    ui::ActivityLog log(lstLog);
    for (const QString& line : GetParam().added)
        log.Add(line);

    EXPECT_EQ(contents(lstLog), GetParam().expected);
    EXPECT_EQ(lstLog.currentRow(), lstLog.count() - 1);
    ASSERT_EQ(lstLog.selectedItems().size(), 1);
    EXPECT_EQ(lstLog.selectedItems().front(), lstLog.item(lstLog.count() - 1));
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
    QListWidget lstLog;
    ui::ActivityLog log(lstLog);
    for (const QString& line : numbered(1, 5))
        log.Add(line);
    lstLog.setCurrentRow(1);

    log.Add(QStringLiteral("line 6"));

    EXPECT_EQ(lstLog.currentRow(), 5);
    ASSERT_EQ(lstLog.selectedItems().size(), 1);
    EXPECT_EQ(lstLog.selectedItems().front()->text(), QStringLiteral("line 6"));
}

TEST(ActivityLog, NewestLineIsInViewWhenTheWindowComesBack)
{
    QListWidget lstLog;
    lstLog.resize(265, 108);
    ui::ActivityLog log(lstLog);
    for (const QString& line : numbered(1, 50))
        log.Add(line); // while the list is hidden, as in the tray
    lstLog.show();
    QCoreApplication::processEvents();

    const QRect last = lstLog.visualItemRect(lstLog.item(49));
    EXPECT_TRUE(lstLog.viewport()->rect().contains(last)) << "last row at y " << last.y();
}

// Runs body with standard error going to a file and returns what was written.
QByteArray captureStderr(const std::function<void()>& body)
{
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(sink), STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    QByteArray written;
    std::rewind(sink);
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0)
        written.append(buffer, static_cast<qsizetype>(n));
    std::fclose(sink);
    return written;
}

TEST(ActivityLog, EveryLineIsEchoedOnStandardErrorAsItIsAdded)
{
    ui::frmMain frmMain(std::make_unique<uitest::FakeTray>());
    auto& lstLog = uitest::Find<QListWidget>(frmMain, "lstLog");
    const QByteArray echoed = captureStderr([&] {
        frmMain.AddLog(QStringLiteral("Channel #1 Created"));
        frmMain.AddLog(QString());
        frmMain.AddLog(QStringLiteral("Determined IP Address: 198.51.100.7"));
    });

    EXPECT_EQ(echoed, QByteArray("Channel #1 Created\n\nDetermined IP Address: 198.51.100.7\n"));
    EXPECT_EQ(lstLog.count(), 3);
}

class ClearLog : public ::testing::Test {
protected:
    ClearLog()
    {
        for (const QString& line : numbered(1, 3))
            frmMain.AddLog(line);
        frmMain.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frmMain));
    }

    void clickClear() { QTest::mouseClick(&uitest::Find<QPushButton>(frmMain, "cmdClear"), Qt::LeftButton); }

    ui::frmMain frmMain{std::make_unique<uitest::FakeTray>()};
    QListWidget& lstLog = uitest::Find<QListWidget>(frmMain, "lstLog");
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

    frmMain.AddLog(QStringLiteral("Channel #2 Created"));
    EXPECT_EQ(contents(lstLog), QStringList{QStringLiteral("Channel #2 Created")});
    EXPECT_EQ(lstLog.currentRow(), 0);
}

} // namespace
