#include "harness/GuiHarness.h"
#include "harness/KeyListFixtures.h"
#include "support/TempDir.h"

#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseFrame.h"
#include "ui/KeyListCtrl.h"

#include <wx/filename.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using gui::ExpectFileDialog;
using gui::GoodKey;
using gui::GuiTest;
using gui::ListKeys;
using gui::SameKeys;
using gui::SetList;
using gui::StatusField;

namespace
{
std::string KeyLines(const std::vector<KeyRecord>& keys)
{
    std::string text;
    for (const KeyRecord& key : keys)
    {
        wxString line;
        codec->KeyLine(&key, line);
        text += std::string(line.mb_str(wxConvISO8859_1)) + "\r\n";
    }
    return text;
}

void Load(const wxString& path)
{
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_LOAD_TEXT), ExpectFileDialog(path));
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when missing.
long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// Sets the process's peak resident memory back to what it holds now.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return !clear.fail();
}
}

// A line far too long to be a key is read through without being held: the
// keys after it load, and memory grows by less than the line's size (holding
// it once as wide characters takes four times that).
TEST_F(GuiTest, LoadGoesPastALineTooLongForAKeyInBoundedMemory)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir("kblong");
    const std::vector<KeyRecord> keys = {GoodKey(0x61, 4), GoodKey(0x62, 2), GoodKey(0x63, 1)};
    constexpr std::size_t LineMiB = 64;
    constexpr long BoundKb = 48 * 1024;

    const wxString longFile = dir.File("long.txt");
    {
        std::ofstream out(longFile.utf8_string(), std::ios::binary | std::ios::trunc);
        const std::string mib(1024 * 1024, '7');
        for (std::size_t i = 0; i < LineMiB; ++i)
            out << mib;
        out << "\r\n" << KeyLines(keys);
        ASSERT_TRUE(out.good());
    }
    // A load of a short file first, so that what the first load sets up for
    // good is there before the measure.
    const wxString shortFile = dir.File("short.txt");
    std::ofstream(shortFile.utf8_string(), std::ios::binary | std::ios::trunc) << KeyLines({GoodKey(0x60, 4)});
    Load(shortFile);
    ASSERT_EQ(kdb.keyCount, 1);

    ASSERT_TRUE(ResetPeak());
    const long before = StatusKb("VmRSS");
    Load(longFile);
    const long peak = StatusKb("VmHWM");
    ASSERT_GT(before, 0);
    ASSERT_GT(peak, 0);

    EXPECT_TRUE(SameKeys(ListKeys(), keys)) << "got " << kdb.keyCount << " keys";
    EXPECT_EQ(mainFrame->keyList->GetItemCount(), 3);
    EXPECT_EQ(StatusField(0), longFile);
    EXPECT_EQ(StatusField(1), L"Записей: 3");
    EXPECT_LT(peak - before, BoundKb) << "peak " << peak << " kB, before " << before << " kB";
}
