#include "descriptorguard.h"

#include "platform/descriptors.h"

namespace relay {

namespace {
// What one channel in its connection wait may still open: its upstream
// socket, and the wake-up of a lookup thread.
constexpr int PerWait = 2;
}

DescriptorGuard::DescriptorGuard(std::function<void(bool)> pause, QObject* parent)
    : QObject(parent)
    , m_pause(std::move(pause))
{
    m_recheck.setInterval(RecheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &DescriptorGuard::recheck);
}

bool DescriptorGuard::RoomForChannel(int waiting) const
{
    // A count that cannot be made says nothing of a shortage: refusing on
    // it would refuse everyone. The request is served, and should the
    // descriptors really be short, the listener's own pause after a failed
    // hand-over keeps that from spinning.
    const std::optional<int> left = platform::DescriptorsLeft();
    if (!left)
        return true;
    // The new channel's client socket is open already; the rest of it is
    // what it opens in its wait.
    return *left - PerWait * (waiting + 1) >= DescriptorReserve;
}

void DescriptorGuard::TurnedAway()
{
    if (m_stopped || m_paused)
        return;
    m_paused = true;
    m_pause(true);
    m_recheck.start();
}

void DescriptorGuard::Freed()
{
    if (m_paused)
        recheck();
}

void DescriptorGuard::Stop()
{
    m_stopped = true;
    m_recheck.stop();
}

void DescriptorGuard::recheck()
{
    if (m_stopped || !m_paused)
        return;
    if (const std::optional<int> left = platform::DescriptorsLeft(); left && *left < AcceptMargin)
        return;
    m_paused = false;
    m_recheck.stop();
    m_pause(false);
}

} // namespace relay
