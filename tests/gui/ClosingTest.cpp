#include "harness/GuiHarness.h"

#include "device/Worker.h"
#include "tmex/EmulatedNetwork.h"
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

class ClosingWithAWorker : public GuiTest
{
protected:
    void TearDown() override
    {
        GuiTest::TearDown();
        TmexBackend::Install(nullptr);
    }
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

// Closing while a read runs: the window's destructor ends the worker and
// waits for it, so the worker's last line is in the log before the window
// has gone.
TEST_F(ClosingWithAWorker, TheWindowGoesOnlyAfterTheWorkerHasEnded)
{
    ASSERT_TRUE(gui::StartApp());
    EmulatedNetwork::Install(EmulatedNetwork::WithDs1996());
    gui::WorkerGate gate(2);
    gui::SendMenu(ID_MENU_READ_DEVICE);
    ASSERT_TRUE(gui::WaitUntil([&gate] { return gate.Held(); }));
    ASSERT_NE(worker.load(), nullptr);

    // What the log holds when the window itself is destroyed.
    wxWindow* const frame = mainFrame;
    bool destroyed = false;
    wxString logAtDestroy;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == frame && !destroyed)
        {
            destroyed = true;
            logAtDestroy = gui::LogHistoryJoined();
        }
        event.Skip();
    });
    gui::ClearLogHistory();
    mainFrame->Close(false);
    ASSERT_TRUE(gui::WaitUntil([] { return mainFrame == nullptr; }));
    ASSERT_TRUE(destroyed);
    EXPECT_TRUE(logAtDestroy.Contains(L"\nЗавершен процесс worker")) << logAtDestroy.utf8_string();
    EXPECT_FALSE(logAtDestroy.Contains("exit code")) << logAtDestroy.utf8_string();
}
