#include "loginserver.h"

#include "replaceport.h"

#include "platform/settingsstore.h"

namespace ui {

void LoginServerSetting::Load()
{
    const QString strStored =
        platform::GetSetting(StoreApp.toString(), StoreSection.toString(), LoginServerKey.toString(), QString());
    // An empty or unreadable stored text reads as the default, and counts as
    // no choice made.
    const std::optional<relay::ServerAddress> parsed = relay::ParseServerAddress(strStored);
    m_chosen = !strStored.isEmpty() && parsed.has_value();
    m_stored = parsed.value_or(relay::DefaultLoginServer());
    const relay::ServerAddress server = InForce();
    emit Changed(server.host, server.port);
}

void LoginServerSetting::Save(const relay::ServerAddress& server)
{
    m_stored = server;
    m_chosen = true;
    platform::SaveSetting(StoreApp.toString(), StoreSection.toString(), LoginServerKey.toString(), m_stored.ToText());
    const relay::ServerAddress inForce = InForce();
    emit Changed(inForce.host, inForce.port);
}

} // namespace ui
