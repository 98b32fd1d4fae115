// Replays the router fuzz targets' seeds and saved findings through the
// same property checks, so the normal build keeps them.

#include "router_properties.h"

#include "replay.h"

#include <gtest/gtest.h>

namespace {

using fuzzcheck::Check;
using fuzzcheck::ReplayFolder;

TEST(RouterFuzzReplay, SeedsAndFindingsKeepTheProperties)
{
    const struct {
        const char* name;
        Check check;
    } targets[] = {
        {"natpmp", fuzzcheck::CheckNatPmpInput},
        {"addressrules", fuzzcheck::CheckAddressRulesInput},
        {"upnp", fuzzcheck::CheckUpnpInput},
    };
    const QString fuzzDir = QStringLiteral(OSTREL_FUZZ_DIR);
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        const QString name = QString::fromLatin1(target.name);
        EXPECT_GT(ReplayFolder(fuzzDir + QStringLiteral("/corpus/") + name, target.check), 0);
        ReplayFolder(fuzzDir + QStringLiteral("/regressions/") + name, target.check);
    }
}

} // namespace
