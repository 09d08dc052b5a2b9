#include "harness/KeyListFixtures.h"

#include "keybase/Kdb.h"
#include "ui/KeyBaseFrame.h"
#include "ui/KeyListCtrl.h"

#include <wx/statusbr.h>

#include <cstring>

namespace gui
{
KeyRecord GoodKey(unsigned serial, unsigned char type, unsigned char family)
{
    KeyRecord r{};
    r.bytes[3] = static_cast<unsigned char>(serial >> 16);
    r.bytes[4] = static_cast<unsigned char>(serial >> 24);
    r.bytes[5] = static_cast<unsigned char>(serial >> 8);
    r.bytes[6] = static_cast<unsigned char>(serial);
    r.bytes[7] = family;
    r.bytes[8] = type;
    r.bytes[0] = KeyCrc8(r);
    return r;
}

void SetList(const std::vector<KeyRecord>& keys, const wxString& status)
{
    kdb.Clear();
    for (const KeyRecord& k : keys)
        kdb.StoreKey(&k);
    mainFrame->keyList->SetCount(kdb.keyCount);
    mainFrame->UpdateStatus(status, kdb.keyCount);
}

std::vector<KeyRecord> ListKeys()
{
    return std::vector<KeyRecord>(kdb.keys, kdb.keys + kdb.keyCount);
}

bool SameKeys(const std::vector<KeyRecord>& a, const std::vector<KeyRecord>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * KeyRecordSize) == 0);
}

wxString StatusField(int field)
{
    return mainFrame->GetStatusBar()->GetStatusText(field);
}
}
