#include "clock.h"

#include <QTimer>

namespace router {

namespace {

class Steady final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

class QtTimer final : public Timer {
public:
    QtTimer(std::chrono::milliseconds after, QObject* context, std::function<void()> fire)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(after);
        QObject::connect(&m_timer, &QTimer::timeout, context, std::move(fire));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

class QtFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> SingleShot(std::chrono::milliseconds after, QObject* context,
                                      std::function<void()> fire) override
    {
        return std::make_unique<QtTimer>(after, context, std::move(fire));
    }
};

} // namespace

Clock& SteadyClock()
{
    static Steady clock;
    return clock;
}

TimerFactory& QtTimers()
{
    static QtFactory factory;
    return factory;
}

} // namespace router
