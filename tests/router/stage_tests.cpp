// The life of one forwarding, read off its stage table, and the back-off
// between tries that no router answered.

#include "router/forwarding.h"

#include <gtest/gtest.h>

#include <array>

using router::ForwardAction;
using router::ForwardEvent;
using router::ForwardStage;
using router::NextStep;

namespace {

constexpr std::array AllStages = {
    ForwardStage::Asking,    ForwardStage::WillRetry, ForwardStage::Forwarded, ForwardStage::Renewing,
    ForwardStage::RenewalOverdue, ForwardStage::Refused, ForwardStage::Dropping,
};
constexpr std::array AllEvents = {
    ForwardEvent::Confirmed, ForwardEvent::Refused,  ForwardEvent::Silent,
    ForwardEvent::TimerDue,  ForwardEvent::Unwanted, ForwardEvent::Wanted,
};

bool isAnswer(ForwardEvent event)
{
    return event == ForwardEvent::Confirmed || event == ForwardEvent::Refused || event == ForwardEvent::Silent;
}

} // namespace

TEST(ForwardStages, EachStepOfAForwardingsLife)
{
    const struct {
        const char* name;
        ForwardStage from;
        ForwardEvent event;
        ForwardStage to;
        ForwardAction action;
    } rows[] = {
        {"first request confirmed", ForwardStage::Asking, ForwardEvent::Confirmed, ForwardStage::Forwarded, ForwardAction::Confirm},
        {"first request refused", ForwardStage::Asking, ForwardEvent::Refused, ForwardStage::Refused, ForwardAction::Refuse},
        {"first request unanswered", ForwardStage::Asking, ForwardEvent::Silent, ForwardStage::WillRetry, ForwardAction::Retry},
        {"unwanted while asking", ForwardStage::Asking, ForwardEvent::Unwanted, ForwardStage::Dropping, ForwardAction::None},
        {"the back-off ends", ForwardStage::WillRetry, ForwardEvent::TimerDue, ForwardStage::Asking, ForwardAction::Ask},
        {"an invitation does not hurry a retry", ForwardStage::WillRetry, ForwardEvent::Wanted, ForwardStage::WillRetry, ForwardAction::None},
        {"unwanted while waiting to retry", ForwardStage::WillRetry, ForwardEvent::Unwanted, ForwardStage::WillRetry, ForwardAction::Remove},
        {"the renewal is due", ForwardStage::Forwarded, ForwardEvent::TimerDue, ForwardStage::Renewing, ForwardAction::Ask},
        {"an invitation for a forwarded port", ForwardStage::Forwarded, ForwardEvent::Wanted, ForwardStage::Forwarded, ForwardAction::None},
        {"unwanted once forwarded", ForwardStage::Forwarded, ForwardEvent::Unwanted, ForwardStage::Forwarded, ForwardAction::Remove},
        {"renewal confirmed", ForwardStage::Renewing, ForwardEvent::Confirmed, ForwardStage::Forwarded, ForwardAction::Confirm},
        {"renewal refused", ForwardStage::Renewing, ForwardEvent::Refused, ForwardStage::Refused, ForwardAction::Refuse},
        {"renewal unanswered keeps it", ForwardStage::Renewing, ForwardEvent::Silent, ForwardStage::RenewalOverdue, ForwardAction::Retry},
        {"unwanted while renewing", ForwardStage::Renewing, ForwardEvent::Unwanted, ForwardStage::Dropping, ForwardAction::None},
        {"an overdue renewal is asked again", ForwardStage::RenewalOverdue, ForwardEvent::TimerDue, ForwardStage::Renewing, ForwardAction::Ask},
        {"unwanted while overdue", ForwardStage::RenewalOverdue, ForwardEvent::Unwanted, ForwardStage::RenewalOverdue, ForwardAction::Remove},
        {"a refusal is not asked again", ForwardStage::Refused, ForwardEvent::Wanted, ForwardStage::Refused, ForwardAction::None},
        {"a refused port is simply forgotten", ForwardStage::Refused, ForwardEvent::Unwanted, ForwardStage::Refused, ForwardAction::Forget},
        {"dropped, then confirmed", ForwardStage::Dropping, ForwardEvent::Confirmed, ForwardStage::Dropping, ForwardAction::Remove},
        {"dropped, then refused", ForwardStage::Dropping, ForwardEvent::Refused, ForwardStage::Dropping, ForwardAction::Remove},
        {"dropped, then unanswered", ForwardStage::Dropping, ForwardEvent::Silent, ForwardStage::Dropping, ForwardAction::Remove},
        {"wanted again before the answer", ForwardStage::Dropping, ForwardEvent::Wanted, ForwardStage::Asking, ForwardAction::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const router::ForwardStep step = NextStep(row.from, row.event);
        EXPECT_EQ(step.next, row.to);
        EXPECT_EQ(step.action, row.action);
    }
}

TEST(ForwardStages, OnlyATimerSendsARequestAndOnlyAnAwaitedAnswerCounts)
{
    for (ForwardStage stage : AllStages) {
        for (ForwardEvent event : AllEvents) {
            SCOPED_TRACE(testing::Message() << "stage " << int(stage) << ", event " << int(event));
            const router::ForwardStep step = NextStep(stage, event);
            if (step.action == ForwardAction::Ask) {
                EXPECT_EQ(event, ForwardEvent::TimerDue) << "a kept forwarding is asked again only when its timer says";
                EXPECT_NE(stage, ForwardStage::Refused);
            }
            if (isAnswer(event) && !router::RequestUnderWay(stage)) {
                EXPECT_EQ(step.next, stage) << "an answer nobody waits for changes nothing";
                EXPECT_EQ(step.action, ForwardAction::None);
            }
            if (stage == ForwardStage::Refused) {
                EXPECT_TRUE(step.action == ForwardAction::None || step.action == ForwardAction::Forget);
            }
            // Whatever is no longer wanted ends up removed, at once or at its answer.
            if (event == ForwardEvent::Unwanted && !router::RequestUnderWay(stage)) {
                EXPECT_TRUE(step.action == ForwardAction::Remove || step.action == ForwardAction::Forget);
            }
        }
    }
}

TEST(ForwardStages, TheNamedSetsOfStagesAgreeWithTheTable)
{
    const struct {
        ForwardStage stage;
        bool underWay;
        bool counts;
        bool timed;
    } rows[] = {
        {ForwardStage::Asking, true, false, false},
        {ForwardStage::WillRetry, false, false, true},
        {ForwardStage::Forwarded, false, true, true},
        {ForwardStage::Renewing, true, true, false},
        {ForwardStage::RenewalOverdue, false, true, true},
        {ForwardStage::Refused, false, false, false},
        {ForwardStage::Dropping, true, false, false},
    };
    static_assert(std::size(rows) == AllStages.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "stage " << int(row.stage));
        EXPECT_EQ(router::RequestUnderWay(row.stage), row.underWay);
        EXPECT_EQ(router::CountsAsForwarded(row.stage), row.counts);
        EXPECT_EQ(router::WaitsForTimer(row.stage), row.timed);
        // An awaited answer always does something; a timed stage always moves on at its timer.
        EXPECT_EQ(NextStep(row.stage, ForwardEvent::Confirmed).action != ForwardAction::None, row.underWay);
        EXPECT_EQ(NextStep(row.stage, ForwardEvent::TimerDue).action == ForwardAction::Ask, row.timed);
    }
}

TEST(ForwardStages, TheBackOffDoublesFromAMinuteToHalfAnHour)
{
    using std::chrono::minutes;
    const struct {
        int silences;
        minutes delay;
    } rows[] = {
        {1, minutes(1)}, {2, minutes(2)}, {3, minutes(4)}, {4, minutes(8)}, {5, minutes(16)},
        {6, minutes(30)}, {7, minutes(30)}, {1000, minutes(30)}, {0, minutes(1)}, {-5, minutes(1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.silences);
        EXPECT_EQ(router::RetryDelay(row.silences), row.delay);
    }
}
