// Which routers the environment lets the program ask.

#include "router/routerconfig.h"

#include <gtest/gtest.h>

namespace {

struct Env {
    const char* router;
    const char* url;
    const char* gateway;
};

router::RouterConfig configFrom(const Env& env)
{
    const auto set = [](const char* name, const char* value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    set("OSTREL_ROUTER", env.router);
    set("OSTREL_UPNP_URL", env.url);
    set("OSTREL_NATPMP_GATEWAY", env.gateway);
    const router::RouterConfig config = router::RouterConfigFromEnvironment();
    set("OSTREL_ROUTER", nullptr);
    set("OSTREL_UPNP_URL", nullptr);
    set("OSTREL_NATPMP_GATEWAY", nullptr);
    return config;
}

} // namespace

TEST(RouterConfig, TheEnvironmentSaysWhereToAsk)
{
    struct Row {
        const char* name;
        Env env;
        bool enabled;
        bool onlyWhereTold;
        const char* url;
        const char* gateway; // nullptr: none
    };
    const Row rows[] = {
        {"nothing set: search and default gateway", {nullptr, nullptr, nullptr}, true, false, "", nullptr},
        {"off", {"off", nullptr, nullptr}, false, false, "", nullptr},
        {"OFF", {"OFF", nullptr, nullptr}, false, false, "", nullptr},
        {"on", {"on", nullptr, nullptr}, true, false, "", nullptr},
        {"an IGD named", {nullptr, "http://127.0.0.1:5000/rootDesc.xml", nullptr}, true, true,
         "http://127.0.0.1:5000/rootDesc.xml", nullptr},
        {"a gateway named", {nullptr, nullptr, "127.0.0.1"}, true, true, "", "127.0.0.1"},
        // Unreadable, but still a sign that only the given places may be asked.
        {"a gateway that is no address", {nullptr, nullptr, "gateway"}, true, true, "", nullptr},
        {"an IPv6 gateway", {nullptr, nullptr, "::1"}, true, true, "", nullptr},
        {"off wins over the rest", {"off", "http://127.0.0.1:1/", "127.0.0.1"}, false, true,
         "http://127.0.0.1:1/", "127.0.0.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const router::RouterConfig config = configFrom(row.env);
        EXPECT_EQ(config.enabled, row.enabled);
        EXPECT_EQ(config.onlyWhereTold, row.onlyWhereTold);
        EXPECT_EQ(config.upnpUrl, QString::fromLatin1(row.url));
        if (row.gateway)
            EXPECT_EQ(config.natpmpGateway, QHostAddress(QString::fromLatin1(row.gateway)));
        else
            EXPECT_TRUE(config.natpmpGateway.isNull());
    }
}
