// Reading a login server typed by the user or kept in the store.

#include "app/serveraddress.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct AddressCase {
    const char* name;
    QString text;
    std::optional<app::ServerAddress> expected; // nullopt: refused
};

app::ServerAddress at(const QString& host, qint32 port)
{
    return app::ServerAddress{host, port};
}

const QString Label63 = QString(63, u'a');
const QString Label64 = QString(64, u'a');
// 4 labels of 63 and the dots between them: 255 characters; one label of 61
// in their last place gives exactly 253.
const QString Name253 = Label63 + u'.' + Label63 + u'.' + Label63 + u'.' + QString(61, u'b');
const QString Name254 = Label63 + u'.' + Label63 + u'.' + Label63 + u'.' + QString(62, u'b');

TEST(ServerAddress, ReadsHostOrHostAndPort)
{
    const AddressCase rows[] = {
        {"name without port gets 5190", QStringLiteral("login.example.net"), at(QStringLiteral("login.example.net"), 5190)},
        {"name and port", QStringLiteral("aim.example.org:5191"), at(QStringLiteral("aim.example.org"), 5191)},
        {"one label", QStringLiteral("localhost"), at(QStringLiteral("localhost"), 5190)},
        {"dotted address", QStringLiteral("192.0.2.10"), at(QStringLiteral("192.0.2.10"), 5190)},
        {"dotted address and port", QStringLiteral("127.0.0.1:443"), at(QStringLiteral("127.0.0.1"), 443)},
        {"port 1", QStringLiteral("h.example:1"), at(QStringLiteral("h.example"), 1)},
        {"port 65535", QStringLiteral("h.example:65535"), at(QStringLiteral("h.example"), 65535)},
        {"hyphen and digits inside labels", QStringLiteral("a-1.3com.example"), at(QStringLiteral("a-1.3com.example"), 5190)},
        {"capitals kept as typed", QStringLiteral("Login.Example.NET"), at(QStringLiteral("Login.Example.NET"), 5190)},
        {"label of 63", Label63 + QStringLiteral(".example"), at(Label63 + QStringLiteral(".example"), 5190)},
        {"name of 253 with a port", Name253 + QStringLiteral(":5190"), at(Name253, 5190)},
        {"zero address octets", QStringLiteral("10.0.0.0"), at(QStringLiteral("10.0.0.0"), 5190)},
        {"empty is the default", QString(), app::DefaultLoginServer()},

        {"port 0", QStringLiteral("h.example:0"), std::nullopt},
        {"port past 65535", QStringLiteral("h.example:65536"), std::nullopt},
        {"port far past 65535", QStringLiteral("h.example:99999999999"), std::nullopt},
        {"port with leading zero", QStringLiteral("h.example:05190"), std::nullopt},
        {"port of zeros", QStringLiteral("h.example:00"), std::nullopt},
        {"port with sign", QStringLiteral("h.example:+5190"), std::nullopt},
        {"port with letters", QStringLiteral("h.example:51a"), std::nullopt},
        {"port in hexadecimal", QStringLiteral("h.example:&H1446"), std::nullopt},
        {"trailing colon", QStringLiteral("h.example:"), std::nullopt},
        {"colon only", QStringLiteral(":"), std::nullopt},
        {"port without host", QStringLiteral(":5190"), std::nullopt},
        {"blank before", QStringLiteral(" h.example"), std::nullopt},
        {"blank after", QStringLiteral("h.example "), std::nullopt},
        {"blank inside the name", QStringLiteral("h .example"), std::nullopt},
        {"blank before the port", QStringLiteral("h.example: 5190"), std::nullopt},
        {"tab", QStringLiteral("h.example\t"), std::nullopt},
        {"blanks only", QStringLiteral("   "), std::nullopt},
        {"IPv6 loopback", QStringLiteral("::1"), std::nullopt},
        {"IPv6 address", QStringLiteral("2001:db8::1"), std::nullopt},
        {"IPv6 in brackets with port", QStringLiteral("[2001:db8::1]:5190"), std::nullopt},
        {"two ports", QStringLiteral("h.example:5190:5191"), std::nullopt},
        {"label of 64", Label64 + QStringLiteral(".example"), std::nullopt},
        {"name of 254", Name254, std::nullopt},
        {"empty label", QStringLiteral("h..example"), std::nullopt},
        {"leading dot", QStringLiteral(".example"), std::nullopt},
        {"trailing dot", QStringLiteral("h.example."), std::nullopt},
        {"label starts with hyphen", QStringLiteral("-h.example"), std::nullopt},
        {"label ends with hyphen", QStringLiteral("h-.example"), std::nullopt},
        {"underscore", QStringLiteral("h_1.example"), std::nullopt},
        {"letters outside ASCII", QStringLiteral("b\u00fccher.example"), std::nullopt},
        {"scheme", QStringLiteral("http://h.example"), std::nullopt},
        {"octet past 255", QStringLiteral("192.0.2.256"), std::nullopt},
        {"octet with leading zero", QStringLiteral("192.0.2.010"), std::nullopt},
        {"three octets", QStringLiteral("192.0.2"), std::nullopt},
        {"five octets", QStringLiteral("192.0.2.1.1"), std::nullopt},
        {"all-digit last label", QStringLiteral("host.123"), std::nullopt},
        {"one number", QStringLiteral("3232235777"), std::nullopt},
        {"octet with sign", QStringLiteral("+1.2.3.4"), std::nullopt},
    };
    for (const AddressCase& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<app::ServerAddress> got = app::ParseServerAddress(row.text);
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.text.toStdString();
        if (got) {
            EXPECT_EQ(got->host, row.expected->host);
            EXPECT_EQ(got->port, row.expected->port);
        }
    }
}

TEST(ServerAddress, TheDefaultIsTheServiceLoginServerAndReadsBack)
{
    EXPECT_EQ(app::DefaultLoginServer().ToText(), QStringLiteral("login.oscar.aol.com:5190"));
    EXPECT_EQ(app::ParseServerAddress(app::DefaultLoginServer().ToText()), app::DefaultLoginServer());
    EXPECT_EQ(at(QStringLiteral("192.0.2.1"), 443).ToText(), QStringLiteral("192.0.2.1:443"));
}

TEST(ServerAddress, TheEnvironmentOverridesHostAndPortEachOnItsOwn)
{
    const app::ServerAddress stored = at(QStringLiteral("aim.example.org"), 5191);
    const struct {
        const char* name;
        app::LoginOverride override;
        app::ServerAddress expected;
    } rows[] = {
        {"nothing set", {}, stored},
        {"host only", {QStringLiteral("127.0.0.1"), 0}, at(QStringLiteral("127.0.0.1"), 5191)},
        {"port only", {QString(), 6000}, at(QStringLiteral("aim.example.org"), 6000)},
        {"both", {QStringLiteral("127.0.0.1"), 6000}, at(QStringLiteral("127.0.0.1"), 6000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app::WithOverride(stored, row.override), row.expected);
    }
}

} // namespace
