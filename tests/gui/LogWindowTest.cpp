#include "harness/GuiHarness.h"

#include "keybase/LogSink.h"
#include "ui/KeyBaseFrame.h"
#include "ui/LogFrame.h"

#include <wx/menu.h>
#include <wx/textctrl.h>

#include <atomic>
#include <thread>

using gui::GuiTest;

namespace
{
wxString Repeat(char c, int n)
{
    return wxString(c, n);
}

struct TrimCase
{
    const char* name;
    wxString before;     // the log's text before the append
    wxString appended;   // the text appended
    wxString after;      // what the log holds afterwards
};
}

TEST_F(GuiTest, TrimmingTable)
{
    ASSERT_TRUE(gui::StartApp());
    const wxString line0 = Repeat('a', 4000);
    wxString twenty;
    for (int i = 0; i < 20; ++i)
        twenty << (i ? "\n" : "") << Repeat(static_cast<char>('A' + i), 300);
    wxString lastThirteen;
    for (int i = 7; i < 20; ++i)
        lastThirteen << (i > 7 ? "\n" : "") << Repeat(static_cast<char>('A' + i), 300);

    const TrimCase cases[] = {
        {"4095 positions or less", Repeat('a', 4090), "\nabcd", Repeat('a', 4090) + "\nabcd"},
        {"4095 positions with a removable line", Repeat('a', 3838), "\n" + Repeat('b', 256),
         Repeat('a', 3838) + "\n" + Repeat('b', 256)},
        {"4096 positions", Repeat('a', 3839), "\n" + Repeat('b', 256), Repeat('b', 256)},
        {"line 1 alone over 255", line0, "\n" + Repeat('b', 256), Repeat('b', 256)},
        {"lines of 100 pass 255 at line 3", line0 + "\n" + Repeat('b', 100) + "\n" + Repeat('c', 100) + "\n" +
                                                 Repeat('d', 100),
         "\n" + Repeat('e', 100), Repeat('d', 100) + "\n" + Repeat('e', 100)},
        {"255 exactly then one more", line0 + "\n" + Repeat('b', 200) + "\n" + Repeat('c', 55), "\nx",
         "x"},
        {"a single long line", Repeat('a', 5000), "bbb", Repeat('a', 5000) + "bbb"},
        {"later lines 255 or less", line0 + "\n" + Repeat('b', 200), "\n" + Repeat('c', 54),
         line0 + "\n" + Repeat('b', 200) + "\n" + Repeat('c', 54)},
        {"each removal runs the check again", twenty.BeforeLast('\n'), "\n" + Repeat('T', 300), lastThirteen},
    };
    for (const TrimCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        logText->ChangeValue(c.before);
        LogFrame::Append(c.appended);
        const wxString got = logText->GetValue();
        EXPECT_EQ(got.length(), c.after.length());
        EXPECT_TRUE(got == c.after) << "starts with: " << got.Left(20).utf8_string();
    }
}

TEST_F(GuiTest, LogFullClearsTheFirstHundredLines)
{
    ASSERT_TRUE(gui::StartApp());
    wxCommandEvent full(wxEVT_TEXT_MAXLEN, ID_LOG_TEXT);

    logText->ChangeValue("one\ntwo\nthree");
    logFrame->OnLogFull(full);
    EXPECT_EQ(logText->GetValue(), "\nClear LOG !\n");

    wxString many;
    for (int i = 0; i < 150; ++i)
        many << (i ? "\n" : "") << "line" << i;
    logText->ChangeValue(many);
    logFrame->OnLogFull(full);
    EXPECT_TRUE(logText->GetValue().StartsWith("line100\nline101"));
    EXPECT_TRUE(logText->GetValue().EndsWith("line149\nClear LOG !\n"));
}

TEST_F(GuiTest, NumbersAndTheToggleLabel)
{
    ASSERT_TRUE(gui::StartApp({"-l"}));
    LogSink::Append(-4);
    EXPECT_TRUE(gui::LogText().EndsWith("-4"));
    EXPECT_FALSE(logText->IsEditable());

    wxMenu* help = mainFrame->GetMenuBar()->GetMenu(2);
    wxMenuItem* toggle = mainFrame->GetMenuBar()->FindItem(ID_MENU_TOGGLE_LOG);
    auto label = [&] {
        help->UpdateUI(mainFrame);
        return toggle->GetItemLabelText();
    };
    EXPECT_EQ(label(), L"Показать лог");
    gui::SendMenu(ID_MENU_TOGGLE_LOG);
    EXPECT_TRUE(logFrame->IsShown());
    EXPECT_EQ(label(), L"Скрыть лог");
    // Let the window reach the screen before the user closes it.
    gui::Pump(300);
    const wxString before = gui::LogText();
    // The close box only hides the window; the text stays.
    logFrame->Close(false);
    gui::Pump(20);
    ASSERT_NE(logFrame, nullptr);
    EXPECT_FALSE(logFrame->IsShown());
    EXPECT_EQ(label(), L"Показать лог");
    gui::SendMenu(ID_MENU_TOGGLE_LOG);
    EXPECT_TRUE(logFrame->IsShown());
    EXPECT_EQ(gui::LogText(), before);
}

TEST_F(GuiTest, WithoutTheLogSwitchTheLabelIsLeftAlone)
{
    ASSERT_TRUE(gui::StartApp());
    wxUpdateUIEvent update(ID_MENU_TOGGLE_LOG);
    mainFrame->ProcessWindowEvent(update);
    EXPECT_FALSE(update.GetSetText());
    EXPECT_FALSE(logFrame->IsShown());
}

TEST_F(GuiTest, AppendsAfterTheLogWindowIsGoneDoNothing)
{
    ASSERT_TRUE(gui::StartApp());
    gui::CloseMainFrame();
    EXPECT_EQ(logText, nullptr);
    LogSink::Append("\nafter");
    LogFrame::Append("\nafter");
    LogSink::Append(5);
    SUCCEED();
}

TEST_F(GuiTest, TextsFromAnotherThreadArriveInOrderBeforeLaterEvents)
{
    ASSERT_TRUE(gui::StartApp());
    constexpr int Count = 3000;
    constexpr int EventId = 5100;
    int received = 0;
    int outOfOrder = 0;
    mainFrame->Bind(
        wxEVT_MENU,
        [&](wxCommandEvent& event) {
            // The text produced just before this event must be the last one
            // in the log now.
            const wxString expected = wxString::Format("\nt%d", event.GetInt());
            if (!gui::LogText().EndsWith(expected) || event.GetInt() != received)
                ++outOfOrder;
            ++received;
        },
        EventId);
    std::thread producer([&] {
        for (int i = 0; i < Count; ++i)
        {
            LogSink::Append(wxString::Format("\nt%d", i));
            wxCommandEvent event(wxEVT_MENU, EventId);
            event.SetInt(i);
            mainFrame->GetEventHandler()->AddPendingEvent(event);
        }
    });
    producer.join();
    ASSERT_TRUE(gui::WaitUntil([&] { return received == Count; }, 30000));
    EXPECT_EQ(outOfOrder, 0);
}
