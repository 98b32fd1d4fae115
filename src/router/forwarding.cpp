#include "forwarding.h"

#include <algorithm>

namespace router {

ForwardStep NextStep(ForwardStage stage, ForwardEvent event)
{
    using S = ForwardStage;
    using E = ForwardEvent;
    using A = ForwardAction;
    const ForwardStep stay{stage, A::None};
    switch (stage) {
    case S::Asking:
    case S::Renewing:
        switch (event) {
        case E::Confirmed:
            return {S::Forwarded, A::Confirm};
        case E::Refused:
            return {S::Refused, A::Refuse};
        case E::Silent:
            // A renewal nobody answers keeps the forwarding: the router may
            // be restarting and still hold it.
            return {stage == S::Asking ? S::WillRetry : S::RenewalOverdue, A::Retry};
        case E::Unwanted:
            return {S::Dropping, A::None};
        default:
            return stay;
        }
    case S::WillRetry:
    case S::Forwarded:
    case S::RenewalOverdue:
        switch (event) {
        case E::TimerDue:
            return {stage == S::WillRetry ? S::Asking : S::Renewing, A::Ask};
        case E::Unwanted:
            return {stage, A::Remove};
        default:
            return stay;
        }
    case S::Refused:
        return event == E::Unwanted ? ForwardStep{stage, A::Forget} : stay;
    case S::Dropping:
        switch (event) {
        case E::Confirmed:
        case E::Refused:
        case E::Silent:
            // Whatever came of it, the router removes only what it confirmed.
            return {stage, A::Remove};
        case E::Wanted:
            // Wanted again before the answer: that answer decides as a first one would.
            return {S::Asking, A::None};
        default:
            return stay;
        }
    }
    return stay;
}

std::chrono::milliseconds RetryDelay(int silences)
{
    std::chrono::milliseconds delay = FirstRetry;
    for (int i = 1; i < silences && delay < LongestRetry; ++i)
        delay *= 2;
    return std::min(delay, LongestRetry);
}

} // namespace router
