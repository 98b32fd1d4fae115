#include "app/activitylog.h"
#include "app/application.h"
#include "platform/stderrecho.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// The program's own wiring of the echo, with no router asked.
app::Environment quietEnvironment()
{
    app::Environment environment;
    environment.router.enabled = false;
    return environment;
}

QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

TEST(ActivityLogModel, RowsFollowTheFiftyLineRuleAndSignalEachChange)
{
    app::ActivityLog log;
    QSignalSpy added(&log, &app::ActivityLog::LineAdded);
    QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
    for (const QString& line : numbered(1, 52))
        log.AddLog(line);

    EXPECT_EQ(log.rowCount(), 50);
    EXPECT_EQ(log.Lines(), numbered(3, 52));
    EXPECT_EQ(log.index(0).data().toString(), QStringLiteral("line 3"));
    EXPECT_EQ(log.index(49).data().toString(), QStringLiteral("line 52"));
    EXPECT_FALSE(log.index(50).data().isValid());
    ASSERT_EQ(added.size(), 52);
    EXPECT_EQ(added.last().at(0).toString(), QStringLiteral("line 52"));
    EXPECT_EQ(removed.size(), 2) << "one oldest line goes for each line past fifty";

    QSignalSpy cleared(&log, &app::ActivityLog::Cleared);
    log.Clear();
    EXPECT_EQ(log.rowCount(), 0);
    EXPECT_EQ(cleared.size(), 1);
    log.AddLog(QString());
    EXPECT_EQ(log.Lines(), QStringList{QString()});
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

// A clock that a test moves on by hand.
struct TestClock {
    QDateTime now{QDate(2026, 12, 18), QTime(9, 5, 7)};
    app::ActivityLog::Clock clock()
    {
        return [this] { return now; };
    }
};

TEST(ActivityLogModel, EveryLineIsEchoedOnStandardErrorAsItIsAdded)
{
    TestClock time;
    app::Application application(quietEnvironment());
    app::ActivityLog& log = application.Log();
    log.SetClock(time.clock());
    log.AddLog(QStringLiteral("before the echo"));
    application.EchoToStandardError();
    platform::StandardErrorEcho& echo = *application.Echo();
    const QByteArray echoed = captureStderr([&] {
        log.AddLog(QStringLiteral("Channel #1 Created"));
        log.AddLog(QString());
        time.now = time.now.addSecs(3600 * 14 + 1);
        log.AddLog(QStringLiteral("Determined IP Address: 198.51.100.7"));
        ASSERT_TRUE(echo.WaitWritten(std::chrono::seconds(10)));
    });

    EXPECT_EQ(echoed, QByteArray("09:05:07 Channel #1 Created\n09:05:07 \n23:05:08 Determined IP Address: 198.51.100.7\n"));
    EXPECT_EQ(log.rowCount(), 4);
}

TEST(ActivityLogModel, AFailuresDetailFollowsItsLineIndentedOnStandardError)
{
    TestClock time;
    app::Application application(quietEnvironment());
    app::ActivityLog& log = application.Log();
    log.SetClock(time.clock());
    application.EchoToStandardError();
    platform::StandardErrorEcho& echo = *application.Echo();
    const QByteArray echoed = captureStderr([&] {
        log.AddLog(QStringLiteral("Channel #1 Terminated"));
        log.AddLog(QStringLiteral("Channel #1 Init Failed"), QStringLiteral("127.0.0.1:5190: Connection refused"));
        log.AddLog(QStringLiteral("Sockets Listening"), QString());
        ASSERT_TRUE(echo.WaitWritten(std::chrono::seconds(10)));
    });

    EXPECT_EQ(echoed, QByteArray("09:05:07 Channel #1 Terminated\n"
                                 "09:05:07 Channel #1 Init Failed\n"
                                 "    127.0.0.1:5190: Connection refused\n"
                                 "09:05:07 Sockets Listening\n"));
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("Channel #1 Terminated"), QStringLiteral("Channel #1 Init Failed"),
                                        QStringLiteral("Sockets Listening")}));
}

// What a server sent, repeated in a line or a detail, reaches the window,
// the tool tip and standard error with its control characters escaped: no
// forged line, no terminal title, no erased line.
TEST(ActivityLogModel, ControlCharactersFromOutsideAreShownEscapedEverywhere)
{
    TestClock time;
    app::Application application(quietEnvironment());
    app::ActivityLog& log = application.Log();
    log.SetClock(time.clock());
    application.EchoToStandardError();
    platform::StandardErrorEcho& echo = *application.Echo();
    const QString host = QString::fromLatin1("bos\x1b]0;owned\x07\r\x1b[2KRouter Port 4443 Forwarded to 4443 (UPnP)\n"
                                             "09:05:07 Sockets Listening\x7f\x9b" "2K\x85");
    const QString shownHost = QStringLiteral("bos\\x1b]0;owned\\x07\\x0d\\x1b[2KRouter Port 4443 Forwarded to 4443 (UPnP)"
                                             "\\x0a09:05:07 Sockets Listening\\x7f\\x9b2K\\x85");
    QSignalSpy stamped(&log, &app::ActivityLog::LineStamped);
    const QByteArray echoed = captureStderr([&] {
        log.AddLog(QStringLiteral("Channel #2 Init Failed"), host + QStringLiteral(":5190: Invalid hostname"));
        log.AddLog(QStringLiteral("Router said ") + host);
        ASSERT_TRUE(echo.WaitWritten(std::chrono::seconds(10)));
    });

    const QString shownDetail = shownHost + QStringLiteral(":5190: Invalid hostname");
    EXPECT_EQ(echoed, QByteArray("09:05:07 Channel #2 Init Failed\n    ") + shownDetail.toLatin1()
                          + "\n09:05:07 Router said " + shownHost.toLatin1() + "\n");
    const QModelIndex failed = log.index(0);
    EXPECT_EQ(failed.data().toString(), QStringLiteral("Channel #2 Init Failed"));
    EXPECT_EQ(failed.data(app::ActivityLog::DetailRole).toString(), shownDetail);
    EXPECT_EQ(failed.data(Qt::ToolTipRole).toString(), QStringLiteral("09:05:07\n") + shownDetail);
    EXPECT_EQ(log.index(1).data().toString(), QStringLiteral("Router said ") + shownHost);
    ASSERT_EQ(stamped.size(), 2);
    EXPECT_EQ(stamped.at(0).at(2).toString(), shownDetail);
    EXPECT_EQ(stamped.at(1).at(0).toString(), QStringLiteral("Router said ") + shownHost);
}

// Each line keeps its own time and detail as the lines roll over and are
// cleared: the stamps never drift from their lines.
TEST(ActivityLogModel, TimesAndDetailsStayWithTheirLines)
{
    TestClock time;
    app::ActivityLog log;
    log.SetClock(time.clock());
    for (int i = 1; i <= 53; ++i) {
        time.now = QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0)).addSecs(i);
        log.AddLog(QStringLiteral("line %1").arg(i), i % 2 ? QStringLiteral("why %1").arg(i) : QString());
    }
    ASSERT_EQ(log.rowCount(), 50);
    const struct {
        int row;
        const char* text;
        const char* toolTip;
    } rows[] = {
        {0, "line 4", "10:00:04"},
        {1, "line 5", "10:00:05\nwhy 5"},
        {49, "line 53", "10:00:53\nwhy 53"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const QModelIndex index = log.index(row.row);
        EXPECT_EQ(index.data().toString(), QString::fromLatin1(row.text));
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), QString::fromLatin1(row.toolTip));
        EXPECT_EQ(index.data(app::ActivityLog::TimeRole).toDateTime().time().second(),
                  QString::fromLatin1(row.text).mid(5).toInt());
    }

    log.Clear();
    log.AddLog(QStringLiteral("after"));
    EXPECT_EQ(log.index(0).data(app::ActivityLog::DetailRole).toString(), QString());
    EXPECT_EQ(log.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("10:00:53"));
}

} // namespace
