#pragma once

// A clock and timer factory for the router that move only when the test
// says so: renewals and retries come due in Advance, at their own times and
// in their order, on the test's thread.

#include "router/clock.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

namespace testing_support {

class ManualTime final : public router::Clock, public router::TimerFactory {
public:
    router::TimePoint Now() const override { return m_state->now; }

    std::unique_ptr<router::Timer> SingleShot(std::chrono::milliseconds after, QObject* context,
                                              std::function<void()> fire) override
    {
        const quint64 id = ++m_state->lastId;
        m_state->pending.emplace(id, Entry{m_state->now + after, context, std::move(fire)});
        return std::make_unique<Handle>(m_state, id);
    }

    // Moves the time on by step, firing each timer that comes due on the
    // way at its due time, earliest first (ties in the order they were set).
    void Advance(std::chrono::milliseconds step)
    {
        const router::TimePoint end = m_state->now + step;
        for (;;) {
            auto next = m_state->pending.end();
            for (auto it = m_state->pending.begin(); it != m_state->pending.end(); ++it)
                if (it->second.due <= end && (next == m_state->pending.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_state->pending.end())
                break;
            Entry entry = std::move(next->second);
            m_state->pending.erase(next);
            m_state->now = entry.due;
            if (entry.context)
                entry.fire();
        }
        m_state->now = end;
    }

    // How long until the earliest pending timer is due; nothing when none is set.
    std::optional<std::chrono::milliseconds> NextDue() const
    {
        std::optional<std::chrono::milliseconds> earliest;
        for (const auto& [id, entry] : m_state->pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(entry.due - m_state->now);
            if (!earliest || left < *earliest)
                earliest = left;
        }
        return earliest;
    }
    std::size_t Pending() const { return m_state->pending.size(); }

private:
    struct Entry {
        router::TimePoint due;
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    struct State {
        router::TimePoint now{};
        quint64 lastId = 0;
        std::map<quint64, Entry> pending;
    };
    class Handle final : public router::Timer {
    public:
        Handle(std::weak_ptr<State> state, quint64 id)
            : m_state(std::move(state))
            , m_id(id)
        {
        }
        ~Handle() override
        {
            if (const auto state = m_state.lock())
                state->pending.erase(m_id);
        }

    private:
        std::weak_ptr<State> m_state;
        quint64 m_id;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testing_support
