#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace relay {

// Descriptors kept free beyond the sockets of the channels, for what the
// program opens besides (a lookup thread's event-loop wake-up: GLib aborts
// the whole program when it cannot make one; a linger; the session bus). A
// request that would eat into them is refused.
inline constexpr int DescriptorReserve = 16;
// Listening resumes once this many descriptors are free, enough to take a
// waiting client off the queue and turn it away.
inline constexpr int AcceptMargin = 4;
inline constexpr int RecheckMs = 250;

// Keeps the relay running when the process runs short of descriptors. A
// request that finds too few is turned away and the listening sockets stop
// taking connections, so that a listener whose next connection cannot be
// taken does not wake the program again and again; they take connections
// again once a channel ends or, checked every RecheckMs, descriptors have
// come free by other means.
class DescriptorGuard : public QObject {
    Q_OBJECT
public:
    // pause(true) stops every listening socket from taking connections,
    // pause(false) lets them take connections again.
    explicit DescriptorGuard(std::function<void(bool)> pause, QObject* parent = nullptr);

    // Whether one more channel fits: after it, DescriptorReserve are still
    // free, besides two for each channel in its connection wait (its
    // upstream socket may not exist yet, and its host lookup may need a
    // thread of its own).
    bool RoomForChannel(int waiting) const;
    // A request was refused for want of descriptors.
    void TurnedAway();
    // A channel has ended; its descriptors are free.
    void Freed();
    // The end of the run: listening stays as it is, nothing is checked again.
    void Stop();

private:
    void recheck();

    std::function<void(bool)> m_pause;
    QTimer m_recheck;
    bool m_paused = false;
    bool m_stopped = false;
};

} // namespace relay
