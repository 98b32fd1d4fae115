#include "relay.h"

namespace relay {

Relay::Relay(const Config& config, Rendezvous& rendezvous, platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , m_listeners(config, addLog, this)
    , m_dataPath(m_channels, rendezvous,
                 [this](const QString& strAddr, bool blnMonitor) { return m_listeners.NewListen(strAddr, blnMonitor); },
                 addLog, this)
    , m_channels(m_listeners, m_dataPath, addLog, this)
{
    connect(&m_listeners, &ListenerSlots::CannotListen, this, &Relay::CannotListen);
    connect(&m_channels, &ChannelTable::ClientsChanged, this, &Relay::ClientsChanged);
}

Relay::~Relay() = default;

void Relay::Start()
{
    m_listeners.Start();
}

void Relay::Stop()
{
    if (m_listeners.Stopped())
        return;
    m_listeners.Stop();
    m_channels.Stop();
}

qint64 Relay::FlushAtExit(std::chrono::milliseconds wait)
{
    Stop();
    return m_dataPath.FlushAtExit(wait);
}

} // namespace relay
