#pragma once

// Private to the quit signals: what each system's file implements.

#include "quitsignals.h"

namespace platform {

// Hears the system's requests to end the program for as long as it lives
// and passes each one to its owner; gives the system its default back when
// it goes.
class QuitSignals::Catcher {
public:
    explicit Catcher(QuitSignals& owner)
        : m_owner(owner)
    {
    }
    virtual ~Catcher() = default;
    Catcher(const Catcher&) = delete;
    Catcher& operator=(const Catcher&) = delete;

protected:
    // Passes one request on, on the owner's thread; with last, the final
    // step runs before this returns.
    void report(int number, bool last) { m_owner.request(number, last); }
    QuitSignals& owner() { return m_owner; }

private:
    QuitSignals& m_owner;
};

} // namespace platform
