// libFuzzer target: the login-server text as typed or stored.

#include "textproperties.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> failures = fuzzcheck::CheckLoginServerText(data, size);
    for (const std::string& f : failures)
        std::fprintf(stderr, "property violated: %s\n", f.c_str());
    if (!failures.empty())
        std::abort();
    return 0;
}
