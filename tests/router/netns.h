#pragma once

#include <QString>

namespace testing_support {

// Moves this process into a network namespace of its own, with only a
// loopback device, up and able to carry multicast (the SSDP group's and
// the NAT-PMP announcements' routes lead there). Must run before any
// thread is started (threads made later inherit the namespace). Returns an
// empty text, or why it could not (not root, no unshare).
QString EnterPrivateNetwork();

// Why the namespace is missing, for GTEST_SKIP; empty when the process runs
// in its own namespace.
const QString& PrivateNetworkProblem();

} // namespace testing_support
