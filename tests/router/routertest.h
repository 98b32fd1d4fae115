#pragma once

// A Router asking only a fake IGD on 127.0.0.1, with its log, the
// addresses it reported, and a clock that moves only when the test moves it.

#include "fakeigd.h"
#include "harness.h"
#include "manualtime.h"
#include "router/router.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

inline router::RouterConfig igdOnly(const FakeIgd& igd)
{
    router::RouterConfig config;
    config.upnpUrl = igd.rootUrl();
    config.onlyWhereTold = true;
    config.natpmpWait = std::chrono::milliseconds(300);
    return config;
}

// What the program wants of the router, as a test sets it.
struct TestWants : router::Wants {
    qint32 replacePort = 4443;
    bool forwarding = true;
    bool addressFromService = false;
    qint32 ReplacePort() const override { return replacePort; }
    bool Forwarding() const override { return forwarding; }
    bool AddressFromService() const override { return addressFromService; }
};

inline router::RouterConfig withClientPort(router::RouterConfig config)
{
    if (config.clientPort == 0)
        config.clientPort = 4443; // the protocol's direct-connect port
    return config;
}

struct RouterRun {
    explicit RouterRun(router::RouterConfig config)
        : router(std::make_unique<router::Router>(withClientPort(std::move(config)), wants, log.fn(), time, time))
    {
        QObject::connect(router.get(), &router::Router::ExternalAddress, router.get(),
                         [this](const QByteArray& address) { addresses.append(address); });
    }
    // A new Replace Port, or the forwarding switch, as the settings tell it.
    void setReplacePort(qint32 port)
    {
        wants.replacePort = port;
        router->WantsChanged();
    }
    void setForwarding(bool on)
    {
        wants.forwarding = on;
        router->WantsChanged();
    }
    // The service reported the user's address.
    void serviceSpoke() { wants.addressFromService = true; }
    bool waitForLine(const QString& line) { return waitFor([&] { return log.lines.contains(line); }); }
    bool waitForStage(quint16 port, router::ForwardStage stage)
    {
        return waitFor([&] { return router->StageOf(port) == stage; });
    }
    // The address question under way, if any, has been answered.
    bool waitForAddressAnswer() { return waitFor([&] { return !router->AskingAddress(); }); }

    TestWants wants;
    ManualTime time;
    LogSink log;
    QList<QByteArray> addresses;
    std::unique_ptr<router::Router> router;
};

} // namespace testing_support
