#pragma once

// What a process holds, as Linux's /proc tells it: for counting what a
// router that never finishes its answers leaves behind.

#include <QtGlobal>

namespace testing_support {

// The threads of process pid (the entries of /proc/<pid>/task); -1 when it
// cannot be read.
int ThreadsOf(qint64 pid);

// The open descriptors of process pid; -1 when they cannot be read.
int DescriptorsOf(qint64 pid);

// The TCP sockets process pid holds open whose far end is port (on any
// IPv4 address); -1 when they cannot be read.
int SocketsTo(qint64 pid, quint16 port);

} // namespace testing_support
