// The program's arguments: --help and --version answer on standard output
// and end at once; --quit with no program running says so and ends;
// anything else is a usage error that names the argument it could not take. None of them starts the relay: no port is
// opened and nothing is logged.

#include "harness.h"
#include "program.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using testing_support::FakeServer;
using testing_support::Program;

namespace {

bool listening(qint32 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    return probe.waitForConnected(1000);
}

TEST(CommandLine, AnswersAndEndsWithoutStartingAnything)
{
    struct Row {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* outStarts; // nullptr: nothing on standard output
        const char* err; // for status 2 the usage line follows
    };
    const char* const usage = "usage: ostrel [--help | --version | --quit]\n";
    const Row rows[] = {
        {"--help", {QStringLiteral("--help")}, 0, usage, ""},
        {"-h", {QStringLiteral("-h")}, 0, usage, ""},
        {"--version", {QStringLiteral("--version")}, 0, "ostrel 1.3\n", ""},
        {"--quit, nothing running", {QStringLiteral("--quit")}, 0, nullptr, "ostrel: not running\n"},
        {"--quit with more", {QStringLiteral("--quit"), QStringLiteral("now")}, 2, nullptr,
         "ostrel: unexpected argument 'now' after --quit\n"},
        {"an unknown option", {QStringLiteral("--start")}, 2, nullptr, "ostrel: unknown option '--start'\n"},
        {"an unknown short option", {QStringLiteral("-v")}, 2, nullptr, "ostrel: unknown option '-v'\n"},
        {"a word", {QStringLiteral("help")}, 2, nullptr, "ostrel: unexpected argument 'help'\n"},
        {"--help twice", {QStringLiteral("--help"), QStringLiteral("--help")}, 2, nullptr,
         "ostrel: unexpected argument '--help' after --help\n"},
        {"-h and an unknown option", {QStringLiteral("-h"), QStringLiteral("-x")}, 2, nullptr,
         "ostrel: unexpected argument '-x' after -h\n"},
        {"a Qt option", {QStringLiteral("-platform"), QStringLiteral("offscreen")}, 2, nullptr,
         "ostrel: unknown option '-platform'\n"},
        {"an empty argument", {QString()}, 2, nullptr, "ostrel: unexpected argument ''\n"},
    };
    FakeServer login;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Program ostrel(login.port());
        ostrel.arguments = row.arguments;
        ASSERT_TRUE(ostrel.start(false));
        ASSERT_TRUE(ostrel.waitForExit(10000));
        EXPECT_EQ(ostrel.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ostrel.exitCode(), row.exitCode);
        if (row.outStarts) {
            EXPECT_TRUE(ostrel.out().startsWith(QString::fromLatin1(row.outStarts))) << ostrel.out().toStdString();
        } else {
            EXPECT_EQ(ostrel.out(), QString());
        }
        const QString err = QString::fromLatin1(row.err) + (row.exitCode == 2 ? QString::fromLatin1(usage) : QString());
        EXPECT_EQ(ostrel.err(), err) << "no headless line, no log line";
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(listening(ostrel.base + i)) << "port " << ostrel.base + i;
        EXPECT_EQ(login.count(), 0);
    }
}

TEST(CommandLine, TheHelpNamesTheLoginServerSettingAndTheManualPage)
{
    FakeServer login;
    Program ostrel(login.port());
    ostrel.arguments = {QStringLiteral("--help")};
    ASSERT_TRUE(ostrel.start(false));
    ASSERT_TRUE(ostrel.waitForExit(10000));
    for (const char* words : {"Login Server", "127.0.0.1, port 51900", "--version", "--quit", "OSTREL_ROUTER=off", "ostrel(1)"})
        EXPECT_TRUE(ostrel.out().contains(QString::fromLatin1(words))) << words;
}

} // namespace
