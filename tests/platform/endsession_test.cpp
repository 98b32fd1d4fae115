// The end of the Windows session as the program's windows see it: the
// messages go through the same native event filters that Qt's window
// procedure calls, so the tests hand them to the dispatcher directly.
#include "platform/quitsignals.h"

#include <QAbstractEventDispatcher>
#include <QStringList>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

struct Sent {
    bool handled = false;
    qintptr result = -1;
};

Sent send(UINT message, WPARAM wParam, LPARAM lParam = 0)
{
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    Sent sent;
    sent.handled = QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &sent.result);
    return sent;
}

// What happened, in order: "requested <n>" and "final step".
struct Watch {
    explicit Watch(platform::QuitSignals& quit)
    {
        QObject::connect(&quit, &platform::QuitSignals::Requested, &quit,
                         [this](int number) { events << QStringLiteral("requested %1").arg(number); });
        quit.SetFinalStep([this] { events << QStringLiteral("final step"); });
    }
    QStringList events;
};

TEST(EndSession, TheQuestionIsAnsweredYesAndEndsNothingYet)
{
    platform::QuitSignals quit;
    ASSERT_TRUE(quit.IsActive());
    Watch watch(quit);

    const Sent sent = send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    EXPECT_TRUE(sent.handled);
    EXPECT_EQ(sent.result, TRUE);
    EXPECT_TRUE(watch.events.isEmpty()) << "another program may still refuse";
}

TEST(EndSession, TheEndReportsOnceAndRunsTheFinalStepBeforeReturning)
{
    platform::QuitSignals quit;
    Watch watch(quit);

    EXPECT_TRUE(send(WM_ENDSESSION, FALSE).handled);
    EXPECT_TRUE(watch.events.isEmpty()) << "the session goes on when another program refused";

    // The message reaches every top-level window of the program.
    EXPECT_TRUE(send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF).handled);
    EXPECT_TRUE(send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF).handled);
    EXPECT_EQ(watch.events, (QStringList{QStringLiteral("requested %1").arg(WM_ENDSESSION), QStringLiteral("final step")}));
}

TEST(EndSession, OnlyOneObjectCatchesAndNoneAfterItIsGone)
{
    {
        platform::QuitSignals first;
        platform::QuitSignals second;
        EXPECT_TRUE(first.IsActive());
        EXPECT_FALSE(second.IsActive());
        Watch watchSecond(second);
        send(WM_ENDSESSION, TRUE);
        EXPECT_TRUE(watchSecond.events.isEmpty());
    }
    EXPECT_FALSE(send(WM_QUERYENDSESSION, 0).handled) << "the filter left with its object";
    platform::QuitSignals again;
    EXPECT_TRUE(again.IsActive()) << "a later object catches again";
}

TEST(EndSession, OtherMessagesGoOnToQt)
{
    platform::QuitSignals quit;
    EXPECT_FALSE(send(WM_CLOSE, 0).handled);
    EXPECT_FALSE(send(WM_PAINT, 0).handled);
}

} // namespace
