// The one-instance socket takes outside input: connections that hold it
// open without a request are closed, only a few are taken at once, and its
// place is never one that other users of the machine share. (The same
// through the real program: tests/program/instance_program_tests.cpp.)

#include "platform/singleinstance.h"

#include "harness.h"
#include "instanceplace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::SingleInstance;
using testing_support::waitFor;
using namespace instance_testing;

namespace {


class InstanceRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        instance = std::make_unique<SingleInstance>(dir.path());
        ASSERT_EQ(instance->Claim(), SingleInstance::Outcome::First);
    }

    QTemporaryDir dir;
    std::unique_ptr<SingleInstance> instance;
};

TEST(InstanceRequest, IsDecidedAsSoonAsTheBytesCanBecomeNoOtherRequest)
{
    using platform::InstanceRequest;
    const struct {
        const char* bytes;
        InstanceRequest verdict;
    } rows[] = {
        {"", InstanceRequest::NeedMore},
        {"s", InstanceRequest::NeedMore},
        {"q", InstanceRequest::NeedMore},
        {"quit", InstanceRequest::NeedMore},
        {"show\n", InstanceRequest::Show},
        {"quit\n", InstanceRequest::Quit},
        {"quit\nshow\n", InstanceRequest::Quit},
        {"show\nquit\n", InstanceRequest::Show},
        {"qu1", InstanceRequest::Other},
        {"quit ", InstanceRequest::Other},
        {"QUIT\n", InstanceRequest::Other},
        {"\n", InstanceRequest::Other},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::ReadInstanceRequest(row.bytes), row.verdict) << '"' << row.bytes << '"';
}

TEST_F(InstanceRequests, AQuitLineAsksForTheEndAndNotForTheWindow)
{
    QSignalSpy shown(instance.get(), &SingleInstance::ShowRequested);
    QSignalSpy quit(instance.get(), &SingleInstance::QuitRequested);
    QLocalSocket request;
    ASSERT_TRUE(connectedTo(request, instance->ServerName()));
    request.write("qu");
    ASSERT_TRUE(request.waitForBytesWritten(1000));
    request.write("it\n");
    EXPECT_TRUE(waitFor([&] { return quit.count() == 1; }, 5000));
    EXPECT_EQ(shown.count(), 0);
}

// A show request is answered, so that the asking side knows that the window
// comes up; a quit request is not (its end shows in the lock). Once the end
// has begun, no request is taken at all.
TEST(InstanceAnswers, AShowIsAnsweredAQuitIsNotAndAnEndingOneTakesNone)
{
    const struct {
        const char* name;
        bool ending;
        QByteArray request;
        QByteArray answer; // all that comes back before the close
        int shown;
        int quit;
    } rows[] = {
        {"show", false, "show\n", "shown\n", 1, 0},
        {"quit", false, "quit\n", "", 0, 1},
        {"show while ending", true, "show\n", "", 0, 0},
        {"quit while ending", true, "quit\n", "", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir place;
        ASSERT_TRUE(place.isValid());
        SingleInstance running(place.path());
        ASSERT_EQ(running.Claim(), SingleInstance::Outcome::First);
        if (row.ending)
            running.SetEnding();
        QSignalSpy shown(&running, &SingleInstance::ShowRequested);
        QSignalSpy quit(&running, &SingleInstance::QuitRequested);
        QLocalSocket request;
        if (row.ending) {
            EXPECT_FALSE(connectedTo(request, running.ServerName())) << "taken while ending";
        } else {
            ASSERT_TRUE(connectedTo(request, running.ServerName()));
            request.write(row.request);
            QByteArray answer;
            const bool answered = waitFor([&] {
                answer += request.readAll();
                return answer.endsWith('\n') || closed(request);
            }, 5000);
            EXPECT_TRUE(answered);
            EXPECT_EQ(answer, row.answer);
        }
        testing_support::settle(); // no signal comes late
        EXPECT_EQ(shown.count(), row.shown);
        EXPECT_EQ(quit.count(), row.quit);
        EXPECT_TRUE(QFileInfo::exists(place.filePath(QStringLiteral("ostrel.lock")))) << "the lock goes last";
    }
}

TEST_F(InstanceRequests, APartialLineIsClosedWithinTheRequestTime)
{
    QSignalSpy shown(instance.get(), &SingleInstance::ShowRequested);
    QElapsedTimer clock;
    clock.start();
    QLocalSocket partial;
    ASSERT_TRUE(connectedTo(partial, instance->ServerName()));
    partial.write("sho");
    ASSERT_TRUE(partial.waitForBytesWritten(1000));
    testing_support::settle(200); // not closed at once: the rest of the line may follow
    EXPECT_FALSE(closed(partial)) << "a request may come in pieces";
    EXPECT_TRUE(waitFor([&] { return closed(partial); }, 5000)) << "held open without its line";
    const qint64 ms = clock.elapsed();
    std::printf("[ time ] partial line closed after %lld ms\n", static_cast<long long>(ms));
    EXPECT_LT(ms, SingleInstance::RequestWithinMs + 1000);
    EXPECT_EQ(shown.count(), 0);
}

TEST_F(InstanceRequests, AtMostAFewAreOpenAtOnceAndTheNextRequestAfterThemIsServed)
{
    QSignalSpy shown(instance.get(), &SingleInstance::ShowRequested);
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < SingleInstance::MaxRequests; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        ASSERT_TRUE(connectedTo(*silent.back(), instance->ServerName()));
    }
    QLocalSocket oneTooMany;
    ASSERT_TRUE(connectedTo(oneTooMany, instance->ServerName()));
    ASSERT_TRUE(waitFor([&] { return closed(oneTooMany); }, 5000));
    for (const auto& socket : silent)
        EXPECT_FALSE(closed(*socket)) << "the ones taken first are still within their time";

    ASSERT_TRUE(waitFor([&] {
        for (const auto& socket : silent)
            if (!closed(*socket))
                return false;
        return true;
    }, 5000));
    QLocalSocket request;
    ASSERT_TRUE(connectedTo(request, instance->ServerName()));
    request.write("show\n");
    EXPECT_TRUE(waitFor([&] { return shown.count() == 1; }, 5000));
}


TEST(InstanceDirectory, IsTheRuntimeDirectoryOnlyWhenItIsThisUsersAloneElseAPrivateOneOfItsOwn)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString tmp = top.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QString good = top.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(good));
    ::chmod(QFile::encodeName(good).constData(), 0700);
    const QString open = top.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString theirs = top.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkpath(theirs));
    ::chmod(QFile::encodeName(theirs).constData(), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), Nobody, Nobody), 0);
    const QString file = top.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString link = top.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(good, link));

    const struct {
        const char* name;
        std::optional<QString> runtime;
        QString expected;
    } rows[] = {
        {"this user's private directory", good, good},
        {"not set", std::nullopt, fallbackIn(tmp)},
        {"empty", QString(), fallbackIn(tmp)},
        {"missing", top.filePath(QStringLiteral("missing")), fallbackIn(tmp)},
        {"a regular file", file, fallbackIn(tmp)},
        {"open to others", open, fallbackIn(tmp)},
        {"another user's", theirs, fallbackIn(tmp)},
        {"a symbolic link", link, fallbackIn(tmp)},
        {"relative", QStringLiteral("run"), fallbackIn(tmp)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Environment env(row.runtime, tmp);
        EXPECT_EQ(SingleInstance::UserDirectory(), row.expected);
        SingleInstance instance;
        EXPECT_EQ(QFileInfo(instance.ServerName()).absolutePath(), row.expected);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallbackIn(tmp)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "made for this user alone";
    EXPECT_FALSE(QFileInfo::exists(top.filePath(QStringLiteral("missing")))) << "a missing runtime directory is not made";
}

// No place means no lock: neither a start nor a quit may take that for
// "nobody runs", and both say why.
TEST(InstanceDirectory, WithTheFallbackTakenByAnotherUserThereIsNoSocketAtAll)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString squatted = fallbackIn(tmp.path());
    ASSERT_TRUE(QDir().mkpath(squatted));
    ::chmod(QFile::encodeName(squatted).constData(), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), Nobody, Nobody), 0);
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    takeForAnotherUser(homePlaceIn(cache.path()));
    Environment env(tmp.filePath(QStringLiteral("missing")), tmp.path(), cache.path());
    QString why;
    EXPECT_EQ(SingleInstance::UserDirectory(&why), QString());
    EXPECT_TRUE(why.contains(squatted + QStringLiteral(" belongs to another user"))) << why.toStdString();
    EXPECT_TRUE(why.contains(tmp.filePath(QStringLiteral("missing")))) << why.toStdString();
    EXPECT_TRUE(why.contains(homePlaceIn(cache.path()) + QStringLiteral(" belongs to another user"))) << why.toStdString();
    SingleInstance instance;
    EXPECT_EQ(instance.Claim(), SingleInstance::Outcome::NoPlace);
    EXPECT_TRUE(instance.Problem().contains(why)) << instance.Problem().toStdString();
    EXPECT_EQ(instance.AskToQuit(), SingleInstance::QuitOutcome::NoPlace);
    EXPECT_TRUE(instance.ServerName().isEmpty());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{squatted.section(QLatin1Char('/'), -1)})
        << "nothing of ours in the shared directory";
}


// With the temporary directory's folder unusable, the place is the user's
// own in the home's cache folder, made for this user alone; one that is not
// this user's alone, or where the socket's path would not fit a local
// socket's address, is none.
TEST(InstanceDirectory, AfterTheTemporaryOneIsTheUsersOwnInTheCacheFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString tmp = top.filePath(QStringLiteral("tmp"));
    takeForAnotherUser(fallbackIn(tmp));
    // A folder whose socket path is 107 bytes, one more than a local server
    // listens on.
    const QString socketName = QStringLiteral("/ostrel.socket");
    const QString tooLongTmp = top.filePath(QStringLiteral("long-"));
    const QString deep = tooLongTmp
        + QString(107 - int(QFile::encodeName(fallbackIn(tooLongTmp) + socketName).size()), u'x');
    ASSERT_EQ(QFile::encodeName(fallbackIn(deep) + socketName).size(), 107);
    const QString justFitting = deep.chopped(1);
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QDir().mkpath(justFitting));
    const QString cacheOpen = top.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(homePlaceIn(cacheOpen)));
    ASSERT_EQ(::chmod(QFile::encodeName(homePlaceIn(cacheOpen)).constData(), 0755), 0);
    const QString cacheTheirs = top.filePath(QStringLiteral("theirs"));
    takeForAnotherUser(homePlaceIn(cacheTheirs));
    const QString cacheFile = top.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QFile(cacheFile).open(QIODevice::WriteOnly));
    const QString cacheGood = top.filePath(QStringLiteral("home/.cache"));
    // Another user's home, kept by a run as this user (sudo -E): nothing is
    // made in it.
    const QString theirHome = top.filePath(QStringLiteral("theirhome"));
    takeForAnotherUser(theirHome);
    const QString cacheInTheirHome = theirHome + QStringLiteral("/.cache");

    const struct {
        const char* name;
        QString tmp;
        QString cache;
        QString expected; // empty: none
        const char* why;
    } rows[] = {
        {"a cache folder yet to be made", tmp, cacheGood, homePlaceIn(cacheGood), nullptr},
        {"the temporary one too long", deep, top.filePath(QStringLiteral("c2")), homePlaceIn(top.filePath(QStringLiteral("c2"))),
         nullptr},
        {"the temporary one just fitting", justFitting, cacheGood, fallbackIn(justFitting), nullptr},
        {"the cache one too long", tmp, deep, QString(), "is too long for a local socket"},
        {"the cache one open to others", tmp, cacheOpen, QString(), "is open to other users"},
        {"the cache one another user's", tmp, cacheTheirs, QString(), "belongs to another user"},
        {"the cache folder a file", tmp, cacheFile, QString(), "cannot be made"},
        {"the cache folder in another user's home", tmp, cacheInTheirHome, QString(), "belongs to another user"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Environment env(std::nullopt, row.tmp, row.cache);
        QString why;
        EXPECT_EQ(SingleInstance::UserDirectory(&why), row.expected) << why.toStdString();
        if (row.why) {
            EXPECT_TRUE(why.contains(fallbackIn(tmp) + QStringLiteral(" belongs to another user"))) << why.toStdString();
            EXPECT_TRUE(why.contains(QLatin1String(row.why))) << why.toStdString();
            SingleInstance instance;
            EXPECT_EQ(instance.Claim(), SingleInstance::Outcome::NoPlace);
            continue;
        }
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(row.expected).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "made for this user alone";
        SingleInstance instance;
        ASSERT_EQ(instance.Claim(), SingleInstance::Outcome::First) << instance.Problem().toStdString();
        QLocalSocket peer;
        EXPECT_TRUE(connectedTo(peer, instance.ServerName())) << "the socket listens";
    }
    EXPECT_FALSE(QFileInfo::exists(cacheInTheirHome)) << "nothing made in another user's home";
}

} // namespace
