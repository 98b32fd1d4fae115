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

struct RouterRun {
    explicit RouterRun(router::RouterConfig config)
        : router(std::make_unique<router::Router>(std::move(config), log.fn(), time, time))
    {
        QObject::connect(router.get(), &router::Router::ExternalAddress, router.get(),
                         [this](const QByteArray& address) { addresses.append(address); });
    }
    bool waitForLine(const QString& line) { return waitFor([&] { return log.lines.contains(line); }); }
    bool waitForStage(quint16 port, router::ForwardStage stage)
    {
        return waitFor([&] { return router->StageOf(port) == stage; });
    }
    // The address question under way, if any, has been answered.
    bool waitForAddressAnswer() { return waitFor([&] { return !router->AskingAddress(); }); }

    ManualTime time;
    LogSink log;
    QList<QByteArray> addresses;
    std::unique_ptr<router::Router> router;
};

} // namespace testing_support
