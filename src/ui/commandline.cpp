#include "commandline.h"

#include "ui/programinfo.h"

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

} // namespace ui
