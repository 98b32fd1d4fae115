// libFuzzer target: client-to-server framing and rewriting.

#include "properties.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> failures = fuzzcheck::CheckClientInput(data, size);
    for (const std::string& f : failures)
        std::fprintf(stderr, "property violated: %s\n", f.c_str());
    if (!failures.empty())
        std::abort();
    return 0;
}
