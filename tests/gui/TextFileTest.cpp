#include "harness/GuiHarness.h"
#include "harness/KeyListFixtures.h"
#include "support/TempDir.h"

#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseFrame.h"
#include "ui/KeyListCtrl.h"
#include "support/FileSizeLimit.h"
#include "ui/LogFrame.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/dir.h>

using gui::ExpectFileDialog;
using gui::GoodKey;
using gui::GuiTest;
using gui::ListKeys;
using gui::SameKeys;
using gui::SetList;
using gui::StatusField;

namespace
{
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

std::string Lines(const std::vector<KeyRecord>& keys)
{
    std::string text;
    for (const KeyRecord& k : keys)
        text += Line(k) + "\r\n";
    return text;
}

wxString LogOfSave(const wxString& path, const std::vector<KeyRecord>& keys)
{
    wxString log = L"\nСохраняем в файл " + path;
    for (const KeyRecord& k : keys)
        log += "\n" + wxString(Line(k));
    return log;
}

// The names in a directory, sorted.
std::vector<wxString> Names(const wxString& path)
{
    std::vector<wxString> names;
    wxDir dir(path);
    wxString name;
    for (bool more = dir.GetFirst(&name); more; more = dir.GetNext(&name))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs what it guards as the user nobody when the tests run as root, whom
// file permissions do not stop.
class AsUnprivileged
{
public:
    explicit AsUnprivileged(bool wanted) : switched(wanted && geteuid() == 0 && seteuid(65534) == 0) {}
    ~AsUnprivileged()
    {
        if (switched)
        {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
    // False when it was wanted but could not be had.
    bool Works() const { return switched || geteuid() != 0; }

private:
    bool switched;
};





// Runs what it is given when it goes, also when a case stops early.
class Undo
{
public:
    explicit Undo(std::function<void()> action) : action(std::move(action)) {}
    ~Undo() { action(); }
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

private:
    std::function<void()> action;
};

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
    TempDir dir("kbtext");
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
    TempDir dir("kbtext");
    const std::vector<KeyRecord> keys = {GoodKey(1, 4), GoodKey(2, 1)};
    SetList(keys);
    // No save changes the status bar.
    mainFrame->UpdateStatus("shown before", 77);
    const auto statusKept = [] {
        EXPECT_EQ(StatusField(0), "shown before");
        EXPECT_EQ(StatusField(1), L"Записей: 77");
    };

    // An existing file is replaced without a question.
    const wxString existing = dir.File("old.txt");
    WriteBytes(existing, std::string(5000, 'x'));
    Save(existing);
    EXPECT_EQ(ReadBytes(existing), Line(keys[0]) + "\r\n" + Line(keys[1]) + "\r\n");
    statusKept();

    // An empty list gives an empty file.
    SetList({});
    const wxString emptyFile = dir.File("empty.txt");
    Save(emptyFile);
    EXPECT_TRUE(wxFileExists(emptyFile));
    EXPECT_EQ(ReadBytes(emptyFile), "");
    SetList(keys);
    mainFrame->UpdateStatus("shown before", 77);

    // Cancel: nothing is written or logged.
    gui::ClearLogHistory();
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_SAVE_TEXT), ExpectFileDialog("", wxID_CANCEL));
    EXPECT_EQ(gui::LogHistoryJoined(), "");
    EXPECT_TRUE(SameKeys(ListKeys(), keys));
    statusKept();

    // A file that cannot be created, and one that exists but cannot be
    // written: only the path line is logged, the library reports the error
    // itself, and nothing is changed.
    // No file can be created in /proc, also not by root.
    std::vector<wxString> unwritable = {"/proc/kb-base.txt"};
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
        // Busy once the child runs the copy, not before.
        const wxString running = wxString::Format("/proc/%d/exe", static_cast<int>(busy));
        ASSERT_TRUE(gui::WaitUntil([&]() {
            char target[4096];
            const ssize_t n = readlink(running.utf8_string().c_str(), target, sizeof target - 1);
            return n > 0 && std::string(target, static_cast<std::size_t>(n)) == locked.utf8_string();
        }));
    }
    unwritable.push_back(locked);
    // Names of anything but a regular file are refused; a FIFO that nobody
    // reads does not make the save wait.
    const wxString fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.utf8_string().c_str(), 0666), 0);
    unwritable.insert(unwritable.end(), {dir.path, fifo, "/dev/null"});
    for (const wxString& path : unwritable)
    {
        SCOPED_TRACE(path.utf8_string());
        const std::string before = wxFileExists(path) ? ReadBytes(path) : std::string();
        gui::ClearLogHistory();
        LibraryLog libraryLog;
        Save(path);
        EXPECT_EQ(gui::LogHistoryJoined(), L"\nСохраняем в файл " + path) << gui::LogHistoryJoined().utf8_string();
        EXPECT_GE(libraryLog.errors, 1) << libraryLog.text.utf8_string();
        if (before.empty())
        {
            EXPECT_FALSE(wxFileExists(path));
        }
        else
        {
            EXPECT_EQ(ReadBytes(path), before);
        }
        statusKept();
    }
    if (busy > 0)
    {
        kill(busy, SIGKILL);
        waitpid(busy, nullptr, 0);
    }
}

TEST_F(GuiTest, FailedSaveKeepsTheOldFileAndLeavesNoNewOne)
{
    // The program itself ignores the signal of a write past the file-size
    // limit, whatever it inherited: the write fails and is reported.
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(gui::StartApp());
    struct sigaction action;
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);

    TempDir dir("kbtext");
    std::vector<KeyRecord> keys;
    for (unsigned i = 0; i < 10; ++i)
        keys.push_back(GoodKey(0x500 + i, static_cast<unsigned char>(i % 8)));
    SetList(keys);
    const std::string old = "keep me\r\n" + std::string(40, 'x') + "\r\n";
    const wxString folder = dir.File("folder");
    const wxString path = folder + "/base.txt";

    // Files may grow to 100 bytes: the new content stops after three of its
    // ten lines.
    for (const bool existed : {true, false})
    {
        SCOPED_TRACE(existed ? "old file" : "new name");
        ASSERT_TRUE(wxFileName::Mkdir(folder, 0755, wxPATH_MKDIR_FULL));
        if (existed)
            WriteBytes(path, old);
        gui::ClearLogHistory();
        LibraryLog libraryLog;
        {
            FileSizeLimit sizeLimit(100, FileSizeLimit::LeftToTheProgram);
            ASSERT_TRUE(sizeLimit.ok);
            Save(path);
        }
        if (existed)
        {
            EXPECT_EQ(ReadBytes(path), old);
            EXPECT_EQ(Names(folder), std::vector<wxString>{"base.txt"});   // no temporary file left
        }
        else
        {
            EXPECT_EQ(Names(folder), std::vector<wxString>{});   // the file this save made is gone
        }
        EXPECT_GE(libraryLog.errors, 1) << libraryLog.text.utf8_string();
        EXPECT_NE(libraryLog.text.Find(path), wxNOT_FOUND) << libraryLog.text.utf8_string();
        EXPECT_EQ(gui::LogHistoryJoined(), LogOfSave(path, keys))      // the log keeps its lines
            << gui::LogHistoryJoined().utf8_string() << libraryLog.text.utf8_string();
        EXPECT_TRUE(SameKeys(ListKeys(), keys));
        wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    }
}

TEST_F(GuiTest, SavingWritesTheFileThePathNamesAndKeepsItTheSameFile)
{
    ASSERT_TRUE(gui::StartApp());
    // Each case in a folder of its own.
    const TempDir* current = nullptr;
    TempDir home("kbtext");
    const std::vector<KeyRecord> keys = {GoodKey(0x41, 4), GoodKey(0x42, 2), GoodKey(0x43, 1)};
    SetList(keys);
    const std::string old(3000, 'o');
    const bool root = geteuid() == 0;
    const auto at = [&](const char* name) { return current->File(name).utf8_string(); };
    const auto folderFlags = [&](const char* name, bool immutable) {
        const int folder = open(at(name).c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool done = folder >= 0 && ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
        if (folder >= 0)
            close(folder);
        return done;
    };

    struct Case
    {
        const char* name;
        std::function<void()> arrange;         // made in a fresh folder
        const char* saved;                     // the path given to the save
        std::vector<const char*> written;      // names that must show the list afterwards
        std::vector<const char*> untouched;    // files that must keep the old content
        std::function<void()> check;           // anything else, before restore
        std::function<void()> restore;
        bool asNobody;                         // the saver is nobody (tests run as root)
        bool needsRoot;
    };
    const auto file = [&](const char* name) { WriteBytes(current->File(name), old); };
    const auto none = [] {};
    const Case cases[] = {
        {"plain file", [&] { file("k.txt"); }, "k.txt", {"k.txt"}, {}, none, none, false, false},
        // The system resolves "dirlink/ln" to deep/k.txt; folding ".." in
        // the text would name k.txt beside dirlink.
        {"link reached through a folder link, then ..",
         [&] {
             ASSERT_TRUE(wxFileName::Mkdir(current->File("deep/x"), 0755, wxPATH_MKDIR_FULL));
             ASSERT_EQ(symlink("deep/x", at("dirlink").c_str()), 0);
             ASSERT_EQ(symlink("../k.txt", at("deep/x/ln").c_str()), 0);
             file("deep/k.txt");
             file("k.txt");
         },
         "dirlink/ln", {"deep/k.txt"}, {"k.txt"}, none, none, false, false},
        // "~" in a link is a folder of that name beside it, not the home.
        {"link whose text begins with ~",
         [&] {
             ASSERT_TRUE(wxFileName::Mkdir(current->File("~")));
             ASSERT_EQ(symlink("~/k.txt", at("ln").c_str()), 0);
             file("~/k.txt");
             WriteBytes(home.File("k.txt"), old);
         },
         "ln", {"~/k.txt"}, {},
         [&] {
             EXPECT_EQ(ReadBytes(home.File("k.txt")), old);
             for (const wxString& name : Names(home.path))   // the toolkit keeps its own files there
                 EXPECT_TRUE(!name.StartsWith("k.txt") || name == "k.txt") << name;
         },
         none, false, false},
        {"hard-linked file",
         [&] {
             file("k.txt");
             ASSERT_EQ(link(at("k.txt").c_str(), at("other.txt").c_str()), 0);
         },
         "k.txt", {"k.txt", "other.txt"}, {}, none, none, false, false},
        {"file with an extended attribute",
         [&] {
             file("k.txt");
             ASSERT_EQ(setxattr(at("k.txt").c_str(), "user.kb", "v", 1, 0), 0) << std::strerror(errno);
         },
         "k.txt", {"k.txt"}, {},
         [&] {
             char value[8] = {};
             EXPECT_EQ(getxattr(at("k.txt").c_str(), "user.kb", value, sizeof value), 1);
             EXPECT_STREQ(value, "v");
         },
         none, false, false},
        {"file of another owner and group",
         [&] {
             file("k.txt");
             ASSERT_EQ(chown(at("k.txt").c_str(), 65534, 65534), 0);
             ASSERT_EQ(chmod(at("k.txt").c_str(), 0640), 0);
         },
         "k.txt", {"k.txt"}, {},
         [&] {
             struct stat info;
             ASSERT_EQ(stat(at("k.txt").c_str(), &info), 0);
             EXPECT_EQ(info.st_uid, 65534u);
             EXPECT_EQ(info.st_gid, 65534u);
             EXPECT_EQ(info.st_mode & 07777, 0640u);
         },
         none, false, true},
        {"folder that takes no new file",
         [&] {
             ASSERT_TRUE(wxFileName::Mkdir(current->File("fixed")));
             file("fixed/k.txt");
             ASSERT_TRUE(folderFlags("fixed", true)) << std::strerror(errno);
         },
         "fixed/k.txt", {"fixed/k.txt"}, {}, none, [&] { folderFlags("fixed", false); }, false, true},
        {"writable file in a folder nobody may write",
         [&] {
             ASSERT_TRUE(wxFileName::Mkdir(current->File("shut")));
             file("shut/k.txt");
             chmod(at("shut/k.txt").c_str(), 0666);
             chmod(at("shut").c_str(), 0555);
         },
         "shut/k.txt", {"shut/k.txt"}, {}, none, none, true, true},
        {"writable file of another user in a shared sticky folder",
         [&] {
             ASSERT_TRUE(wxFileName::Mkdir(current->File("shared")));
             file("shared/k.txt");
             chmod(at("shared/k.txt").c_str(), 0666);
             chmod(at("shared").c_str(), 01777);
         },
         "shared/k.txt", {"shared/k.txt"}, {}, none, none, true, true},
    };

    const wxString homeBefore = wxGetenv("HOME");
    wxSetEnv("HOME", home.path);
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        if (t.needsRoot && !root)
            continue;
        TempDir dir("kbtext");
        current = &dir;
        chmod(dir.path.utf8_string().c_str(), 0755);   // nobody may pass
        const Undo undo(t.restore);
        t.arrange();
        std::map<std::string, std::vector<wxString>> folders;   // every folder's names before
        folders[dir.path.utf8_string()] = Names(dir.path);
        for (const char* w : t.written)
            folders[wxFileName(dir.File(w)).GetPath().utf8_string()] = Names(wxFileName(dir.File(w)).GetPath());
        struct stat before;
        ASSERT_EQ(stat(at(t.written.front()).c_str(), &before), 0);
        gui::ClearLogHistory();
        LibraryLog libraryLog;
        {
            AsUnprivileged user(t.asNobody);
            ASSERT_TRUE(!t.asNobody || user.Works());
            Save(dir.File(t.saved));
        }
        EXPECT_EQ(libraryLog.errors, 0) << libraryLog.text.utf8_string();
        for (const char* w : t.written)
            EXPECT_EQ(ReadBytes(dir.File(w)), Lines(keys)) << w;
        for (const char* u : t.untouched)
            EXPECT_EQ(ReadBytes(dir.File(u)), old) << u;
        for (const auto& f : folders)
            EXPECT_EQ(Names(wxString::FromUTF8(f.first)), f.second) << f.first;   // nothing made, nothing left
        struct stat after;
        ASSERT_EQ(stat(at(t.written.front()).c_str(), &after), 0);
        if (t.written.size() > 1)
        {
            EXPECT_EQ(after.st_ino, before.st_ino);   // still the same file
        }
        t.check();
        wxRemoveFile(home.File("k.txt"));
    }
    wxSetEnv("HOME", homeBefore);
}

TEST_F(GuiTest, SavingThroughASymbolicLinkReplacesItsTarget)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir("kbtext");
    const std::vector<KeyRecord> keys = {GoodKey(0x31, 4), GoodKey(0x32, 2), GoodKey(0x33, 1)};
    SetList(keys);
    ASSERT_TRUE(wxFileName::Mkdir(dir.File("data")));
    ASSERT_TRUE(wxFileName::Mkdir(dir.File("links")));
    struct Case
    {
        const char* name;
        const char* link;               // in links/
        std::vector<const char*> hops;  // the link's content, then that of each further link in links/
        const char* target;             // in data/
        bool targetExists;
    };
    const Case cases[] = {
        {"absolute link", "abs.txt", {"@data/a.txt"}, "a.txt", true},
        {"relative link", "rel.txt", {"../data/b.txt"}, "b.txt", true},
        {"link to a link", "chain.txt", {"chain2.txt", "../data/c.txt"}, "c.txt", true},
        {"link to a file not there yet", "new.txt", {"../data/d.txt"}, "d.txt", false},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        const wxString target = dir.File("data/") + t.target;
        if (t.targetExists)
        {
            WriteBytes(target, std::string(3000, 'o'));
            chmod(target.utf8_string().c_str(), 0640);
        }
        // Each link of the chain: the first one is the link saved to.
        std::vector<std::pair<wxString, std::string>> links;
        wxString at = dir.File("links/") + t.link;
        for (std::size_t i = 0; i < t.hops.size(); ++i)
        {
            std::string content = t.hops[i];
            if (content[0] == '@')
                content = dir.File(content.c_str() + 1).utf8_string();
            ASSERT_EQ(symlink(content.c_str(), at.utf8_string().c_str()), 0);
            links.emplace_back(at, content);
            if (i + 1 < t.hops.size())
                at = dir.File("links/") + wxString(t.hops[i]);
        }
        const auto dataBefore = Names(dir.File("data")).size();
        const auto linksBefore = Names(dir.File("links")).size();

        Save(links.front().first);

        EXPECT_EQ(ReadBytes(target), Lines(keys));
        for (const auto& link : links)
        {
            struct stat info;
            ASSERT_EQ(lstat(link.first.utf8_string().c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << link.first.utf8_string();
            char content[4096];
            const ssize_t n = readlink(link.first.utf8_string().c_str(), content, sizeof content);
            EXPECT_EQ(std::string(content, n > 0 ? static_cast<std::size_t>(n) : 0), link.second);
        }
        struct stat info;
        ASSERT_EQ(stat(target.utf8_string().c_str(), &info), 0);
        if (t.targetExists)
        {
            EXPECT_EQ(info.st_mode & 07777, 0640u);   // the replaced file keeps its permissions
        }
        EXPECT_EQ(Names(dir.File("data")).size(), dataBefore + (t.targetExists ? 0 : 1));
        EXPECT_EQ(Names(dir.File("links")).size(), linksBefore);
    }
}

TEST_F(GuiTest, DialogsStartInTheProgramsDirectoryFromAnyWorkingDirectory)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir("kbtext");
    SetList({GoodKey(7, 4)});
    const wxString programDir = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    const wxString workingBefore = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(dir.path));
    const wxString path = dir.File("keys.txt");
    Save(path);
    const wxString saveDirectory = ExpectFileDialog::lastDirectory;
    Load(path);
    const wxString loadDirectory = ExpectFileDialog::lastDirectory;
    ASSERT_TRUE(wxSetWorkingDirectory(workingBefore));
    EXPECT_NE(programDir, dir.path);
    EXPECT_EQ(saveDirectory, programDir);
    EXPECT_EQ(loadDirectory, programDir);
    EXPECT_EQ(kdb.keyCount, 1);
}

TEST_F(GuiTest, LoadThatCannotReadItsFileKeepsTheList)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir("kbtext");
    const std::vector<KeyRecord> before = {GoodKey(0x44, 4), GoodKey(0x45, 1)};
    const wxString locked = dir.File("locked.txt");
    WriteBytes(locked, Line(GoodKey(0x46, 2)) + "\r\n");
    chmod(locked.utf8_string().c_str(), 0);
    chmod(dir.path.utf8_string().c_str(), 0755);
    struct Case
    {
        const char* name;
        wxString path;
        bool unprivileged;   // load as nobody when running as root
    };
    const Case cases[] = {
        {"no read permission", locked, true},
        // Memory of the own process at address 0: it opens, but reading fails
        // (also for root).
        {"read error", wxString::Format("/proc/%d/mem", static_cast<int>(getpid())), false},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        SetList(before);
        LibraryLog libraryLog;
        {
            AsUnprivileged user(t.unprivileged);
            if (t.unprivileged && !user.Works())
                GTEST_SKIP() << "cannot change the effective user";
            Load(t.path);
        }
        EXPECT_TRUE(SameKeys(ListKeys(), before)) << "got " << kdb.keyCount << " keys";
        EXPECT_EQ(mainFrame->keyList->GetItemCount(), 2);
        EXPECT_EQ(StatusField(0), t.path);
        EXPECT_EQ(StatusField(1), L"Записей: 2");
        EXPECT_GE(libraryLog.errors, 1) << libraryLog.text.utf8_string();
    }
}

TEST_F(GuiTest, SavingKeepsEveryLogLineWhetherTheLogIsShownOrHidden)
{
    ASSERT_TRUE(gui::StartApp({"--log"}));
    TempDir dir("kbtext");
    std::vector<KeyRecord> keys;
    for (unsigned i = 0; i < 400; ++i)
        keys.push_back(GoodKey(0x900 + i, static_cast<unsigned char>(i % 8)));
    SetList(keys);
    const wxString path = dir.File("keys.txt");
    for (bool shown : {true, false})
    {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        logFrame->Show(shown);
        gui::ClearLogHistory();
        Save(path);
        EXPECT_EQ(gui::LogHistoryJoined(), LogOfSave(path, keys));
        // The text control holds the last lines, trimmed as always, and lays
        // its text out again when shown; hidden, it stays frozen.
        const wxString tail = LogOfSave(path, keys).Right(1000);
        EXPECT_TRUE(gui::LogText().EndsWith(tail));
        EXPECT_LE(logText->GetLastPosition(), 4096);
        EXPECT_EQ(logText->IsFrozen(), !shown);
        EXPECT_EQ(ReadBytes(path), Lines(keys));
    }
    logFrame->Show(true);
    EXPECT_FALSE(logText->IsFrozen());
}

TEST_F(GuiTest, LoadCases)
{
    ASSERT_TRUE(gui::StartApp());
    TempDir dir("kbtext");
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
        {"mixed line ends", "mixed-ends.txt", la + "\r\r\n" + lb + "\n\r" + lc, {a, b, c}},
        {"UTF-8 byte-order mark", "bom.txt", "\xEF\xBB\xBF" + la + "\r\n" + lb + "\r\n", {a, b}},
        {"byte-order mark after the start", "bom-later.txt", la + "\r\n\xEF\xBB\xBF" + lb + "\r\n" + lc, {a, c}},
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
    TempDir dir("kbtext");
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
    TempDir dir("kbtext");
    std::string content;
    content.reserve(70000 * 30);
    for (unsigned i = 0; i < 70000; ++i)
        content += Line(GoodKey(i + 1, 4)) + "\r\n";
    const wxString path = dir.File("huge.txt");
    WriteBytes(path, content);
    gui::ClearLogHistory();
    Load(path);
    ASSERT_EQ(kdb.keyCount, 65535);
    EXPECT_EQ(mainFrame->keyList->GetItemCount(), 65535);
    const auto history = gui::LogHistory();
    const wxString growth = wxString::FromUTF8("\nStoreKey : не удалось выделить дополнительную память");
    EXPECT_EQ(std::count(history.begin(), history.end(), growth), 70000 - 65535);
    const KeyRecord last = GoodKey(65535, 4);
    EXPECT_TRUE(std::memcmp(&kdb.keys[65534], &last, KeyRecordSize) == 0);
    EXPECT_EQ(StatusField(1), L"Записей: 65535");
}
