// The end of the Windows session as Windows tells it: the messages go to
// every top-level window, here to a hidden Qt window of this thread, as a
// program in the tray has one (its main window, made and never shown).
// They reach the quit signals through Qt's own window procedure, which runs
// the native event filters first.
#include "platform/quitsignals.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QStringList>
#include <QWindow>

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

namespace {

// The top-level windows of this thread, hidden ones included.
std::vector<HWND> threadWindows()
{
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A hidden top-level Qt window with its native window made.
class HiddenWindow {
public:
    HiddenWindow()
    {
        m_window.create();
    }
    HWND handle() const { return reinterpret_cast<HWND>(m_window.winId()); }
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam = ENDSESSION_LOGOFF) const
    {
        return SendMessageW(handle(), message, wParam, lParam);
    }

private:
    QWindow m_window;
};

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

// Through the application's event dispatcher, as posted messages go.
bool throughDispatcher(UINT message, WPARAM wParam, qintptr* result)
{
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = ENDSESSION_LOGOFF;
    return QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, result);
}

TEST(EndSession, TheObjectMakesNoWindowOfItsOwn)
{
    const HiddenWindow window;
    ASSERT_NE(window.handle(), nullptr);
    const std::vector<HWND> before = threadWindows();
    platform::QuitSignals quit;
    ASSERT_TRUE(quit.IsActive());
    EXPECT_EQ(threadWindows(), before) << "the program's own windows hear the session";
}

TEST(EndSession, TheQuestionIsAnsweredYesAndEndsNothingYet)
{
    const HiddenWindow window;
    platform::QuitSignals quit;
    Watch watch(quit);

    EXPECT_EQ(window.send(WM_QUERYENDSESSION, 0), TRUE);
    EXPECT_TRUE(watch.events.isEmpty()) << "another program may still refuse";
}

TEST(EndSession, TheEndReportsOnceAndRunsTheFinalStepBeforeReturning)
{
    const HiddenWindow window;
    const HiddenWindow another;
    platform::QuitSignals quit;
    Watch watch(quit);

    EXPECT_EQ(window.send(WM_ENDSESSION, FALSE), 0);
    EXPECT_TRUE(watch.events.isEmpty()) << "the session goes on when another program refused";

    // Every top-level window hears it: the first one counts.
    EXPECT_EQ(window.send(WM_ENDSESSION, TRUE), 0);
    EXPECT_EQ(another.send(WM_ENDSESSION, TRUE), 0);
    EXPECT_EQ(watch.events, (QStringList{QStringLiteral("requested %1").arg(WM_ENDSESSION), QStringLiteral("final step")}));
}

TEST(EndSession, PostedMessagesGetTheSameAnswersAndOthersGoOnToQt)
{
    platform::QuitSignals quit;
    Watch watch(quit);
    qintptr result = -1;
    EXPECT_TRUE(throughDispatcher(WM_QUERYENDSESSION, 0, &result)) << "taken before Qt's session handling";
    EXPECT_EQ(result, TRUE);
    EXPECT_TRUE(watch.events.isEmpty());
    EXPECT_TRUE(throughDispatcher(WM_ENDSESSION, TRUE, &result));
    EXPECT_EQ(watch.events, (QStringList{QStringLiteral("requested %1").arg(WM_ENDSESSION), QStringLiteral("final step")}));
    EXPECT_FALSE(throughDispatcher(WM_CLOSE, 0, &result)) << "other messages go on to Qt";
}

TEST(EndSession, OnlyOneObjectCatchesAndNoneAfterItIsGone)
{
    const HiddenWindow window;
    {
        platform::QuitSignals first;
        platform::QuitSignals second;
        EXPECT_TRUE(first.IsActive());
        EXPECT_FALSE(second.IsActive());
        Watch watchSecond(second);
        window.send(WM_QUERYENDSESSION, 0);
        EXPECT_TRUE(watchSecond.events.isEmpty());
    }
    qintptr result = -1;
    EXPECT_FALSE(throughDispatcher(WM_QUERYENDSESSION, 0, &result)) << "the filter left with its object";
    platform::QuitSignals again;
    EXPECT_TRUE(again.IsActive()) << "a later object catches again";
    Watch watch(again);
    window.send(WM_ENDSESSION, TRUE);
    EXPECT_EQ(watch.events, (QStringList{QStringLiteral("requested %1").arg(WM_ENDSESSION), QStringLiteral("final step")}));
}

} // namespace

// The windows must be real ones: Qt's Windows platform, on the display that
// Wine draws on.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "windows");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
