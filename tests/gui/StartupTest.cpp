#include "harness/GuiHarness.h"

#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseFrame.h"
#include "ui/LogFrame.h"

#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

using gui::GuiTest;

namespace
{
struct CommandLineCase
{
    std::vector<std::string> args;
    bool starts;
    bool logSwitch;
    bool usageShown;
    bool errorShown;
};

// What the program had built when its main window was shown.
class MainWindowShowProbe : public wxEventFilter
{
public:
    MainWindowShowProbe() { wxEvtHandler::AddFilter(this); }
    ~MainWindowShowProbe() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        if (!seen && event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown() &&
            dynamic_cast<KeyBaseFrame*>(event.GetEventObject()))
        {
            seen = true;
            logAtShow = logText ? logText->GetValue() : wxString("(no log)");
            keyListOwnerAtShow = kdb.owner;
            codecAtShow = codec;
        }
        return Event_Skip;
    }

    bool seen = false;
    wxString logAtShow;
    wxWindow* keyListOwnerAtShow = nullptr;
    v2m_bc* codecAtShow = nullptr;
};
}

TEST_F(GuiTest, CommandLineTable)
{
    const CommandLineCase cases[] = {
        {{}, true, false, false, false},
        {{"-l"}, true, true, false, false},
        {{"--log"}, true, true, false, false},
        {{"-h"}, false, false, true, false},
        {{"--help"}, false, false, true, false},
        {{"-l", "-h"}, false, false, true, false},
        {{"-x"}, false, false, true, true},
        {{"keys.txt"}, false, false, true, true},
    };
    for (const CommandLineCase& c : cases)
    {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE("arguments: " + joined);
        gui::ClearMessageOutput();
        const bool started = gui::StartApp(c.args);
        EXPECT_EQ(started, c.starts);
        EXPECT_EQ(mainFrame != nullptr, c.starts);
        if (c.starts)
        {
            EXPECT_EQ(logEnabled, c.logSwitch);
            EXPECT_TRUE(mainFrame->IsShown());
            EXPECT_EQ(kdb.owner, static_cast<wxWindow*>(mainFrame));
            EXPECT_NE(codec, nullptr);
        }
        else
        {
            // Nothing of the program was built.
            EXPECT_EQ(kdb.keys, nullptr);
            EXPECT_EQ(codec, nullptr);
        }
        const wxString out = gui::MessageOutputText();
        if (c.usageShown)
        {
            EXPECT_TRUE(out.Contains("-l, --log")) << out.utf8_string();
            EXPECT_TRUE(out.Contains("\tdisplay log window")) << out.utf8_string();
            EXPECT_TRUE(out.Contains("-h, --help")) << out.utf8_string();
            EXPECT_TRUE(out.Contains("help message")) << out.utf8_string();
        }
        else
        {
            EXPECT_TRUE(out.empty()) << out.utf8_string();
        }
        if (c.errorShown)
        {
            EXPECT_TRUE(out.Lower().Contains("unknown") || out.Lower().Contains("unexpected"))
                << out.utf8_string();
        }
        gui::ResetProgram();
    }
}

TEST_F(GuiTest, NormalStartShowsTheMainWindow)
{
    ASSERT_TRUE(gui::StartApp());
    EXPECT_EQ(gui::LogText(), wxString(L"Создано окно лога\nВызван конструктор Kdb\nВызван конструктор v2m_bc"));
    EXPECT_EQ(mainFrame->GetTitle(), "q7t_vavod");
    EXPECT_EQ(mainFrame->GetId(), 1);
    EXPECT_EQ(wxTheApp->GetTopWindow(), mainFrame);
    EXPECT_EQ(mainFrame->GetSize(), wxSize(429, 421));
    EXPECT_FALSE(mainFrame->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(mainFrame->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(mainFrame->HasFlag(wxMAXIMIZE_BOX));

    wxMenuBar* bar = mainFrame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    const wchar_t* titles[] = {L"Файл", L"Операции", L"Помощь"};
    const std::vector<std::pair<int, const wchar_t*>> items[] = {
        {{ID_MENU_LOAD_TEXT, L"Открыть"}, {ID_MENU_SAVE_TEXT, L"Сохранить"}, {ID_MENU_EXIT, L"Выход"}},
        {{ID_MENU_READ_DEVICE, L"Ситать DS1996"}, {ID_MENU_CLEAR_DEVICE, L"Очистить DS1996"},
         {ID_MENU_WRITE_DEVICE, L"Записать DS1996"}},
        {{ID_MENU_ABOUT, L"О программе"}},
    };
    for (size_t m = 0; m < 3; ++m)
    {
        EXPECT_EQ(bar->GetMenuLabelText(m), titles[m]);
        wxMenu* menu = bar->GetMenu(m);
        ASSERT_EQ(menu->GetMenuItemCount(), items[m].size());
        for (size_t i = 0; i < items[m].size(); ++i)
        {
            wxMenuItem* item = menu->FindItemByPosition(i);
            EXPECT_EQ(item->GetId(), items[m][i].first);
            EXPECT_EQ(item->GetItemLabel(), items[m][i].second);
            EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
            EXPECT_TRUE(item->GetHelp().empty());
        }
    }
    EXPECT_FALSE(bar->IsEnabled(ID_MENU_SAVE_TEXT));
    EXPECT_TRUE(bar->IsEnabled(ID_MENU_LOAD_TEXT));

    wxStatusBar* status = mainFrame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetId(), ID_STATUS_BAR);
    EXPECT_TRUE(status->HasFlag(wxST_SIZEGRIP));
    ASSERT_EQ(status->GetFieldsCount(), 2);
    EXPECT_EQ(status->GetStatusWidth(0), -2);
    EXPECT_EQ(status->GetStatusWidth(1), -1);
    EXPECT_EQ(status->GetStatusText(0), "");
    EXPECT_EQ(status->GetStatusText(1), L"Записей: 0");

    ASSERT_NE(logFrame, nullptr);
    EXPECT_FALSE(logFrame->IsShown());
    EXPECT_EQ(logFrame->GetTitle(), "Log Window");
    EXPECT_FALSE(logFrame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(logFrame->GetParent(), mainFrame);
    EXPECT_EQ(kdb.capacity, 1);
    EXPECT_EQ(kdb.keyCount, 0);
}

TEST_F(GuiTest, MainWindowIsShownBeforeTheKeyListIsBoundAndTheCodecMade)
{
    MainWindowShowProbe probe;
    ASSERT_TRUE(gui::StartApp());
    ASSERT_TRUE(probe.seen);
    EXPECT_EQ(probe.logAtShow, wxString(L"Создано окно лога"));
    EXPECT_EQ(probe.keyListOwnerAtShow, nullptr);
    EXPECT_EQ(probe.codecAtShow, nullptr);
}

TEST_F(GuiTest, LogSwitchAddsTheToggleItem)
{
    ASSERT_TRUE(gui::StartApp({"--log"}));
    wxMenu* help = mainFrame->GetMenuBar()->GetMenu(2);
    ASSERT_EQ(help->GetMenuItemCount(), 2u);
    EXPECT_EQ(help->FindItemByPosition(1)->GetId(), ID_MENU_TOGGLE_LOG);
    EXPECT_EQ(help->FindItemByPosition(1)->GetItemLabel(), L"Показать лог");
}

TEST_F(GuiTest, UpdateStatusFollowsTheKeyListNotTheCount)
{
    ASSERT_TRUE(gui::StartApp());
    wxStatusBar* status = mainFrame->GetStatusBar();
    wxMenuBar* bar = mainFrame->GetMenuBar();
    KeyRecord key{};
    key.bytes[1] = 1;

    kdb.StoreKey(&key);
    mainFrame->UpdateStatus("first", 0);
    EXPECT_EQ(status->GetStatusText(0), "first");
    EXPECT_EQ(mainFrame->statusText[0], "first");
    EXPECT_EQ(status->GetStatusText(1), L"Записей: 0");
    EXPECT_TRUE(bar->IsEnabled(ID_MENU_SAVE_TEXT));

    kdb.Clear();
    mainFrame->UpdateStatus("second", 1);
    EXPECT_EQ(status->GetStatusText(1), L"Записей: 1");
    EXPECT_FALSE(bar->IsEnabled(ID_MENU_SAVE_TEXT));

    mainFrame->UpdateStatus("", 65535);
    EXPECT_EQ(status->GetStatusText(1), L"Записей: 65535");
}

TEST_F(GuiTest, AboutBox)
{
    ASSERT_TRUE(gui::StartApp());
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_ABOUT), gui::ExpectMessage(wxID_OK));
    const auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"О программе");
    const wxString expected = wxString(L"База ключей Q7T - v 0.1a (") + __DATE__ + ")\n\nGUI : " + wxVERSION_STRING;
    EXPECT_EQ(shown[0].message, expected);
    EXPECT_EQ(shown[0].style & (wxOK | wxCANCEL | wxYES_NO | wxICON_MASK), wxOK);
}
