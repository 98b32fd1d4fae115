#include "serveraddress.h"

#include "text/ipv4.h"
#include "text/plainnumber.h"
#include "text/ports.h"

#include <QStringList>

namespace app {

namespace {

bool isLetterOrDigit(QChar c)
{
    return platform::IsAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (!platform::IsAsciiDigit(c))
            return false;
    return !text.isEmpty();
}

bool isDottedIPv4(QStringView host)
{
    return platform::ParseDottedIPv4(host, platform::LeadingZeros::Refused).has_value();
}

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > MaxLabelLength || label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label)
        if (!isLetterOrDigit(c) && c != u'-')
            return false;
    return true;
}

// RFC 1123 host names. A name whose last label is all digits would read as
// a number, so it has to be a whole dotted IPv4 address instead.
bool isHost(QStringView host)
{
    if (host.isEmpty() || host.size() > MaxHostLength)
        return false;
    const QList<QStringView> labels = host.split(u'.');
    if (allDigits(labels.back()))
        return isDottedIPv4(host);
    for (QStringView label : labels)
        if (!isLabel(label))
            return false;
    return true;
}

} // namespace

QString ServerAddress::ToText() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

ServerAddress DefaultLoginServer()
{
    return ServerAddress{QLatin1String(DefaultLoginHost), relay::ServicePort};
}

std::optional<ServerAddress> ParseServerAddress(QStringView strText)
{
    if (strText.isEmpty())
        return DefaultLoginServer();
    const qsizetype colon = strText.indexOf(u':');
    const QStringView host = colon < 0 ? strText : strText.left(colon);
    if (!isHost(host))
        return std::nullopt;
    if (colon < 0)
        return ServerAddress{host.toString(), relay::ServicePort};
    // Leading zeros are refused because some resolvers read "010" in an
    // address as octal.
    const std::optional<qint64> port =
        platform::PlainNumber(strText.sliced(colon + 1), platform::LeadingZeros::Refused);
    if (!port || !platform::IsPort(*port))
        return std::nullopt;
    return ServerAddress{host.toString(), qint32(*port)};
}

QString ServerAddressProblem(QStringView strText)
{
    if (ParseServerAddress(strText))
        return {};
    const QString expected = QStringLiteral("a host name or a dotted IPv4 address, optionally :port");
    const qsizetype colon = strText.indexOf(u':');
    if (strText.contains(QLatin1String("://")))
        return QStringLiteral("No scheme such as http:// here: ") + expected;
    for (QChar c : strText)
        if (c.isSpace())
            return QStringLiteral("No blanks inside: ") + expected;
    if (strText.count(u':') > 1)
        return QStringLiteral("One colon at most (no IPv6 address): ") + expected;
    if (colon >= 0 && isHost(strText.left(colon)))
        return QStringLiteral("The port after the colon is a number from 1 to 65535, without leading zeros");
    return expected.at(0).toUpper() + expected.mid(1);
}

ServerAddress WithOverride(const ServerAddress& stored, const LoginOverride& override)
{
    return ServerAddress{override.host.isEmpty() ? stored.host : override.host,
                         override.port == 0 ? stored.port : override.port};
}

} // namespace app
