#include "commandline.h"

#include "ui/desktop.h"
#include "ui/programinfo.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>

#include <QString>

#include <cstdio>
#include <cstring>

namespace ui {

namespace {

constexpr const char* UsageLine = "usage: ostrel [--help | --version | --quit]\n";

bool isHelp(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool isOption(const char* argument)
{
    return isHelp(argument) || std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "--quit") == 0;
}

// Why the arguments cannot be taken, naming the first one that is wrong.
QString reason(int argc, const char* const* argv)
{
    const auto quoted = [](const char* argument) { return u'\'' + QString::fromLocal8Bit(argument) + u'\''; };
    if (!isOption(argv[1])) {
        if (argv[1][0] == '-')
            return QStringLiteral("ostrel: unknown option ") + quoted(argv[1]) + u'\n';
        return QStringLiteral("ostrel: unexpected argument ") + quoted(argv[1]) + u'\n';
    }
    Q_ASSERT(argc > 2);
    return QStringLiteral("ostrel: unexpected argument ") + quoted(argv[2]) + QStringLiteral(" after ")
        + QString::fromLocal8Bit(argv[1]) + u'\n';
}

void print(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

QString helpText()
{
    return QString::fromLatin1(UsageLine) + QStringLiteral(R"(
Relays an AIM (OSCAR) client's connection to the service, so that its
direct connections and file transfers work from behind a home router.
Point the client at host 127.0.0.1, port 51900. The program lives in the
notification area: open its window (Show Ostrel in the icon's menu) and
click the Login Server box to set the service's login server.

  -h, --help print this text and exit
  --version  print the version and exit
  --quit     ask the running Ostrel to end, wait until it has, and exit

Environment: OSTREL_LOGIN_HOST, OSTREL_LOGIN_PORT (the login server for
this run), OSTREL_LISTEN_BASE (the first of the five listening ports),
OSTREL_ROUTER=off (ask no router), OSTREL_UPNP_URL, OSTREL_NATPMP_GATEWAY.
See ostrel(1).
)");
}

} // namespace

std::optional<int> HandleCommandLine(int argc, const char* const* argv)
{
    if (argc <= 1)
        return std::nullopt;
    if (argc == 2 && isHelp(argv[1])) {
        print(stdout, helpText());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print(stdout, QStringLiteral("ostrel ") + ProgramVersion.toString() + u'\n');
        return 0;
    }
    if (QuitsTheRunningOne(argc, argv))
        return std::nullopt;
    print(stderr, reason(argc, argv) + QString::fromLatin1(UsageLine));
    return 2;
}

bool QuitsTheRunningOne(int argc, const char* const* argv)
{
    return argc == 2 && std::strcmp(argv[1], "--quit") == 0;
}

// The outcome of the claim on the one instance, said on standard error.
std::optional<int> ClaimTheOneInstance(platform::SingleInstance& instance, bool headless)
{
    // A second start only brings the running program's window up (a
    // headless run has none and just goes on). It says nothing else: the
    // headless line comes once this run knows it is the one instance. A
    // start that cannot be sure says so and does not run.
    const char* notStarted = nullptr;
    switch (instance.Claim()) {
    case platform::SingleInstance::Outcome::First:
        break;
    case platform::SingleInstance::Outcome::Told:
        std::fputs("ostrel: already running; it has been asked to show its window\n", stderr);
        return 0;
    case platform::SingleInstance::Outcome::NoAnswer:
        notStarted = "ostrel: did not start: another one runs, but it does not answer\n";
        break;
    case platform::SingleInstance::Outcome::Unanswered:
        notStarted = "ostrel: did not start: another one runs; it took the request to show its window, "
                     "but did not answer\n";
        break;
    case platform::SingleInstance::Outcome::NoPlace:
        std::fputs((QStringLiteral("ostrel: did not start: ") + instance.Problem() + u'\n').toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // A start from the desktop's menu has no terminal to show that line.
        if (!headless)
            ui::ShowNotStarted(instance.Problem());
        return 1;
    }
    if (notStarted) {
        std::fputs(notStarted, stderr);
        return 1;
    }
    return std::nullopt;
}

// `ostrel --quit`: asks this user's running program to end and waits for
// it to be gone. No display is needed, and nothing is started.
int AskTheRunningOneToQuit(int argc, char* argv[])
{
    QCoreApplication qtApplication(argc, argv);
    platform::SingleInstance instance;
    const char* says = "";
    int status = 0;
    switch (instance.AskToQuit()) {
    case platform::SingleInstance::QuitOutcome::NotRunning:
        says = "ostrel: not running\n";
        break;
    case platform::SingleInstance::QuitOutcome::Ended:
        says = "ostrel: the running one was asked to end and has ended\n";
        break;
    case platform::SingleInstance::QuitOutcome::NoAnswer:
        says = "ostrel: already running, but it does not answer\n";
        status = 1;
        break;
    case platform::SingleInstance::QuitOutcome::StillRunning:
        says = "ostrel: the running one was asked to end, but it still runs\n";
        status = 1;
        break;
    case platform::SingleInstance::QuitOutcome::NoPlace:
        // Whether one runs cannot be told: an installer must not take that
        // for "not running".
        std::fputs((QStringLiteral("ostrel: cannot tell whether it runs: ") + instance.Problem() + u'\n').toLocal8Bit().constData(),
                   stderr);
        return 1;
    }
    std::fputs(says, stderr);
    return status;
}


} // namespace ui
