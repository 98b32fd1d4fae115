// What the environment sets for a run: the login server, the listening
// ports, and which routers may be asked.

#include "app/environment.h"

#include <gtest/gtest.h>

namespace {

struct Env {
    const char* router;
    const char* url;
    const char* gateway;
};

void set(const char* name, const char* value)
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

router::RouterConfig configFrom(const Env& env)
{
    set("OSTREL_ROUTER", env.router);
    set("OSTREL_UPNP_URL", env.url);
    set("OSTREL_NATPMP_GATEWAY", env.gateway);
    const router::RouterConfig config = app::ReadEnvironment().router;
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
        // The words of the ForwardPort setting, read the same way.
        {"off with a blank after it", {"off ", nullptr, nullptr}, false, false, "", nullptr},
        {"0", {"0", nullptr, nullptr}, false, false, "", nullptr},
        {"false", {"False", nullptr, nullptr}, false, false, "", nullptr},
        {"no", {" NO\t", nullptr, nullptr}, false, false, "", nullptr},
#ifndef Q_OS_WIN
        // Windows holds no empty variable: setting one removes it.
        {"set but empty", {"", nullptr, nullptr}, false, false, "", nullptr},
#endif
        {"a word that says neither", {"of", nullptr, nullptr}, false, false, "", nullptr},
        {"1", {"1", nullptr, nullptr}, true, false, "", nullptr},
        {"true", {"TRUE", nullptr, nullptr}, true, false, "", nullptr},
        {"yes, blanks around", {" yes ", nullptr, nullptr}, true, false, "", nullptr},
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

TEST(Environment, SetsTheLoginServerAndTheListeningPortsEachOnItsOwn)
{
    const struct {
        const char* name;
        const char* host; // nullptr: unset
        const char* port;
        const char* base;
        app::LoginOverride expected;
        qint32 listenBase;
    } rows[] = {
        {"nothing set", nullptr, nullptr, nullptr, {}, 51900},
        {"both", "127.0.0.1", "6000", nullptr, {QStringLiteral("127.0.0.1"), 6000}, 51900},
        {"host only", "127.0.0.2", nullptr, nullptr, {QStringLiteral("127.0.0.2"), 0}, 51900},
        {"port out of range is ignored", nullptr, "70000", nullptr, {}, 51900},
        {"port zero is ignored", nullptr, "0", nullptr, {}, 51900},
        {"port not a number is ignored", nullptr, "abc", nullptr, {}, 51900},
        {"highest port", nullptr, "65535", nullptr, {QString(), 65535}, 51900},
        {"a base", nullptr, nullptr, "40000", {}, 40000},
        {"the highest base that fits five ports", nullptr, nullptr, "65531", {}, 65531},
        {"a base the five ports do not fit above", nullptr, nullptr, "65532", {}, 51900},
        {"a base that is no number", nullptr, nullptr, "5x", {}, 51900},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set("OSTREL_LOGIN_HOST", row.host);
        set("OSTREL_LOGIN_PORT", row.port);
        set("OSTREL_LISTEN_BASE", row.base);
        const app::Environment environment = app::ReadEnvironment();
        EXPECT_EQ(environment.login.host, row.expected.host);
        EXPECT_EQ(environment.login.port, row.expected.port);
        EXPECT_EQ(environment.listenBase, row.listenBase);
    }
    set("OSTREL_LOGIN_HOST", nullptr);
    set("OSTREL_LOGIN_PORT", nullptr);
    set("OSTREL_LISTEN_BASE", nullptr);
}
