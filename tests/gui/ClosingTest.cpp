#include "harness/GuiHarness.h"

#include "ui/KeyBaseFrame.h"

#include <chrono>

using gui::GuiTest;

namespace
{
struct CloseCase
{
    const char* name;
    bool logSwitch;
    bool exitCommand;
    const char* lines;
    int minimumMs;
};
}

TEST_F(GuiTest, ExitCommandAndCloseBox)
{
    gui::ExtendWatchdog(60);
    const CloseCase cases[] = {
        {"close box", false, false, "\nDestroy!", 0},
        {"close box with log", true, false, "\nDestroy!", 1000},
        {"exit command", false, true, "\nClose\nDestroy!", 1000},
        {"exit command with log", true, true, "\nClose\nDestroy!", 2000},
    };
    for (const CloseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gui::StartApp(c.logSwitch ? std::vector<std::string>{"-l"} : std::vector<std::string>{}));
        gui::ClearLogHistory();
        const auto started = std::chrono::steady_clock::now();
        if (c.exitCommand)
            gui::SendMenu(ID_MENU_EXIT);
        else
        {
            // A close that may be vetoed is never vetoed.
            EXPECT_TRUE(mainFrame->Close(false));
        }
        ASSERT_TRUE(gui::WaitUntil([] { return mainFrame == nullptr; }));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
        EXPECT_EQ(gui::LogHistoryJoined(), c.lines);
        EXPECT_GE(took, c.minimumMs - 10);
        gui::ResetProgram();
    }
}
