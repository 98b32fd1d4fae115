#pragma once

namespace platform {

// A count that stands for "no limit in sight" where the system keeps none.
inline constexpr int UnlimitedDescriptors = 1 << 30;

// Raises this process's soft limit on open files (RLIMIT_NOFILE) to its hard
// limit, as servers do at start-up. Returns the soft limit now in force;
// UnlimitedDescriptors where the system has no such limit (Windows).
int RaiseOpenFileLimit();

// How many more descriptors the process may open now: its soft limit minus
// the descriptors open. 0 when not even the count could be made (which
// itself needs a descriptor on Linux); UnlimitedDescriptors where the system
// has no such limit.
int DescriptorsLeft();

} // namespace platform
