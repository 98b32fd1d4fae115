#include "settings.h"

#include "oscar/clientrewrite.h"
#include "text/decimal.h"
#include "text/leadingnumber.h"
#include "text/plainnumber.h"
#include "text/ports.h"
#include "platform/settingsstore.h"

namespace app {

std::optional<QString> ReadStoredText(QStringView key)
{
    const QString strApp = StoreApp.toString();
    const QString strSection = StoreSection.toString();
    const QString strKey = key.toString();
    if (!platform::HasSetting(strApp, strSection, strKey))
        return std::nullopt;
    return platform::GetSetting(strApp, strSection, strKey, QString());
}

void WriteStoredText(QStringView key, const QString& strValue)
{
    platform::SaveSetting(StoreApp.toString(), StoreSection.toString(), key.toString(), strValue);
}

qint32 StoredTextToPort(QStringView strStored)
{
    const std::optional<qint32> value = platform::DecimalTextValue(strStored);
    return value && platform::IsPort(*value) ? *value : oscar::DirectConnectPort;
}

std::optional<qint32> TypedTextToPort(QStringView strTyped)
{
    const std::optional<qint32> value = platform::LeadingNumber(strTyped);
    if (value && platform::IsPort(*value))
        return value;
    return std::nullopt;
}

QString TypedPortProblem(QStringView strTyped)
{
    if (TypedTextToPort(strTyped))
        return {};
    const QString range = QStringLiteral("a port from 1 to 65535");
    const std::optional<qint32> value = platform::LeadingNumber(strTyped);
    if (strTyped.trimmed().isEmpty())
        return QStringLiteral("Type ") + range;
    if (!value)
        return QStringLiteral("Out of range: ") + range;
    if (*value > platform::HighestPort)
        return QStringLiteral("Too large: ") + range;
    if (*value < 0)
        return QStringLiteral("Negative: ") + range;
    // 0 is what a text without a number reads as, too.
    const QChar first = strTyped.trimmed().front();
    if (!platform::IsAsciiDigit(first) && first != u'.' && first != u'&' && first != u'+' && first != u'-')
        return QStringLiteral("Not a number: ") + range;
    return QStringLiteral("0 is no port: ") + range;
}

bool StoredTextToSwitch(QStringView strStored)
{
    const QStringView text = strStored.trimmed();
    // Qt's case-insensitive compare folds beyond ASCII ("yeſ" would match
    // "yes"); the words are ASCII, and so must the text be.
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    for (const char16_t* on : {u"1", u"true", u"on", u"yes"})
        if (text.compare(QStringView(on), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

std::optional<qint32> portFromText(QStringView strStored)
{
    return StoredTextToPort(strStored);
}

QString portText(const qint32& lngPort)
{
    return QString::number(lngPort);
}

std::optional<bool> switchFromText(QStringView strStored)
{
    return StoredTextToSwitch(strStored);
}

QString switchText(const bool& blnOn)
{
    return blnOn ? QStringLiteral("1") : QStringLiteral("0");
}

std::optional<ServerAddress> loginServerFromText(QStringView strStored)
{
    // An empty text would read as the default; stored, it is no choice made.
    if (strStored.isEmpty())
        return std::nullopt;
    return ParseServerAddress(strStored);
}

QString loginServerText(const ServerAddress& server)
{
    return server.ToText();
}

} // namespace

const SettingKind<qint32> ReplacePortKind{u"ReplacePort", oscar::DirectConnectPort, portFromText, portText};
const SettingKind<bool> ForwardPortKind{u"ForwardPort", true, switchFromText, switchText};
const SettingKind<ServerAddress> LoginServerKind{u"LoginServer", DefaultLoginServer(), loginServerFromText,
                                                 loginServerText};
const SettingKind<bool> KeepRunningKind{u"KeepRunning", false, switchFromText, switchText};

Settings::Settings(LoginOverride loginOverride)
    : m_loginOverride(std::move(loginOverride))
{
}

void Settings::Load()
{
    m_replacePort.Load();
    m_forwardPort.Load();
    m_loginServer.Load();
    m_keepRunning.Load();
}

} // namespace app
