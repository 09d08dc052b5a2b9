#include "ui/KeyListCtrl.h"

#include "keybase/Kdb.h"

KeyListCtrl::KeyListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxVSCROLL |
                     wxFULL_REPAINT_ON_RESIZE,
                 wxDefaultValidator, wxListCtrlNameStr)
{
    attrMaster = new wxListItemAttr(*wxBLACK, *wxWHITE, wxNullFont);
    attrBlock = new wxListItemAttr(*wxBLACK, *wxWHITE, wxNullFont);
    attrOpen = new wxListItemAttr(*wxBLACK, *wxWHITE, wxNullFont);
    attrOther = new wxListItemAttr(*wxBLACK, *wxWHITE, wxNullFont);
}

KeyListCtrl::~KeyListCtrl()
{
    delete attrOther;
    delete attrOpen;
    delete attrBlock;
    delete attrMaster;
}

wxString KeyListCtrl::OnGetItemText(long item, long column) const
{
    return kdb.ItemText(static_cast<std::uint16_t>(item), static_cast<std::uint16_t>(column));
}

wxListItemAttr* KeyListCtrl::OnGetItemAttr(long item) const
{
    const wxString type = kdb.ItemText(static_cast<std::uint16_t>(item), 1);
    if (type.CmpNoCase("04 MASTER") == 0)
        return attrMaster;
    if (type.CmpNoCase("02 BLOCK") == 0)
        return attrBlock;
    if (type.CmpNoCase("01 OPEN") == 0)
        return attrOpen;
    return attrOther;
}

void KeyListCtrl::SetupColumns()
{
    ClearAll();
    InsertColumn(0, L"Номер ключа", wxLIST_FORMAT_LEFT, -1);
    InsertColumn(1, L"Тип", wxLIST_FORMAT_LEFT, -1);
    SetColumnWidth(0, 150);
    SetColumnWidth(1, 100);
    SetItemCount(0);

    wxColour colour;
    colour.Set(255, 230, 230);
    attrMaster->SetBackgroundColour(colour);
    colour.Set(255, 255, 200);
    attrBlock->SetBackgroundColour(colour);
    colour.Set(230, 255, 230);
    attrOpen->SetBackgroundColour(colour);
    colour.Set(230, 230, 230);
    attrOther->SetBackgroundColour(colour);
}

void KeyListCtrl::SetCount(std::uint16_t count)
{
    SetItemCount(count);
}
