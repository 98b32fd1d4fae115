#include "quitsignals.h"

#include "quitsignals_catcher.h"

namespace platform {

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
    , m_catcher(MakeCatcher(*this))
{
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::request(int number, bool last)
{
    // The end of the session reaches every window: the first one counts.
    if (last && m_finalStepDone)
        return;
    emit Requested(number);
    if (last && m_finalStep) {
        m_finalStepDone = true;
        m_finalStep();
    }
}

} // namespace platform
