#include "harness/GuiHarness.h"
#include "harness/KeyListFixtures.h"

#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseFrame.h"
#include "ui/KeyListCtrl.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using gui::ExpectFileDialog;
using gui::GoodKey;
using gui::GuiTest;
using gui::ListKeys;
using gui::SameKeys;
using gui::SetList;
using gui::StatusField;

namespace
{
// A temporary directory that goes with the test.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/kbtextXXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { wxFileName::Rmdir(path, wxPATH_RMDIR_RECURSIVE); }
    wxString File(const char* name) const { return path + "/" + name; }
    wxString path;
};

std::string ReadBytes(const wxString& path)
{
    std::ifstream in(path.utf8_string(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const wxString& path, const std::string& bytes)
{
    std::ofstream out(path.utf8_string(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Line(const KeyRecord& key)
{
    wxString line;
    codec->KeyLine(&key, line);
    return std::string(line.mb_str(wxConvISO8859_1));
}

void Save(const wxString& path)
{
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_SAVE_TEXT), ExpectFileDialog(path));
}

void Load(const wxString& path)
{
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_LOAD_TEXT), ExpectFileDialog(path));
}





// Collects what the library itself reports through its log.
class LibraryLog : public wxLog
{
public:
    LibraryLog() { previous = wxLog::SetActiveTarget(this); }
    ~LibraryLog() override { wxLog::SetActiveTarget(previous); }
    wxString text;
    int errors = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Error)
            ++errors;
        text << msg << "\n";
    }

private:
    wxLog* previous;
};
}

TEST_F(GuiTest, SaveThenLoadKeepsEveryRecordThatPassesItsCrc)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir;
    std::vector<KeyRecord> keys;
    std::vector<KeyRecord> loadable;
    // Every type byte, in a fixed order, on keys that pass their CRC8.
    for (unsigned type = 0; type < 256; ++type)
        keys.push_back(GoodKey(0x1000 + type * 7919u, static_cast<unsigned char>(type)));
    // Saved but not loaded back: a wrong CRC8, bytes 1 to 7 all zero, an
    // empty slot brought in by an import of every record.
    KeyRecord wrongCrc = GoodKey(0xABCDEF, 4);
    wrongCrc.bytes[0] ^= 0x01;
    KeyRecord zeros{};
    zeros.bytes[8] = 2;
    KeyRecord empty;
    std::memset(empty.bytes, 0xFF, sizeof empty.bytes);
    std::vector<KeyRecord> all = keys;
    all.insert(all.begin() + 10, wrongCrc);
    all.insert(all.begin() + 20, zeros);
    all.push_back(empty);
    all.push_back(keys[5]);   // a duplicate comes back twice
    for (const KeyRecord& k : all)
        if (KeyPasses(k))
            loadable.push_back(k);
    SetList(all);

    const wxString path = dir.File("base.txt");
    gui::ClearLogHistory();
    Save(path);

    EXPECT_EQ(ExpectFileDialog::lastTitle, L"Сохранение базы ключей");
    EXPECT_EQ(ExpectFileDialog::lastWildcard, "TXT (*.txt)|*.txt|All (*.*)|*.*");
    EXPECT_EQ(ExpectFileDialog::lastDirectory,
              wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
    EXPECT_TRUE(ExpectFileDialog::lastStyle & wxFD_SAVE);
    EXPECT_FALSE(ExpectFileDialog::lastStyle & wxFD_OVERWRITE_PROMPT);

    std::string expected;
    wxString expectedLog = L"\nСохраняем в файл " + path;
    for (const KeyRecord& k : all)
    {
        expected += Line(k) + "\r\n";
        expectedLog += "\n" + wxString(Line(k));
    }
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(gui::LogHistoryJoined(), expectedLog);
    EXPECT_EQ(kdb.cursor, kdb.keyCount);
    EXPECT_TRUE(SameKeys(ListKeys(), all));   // the save changes nothing

    gui::ClearLogHistory();
    Load(path);
    EXPECT_EQ(ExpectFileDialog::lastTitle, L"Загрузка базы ключей");
    EXPECT_EQ(gui::LogHistoryJoined(), L"\nЗагружаем из файла " + path);
    EXPECT_TRUE(SameKeys(ListKeys(), loadable));
    EXPECT_EQ(mainFrame->keyList->GetItemCount(), static_cast<int>(loadable.size()));
    EXPECT_EQ(StatusField(0), path);
    EXPECT_EQ(StatusField(1), wxString::Format(L"Записей: %d", static_cast<int>(loadable.size())));
    EXPECT_TRUE(mainFrame->GetMenuBar()->IsEnabled(ID_MENU_SAVE_TEXT));
}

TEST_F(GuiTest, SavingReplacesCancelsOrFailsWithoutQuestions)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir;
    const std::vector<KeyRecord> keys = {GoodKey(1, 4), GoodKey(2, 1)};
    SetList(keys);

    // An existing file is replaced without a question.
    const wxString existing = dir.File("old.txt");
    WriteBytes(existing, std::string(5000, 'x'));
    Save(existing);
    EXPECT_EQ(ReadBytes(existing), Line(keys[0]) + "\r\n" + Line(keys[1]) + "\r\n");

    // An empty list gives an empty file.
    SetList({});
    const wxString emptyFile = dir.File("empty.txt");
    Save(emptyFile);
    EXPECT_TRUE(wxFileExists(emptyFile));
    EXPECT_EQ(ReadBytes(emptyFile), "");
    SetList(keys);

    // Cancel: nothing is written or logged.
    gui::ClearLogHistory();
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_SAVE_TEXT), ExpectFileDialog("", wxID_CANCEL));
    EXPECT_EQ(gui::LogHistoryJoined(), "");
    EXPECT_TRUE(SameKeys(ListKeys(), keys));

    // A file that cannot be created, and one that exists but cannot be
    // written: only the path line is logged, the library reports the error
    // itself, and nothing is changed.
    std::vector<wxString> unwritable = {dir.File("missing-dir/base.txt")};
    const wxString locked = dir.File("locked.txt");
    pid_t busy = 0;
    if (geteuid() != 0)
    {
        WriteBytes(locked, "keep me\r\n");
        chmod(locked.utf8_string().c_str(), 0444);
    }
    else
    {
        // Root may write any file, but nobody may write a program that is
        // running: run a copy of sleep under the file's name.
        ASSERT_TRUE(wxCopyFile("/bin/sleep", locked));
        chmod(locked.utf8_string().c_str(), 0755);
        busy = fork();
        if (busy == 0)
        {
            execl(locked.utf8_string().c_str(), "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        gui::Pump(200);
    }
    unwritable.push_back(locked);
    for (const wxString& path : unwritable)
    {
        SCOPED_TRACE(path.utf8_string());
        const std::string before = wxFileExists(path) ? ReadBytes(path) : std::string();
        gui::ClearLogHistory();
        LibraryLog libraryLog;
        Save(path);
        EXPECT_EQ(gui::LogHistoryJoined(), L"\nСохраняем в файл " + path);
        EXPECT_GE(libraryLog.errors, 1) << libraryLog.text.utf8_string();
        if (before.empty())
        {
            EXPECT_FALSE(wxFileExists(path));
        }
        else
        {
            EXPECT_EQ(ReadBytes(path), before);
        }
    }
    if (busy > 0)
    {
        kill(busy, SIGKILL);
        waitpid(busy, nullptr, 0);
    }
}

TEST_F(GuiTest, LoadCases)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir;
    const KeyRecord a = GoodKey(0x010203, 4), b = GoodKey(0x0A0B0C, 2), c = GoodKey(0x777777, 7);
    const std::string la = Line(a), lb = Line(b), lc = Line(c);
    const std::vector<KeyRecord> before = {c};

    std::string many;
    std::vector<KeyRecord> manyKeys;
    for (unsigned i = 0; i < 1000; ++i)
    {
        manyKeys.push_back(GoodKey(i * 31 + 5, static_cast<unsigned char>(i % 8)));
        many += Line(manyKeys.back()) + "\r\n";
    }

    struct Case
    {
        const char* name;
        const char* file;                // null: a name that does not exist
        std::string content;
        std::vector<KeyRecord> expected;
    };
    const Case cases[] = {
        {"no such file", nullptr, "", before},
        {"empty file", "empty.txt", "", {}},
        {"bad lines between good ones", "mixed.txt",
         la + "\r\nnot a key\r\n" + "A3" + la.substr(2) + "\r\n\r\n 01 02\r\n" + lb + "\r\n0000000000000000 04\r\n" +
             lc + "\r\n",
         {a, b, c}},
        {"the same key twice", "twice.txt", la + "\r\n" + la + "\r\n", {a, a}},
        {"LF line ends, last line without an end", "lf.txt", la + "\n" + lb + "\n" + lc, {a, b, c}},
        {"CR line ends", "cr.txt", la + "\r" + lb + "\r" + lc + "\r", {a, b, c}},
        {"more than 909 keys", "many.txt", many, manyKeys},
        {"binary and invalid UTF-8 bytes", "binary.txt",
         std::string("\x00\xff\xfe\x80\xc3\x28\r\n", 8) + la + "\r\n\xd0\x9f\xd1\x80\xff" + lb.substr(3) +
             "\r\n" + std::string(300, '\xAA') + "\n" + lb + "\x00\x01\r\n",
         {a, b}},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        SetList(before);
        wxString path = dir.File(t.file ? t.file : "does-not-exist.txt");
        if (t.file)
            WriteBytes(path, t.content);
        Load(path);
        EXPECT_TRUE(SameKeys(ListKeys(), t.expected)) << "got " << kdb.keyCount << " keys";
        EXPECT_EQ(mainFrame->keyList->GetItemCount(), static_cast<int>(t.file ? t.expected.size() : 1));
        EXPECT_EQ(StatusField(0), path);
        EXPECT_EQ(StatusField(1), wxString::Format(L"Записей: %d", static_cast<int>(kdb.keyCount)));
    }

    // Cancel: the list stays, field 0 is emptied, the count is shown.
    SetList(before);
    mainFrame->UpdateStatus("shown before", kdb.keyCount);
    gui::ClearLogHistory();
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_LOAD_TEXT), ExpectFileDialog("", wxID_CANCEL));
    EXPECT_TRUE(SameKeys(ListKeys(), before));
    EXPECT_EQ(StatusField(0), "");
    EXPECT_EQ(StatusField(1), L"Записей: 1");
    EXPECT_EQ(gui::LogHistoryJoined(), "");
}

TEST_F(GuiTest, LoadingKeepsTheColumnWidths)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir;
    const wxString path = dir.File("keys.txt");
    WriteBytes(path, Line(GoodKey(9, 1)) + "\r\n");
    mainFrame->keyList->SetColumnWidth(0, 222);
    Load(path);
    EXPECT_EQ(mainFrame->keyList->GetColumnWidth(0), 222);
    EXPECT_EQ(mainFrame->keyList->GetItemCount(), 1);
}

TEST_F(GuiTest, SeventyThousandKeysStopAtTheListsLimit)
{
    gui::ExtendWatchdog(170);
    ASSERT_TRUE(gui::StartApp());
    TempDir dir;
    std::string content;
    content.reserve(70000 * 30);
    for (unsigned i = 0; i < 70000; ++i)
        content += Line(GoodKey(i + 1, 4)) + "\r\n";
    const wxString path = dir.File("huge.txt");
    WriteBytes(path, content);
    gui::ClearLogHistory();
    Load(path);
    EXPECT_EQ(kdb.keyCount, 65535);
    EXPECT_EQ(mainFrame->keyList->GetItemCount(), 65535);
    const auto history = gui::LogHistory();
    const wxString growth = wxString::FromUTF8("\nStoreKey : не удалось выделить дополнительную память");
    EXPECT_EQ(std::count(history.begin(), history.end(), growth), 70000 - 65535);
    const KeyRecord last = GoodKey(65535, 4);
    EXPECT_TRUE(std::memcmp(&kdb.keys[65534], &last, KeyRecordSize) == 0);
    EXPECT_EQ(StatusField(1), L"Записей: 65535");
}
