// Replays the fuzz seed corpus and every saved fuzz finding through the same
// property checks that the fuzz targets run, so the normal build keeps them.

#include "properties.h"

#include "replay.h"

#include <gtest/gtest.h>

namespace {

using fuzzcheck::Check;
using fuzzcheck::ReplayFolder;

const QString FuzzDir = QStringLiteral(OSTREL_FUZZ_DIR);

TEST(FuzzReplay, ClientCorpusAndRegressions)
{
    EXPECT_GT(ReplayFolder(FuzzDir + QStringLiteral("/corpus/client"), fuzzcheck::CheckClientInput), 0);
    ReplayFolder(FuzzDir + QStringLiteral("/regressions/client"), fuzzcheck::CheckClientInput);
}

TEST(FuzzReplay, ServerCorpusAndRegressions)
{
    EXPECT_GT(ReplayFolder(FuzzDir + QStringLiteral("/corpus/server"), fuzzcheck::CheckServerInput), 0);
    ReplayFolder(FuzzDir + QStringLiteral("/regressions/server"), fuzzcheck::CheckServerInput);
}

} // namespace
