// relaybench: measures a relay between a client and a server on loopback.
//
//   relaybench serve        the server: sinks, sources, echoes, redirects
//   relaybench ports N      prints the first of N consecutive free ports
//   relaybench exchange P N N round trips of a 100-byte frame through the
//                           echo behind port P (a relay's login port, say)
//   relaybench run ...      the client: measures direct, socat with its own
//                           buffer and with -b 65536, and ostrel's unmonitored
//                           and monitored channels (see relay-vs-socat.sh);
//                           prints one table and the goals met or not

#include "relaybench.h"
#include "relaybench_table.h"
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
    bool inShapeOnly; // measured when only the rounds of 2000 frames are
};

struct Sizes {
    qint64 bulk = 0;   // one way per run, Session traffic
    qint64 kib = 0;    // one way per run, 1 KiB frames
    qint64 rounds = 0; // each way per run, echo rounds
    qint64 shape = 0;  // each way per run, rounds of 2000 frames
    bool shapeOnly = false;
    int repeat = 1;
    int pingSize = 0;
    int pings = 0;
};

// The run with the median throughput of several; nothing for no runs.
bench::Bulk medianOf(std::vector<bench::Bulk> runs)
{
    if (runs.empty())
        return {};
    std::sort(runs.begin(), runs.end(), [](const bench::Bulk& a, const bench::Bulk& b) { return a.MBps() < b.MBps(); });
    return runs[runs.size() / 2];
}

// The machine's other load and where the scheduler puts the processes
// change from one moment to the next, so the targets take turns, run after
// run, and each gets the median of its runs.
std::vector<bench::Row> measureTransfers(const std::vector<Target>& targets, const Sizes& z)
{
    using bench::Traffic;
    struct Runs {
        std::vector<bench::Bulk> up, down, upKib, downKib, rounds, shape;
    };
    std::vector<Runs> runs(targets.size());
    for (int i = 0; i < z.repeat; ++i) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const Target& x = targets[t];
            Runs& r = runs[t];
            if (z.shapeOnly && !x.inShapeOnly)
                continue;
            r.shape.push_back(bench::ShapeRounds(x.port, z.shape, x.pid));
            if (z.shapeOnly) {
                std::fprintf(stderr, "  run %d %-13s 2000-frame rounds %5.2f s\n", i + 1, x.name,
                             r.shape.back().seconds);
                continue;
            }
            r.up.push_back(bench::Upload(x.port, Traffic::Session, z.bulk, x.pid));
            r.down.push_back(bench::Download(x.port, Traffic::Session, z.bulk, x.pid));
            r.upKib.push_back(bench::Upload(x.port, Traffic::Kib, z.kib, x.pid));
            r.downKib.push_back(bench::Download(x.port, Traffic::Kib, z.kib, x.pid));
            r.rounds.push_back(bench::EchoRounds(x.port, z.rounds, x.pid));
            std::fprintf(stderr, "  run %d %-13s up %5.0f / %5.0f MB/s  down %5.0f / %5.0f MB/s  rounds %5.2f s\n", i + 1,
                         x.name, r.up.back().MBps(), r.upKib.back().MBps(), r.down.back().MBps(),
                         r.downKib.back().MBps(), r.rounds.back().seconds);
        }
    }
    std::vector<bench::Row> rows(targets.size());
    for (std::size_t t = 0; t < targets.size(); ++t) {
        bench::Row& row = rows[t];
        const Runs& r = runs[t];
        for (const auto* kind : {&r.up, &r.down, &r.upKib, &r.downKib, &r.rounds, &r.shape}) {
            for (const bench::Bulk& b : *kind) {
                row.intact = row.intact && b.intact;
                row.peakRssKiB = std::max(row.peakRssKiB, b.relayPeakRssKiB);
                row.hwmKiB = std::max(row.hwmKiB, b.relayHwmKiB);
            }
        }
        row.shape = medianOf(r.shape);
        if (z.shapeOnly)
            continue;
        row.up = medianOf(r.up);
        row.down = medianOf(r.down);
        row.upKib = medianOf(r.upKib);
        row.downKib = medianOf(r.downKib);
        row.rounds = medianOf(r.rounds);
    }
    return rows;
}

// Round trips, the targets taking turns in the same way.
void measureRoundTrips(const std::vector<Target>& targets, const Sizes& z, std::vector<bench::Row>& rows)
{
    std::vector<std::vector<bench::RoundTrips>> runs(targets.size());
    for (int i = 0; i < z.repeat; ++i)
        for (std::size_t t = 0; t < targets.size(); ++t)
            runs[t].push_back(bench::PingPong(targets[t].port, z.pingSize, z.pings));
    for (std::size_t t = 0; t < targets.size(); ++t) {
        auto& r = runs[t];
        std::sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.medianUs < b.medianUs; });
        rows[t].rtt.medianUs = r[r.size() / 2].medianUs;
        std::sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.p99Us < b.p99Us; });
        rows[t].rtt.p99Us = r[r.size() / 2].p99Us;
        std::fprintf(stderr, "  %-13s rtt %6.1f us\n", targets[t].name, rows[t].rtt.medianUs);
    }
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
    using bench::Traffic;
    auto num = [&](const char* name) { return args.value(QLatin1String(name)).toLongLong(); };
    const quint16 serverPort = quint16(num("server"));
    const pid_t ostrelPid = pid_t(num("ostrel-pid"));
    const quint16 ostrelPort = quint16(num("ostrel"));
    Sizes z;
    z.bulk = bench::WholePeriods(Traffic::Session, num("bulk-mib") * MiB);
    z.kib = bench::WholePeriods(Traffic::Kib, num("kib-mib") * MiB);
    z.rounds = bench::WholePeriods(Traffic::Rounds, num("rounds-mib") * MiB);
    z.shape = bench::WholePeriods(Traffic::Shape, num("shape-mib") * MiB);
    z.shapeOnly = args.isSet(QStringLiteral("shape-only"));
    z.repeat = int(std::max<qint64>(1, num("repeat")));
    z.pingSize = int(std::max<qint64>(6, num("ping-size")));
    z.pings = int(std::max<qint64>(1, num("pings")));

    const quint16 unmonitoredPort =
        bench::RedirectThroughOstrel(ostrelPort, "127.0.0.1:" + QByteArray::number(serverPort));
    if (unmonitoredPort == 0) {
        std::fprintf(stderr, "relaybench: ostrel gave no redirect port\n");
        return 1;
    }
    const std::vector<Target> targets = {
        {"direct", serverPort, 0, false},
        {"socat", quint16(num("socat")), pid_t(num("socat-pid")), false},
        {"socat -b64k", quint16(num("socat64")), pid_t(num("socat64-pid")), true},
        {"ostrel-unmon", unmonitoredPort, ostrelPid, true},
        {"ostrel-mon", ostrelPort, ostrelPid, true},
    };
    std::vector<bench::Row> rows = measureTransfers(targets, z);
    auto mean = [](Traffic t) { return double(bench::Pattern(t).size()) / bench::PatternFrameCount(t); };
    std::printf("\nRounds of 2000 frames: %lld MiB each way, in rounds of %d FLAP frames of data lengths 0-1500 "
                "(%.2f MB a round, mean frame %.0f bytes), each written while its echo is read back, the next "
                "once all of it is back; checked by a running hash.",
                z.shape / MiB, bench::PatternFrameCount(Traffic::Shape),
                double(bench::Pattern(Traffic::Shape).size()) / 1e6, mean(Traffic::Shape));
    if (z.shapeOnly) {
        std::printf(" Medians of %d runs each.\n\n", z.repeat);
        bench::PrintTable(rows, true);
        bool intact = true;
        for (const bench::Row& r : rows)
            intact = intact && r.intact;
        std::printf("\nEvery byte came back as sent: %s\n", intact ? "yes" : "NO");
        bench::PrintGoals(rows, true);
        return intact ? 0 : 2;
    }
    measureRoundTrips(targets, z, rows);

    std::printf(" Mixed frames: FLAP frames of 20-1500 bytes (mean %.0f), %lld MiB one way per run. 1 KiB frames: "
                "%lld MiB one way per run. Echo rounds: %.0f MB each way in rounds of %.2f MB, FLAP data lengths "
                "0-1500 (mean frame %.0f bytes). Round trips: %d frames of %d bytes on FLAP channel 5, one at a "
                "time. The targets take turns; medians of %d runs each. MB = 10^6 bytes.\n\n",
                mean(Traffic::Session), z.bulk / MiB, z.kib / MiB, double(z.rounds) / 1e6,
                double(bench::Pattern(Traffic::Rounds).size()) / 1e6, mean(Traffic::Rounds), z.pings, z.pingSize,
                z.repeat);
    bench::PrintTable(rows, false);
    bool intact = true;
    for (const bench::Row& r : rows)
        intact = intact && r.intact;
    std::printf("\nEvery byte of every transfer arrived as sent: %s\n", intact ? "yes" : "NO");
    bench::PrintGoals(rows, false);

    bool refused = false;
    const int stallSeconds = int(num("stall-seconds"));
    const double idle = bench::StalledChannelCpuPercent(ostrelPort, ostrelPid, stallSeconds, refused);
    std::printf("Idle: ostrel CPU while one channel's upstream connect stalls for %d s: %.4f %% of one core, "
                "%.3f ms of CPU (request refused once the listener went away: %s)\n",
                stallSeconds, idle, idle / 100 * stallSeconds * 1000, refused ? "yes" : "no");

    const qint64 slow = num("slow-mib") * MiB;
    const int quietMs = int(num("quiet-ms"));
    for (const Target& t : {targets[bench::Unmon], targets[bench::Mon]}) {
        const bench::SlowReader r =
            bench::PushToSlowReader(t.port, bench::WholePeriods(Traffic::Session, slow), quietMs, ostrelPid);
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
        {"server", "0"},       {"socat", "0"},       {"socat-pid", "0"},  {"socat64", "0"},
        {"socat64-pid", "0"},  {"ostrel", "0"},      {"ostrel-pid", "0"}, {"bulk-mib", "1024"},
        {"kib-mib", "1024"},   {"rounds-mib", "512"}, {"repeat", "3"},    {"ping-size", "100"},
        {"pings", "20000"},    {"stall-seconds", "5"}, {"slow-mib", "256"}, {"quiet-ms", "3000"},
        {"shape-mib", "3072"},
    };
    for (const auto& o : options)
        args.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.name), QStringLiteral("value"),
                                          QLatin1String(o.fallback)));
    args.addOption(QCommandLineOption(QStringLiteral("shape-only"),
                                      QStringLiteral("measure the rounds of 2000 frames and nothing else")));
    args.process(app);
    const QString mode = args.positionalArguments().value(0);
    if (mode == QLatin1String("serve"))
        return bench::Serve();
    if (mode == QLatin1String("ports"))
        return ports(args.positionalArguments().value(1, QStringLiteral("1")).toInt());
    if (mode == QLatin1String("run"))
        return run(args);
    if (mode == QLatin1String("exchange")) {
        const QStringList words = args.positionalArguments();
        const int count = std::max(1, words.value(2, QStringLiteral("1000")).toInt());
        const bench::RoundTrips r = bench::PingPong(quint16(words.value(1).toUInt()), 100, count);
        std::printf("exchanged %d frames, median round trip %.1f us\n", count, r.medianUs);
        return 0;
    }
    std::fprintf(stderr, "usage: relaybench serve | ports N | exchange PORT N | run --server P --socat P --socat-pid N --socat64 P "
                         "--socat64-pid N --ostrel P --ostrel-pid N [--bulk-mib 1024 --kib-mib 1024 --rounds-mib 512 "
                         "--repeat 3 --ping-size 100 --shape-mib 3072 --shape-only ...]\n");
    return 1;
}
