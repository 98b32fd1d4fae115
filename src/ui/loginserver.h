#pragma once

#include "relay/config.h"
#include "relay/serveraddress.h"

#include <QObject>
#include <QString>
#include <QStringView>

namespace ui {

// Where the login server is kept: beside the Replace Port, key
// "LoginServer", as "host:port" text.
inline constexpr QStringView LoginServerKey = u"LoginServer";

// The login server that the login port leads to, and its copy in the
// settings store. The value in force is the stored one unless the
// environment overrides its host or port for the run.
class LoginServerSetting : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The host and port that OSTREL_LOGIN_HOST / OSTREL_LOGIN_PORT set; they
    // keep applying whatever is stored or saved.
    void SetOverride(const relay::LoginOverride& override) { m_override = override; }
    bool IsOverridden() const { return !m_override.host.isEmpty() || m_override.port != 0; }

    // The setting itself: what the store holds, the default when it holds
    // nothing or a text that does not read as a server.
    const relay::ServerAddress& Stored() const { return m_stored; }
    // What the relay uses: Stored() with the override applied.
    relay::ServerAddress InForce() const { return relay::WithOverride(m_stored, m_override); }

    // Whether the user still has to choose the login server: the store holds
    // none (nothing, or a text that does not read as a server) and the
    // environment overrides nothing. False from the first Save on.
    bool NeedsChoosing() const { return !m_chosen && !IsOverridden(); }

    // Start-up: reads the store. Writes nothing.
    void Load();
    // Takes server as the setting and writes it to the store as host:port.
    void Save(const relay::ServerAddress& server);

signals:
    // After Load and after Save: the server in force from now on.
    void Changed(const QString& strHost, qint32 lngPort);

private:
    relay::ServerAddress m_stored = relay::DefaultLoginServer();
    relay::LoginOverride m_override;
    bool m_chosen = false; // the store holds a server
};

} // namespace ui
