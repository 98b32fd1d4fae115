#include "loginserver.h"

#include "replaceport.h"

#include "platform/settingsstore.h"

namespace ui {

void LoginServerSetting::Load()
{
    const QString strStored = platform::GetSetting(StoreApp.toString(), StoreSection.toString(),
                                                   LoginServerKey.toString(), relay::DefaultLoginServer().ToText());
    // An empty stored text would read as the default as well.
    m_stored = relay::ParseServerAddress(strStored).value_or(relay::DefaultLoginServer());
    const relay::ServerAddress server = InForce();
    emit Changed(server.host, server.port);
}

void LoginServerSetting::Save(const relay::ServerAddress& server)
{
    m_stored = server;
    platform::SaveSetting(StoreApp.toString(), StoreSection.toString(), LoginServerKey.toString(), m_stored.ToText());
    const relay::ServerAddress inForce = InForce();
    emit Changed(inForce.host, inForce.port);
}

} // namespace ui
