#ifndef UI_KEYLISTCTRL_H
#define UI_KEYLISTCTRL_H

#include <wx/listctrl.h>
#include <cstdint>

constexpr int ID_KEY_LIST = 4997;

// The virtual report list of the main window: one row per key of `kdb`,
// coloured by key type. It only displays.
class KeyListCtrl : public wxListCtrl
{
public:
    KeyListCtrl(wxWindow* parent, wxWindowID id);
    ~KeyListCtrl() override;

    wxString OnGetItemText(long item, long column) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;

    void SetupColumns();
    void SetCount(std::uint16_t count);

    wxListItemAttr* attrMaster;
    wxListItemAttr* attrBlock;
    wxListItemAttr* attrOpen;
    wxListItemAttr* attrOther;
};

#endif
