#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace router {

using TimePoint = std::chrono::steady_clock::time_point;
// The latest moment a blocking wait may last to.
//
// The deadlines of the worker thread's waits (a NAT-PMP question, a removal,
// the shutdown's wait for the worker) and the times at which the gateway's
// epochs are heard are read from the steady clock, not from the injected
// Clock: they bound and measure real waits on sockets and threads, which a
// clock moved by hand would never end, and an epoch is the gateway's own
// count of real seconds. The injected Clock serves the router's rules alone.
using Deadline = TimePoint;

// Where the router reads the time for its rules (the age of the last
// address answer). Tests hand in one they move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
};

// A pending single-shot timer; destroying it cancels it.
class Timer {
public:
    virtual ~Timer() = default;
};

// Makes the router's timers (renewals, retries). A timer fires once, on the
// thread of context and only while context lives; it never fires after the
// handle returned for it is gone.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> SingleShot(std::chrono::milliseconds after, QObject* context,
                                              std::function<void()> fire) = 0;
};

// The steady clock and QTimer: what the program runs on.
Clock& SteadyClock();
TimerFactory& QtTimers();

} // namespace router
