#pragma once

#include <chrono>

namespace router {

using namespace std::chrono_literals;

// Where one forwarding of a port stands. Every change goes through
// NextStep, so the whole life of a forwarding can be read off one table.
enum class ForwardStage {
    Asking,         // the first request is under way
    WillRetry,      // no router answered it; asked again when the back-off ends
    Forwarded,      // the router confirmed it; renewed at half the lease (a permanent lease never)
    Renewing,       // a renewal is under way; the forwarding still counts
    RenewalOverdue, // no router answered the renewal; still counts, asked again after the back-off
    Refused,        // refused, or the port is another computer's: never asked again
    Dropping,       // no longer wanted while a request is under way: removed once it is answered
};

enum class ForwardEvent {
    Confirmed, // the router forwarded the port and its table says so
    Refused,   // the router said no, or gave the port to another computer
    Silent,    // no router answered
    TimerDue,  // the renewal or the retry is due
    Unwanted,  // a new Replace Port, or forwarding switched off
    Wanted,    // an invitation carries the port
};

enum class ForwardAction {
    None,
    Ask,      // send a forwarding request
    Confirm,  // log "Forwarded" unless it was logged before; time the renewal
    Refuse,   // log "Not Forwarded" and why
    Retry,    // time the next try after the back-off
    Remove,   // have the router remove the port (it does only what it confirmed); forget it
    Forget,   // forget it: the router holds nothing of it
};

struct ForwardStep {
    ForwardStage next;
    ForwardAction action;
};

// The stage that event leads to from stage, and what to do on the way. An
// event that means nothing in a stage (an answer while none is awaited, a
// timer in a stage that sets none) leaves it as it is, with action None.
ForwardStep NextStep(ForwardStage stage, ForwardEvent event);

// A request for the port is with the router: its answer is awaited.
constexpr bool RequestUnderWay(ForwardStage stage)
{
    return stage == ForwardStage::Asking || stage == ForwardStage::Renewing || stage == ForwardStage::Dropping;
}

// The router holds the port for this computer, as far as is known.
constexpr bool CountsAsForwarded(ForwardStage stage)
{
    return stage == ForwardStage::Forwarded || stage == ForwardStage::Renewing
        || stage == ForwardStage::RenewalOverdue;
}

// A renewal or a retry is timed, and TimerDue moves the forwarding on.
constexpr bool WaitsForTimer(ForwardStage stage)
{
    return stage == ForwardStage::Forwarded || stage == ForwardStage::RenewalOverdue
        || stage == ForwardStage::WillRetry;
}

// How long to wait before asking again after the given number of requests
// in a row that no router answered (1 or more): a minute after the first,
// doubling up to half an hour, so a router that stays away is asked at most
// every minute and soon much less often.
inline constexpr std::chrono::milliseconds FirstRetry = 1min;
inline constexpr std::chrono::milliseconds LongestRetry = 30min;
std::chrono::milliseconds RetryDelay(int silences);

} // namespace router
