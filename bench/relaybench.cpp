// relaybench: measures a relay between a client and a server on loopback.
//
//   relaybench serve        the server: sinks, sources, echoes, redirects
//   relaybench ports N      prints the first of N consecutive free ports
//   relaybench run ...      the client: measures direct, socat, ostrel and
//                           socat with a large buffer (see relay-vs-socat.sh)
//                           and prints one table

#include "relaybench.h"
#include "relaybench_proc.h"
#include "relaybench_wire.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

struct Target {
    const char* name;
    quint16 port;
    pid_t pid; // the relay process; 0 for the direct connection
    qint64 bytes;
};

struct Row {
    bench::Bulk up, down;
    bench::RoundTrips rtt;
    qint64 peakRssKiB = 0;
    qint64 hwmKiB = 0;
    bool intact = true;
};

// The run with the median throughput of several.
bench::Bulk medianOf(std::vector<bench::Bulk> runs)
{
    std::sort(runs.begin(), runs.end(), [](const bench::Bulk& a, const bench::Bulk& b) { return a.MBps() < b.MBps(); });
    return runs[runs.size() / 2];
}

Row measure(const Target& t, int repeat, int pingSize, int pings)
{
    Row row;
    std::vector<bench::Bulk> ups, downs;
    for (int i = 0; i < repeat; ++i) {
        ups.push_back(bench::Upload(t.port, t.bytes, t.pid));
        downs.push_back(bench::Download(t.port, t.bytes, t.pid));
    }
    for (const auto* runs : {&ups, &downs}) {
        for (const bench::Bulk& b : *runs) {
            row.intact = row.intact && b.intact;
            row.peakRssKiB = std::max(row.peakRssKiB, b.relayPeakRssKiB);
            row.hwmKiB = std::max(row.hwmKiB, b.relayHwmKiB);
        }
    }
    row.up = medianOf(ups);
    row.down = medianOf(downs);
    std::vector<bench::RoundTrips> rtts;
    for (int i = 0; i < repeat; ++i)
        rtts.push_back(bench::PingPong(t.port, pingSize, pings));
    std::sort(rtts.begin(), rtts.end(), [](auto& a, auto& b) { return a.medianUs < b.medianUs; });
    row.rtt.medianUs = rtts[rtts.size() / 2].medianUs;
    std::sort(rtts.begin(), rtts.end(), [](auto& a, auto& b) { return a.p99Us < b.p99Us; });
    row.rtt.p99Us = rtts[rtts.size() / 2].p99Us;
    std::fprintf(stderr, "  %-13s up %7.0f MB/s  down %7.0f MB/s  rtt %6.1f us\n", t.name, row.up.MBps(), row.down.MBps(),
                 row.rtt.medianUs);
    return row;
}

std::string cell(double v, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string ratio(double v, double socat)
{
    return socat > 0 ? cell(v / socat, 2) : std::string("-");
}

void printLine(const char* label, const std::vector<std::string>& cells)
{
    std::printf("| %-34s |", label);
    for (const std::string& c : cells)
        std::printf(" %12s |", c.c_str());
    std::printf("\n");
}

int ports(int count)
{
    for (int base = 30000 + int(QCoreApplication::applicationPid() % 2000) * 10; base < 60000; base += count) {
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, quint16(base + i));
        }
        if (free) {
            std::printf("%d\n", base);
            return 0;
        }
    }
    return 1;
}

int run(const QCommandLineParser& args)
{
    auto num = [&](const char* name) { return args.value(QLatin1String(name)).toLongLong(); };
    const quint16 serverPort = quint16(num("server"));
    const quint16 socatPort = quint16(num("socat"));
    const quint16 ostrelPort = quint16(num("ostrel"));
    const pid_t socatPid = pid_t(num("socat-pid"));
    const quint16 socatBigPort = quint16(num("socat-big"));
    const pid_t socatBigPid = pid_t(num("socat-big-pid"));
    const pid_t ostrelPid = pid_t(num("ostrel-pid"));
    const qint64 unmonitored = bench::WholePeriods(num("unmonitored-mib") * MiB);
    const qint64 monitored = bench::WholePeriods(num("monitored-mib") * MiB);
    const int repeat = int(std::max<qint64>(1, num("repeat")));
    const int pingSize = int(num("ping-size"));
    const int pings = int(num("pings"));

    const quint16 unmonitoredPort =
        bench::RedirectThroughOstrel(ostrelPort, "127.0.0.1:" + QByteArray::number(serverPort));
    if (unmonitoredPort == 0) {
        std::fprintf(stderr, "relaybench: ostrel gave no redirect port\n");
        return 1;
    }
    const std::vector<Target> targets = {
        {"direct", serverPort, 0, unmonitored},
        {"socat", socatPort, socatPid, unmonitored},
        {"ostrel-unmon", unmonitoredPort, ostrelPid, unmonitored},
        {"ostrel-mon", ostrelPort, ostrelPid, monitored},
        {"socat -b128k", socatBigPort, socatBigPid, unmonitored},
    };
    std::vector<Row> rows;
    for (const Target& t : targets)
        rows.push_back(measure(t, repeat, pingSize, pings));

    const double meanFrame = double(bench::Pattern().size()) / bench::PatternFrameCount();
    std::printf("\nBulk: %lld MiB one way per run (ostrel-mon: %lld MiB), FLAP frames of 20-1500 bytes (mean %.0f), "
                "median of %d runs. Round trips: %d frames of %d bytes, one at a time, median of %d runs. MB = 10^6 bytes.\n\n",
                unmonitored / MiB, monitored / MiB, meanFrame, repeat, pings, pingSize, repeat);
    const Row& d = rows[0];
    const Row& s = rows[1];
    const Row& u = rows[2];
    const Row& m = rows[3];
    const Row& b = rows[4];
    std::printf("| %-34s |", "");
    for (const char* h : {"direct", "socat", "ostrel unmon", "ostrel mon", "unmon/socat", "mon/socat", "socat -b128k"})
        std::printf(" %12s |", h);
    std::printf("\n|%s|", std::string(36, '-').c_str());
    for (int i = 0; i < 7; ++i)
        std::printf("%s|", std::string(14, '-').c_str());
    std::printf("\n");
    auto line = [&](const char* label, auto get, int decimals, bool withDirect) {
        printLine(label, {withDirect ? cell(get(d), decimals) : std::string("-"), cell(get(s), decimals),
                          cell(get(u), decimals), cell(get(m), decimals), ratio(get(u), get(s)), ratio(get(m), get(s)),
                          cell(get(b), decimals)});
    };
    line("upload MB/s", [](const Row& r) { return r.up.MBps(); }, 0, true);
    line("download MB/s", [](const Row& r) { return r.down.MBps(); }, 0, true);
    line("round trip median us", [](const Row& r) { return r.rtt.medianUs; }, 1, true);
    line("round trip p99 us", [](const Row& r) { return r.rtt.p99Us; }, 1, true);
    line("added per round trip, median us", [&](const Row& r) { return r.rtt.medianUs - d.rtt.medianUs; }, 1, false);
    line("relay CPU s per GB, upload", [](const Row& r) { return r.up.CpuPerGB(); }, 2, false);
    line("relay CPU s per GB, download", [](const Row& r) { return r.down.CpuPerGB(); }, 2, false);
    line("relay peak RSS MiB (sampled)", [](const Row& r) { return double(r.peakRssKiB) / 1024; }, 1, false);
    line("relay VmHWM MiB", [](const Row& r) { return double(r.hwmKiB) / 1024; }, 1, false);
    bool intact = true;
    for (const Row& r : rows)
        intact = intact && r.intact;
    std::printf("\nEvery byte of every transfer arrived as sent: %s\n", intact ? "yes" : "NO");

    bool refused = false;
    const int stallSeconds = int(num("stall-seconds"));
    const double idle = bench::StalledChannelCpuPercent(ostrelPort, ostrelPid, stallSeconds, refused);
    std::printf("Idle: ostrel CPU while one channel's upstream connect stalls for %d s: %.4f %% of one core, "
                "%.3f ms of CPU (request refused once the listener went away: %s)\n",
                stallSeconds, idle, idle / 100 * stallSeconds * 1000, refused ? "yes" : "no");

    const qint64 slow = num("slow-mib") * MiB;
    const int quietMs = int(num("quiet-ms"));
    for (const Target& t : {targets[2], targets[3]}) {
        const bench::SlowReader r = bench::PushToSlowReader(t.port, bench::WholePeriods(slow), quietMs, ostrelPid);
        std::printf("Slow reader, %s: %lld MiB pushed to a server that reads nothing for %d ms: ostrel VmRSS %.1f MiB "
                    "before, %.1f MiB at most meanwhile (+%.1f MiB); %.1f s; intact: %s\n",
                    t.name, slow / MiB, quietMs, double(r.baseRssKiB) / 1024, double(r.peakRssKiB) / 1024,
                    double(r.peakRssKiB - r.baseRssKiB) / 1024, r.seconds, r.intact ? "yes" : "NO");
        intact = intact && r.intact;
    }
    std::printf("ostrel VmHWM at the end: %.1f MiB\n", double(bench::StatusKiB(ostrelPid, "VmHWM")) / 1024);
    return intact ? 0 : 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("serve, ports or run"));
    const struct {
        const char* name;
        const char* fallback;
    } options[] = {
        {"server", "0"},          {"socat", "0"},       {"socat-pid", "0"},    {"ostrel", "0"},
        {"socat-big", "0"},       {"socat-big-pid", "0"},
        {"ostrel-pid", "0"},      {"unmonitored-mib", "1024"}, {"monitored-mib", "512"}, {"repeat", "3"},
        {"ping-size", "64"},      {"pings", "20000"},   {"stall-seconds", "5"}, {"slow-mib", "256"},
        {"quiet-ms", "3000"},
    };
    for (const auto& o : options)
        args.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.name), QStringLiteral("value"),
                                          QLatin1String(o.fallback)));
    args.process(app);
    const QString mode = args.positionalArguments().value(0);
    if (mode == QLatin1String("serve"))
        return bench::Serve();
    if (mode == QLatin1String("ports"))
        return ports(args.positionalArguments().value(1, QStringLiteral("1")).toInt());
    if (mode == QLatin1String("run"))
        return run(args);
    std::fprintf(stderr, "usage: relaybench serve | ports N | run --server P --socat P --socat-pid N --ostrel P "
                         "--ostrel-pid N [--unmonitored-mib 1024 --monitored-mib 512 --repeat 3 ...]\n");
    return 1;
}
