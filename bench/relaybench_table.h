#pragma once

// The relay benchmark's table and its verdict on the goals.

#include "relaybench.h"

#include <vector>

namespace bench {

// The figures of one target: medians of its runs.
struct Row {
    Bulk up, down, upKib, downKib, rounds, shape;
    RoundTrips rtt;
    qint64 peakRssKiB = 0;
    qint64 hwmKiB = 0;
    bool intact = true;
};

// Rows of the table in the order of the columns: direct, socat, socat -b
// 65536, ostrel unmonitored, ostrel monitored.
enum { Direct, Socat, Socat64, Unmon, Mon, TargetCount };

// The table (markdown), one column per target, then the ratios of both
// ostrel channels to both socats. shapeOnly: the rounds of 2000 frames alone.
void PrintTable(const std::vector<Row>& rows, bool shapeOnly);
// The goals for the monitored channel, each with its figures and whether it is met.
void PrintGoals(const std::vector<Row>& rows, bool shapeOnly);

} // namespace bench
