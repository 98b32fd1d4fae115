// Replays the seeds and every saved finding of the fuzz targets for the
// short outside texts (login server, stored settings, one-instance request,
// outside text in the log) through the same property checks, so the normal
// build keeps them.

#include "textproperties.h"

#include "replay.h"

#include <gtest/gtest.h>

namespace {

using fuzzcheck::Check;
using fuzzcheck::ReplayFolder;

const struct {
    const char* target;
    Check check;
} Targets[] = {
    {"loginserver", fuzzcheck::CheckLoginServerText},
    {"settings", fuzzcheck::CheckSettingsText},
    {"instance", fuzzcheck::CheckInstanceMessage},
    {"logtext", fuzzcheck::CheckLogText},
};

TEST(FuzzReplayText, SeedsAndRegressionsOfEachTarget)
{
    const QString fuzz = QStringLiteral(OSTREL_FUZZ_DIR);
    for (const auto& target : Targets) {
        SCOPED_TRACE(target.target);
        EXPECT_GT(ReplayFolder(fuzz + QStringLiteral("/corpus/") + QLatin1String(target.target), target.check), 0);
        ReplayFolder(fuzz + QStringLiteral("/regressions/") + QLatin1String(target.target), target.check);
    }
}

} // namespace
