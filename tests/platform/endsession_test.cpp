// The end of the Windows session as Windows tells it: the messages go to
// every top-level window, here to the hidden one of QuitSignals in this
// thread, found as the system would find it.
#include "platform/quitsignals.h"

#include <QAbstractEventDispatcher>
#include <QStringList>

#include <gtest/gtest.h>

#include <windows.h>

#include <string_view>
#include <vector>

namespace {

// The top-level windows of this thread of the session window's class.
std::vector<HWND> sessionWindows()
{
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring_view(name) == L"OstrelSessionWindow")
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

LRESULT send(UINT message, WPARAM wParam, LPARAM lParam = 0)
{
    const std::vector<HWND> windows = sessionWindows();
    EXPECT_EQ(windows.size(), 1u);
    return windows.empty() ? -1 : SendMessageW(windows.front(), message, wParam, lParam);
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

    EXPECT_EQ(send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(watch.events.isEmpty()) << "another program may still refuse";
}

TEST(EndSession, TheEndReportsOnceAndRunsTheFinalStepBeforeReturning)
{
    platform::QuitSignals quit;
    Watch watch(quit);

    EXPECT_EQ(send(WM_ENDSESSION, FALSE), 0);
    EXPECT_TRUE(watch.events.isEmpty()) << "the session goes on when another program refused";

    // A program with its main window open hears it twice (Qt's window too).
    EXPECT_EQ(send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);
    EXPECT_EQ(send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);
    EXPECT_EQ(watch.events, (QStringList{QStringLiteral("requested %1").arg(WM_ENDSESSION), QStringLiteral("final step")}));
}

// Qt's own windows pass their messages through the native event filters
// first; Qt itself would close every window at the question already.
TEST(EndSession, QtsWindowsGetTheSameAnswersAndQtDoesNotCloseAtTheQuestion)
{
    platform::QuitSignals quit;
    Watch watch(quit);
    const auto throughQt = [](UINT message, WPARAM wParam, qintptr* result) {
        MSG msg{};
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = ENDSESSION_LOGOFF;
        return QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, result);
    };
    qintptr result = -1;
    EXPECT_TRUE(throughQt(WM_QUERYENDSESSION, 0, &result)) << "taken before Qt's session handling";
    EXPECT_EQ(result, TRUE);
    EXPECT_TRUE(watch.events.isEmpty());
    EXPECT_TRUE(throughQt(WM_ENDSESSION, TRUE, &result));
    EXPECT_EQ(watch.events, (QStringList{QStringLiteral("requested %1").arg(WM_ENDSESSION), QStringLiteral("final step")}));
    EXPECT_FALSE(throughQt(WM_CLOSE, 0, &result)) << "other messages go on to Qt";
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
    EXPECT_TRUE(sessionWindows().empty()) << "the window left with its object";
    platform::QuitSignals again;
    EXPECT_TRUE(again.IsActive()) << "a later object catches again";
}

} // namespace
