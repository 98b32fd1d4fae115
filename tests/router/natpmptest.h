#pragma once

// A fake NAT-PMP gateway on 127.0.0.1:5351 inside the test process's own
// network namespace, made anew for each test, and what it was asked.

#include "fakenatpmp.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

class NatPmpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateNetworkProblem().isEmpty())
            GTEST_SKIP() << PrivateNetworkProblem().toStdString();
        gateway.reset(); // the port is the gateway's, one at a time
        gateway = std::make_unique<FakeNatPmp>();
        ASSERT_TRUE(gateway->isListening());
    }
    std::unique_ptr<FakeNatPmp> gateway;
};

// The mappings the gateway was asked for on publicPort (removals apart).
inline int mappingsFor(const FakeNatPmp& gateway, quint16 publicPort)
{
    int n = 0;
    for (const auto& request : gateway.requests())
        n += request.opcode == 2 && request.publicPort == publicPort && request.lifetime != 0 ? 1 : 0;
    return n;
}

// The times the gateway was asked its external address.
inline int addressQuestions(const FakeNatPmp& gateway)
{
    int n = 0;
    for (const auto& request : gateway.requests())
        n += request.opcode == 0 ? 1 : 0;
    return n;
}

} // namespace testing_support
