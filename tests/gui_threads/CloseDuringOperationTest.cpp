#include "harness/GuiHarness.h"
#include "harness/KeyListFixtures.h"

#include "device/Worker.h"
#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "tmex/EmulatedNetwork.h"
#include "ui/KeyBaseFrame.h"

#include <random>

using gui::GuiTest;

namespace
{
class CloseDuringOperation : public GuiTest
{
protected:
    void TearDown() override
    {
        GuiTest::TearDown();
        TmexBackend::Install(nullptr);
    }
};
}

// The window goes only after the worker's thread has ended; no completion
// runs and nothing is shown; the key list keeps what it held.
TEST_F(CloseDuringOperation, ClosingWhileAReadOrAWriteRunsWaitsForTheWorker)
{
    gui::ExtendWatchdog(280);
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round)
    {
        const bool writing = round % 2 == 1;
        SCOPED_TRACE(std::string(writing ? "write" : "read") + " round " + std::to_string(round));
        ASSERT_TRUE(gui::StartApp());
        EmulatedNetwork* network = EmulatedNetwork::Install(EmulatedNetwork::WithDs1996());
        network->SetPacing(true);
        const KeyRecord key = gui::GoodKey(0x42, 4);
        kdb.StoreKey(&key);

        // The operation gets under way, to a different point each round, and
        // waits there before its next block or page until the close asks
        // it to end.
        const int holdAt = static_cast<int>(random() % 6 + 2);
        gui::WorkerGate gate(holdAt);
        if (writing)
            gui::SendMenu(ID_MENU_WRITE_DEVICE);
        else
        {
            // The read question comes first when the list holds keys.
            wxTEST_DIALOG(gui::SendMenu(ID_MENU_READ_DEVICE), gui::ExpectMessage(wxID_YES));
        }
        ASSERT_NE(worker.load(), nullptr);
        const int progress = (holdAt - 1) * (writing ? 32 : 256);
        ASSERT_TRUE(gui::WaitUntil([&] { return gate.Held() && mainFrame->resultCode >= progress; }));
        gui::ClearLogHistory();
        mainFrame->Close(false);
        ASSERT_TRUE(gui::WaitUntil([] { return mainFrame == nullptr; }, 30000));
        EXPECT_EQ(worker.load(), nullptr);
        const wxString log = gui::LogHistoryJoined();
        EXPECT_FALSE(log.Contains("exit code")) << log.utf8_string();
        EXPECT_EQ(kdb.keyCount, 1);
        gui::ResetProgram();
        TmexBackend::Install(nullptr);
    }
}
