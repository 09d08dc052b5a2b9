#ifndef TESTS_HARNESS_KEYLISTFIXTURES_H
#define TESTS_HARNESS_KEYLISTFIXTURES_H

#include "keybase/KeyRecord.h"

#include <wx/string.h>

#include <vector>

namespace gui
{
// A key whose CRC8 passes, with the given serial number, type and family.
KeyRecord GoodKey(unsigned serial, unsigned char type, unsigned char family = 0x01);

// Replaces the key list, shows its count in the view and the status bar
// (with the text in field 0).
void SetList(const std::vector<KeyRecord>& keys, const wxString& status = wxString());
// The keys of the list, in order.
std::vector<KeyRecord> ListKeys();
bool SameKeys(const std::vector<KeyRecord>& a, const std::vector<KeyRecord>& b);
// The text of a field of the main window's status bar.
wxString StatusField(int field);
}

#endif
