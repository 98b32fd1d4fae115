#pragma once

#include <optional>

namespace platform {

// A count that stands for "no limit in sight" where the system keeps none.
inline constexpr int UnlimitedDescriptors = 1 << 30;

// Raises this process's soft limit on open files (RLIMIT_NOFILE) to its hard
// limit, as servers do at start-up. Returns the soft limit now in force;
// UnlimitedDescriptors where the system has no such limit (Windows).
int RaiseOpenFileLimit();

// How many more descriptors the process may open now: its soft limit minus
// the descriptors open. 0 when the table is full (on Linux the count itself
// needs a descriptor, and its failure for want of one is that answer);
// UnlimitedDescriptors where the system has no such limit; nullopt when the
// count cannot be made at all (the limit or the open descriptors cannot be
// read).
std::optional<int> DescriptorsLeft();

} // namespace platform
