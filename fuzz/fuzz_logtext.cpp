// libFuzzer target: outside text as the activity log writes it.

#include "textproperties.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> failures = fuzzcheck::CheckLogText(data, size);
    for (const std::string& f : failures)
        std::fprintf(stderr, "property violated: %s\n", f.c_str());
    if (!failures.empty())
        std::abort();
    return 0;
}
