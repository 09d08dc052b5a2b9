#include "harness/GuiHarness.h"

#include "keybase/Kdb.h"
#include "ui/KeyBaseFrame.h"
#include "ui/KeyListCtrl.h"

#include <wx/listctrl.h>

using gui::GuiTest;

namespace
{
// A key with a valid CRC8 (A2 00 00 00 01 B8 1C 02) and the given type.
KeyRecord KeyOfType(unsigned char type)
{
    return KeyRecord{{0xA2, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, type}};
}

wxString Heading(wxListCtrl* list, int column)
{
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, item);
    return item.GetText();
}
}

TEST_F(GuiTest, KeyListEmptyViewHasTwoHeadings)
{
    ASSERT_TRUE(gui::StartApp());
    KeyListCtrl* list = mainFrame->keyList;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetId(), ID_KEY_LIST);
    EXPECT_EQ(list->GetParent(), mainFrame);
    for (long flag : {wxLC_REPORT, wxLC_VIRTUAL, wxLC_SINGLE_SEL, wxLC_HRULES, wxLC_VRULES})
        EXPECT_TRUE(list->HasFlag(flag)) << flag;
    EXPECT_EQ(list->GetName(), "listCtrl");

    ASSERT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(Heading(list, 0), wxString(L"Номер ключа"));
    EXPECT_EQ(Heading(list, 1), wxString(L"Тип"));
    EXPECT_EQ(list->GetColumnWidth(0), 150);
    EXPECT_EQ(list->GetColumnWidth(1), 100);
    EXPECT_EQ(list->GetItemCount(), 0);

    // The view fills the main window's client area.
    gui::Pump(100);
    EXPECT_EQ(list->GetSize(), mainFrame->GetClientSize());

    // Set-up again puts back the widths and drops the rows.
    list->SetColumnWidth(0, 220);
    list->SetCount(3);
    list->SetupColumns();
    ASSERT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetColumnWidth(0), 150);
    EXPECT_EQ(list->GetColumnWidth(1), 100);
    EXPECT_EQ(list->GetItemCount(), 0);

    // Exactly these style flags and no other: the same as those of a list
    // control made with them alone (the library adds the same of its own,
    // such as both scroll bars and the border, to each).
    const long style = wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxVSCROLL |
                       wxFULL_REPAINT_ON_RESIZE;
    wxListCtrl* reference = new wxListCtrl(mainFrame, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
    EXPECT_EQ(list->GetWindowStyleFlag(), reference->GetWindowStyleFlag());
    EXPECT_TRUE(list->HasFlag(wxFULL_REPAINT_ON_RESIZE));
    delete reference;
}

TEST_F(GuiTest, KeyListRowsAreColouredByTheWholeTypeText)
{
    ASSERT_TRUE(gui::StartApp());
    KeyListCtrl* list = mainFrame->keyList;

    struct Case
    {
        unsigned char type;
        wxListItemAttr* attr;
        wxColour background;
        const char* typeText;
    } cases[] = {
        {4, list->attrMaster, wxColour(255, 230, 230), "04 MASTER"},
        {2, list->attrBlock, wxColour(255, 255, 200), "02 BLOCK"},
        {1, list->attrOpen, wxColour(230, 255, 230), "01 OPEN"},
        {6, list->attrOther, wxColour(230, 230, 230), "06 MASTER BLOCK"},
        {7, list->attrOther, wxColour(230, 230, 230), "07 MASTER BLOCK OPEN"},
        {0, list->attrOther, wxColour(230, 230, 230), "00 EMPTY"},
        {9, list->attrOther, wxColour(230, 230, 230), "09 UNKONWN"},
    };
    for (const Case& c : cases)
    {
        const KeyRecord key = KeyOfType(c.type);
        ASSERT_TRUE(kdb.StoreKey(&key));
    }
    const long count = sizeof cases / sizeof cases[0];
    list->SetCount(kdb.keyCount);
    list->Refresh();
    gui::Pump(100);  // the control draws the rows and asks for them
    ASSERT_EQ(list->GetItemCount(), count);

    for (long row = 0; row < count; ++row)
    {
        const Case& c = cases[row];
        SCOPED_TRACE(c.typeText);
        EXPECT_EQ(list->OnGetItemText(row, 0), "A200000001B81C02");
        EXPECT_EQ(list->OnGetItemText(row, 1), c.typeText);
        wxListItemAttr* attr = list->OnGetItemAttr(row);
        ASSERT_EQ(attr, c.attr);
        EXPECT_EQ(attr->GetBackgroundColour(), c.background);
        EXPECT_EQ(attr->GetTextColour(), *wxBLACK);
        EXPECT_FALSE(attr->GetFont().IsOk());
    }

    // A row beyond the key count: empty cells on grey.
    EXPECT_EQ(list->OnGetItemText(count, 0), "");
    EXPECT_EQ(list->OnGetItemText(count, 1), "");
    EXPECT_EQ(list->OnGetItemAttr(count), list->attrOther);
}
