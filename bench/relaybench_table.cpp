/*
 * Prints benchmark figures as a markdown table and then judges the monitored channel against fixed
 * limits. Both printers index rows by the target enum without checking, so rows needs an entry for
 * each target in that order. In the table one lambda builds each line from a getter, so the values
 * and the ratios of a line come from the same figure. With shapeOnly both stop after the
 * 2000-frame rounds and leave the other figures untouched.
 */
#include "relaybench_table.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

namespace {

std::string cell(double v, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string ratio(double v, double of)
{
    // A zero or negative base gives a dash instead of a meaningless quotient, as can happen for a
    // difference such as the added round trip.
    return of > 0 ? cell(v / of, 2) : std::string("-");
}

void printLine(const char* label, const std::vector<std::string>& cells)
{
    std::printf("| %-38s |", label);
    for (const std::string& c : cells)
        std::printf(" %12s |", c.c_str());
    std::printf("\n");
}

} // namespace


void PrintTable(const std::vector<Row>& rows, bool shapeOnly)
{
    std::printf("| %-38s |", "");
    for (const char* h : {"direct", "socat", "socat -b64k", "ostrel unmon", "ostrel mon", "unmon/socat", "mon/socat",
                          "unmon/-b64k", "mon/-b64k"})
        std::printf(" %12s |", h);
    // The dashes span the cell plus a blank on each side: 38 + 2 for the label, 12 + 2 for each of
    // the nine columns.
    std::printf("\n|%s|", std::string(40, '-').c_str());
    for (int i = 0; i < 9; ++i)
        std::printf("%s|", std::string(14, '-').c_str());
    std::printf("\n");
    auto line = [&](const char* label, auto get, int decimals, bool withDirect) {
        std::vector<std::string> cells;
        // The direct column shows a dash where the figure is about the relay, since that target
        // has none.
        for (int i = Direct; i < TargetCount; ++i)
            cells.push_back(i == Direct && !withDirect ? std::string("-") : cell(get(rows[i]), decimals));
        // The loop order has to match the headings: both channels over socat first, then both over
        // socat -b64k. A ratio above 1 is good for MB/s but bad for seconds, CPU and memory.
        for (int of : {Socat, Socat64})
            for (int i : {Unmon, Mon})
                cells.push_back(ratio(get(rows[i]), get(rows[of])));
        printLine(label, cells);
    };
    line("rounds of 2000 frames, seconds", [](const Row& r) { return r.shape.seconds; }, 2, true);
    line("relay CPU s per GB, 2000-frame rounds", [](const Row& r) { return r.shape.CpuPerGB(); }, 2, false);
    if (shapeOnly)
        return;
    line("upload MB/s, mixed frames", [](const Row& r) { return r.up.MBps(); }, 0, true);
    line("download MB/s, mixed frames", [](const Row& r) { return r.down.MBps(); }, 0, true);
    line("upload MB/s, 1 KiB frames", [](const Row& r) { return r.upKib.MBps(); }, 0, true);
    line("download MB/s, 1 KiB frames", [](const Row& r) { return r.downKib.MBps(); }, 0, true);
    line("echo rounds, seconds", [](const Row& r) { return r.rounds.seconds; }, 2, true);
    line("round trip median us", [](const Row& r) { return r.rtt.medianUs; }, 1, true);
    line("round trip p99 us", [](const Row& r) { return r.rtt.p99Us; }, 1, true);
    // With a direct median of 20 us and a monitored one of 50 us this shows 30.0; the ratios on
    // this line compare the added times, not the whole round trips.
    line("added per round trip, median us", [&](const Row& r) { return r.rtt.medianUs - rows[Direct].rtt.medianUs; }, 1,
         false);
    line("relay CPU s per GB, upload", [](const Row& r) { return r.up.CpuPerGB(); }, 2, false);
    line("relay CPU s per GB, download", [](const Row& r) { return r.down.CpuPerGB(); }, 2, false);
    line("relay CPU s per GB, echo rounds", [](const Row& r) { return r.rounds.CpuPerGB(); }, 2, false);
    line("relay peak RSS MiB (sampled)", [](const Row& r) { return double(r.peakRssKiB) / 1024; }, 1, false);
    line("relay VmHWM MiB", [](const Row& r) { return double(r.hwmKiB) / 1024; }, 1, false);
}

// The goals for the monitored channel, each with its figures.
void PrintGoals(const std::vector<Row>& rows, bool shapeOnly)
{
    const Row& b = rows[Socat64];
    const Row& m = rows[Mon];
    auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    // The verdict uses the unrounded ratio, so 1.104 prints as 1.10 and is still NOT MET.
    const double shape = m.shape.seconds / b.shape.seconds;
    std::printf("- monitored rounds of 2000 frames take %.2f x the time of socat -b 65536 (%.2f s against %.2f s; "
                "goal: at most 1.1 x): %s\n",
                shape, m.shape.seconds, b.shape.seconds, verdict(shape <= 1.1));
    if (shapeOnly)
        return;
    // These are rates, so higher is better, and both directions must reach the limit: 0.95 up with
    // 0.88 down is NOT MET.
    const double up = m.upKib.MBps() / b.upKib.MBps(), down = m.downKib.MBps() / b.downKib.MBps();
    std::printf("- monitored, 1 KiB frames, against socat -b 65536: upload %.2f x, download %.2f x "
                "(goal: at least 0.9 x): %s\n",
                up, down, verdict(up >= 0.9 && down >= 0.9));
    const double rounds = m.rounds.seconds / b.rounds.seconds;
    std::printf("- monitored echo rounds take %.2f x the time of socat -b 65536 (%.2f s against %.2f s; "
                "goal: at most 1.25 x): %s\n",
                rounds, m.rounds.seconds, b.rounds.seconds, verdict(rounds <= 1.25));
    const double added = m.rtt.medianUs - rows[Unmon].rtt.medianUs;
    // The faster of the two socats sets the limit: with medians of 40 and 36 us the monitored
    // channel may take at most 36, besides staying within 5 us of the unmonitored one.
    const double socat = std::min(rows[Socat].rtt.medianUs, b.rtt.medianUs);
    std::printf("- monitored round trip %.1f us: %+.1f us against unmonitored (goal: within 5 us), socat %.1f us, "
                "socat -b 65536 %.1f us (goal: no more than socat's): %s\n",
                m.rtt.medianUs, added, rows[Socat].rtt.medianUs, b.rtt.medianUs,
                verdict(added <= 5 && m.rtt.medianUs <= socat));
}

} // namespace bench
