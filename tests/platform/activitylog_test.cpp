#include "platform/activitylog.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

TEST(ActivityLogModel, RowsFollowTheFiftyLineRuleAndSignalEachChange)
{
    platform::ActivityLog log;
    QSignalSpy added(&log, &platform::ActivityLog::LineAdded);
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

    QSignalSpy cleared(&log, &platform::ActivityLog::Cleared);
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

TEST(ActivityLogModel, EveryLineIsEchoedOnStandardErrorAsItIsAdded)
{
    platform::ActivityLog log;
    log.AddLog(QStringLiteral("before the echo"));
    platform::EchoToStandardError(log);
    const QByteArray echoed = captureStderr([&] {
        log.AddLog(QStringLiteral("Channel #1 Created"));
        log.AddLog(QString());
        log.AddLog(QStringLiteral("Determined IP Address: 198.51.100.7"));
    });

    EXPECT_EQ(echoed, QByteArray("Channel #1 Created\n\nDetermined IP Address: 198.51.100.7\n"));
    EXPECT_EQ(log.rowCount(), 4);
}

} // namespace
