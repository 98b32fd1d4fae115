#include "platform/stderrecho.h"

#include <QByteArrayList>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace {

constexpr std::chrono::seconds Patience{10};

// Points standard error at the write end of a pipe of the test's own while
// it lives; the read end is the test's to read or to leave unread. With
// keepReadEnd the read end stays open after it: a writer still stuck in the
// pipe stays stuck rather than dying of a broken pipe.
class StderrOnPipe {
public:
    explicit StderrOnPipe(bool keepReadEnd = false)
        : m_keepReadEnd(keepReadEnd)
    {
        std::fflush(stderr);
        EXPECT_EQ(::pipe(m_fds), 0);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_fds[1], STDERR_FILENO);
    }
    ~StderrOnPipe()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        ::close(m_fds[1]);
        if (!m_keepReadEnd)
            ::close(m_fds[0]);
    }
    int readEnd() const { return m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
    int m_saved = -1;
    bool m_keepReadEnd = false;
};

// Many more lines than a pipe and the echo's backlog hold together.
constexpr int Burst = 40000;

void addBurst(platform::StandardErrorEcho& echo)
{
    for (int i = 1; i <= Burst; ++i)
        echo.Write("line " + QByteArray::number(i) + '\n');
}

// Standard error nobody reads: writing lines goes on regardless, and once
// standard error is read again it shows an unbroken run of the first lines,
// then how many were left out, then what came after.
TEST(StandardErrorEcho, AStandardErrorNobodyReadsHoldsNothingUp)
{
    QByteArray text;
    {
        StderrOnPipe pipe;
        platform::StandardErrorEcho echo;
        QElapsedTimer took;
        took.start();
        addBurst(echo);
        EXPECT_LT(took.elapsed(), 5000) << "writing waited for standard error";
        const qint64 dropped = echo.Dropped();
        EXPECT_GT(dropped, 0);

        // The reader comes: it reads until the line added after the burst.
        std::thread reader([&text, fd = pipe.readEnd()] {
            char buffer[65536];
            while (!text.endsWith("after the burst\n")) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                text.append(buffer, qsizetype(n));
            }
        });
        EXPECT_TRUE(echo.WaitWritten(Patience));
        echo.Write("after the burst\n");
        EXPECT_TRUE(echo.WaitWritten(Patience));
        reader.join();
        EXPECT_EQ(echo.Dropped(), dropped) << "nothing is dropped once standard error is read";

        QList<QByteArray> lines = text.split('\n');
        ASSERT_EQ(lines.takeLast(), QByteArray());
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.takeLast(), QByteArray("after the burst"));
        EXPECT_EQ(lines.takeLast(),
                  "ostrel: " + QByteArray::number(dropped) + " log lines were not written to standard error");
        EXPECT_EQ(lines.size(), Burst - dropped);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i] != "line " + QByteArray::number(i + 1)) {
                ADD_FAILURE() << "line " << i + 1 << " reads " << lines[i].toStdString();
                break;
            }
        }
    }
}

// The end of the echo does not wait for a standard error that never takes
// its lines: the end of the run stays within its time.
TEST(StandardErrorEcho, EndsInTimeWhileStandardErrorIsStuck)
{
    StderrOnPipe pipe(true);
    QElapsedTimer clock;
    {
        platform::StandardErrorEcho echo;
        addBurst(echo);
        EXPECT_FALSE(echo.WaitWritten(std::chrono::milliseconds(50))) << "the pipe was read after all";
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), platform::StandardErrorEcho::ExitWait.count() + 1000);
}

} // namespace
