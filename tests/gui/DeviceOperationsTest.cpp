#include "harness/GuiHarness.h"
#include "harness/KeyListFixtures.h"

#include "device/TmexIO.h"
#include "device/Worker.h"
#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"
#include "support/FileSizeLimit.h"
#include "tmex/EmulatedDS1996.h"
#include "tmex/EmulatedNetwork.h"
#include "ui/KeyBaseFrame.h"
#include "ui/KeyListCtrl.h"
#include "ui/LogFrame.h"

#include <wx/filename.h>
#include <wx/progdlg.h>
#include <wx/statusbr.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

using gui::ExpectMessage;
using gui::GoodKey;
using gui::GuiTest;
using gui::ListKeys;
using gui::SameKeys;
using gui::SetList;
using gui::StatusField;

namespace
{
using Memory = std::vector<std::uint8_t>;

const wxString Warning(L"Предупреждение");

// An image laid out as the program reads it: byte n of record k at
// 7 + 909 n + k; slots without a key hold 0xFF.
Memory ReadLayout(const std::vector<std::pair<int, KeyRecord>>& slots)
{
    Memory image(ImageSize, 0x00);
    for (int k = 0; k < RecordsPerImage; ++k)
        for (int n = 0; n < 9; ++n)
            image[7 + 909 * n + k] = 0xFF;
    for (const auto& slot : slots)
        for (int n = 0; n < 9; ++n)
            image[7 + 909 * n + slot.first] = slot.second.bytes[n];
    return image;
}

// The image the codec builds for writing the keys.
Memory WrittenImage(const std::vector<KeyRecord>& keys)
{
    Memory image(ImageSize);
    codec->InitImage(image.data(), codec->timeMode);
    for (size_t i = 0; i < keys.size(); ++i)
        codec->PutRecord(image.data() + 9 * i, &keys[i]);
    codec->SetChecksum(image.data());
    return image;
}

EmulatedNetwork* InstallDevice(const Memory& memory)
{
    return EmulatedNetwork::Install(EmulatedNetwork::WithDs1996(memory.data()));
}

// Every block read and every page write begins with one TMStrongAccess; the
// worker is held at the one that begins block or page HeldStep.
constexpr long HeldStep = 2;

// The driver on an emulated DS1996 that holds the worker at the start of
// block or page HeldStep until the test lets it go. Then the operation is
// known to be running, and the progress of the steps before it still waits
// in the window's queue as long as the test runs no event loop.
class HeldNetwork : public TmexBackend
{
public:
    explicit HeldNetwork(const Memory& memory) : network(EmulatedNetwork::WithDs1996(memory.data())) {}

    EmulatedNetwork& Network() { return *network; }

    // Waits, without running the event loop, until the worker is held;
    // false when it does not get there.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [this] { return held; });
    }

    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        changed.notify_all();
    }

    std::int16_t StrongAccess(std::int32_t session, void* stateBuffer) override
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (accesses++ == HeldStep)
            {
                held = true;
                changed.notify_all();
                // Bounded only so that nothing can keep the worker here for
                // ever; the fixture releases it in any case.
                changed.wait_for(guard, std::chrono::seconds(100), [this] { return released; });
            }
        }
        return network->StrongAccess(session, stateBuffer);
    }

    std::int16_t ReadDefaultPort(std::int16_t* portNumber, std::int16_t* portType) override
    {
        return network->ReadDefaultPort(portNumber, portType);
    }
    std::int32_t ExtendedStartSession(std::int16_t portNumber, std::int16_t portType, void* reserved) override
    {
        return network->ExtendedStartSession(portNumber, portType, reserved);
    }
    std::int16_t Setup(std::int32_t session) override { return network->Setup(session); }
    std::int16_t AutoOverDrive(std::int32_t session, void* stateBuffer, std::int16_t mode) override
    {
        return network->AutoOverDrive(session, stateBuffer, mode);
    }
    std::int16_t FamilySearchSetup(std::int32_t session, void* stateBuffer, std::int16_t family) override
    {
        return network->FamilySearchSetup(session, stateBuffer, family);
    }
    std::int16_t Next(std::int32_t session, void* stateBuffer) override
    {
        return network->Next(session, stateBuffer);
    }
    std::int16_t Rom(std::int32_t session, void* stateBuffer, std::int16_t* rom) override
    {
        return network->Rom(session, stateBuffer, rom);
    }
    std::int16_t Close(std::int32_t session) override { return network->Close(session); }
    std::int16_t EndSession(std::int32_t session) override { return network->EndSession(session); }
    std::int16_t TouchReset(std::int32_t session) override { return network->TouchReset(session); }
    std::int16_t Access(std::int32_t session, void* stateBuffer) override
    {
        return network->Access(session, stateBuffer);
    }
    std::int16_t BlockIO(std::int32_t session, unsigned char* buffer, std::int16_t length) override
    {
        return network->BlockIO(session, buffer, length);
    }
    std::int16_t TouchByte(std::int32_t session, std::int16_t byte) override
    {
        return network->TouchByte(session, byte);
    }

private:
    std::unique_ptr<EmulatedNetwork> network;
    std::mutex lock;
    std::condition_variable changed;
    long accesses = 0;
    bool held = false;
    bool released = false;
};

bool OperationOver()
{
    return mainFrame->progressDlg == nullptr && worker.load() == nullptr;
}

// Gives a device command and runs the loop until its operation is over.
void RunCommand(int command)
{
    gui::SendMenu(command);
    EXPECT_TRUE(gui::WaitUntil(OperationOver, 30000)) << "the operation did not end";
}

// Presses Cancel in the progress dialog. The button's handler is called
// directly: a posted event would not reach it while the dialog updates.
void PressCancel()
{
    wxWindow* cancel = mainFrame->progressDlg->FindWindow(wxID_CANCEL);
    ASSERT_NE(cancel, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
    press.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(press);
}

// Gives a device command and presses Cancel while the worker is held at the
// start of step HeldStep. The worker goes on only once the window has seen
// the Cancel (at the progress of an earlier step), so it stops before the
// step after.
void RunAndCancel(HeldNetwork& network, int command)
{
    gui::SendMenu(command);
    ASSERT_TRUE(network.WaitHeld()) << "the operation did not get under way";
    PressCancel();
    const bool seen = gui::WaitUntil([] { return mainFrame->IsCancelRequested(); }, 30000);
    network.Release();
    ASSERT_TRUE(seen) << "the Cancel did not reach the cancel flag";
    EXPECT_TRUE(gui::WaitUntil(OperationOver, 30000)) << "the operation did not end";
}

// The progress dialog's own style bits.
class ProgressStyle : public wxGenericProgressDialog
{
public:
    static int Of(const wxGenericProgressDialog& dialog)
    {
        return (dialog.*&ProgressStyle::GetPDStyle)();
    }
};

// Answers the progress dialog's final wait and records what it shows then.
class ExpectFinalWait : public wxExpectModalBase<wxGenericProgressDialog, ExpectFinalWait>
{
public:
    static wxString title, message;
    static int value, range;

protected:
    int OnInvoked(wxGenericProgressDialog* dialog) const override
    {
        title = dialog->GetTitle();
        message = dialog->GetMessage();
        value = dialog->GetValue();
        range = dialog->GetRange();
        return wxID_OK;
    }
};
wxString ExpectFinalWait::title, ExpectFinalWait::message;
int ExpectFinalWait::value = 0, ExpectFinalWait::range = 0;


const std::vector<std::pair<int, KeyRecord>> KnownBase = {
    {0, GoodKey(0x000101, 4)}, {1, GoodKey(0x000202, 2)}, {5, GoodKey(0x000303, 1)},
    {6, GoodKey(0x000404, 7)}, {400, GoodKey(0x000505, 0)}, {908, GoodKey(0x000606, 6)},
};

std::vector<KeyRecord> KnownKeys()
{
    std::vector<KeyRecord> keys;
    for (const auto& slot : KnownBase)
        keys.push_back(slot.second);
    return keys;
}
}

class DeviceOperations : public GuiTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::StartApp({"-l"}));
        // The raw dump goes to the current directory: one of its own for
        // each test, since tests run side by side.
        char pattern[] = "/tmp/kbdevopsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = pattern;
        previousDir = wxGetCwd();
        wxSetWorkingDirectory(workDir);
    }
    void TearDown() override
    {
        // A case that failed while the worker was held lets it go first.
        if (held)
            held->Release();
        // A case that failed with an operation still under way lets it end
        // (any dialog it shows is dismissed as unexpected): the window must
        // not go while the worker's events are still on their way to it.
        if (mainFrame && !OperationOver())
        {
            EXPECT_TRUE(gui::WaitUntil(OperationOver, 30000)) << "the operation did not end";
        }
        GuiTest::TearDown();
        held = nullptr;
        TmexBackend::Install(nullptr);
        wxSetWorkingDirectory(previousDir);
        wxFileName::Rmdir(workDir, wxPATH_RMDIR_RECURSIVE);
    }
    // Installs a held driver on a DS1996 with this memory.
    HeldNetwork* Hold(const Memory& memory)
    {
        held = static_cast<HeldNetwork*>(TmexBackend::Install(std::make_unique<HeldNetwork>(memory)));
        return held;
    }

    // Reads the device, agreeing to replace the list, and gives the answer
    // to the question about its defective records, which names their count.
    void ReadAnsweringTheDefectQuestion(int answer, int defects)
    {
        gui::ClearShownMessages();
        wxTEST_DIALOG(RunCommand(ID_MENU_READ_DEVICE), ExpectMessage(wxID_YES), ExpectFinalWait(),
                      ExpectMessage(answer));
        const auto shown = gui::ShownMessages();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].message, wxString::Format(L"Баз ключей повреждена!\nКоличество дефектных записей=%d\n"
                                                     L"Импортировать все без проверки ?",
                                                     defects));
    }

    wxString workDir;
    wxString previousDir;
    HeldNetwork* held = nullptr;
};

TEST_F(DeviceOperations, ReadOfAKnownKeyBaseImportsTheValidKeysInImageOrder)
{
    InstallDevice(ReadLayout(KnownBase));
    // Widths the user has changed; the read sets the columns up again.
    mainFrame->keyList->SetColumnWidth(0, 220);
    mainFrame->keyList->SetColumnWidth(1, 60);
    ASSERT_EQ(mainFrame->keyList->GetColumnWidth(0), 220);
    ASSERT_EQ(mainFrame->keyList->GetColumnWidth(1), 60);
    gui::ClearLogHistory();
    wxTEST_DIALOG(RunCommand(ID_MENU_READ_DEVICE), ExpectFinalWait());

    EXPECT_EQ(ExpectFinalWait::title, L"Выполнение...");
    EXPECT_EQ(ExpectFinalWait::message, L"Считывание произведено успешно");
    EXPECT_EQ(ExpectFinalWait::range, 8192);
    EXPECT_EQ(ExpectFinalWait::value, 8192);
    EXPECT_TRUE(SameKeys(ListKeys(), KnownKeys()));
    EXPECT_EQ(mainFrame->keyList->GetItemCount(), 6);
    EXPECT_EQ(mainFrame->keyList->GetColumnWidth(0), 150);
    EXPECT_EQ(mainFrame->keyList->GetColumnWidth(1), 100);
    const wxString id = StatusField(0);
    EXPECT_TRUE(id.StartsWith("DS1996 ID=")) << id.utf8_string();
    EXPECT_EQ(id.length(), 26u);
    EXPECT_TRUE(id.EndsWith("0C"));
    EXPECT_EQ(StatusField(1), L"Записей: 6");
    EXPECT_EQ(kdb.image, nullptr);
    EXPECT_FALSE(kdb.imageValid);
    const wxString log = gui::LogHistoryJoined();
    EXPECT_TRUE(log.Contains("\nworker thread exit code=-1\n")) << log.utf8_string();
    EXPECT_TRUE(log.Contains(L"\nЗаписано в файл 8192 байт"));
    // The raw dump holds the image as read.
    std::ifstream dump("rd1996bin.bin", std::ios::binary);
    std::stringstream bytes;
    bytes << dump.rdbuf();
    const Memory expected = ReadLayout(KnownBase);
    EXPECT_TRUE(bytes.str() == std::string(expected.begin(), expected.end()));
}

TEST_F(DeviceOperations, QuestionsAnsweredNoChangeNothing)
{
    const Memory original = ReadLayout(KnownBase);
    EmulatedNetwork* network = InstallDevice(original);
    const std::vector<KeyRecord> keys = {GoodKey(77, 4)};
    SetList(keys, "before");

    wxTEST_DIALOG(gui::SendMenu(ID_MENU_READ_DEVICE), ExpectMessage(wxID_NO));
    // A read started here would still be running, on the image, when the
    // clear command comes: the case ends before that.
    ASSERT_EQ(worker.load(), nullptr) << "the read was started";
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_CLEAR_DEVICE), ExpectMessage(wxID_NO));
    gui::Pump(50);
    const auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].message, L"Существующие записи будут уничтожены\nПроизвести чтение ?");
    EXPECT_EQ(shown[0].caption, Warning);
    EXPECT_EQ(shown[0].style & (wxYES_NO | wxCANCEL | wxICON_MASK), wxYES_NO | wxICON_EXCLAMATION);
    EXPECT_EQ(shown[1].message, L"Очистка уничтожит ВСЕ данные в DS1996");
    EXPECT_EQ(shown[1].style & (wxYES_NO | wxCANCEL | wxICON_MASK), wxYES_NO | wxICON_EXCLAMATION);
    EXPECT_EQ(worker.load(), nullptr);
    EXPECT_EQ(kdb.image, nullptr);
    EXPECT_TRUE(SameKeys(ListKeys(), keys));
    EXPECT_TRUE(network->DeviceMemory(0) == original);
}

TEST_F(DeviceOperations, WriteCommandLimits)
{
    const Memory original = ReadLayout(KnownBase);
    EmulatedNetwork* network = InstallDevice(original);

    // An empty list: only the box.
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_WRITE_DEVICE), ExpectMessage(wxID_OK));
    auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, L"Нет данных для записи");
    EXPECT_EQ(shown[0].caption, Warning);
    EXPECT_EQ(shown[0].style & (wxOK | wxICON_MASK), wxOK | wxICON_INFORMATION);

    // More than 909 keys: refused, the device is untouched and no key is
    // dropped.
    std::vector<KeyRecord> keys;
    for (unsigned i = 0; i < 921; ++i)
        keys.push_back(GoodKey(i + 1, static_cast<unsigned char>(i % 8)));
    struct TooMany
    {
        size_t keys;
        const wchar_t* text;
    };
    const TooMany refusals[] = {
        {910, L"Ключей в списке: 910, а DS1996 вмещает не более 909\nЗапись не произведена"},
        {921, L"Ключей в списке: 921, а DS1996 вмещает не более 909\nЗапись не произведена"},
    };
    for (const TooMany& c : refusals)
    {
        SCOPED_TRACE(c.keys);
        const std::vector<KeyRecord> list(keys.begin(), keys.begin() + c.keys);
        SetList(list, "before");
        gui::ClearShownMessages();
        wxTEST_DIALOG(gui::SendMenu(ID_MENU_WRITE_DEVICE), ExpectMessage(wxID_OK));
        shown = gui::ShownMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, wxString(c.text)) << shown[0].message.utf8_string();
        EXPECT_EQ(shown[0].caption, Warning);
        EXPECT_EQ(shown[0].style & (wxOK | wxICON_MASK), wxOK | wxICON_EXCLAMATION);
        EXPECT_TRUE(network->DeviceMemory(0) == original);
        EXPECT_TRUE(SameKeys(ListKeys(), list));
        EXPECT_EQ(kdb.image, nullptr);
        ASSERT_EQ(worker.load(), nullptr); // nothing may run under the next command
    }

    // Exactly 909 keys: the device holds the codec's image, and nothing lies
    // beyond the last record.
    keys.resize(RecordsPerImage);
    SetList(keys, "before");
    gui::ClearShownMessages();
    wxTEST_DIALOG(RunCommand(ID_MENU_WRITE_DEVICE), ExpectFinalWait());
    EXPECT_EQ(ExpectFinalWait::message, L"Запись произведена успешно");
    EXPECT_TRUE(gui::ShownMessages().empty());
    const Memory written = network->DeviceMemory(0);
    EXPECT_TRUE(written == WrittenImage(keys));
    EXPECT_EQ(Memory(written.begin() + 8188, written.end()), Memory(4, 0));
    EXPECT_TRUE(SameKeys(ListKeys(), keys));
    EXPECT_EQ(StatusField(0), "before");
    EXPECT_EQ(kdb.image, nullptr);
}

TEST_F(DeviceOperations, ReadingAFreshlyClearedDeviceAsksAboutOneDefect)
{
    InstallDevice(ReadLayout(KnownBase));
    const std::vector<KeyRecord> before = {GoodKey(5, 1)};
    SetList(before, "before");
    wxTEST_DIALOG(RunCommand(ID_MENU_CLEAR_DEVICE), ExpectMessage(wxID_YES), ExpectFinalWait());
    EXPECT_EQ(ExpectFinalWait::message, L"Очистка произведена успешно");
    EXPECT_TRUE(SameKeys(ListKeys(), before));

    struct Case
    {
        int answer;
        size_t keys;
        bool unchanged;
    };
    const Case cases[] = {{wxID_YES, 909, false}, {wxID_NO, 0, false}, {wxID_CANCEL, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        SetList(before, "before");
        ASSERT_NO_FATAL_FAILURE(ReadAnsweringTheDefectQuestion(c.answer, 1));
        const gui::ShownMessage question = gui::ShownMessages()[1];
        EXPECT_EQ(question.caption, Warning);
        EXPECT_EQ(question.style & (wxYES_NO | wxCANCEL | wxICON_MASK), wxYES_NO | wxCANCEL | wxICON_EXCLAMATION);
        EXPECT_EQ(kdb.keyCount, c.keys);
        if (c.unchanged)
        {
            EXPECT_TRUE(SameKeys(ListKeys(), before));
        }
        EXPECT_TRUE(StatusField(0).StartsWith("DS1996 ID="));
        EXPECT_EQ(StatusField(1), wxString::Format(L"Записей: %d", static_cast<int>(c.keys)));
    }
}

TEST_F(DeviceOperations, TheAnswerToTheDefectQuestionDecidesTheImport)
{
    // Valid keys among defective records (bad CRC8, bad type, both) and
    // empty slots (all 0xFF, all zero, a sound key of the empty type).
    KeyRecord badCrc = GoodKey(0x000711, 2);
    badCrc.bytes[0] ^= 0x01;
    KeyRecord badBoth = GoodKey(0x000716, 0x80);
    badBoth.bytes[0] ^= 0x80;
    const std::vector<std::pair<int, KeyRecord>> base = {
        {0, GoodKey(0x000710, 4)},    // valid
        {1, badCrc},                  // defective
        {2, GoodKey(0x000712, 0)},    // valid
        {3, GoodKey(0x000713, 8)},    // defective
        {4, GoodKey(0x000714, 0xFF)}, // empty
        {5, KeyRecord{}},             // empty
        {300, GoodKey(0x000715, 7)},  // valid
        {600, badBoth},               // defective
        {908, GoodKey(0x000717, 1)},  // valid
    };
    const std::vector<KeyRecord> valid = {base[0].second, base[2].second, base[6].second, base[8].second};
    KeyRecord emptySlot;
    std::memset(emptySlot.bytes, 0xFF, sizeof emptySlot.bytes);
    std::vector<KeyRecord> every(RecordsPerImage, emptySlot);
    for (const auto& slot : base)
        every[slot.first] = slot.second;
    const std::vector<KeyRecord> before = {GoodKey(5, 1), GoodKey(6, 2)};
    InstallDevice(ReadLayout(base));

    struct Case
    {
        int answer;
        const std::vector<KeyRecord>& keys;
    };
    const Case cases[] = {{wxID_NO, valid}, {wxID_YES, every}, {wxID_CANCEL, before}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        SetList(before, "before");
        ASSERT_NO_FATAL_FAILURE(ReadAnsweringTheDefectQuestion(c.answer, 3));
        EXPECT_TRUE(SameKeys(ListKeys(), c.keys)) << kdb.keyCount;
        EXPECT_EQ(mainFrame->keyList->GetItemCount(), static_cast<int>(c.keys.size()));
        EXPECT_EQ(StatusField(1), wxString::Format(L"Записей: %d", static_cast<int>(c.keys.size())));
    }
}

TEST_F(DeviceOperations, TheRawDumpIsWrittenOnlyWithTheLogSwitch)
{
    struct Case
    {
        std::vector<std::string> args;
        bool dump;
    };
    const Case cases[] = {{{"-l"}, true}, {{}, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dump);
        gui::ResetProgram();
        ASSERT_TRUE(gui::StartApp(c.args));
        if (wxFileExists("rd1996bin.bin"))
        {
            ASSERT_TRUE(wxRemoveFile("rd1996bin.bin"));
        }
        InstallDevice(ReadLayout(KnownBase));
        gui::ClearLogHistory();
        wxTEST_DIALOG(RunCommand(ID_MENU_READ_DEVICE), ExpectFinalWait());
        EXPECT_TRUE(SameKeys(ListKeys(), KnownKeys()));
        EXPECT_EQ(wxFileExists("rd1996bin.bin"), c.dump);
        EXPECT_EQ(gui::LogHistoryJoined().Contains(L"\nЗаписано в файл "), c.dump);
    }
}

TEST_F(DeviceOperations, FailedAndCancelledReadsLeaveTheListAlone)
{
    const std::vector<KeyRecord> before = {GoodKey(5, 1), GoodKey(6, 2)};

    // No DS1996 on the port.
    EmulatedNetwork::Install(std::make_unique<EmulatedNetwork>());
    SetList(before, "before");
    gui::ClearLogHistory();
    wxTEST_DIALOG(RunCommand(ID_MENU_READ_DEVICE), ExpectMessage(wxID_YES), ExpectMessage(wxID_OK));
    auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message, L"База ключей не загружена");
    EXPECT_EQ(shown[1].caption, L"Не удалось открыть соединение");
    EXPECT_EQ(shown[1].style & (wxOK | wxICON_MASK), wxOK | wxICON_HAND);
    EXPECT_TRUE(SameKeys(ListKeys(), before));
    EXPECT_EQ(StatusField(0), "before");
    EXPECT_TRUE(gui::LogHistoryJoined().Contains(L"\nЗаписано в файл 8192 байт"));
    EXPECT_TRUE(wxFileExists("rd1996bin.bin"));

    // Cancel pressed while the read runs: the worker stops before its next
    // block; the dump holds the blocks read and zeros after them.
    const Memory device = ReadLayout(KnownBase);
    Hold(device);
    gui::ClearShownMessages();
    gui::ClearLogHistory();
    wxTEST_DIALOG(RunAndCancel(*held, ID_MENU_READ_DEVICE), ExpectMessage(wxID_YES), ExpectMessage(wxID_OK));
    shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message, L"База ключей не загружена");
    EXPECT_EQ(shown[1].caption, L"Операция прервана");
    EXPECT_TRUE(SameKeys(ListKeys(), before));
    EXPECT_EQ(StatusField(0), "before");
    const wxString log = gui::LogHistoryJoined();
    EXPECT_TRUE(log.Contains("\nworker thread exit code=-3\n")) << log.utf8_string();
    std::ifstream dump("rd1996bin.bin", std::ios::binary);
    std::stringstream bytes;
    bytes << dump.rdbuf();
    const std::string got = bytes.str();
    ASSERT_EQ(got.size(), 8192u);
    const size_t read = (HeldStep + 1) * 256;
    EXPECT_TRUE(got.substr(0, read) == std::string(device.begin(), device.begin() + read));
    EXPECT_TRUE(got.substr(read) == std::string(8192 - read, '\0'));

    // The next read runs to its end: the cancel is not carried over.
    gui::ClearShownMessages();
    gui::ClearLogHistory();
    wxTEST_DIALOG(RunCommand(ID_MENU_READ_DEVICE), ExpectMessage(wxID_YES), ExpectFinalWait());
    EXPECT_EQ(ExpectFinalWait::message, L"Считывание произведено успешно");
    EXPECT_TRUE(gui::LogHistoryJoined().Contains("\nworker thread exit code=-1\n"));
    EXPECT_TRUE(SameKeys(ListKeys(), KnownKeys()));
}

TEST_F(DeviceOperations, CancelAfterTheLastBlockStillCountsAsDone)
{
    InstallDevice(ReadLayout(KnownBase));
    wxTEST_DIALOG(
        {
            gui::SendMenu(ID_MENU_READ_DEVICE);
            // Let the worker post all its events without handling any.
            while (worker.load())
                wxMilliSleep(1);
            PressCancel();
            EXPECT_TRUE(gui::WaitUntil(OperationOver, 30000));
        },
        ExpectFinalWait());
    EXPECT_EQ(ExpectFinalWait::message, L"Считывание произведено успешно");
    EXPECT_EQ(ExpectFinalWait::value, 8192);
    EXPECT_TRUE(SameKeys(ListKeys(), KnownKeys()));
    EXPECT_TRUE(gui::ShownMessages().empty());
}

TEST_F(DeviceOperations, CancelledWriteReportsTheDeviceAsUnreliable)
{
    const Memory original = ReadLayout(KnownBase);
    Hold(original);
    const std::vector<KeyRecord> keys = {GoodKey(5, 1)};
    SetList(keys, "before");
    gui::ClearLogHistory();
    wxTEST_DIALOG(RunAndCancel(*held, ID_MENU_WRITE_DEVICE), ExpectMessage(wxID_OK));
    const auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, L"Содержимое DS1996 недостоверно!");
    EXPECT_EQ(shown[0].caption, L"Операция прервана");
    EXPECT_EQ(kdb.image, nullptr);
    const wxString log = gui::LogHistoryJoined();
    EXPECT_TRUE(log.Contains("\nworker thread exit code=-3\n")) << log.utf8_string();
    // The pages written before the Cancel stay written; nothing after them.
    const Memory image = WrittenImage(keys);
    const Memory memory = held->Network().DeviceMemory(0);
    const size_t written = (HeldStep + 1) * 32;
    EXPECT_TRUE(Memory(memory.begin(), memory.begin() + written) == Memory(image.begin(), image.begin() + written));
    EXPECT_TRUE(Memory(memory.begin() + written, memory.end()) == Memory(original.begin() + written, original.end()));

    // The next write runs to its end: the cancel is not carried over.
    gui::ClearShownMessages();
    wxTEST_DIALOG(RunCommand(ID_MENU_WRITE_DEVICE), ExpectFinalWait());
    EXPECT_EQ(ExpectFinalWait::message, L"Запись произведена успешно");
    EXPECT_TRUE(gui::ShownMessages().empty());
    EXPECT_TRUE(held->Network().DeviceMemory(0) == image);
}

// A device whose memory file takes no more than its first half and 4 bytes
// of the page after it: the copies of the pages beyond the half are never
// confirmed, so the write ends as a failure and says that the device cannot
// be trusted, never that it was written. The file keeps none of the refused
// page.
TEST_F(DeviceOperations, AWriteThatTheMemoryFileDoesNotKeepIsReportedAsUnreliable)
{
    const std::string file = (workDir + "/ds1996.bin").utf8_string();
    const Memory original = ReadLayout(KnownBase);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    }
    auto network = std::make_unique<EmulatedNetwork>();
    network->AddDevice(std::make_unique<EmulatedDS1996>(EmulatedDS1996::DefaultRom(), file));
    EmulatedNetwork::Install(std::move(network));
    const std::vector<KeyRecord> keys = {GoodKey(5, 1), GoodKey(6, 2)};
    SetList(keys, "before");
    gui::ClearLogHistory();
    {
        FileSizeLimit limit(ImageSize / 2 + 4, FileSizeLimit::LeftToTheProgram);
        ASSERT_TRUE(limit.ok);
        wxTEST_DIALOG(RunCommand(ID_MENU_WRITE_DEVICE), ExpectMessage(wxID_OK));
    }
    const auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, L"Содержимое DS1996 недостоверно!");
    EXPECT_EQ(shown[0].caption, L"Сбой соединения");
    const wxString log = gui::LogHistoryJoined();
    EXPECT_FALSE(log.Contains(L"Запись произведена успешно")) << log.utf8_string();
    // The file holds the written first half and the old second half: the
    // refused page's first 4 bytes are back to their old content.
    std::ifstream in(file, std::ios::binary);
    const Memory kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Memory image = WrittenImage(keys);
    ASSERT_EQ(kept.size(), original.size());
    EXPECT_TRUE(Memory(kept.begin(), kept.begin() + ImageSize / 2) == Memory(image.begin(), image.begin() + ImageSize / 2));
    EXPECT_TRUE(Memory(kept.begin() + ImageSize / 2, kept.end()) == Memory(original.begin() + ImageSize / 2, original.end()));
    EXPECT_EQ(kdb.image, nullptr);
    EXPECT_TRUE(SameKeys(ListKeys(), keys));
}

// The dialog as the user sees it while the worker is known to be running:
// it keeps the user away from every other window, shows the elapsed,
// estimated and remaining time and offers Cancel.
TEST_F(DeviceOperations, TheProgressDialogOfARunningOperation)
{
    Hold(ReadLayout(KnownBase));
    gui::SendMenu(ID_MENU_TOGGLE_LOG);
    ASSERT_TRUE(logFrame->IsShown());
    struct Seen
    {
        bool dialog = false, shown = false, mainEnabled = true, logEnabled = true;
        wxString title, message;
        int range = 0, style = 0;
        std::vector<bool> timeLabels;
        bool cancel = false;
    } seen;
    wxTEST_DIALOG(
        {
            gui::SendMenu(ID_MENU_READ_DEVICE);
            ASSERT_TRUE(held->WaitHeld()) << "the operation did not get under way";
            // Only looked at here; the worker is let go before any check.
            if (const wxProgressDialog* dialog = mainFrame->progressDlg)
            {
                seen.dialog = true;
                seen.shown = dialog->IsShown();
                seen.title = dialog->GetTitle();
                seen.message = dialog->GetMessage();
                seen.range = dialog->GetRange();
                seen.style = ProgressStyle::Of(*dialog);
                for (const char* label : {"Elapsed time:", "Estimated time:", "Remaining time:"})
                    seen.timeLabels.push_back(wxWindow::FindWindowByLabel(label, dialog) != nullptr);
                const wxWindow* cancel = dialog->FindWindow(wxID_CANCEL);
                seen.cancel = cancel && cancel->IsShown() && cancel->IsEnabled();
            }
            seen.mainEnabled = mainFrame->IsEnabled();
            seen.logEnabled = logFrame->IsEnabled();
            held->Release();
            EXPECT_TRUE(gui::WaitUntil(OperationOver, 30000));
        },
        ExpectFinalWait());
    ASSERT_TRUE(seen.dialog);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, L"Выполнение...");
    EXPECT_EQ(seen.message, L"[Cancel] для отмены");
    EXPECT_EQ(seen.range, 8192);
    EXPECT_EQ(seen.style,
              wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
    EXPECT_FALSE(seen.mainEnabled);
    EXPECT_FALSE(seen.logEnabled);
    EXPECT_EQ(seen.timeLabels, std::vector<bool>(3, true));
    EXPECT_TRUE(seen.cancel);
    EXPECT_EQ(ExpectFinalWait::message, L"Считывание произведено успешно");
    EXPECT_TRUE(mainFrame->IsEnabled());
    EXPECT_TRUE(logFrame->IsEnabled());
}

TEST_F(DeviceOperations, ACommandWhileAWorkerStillExistsTakesTheStartFailurePath)
{
    InstallDevice(ReadLayout(KnownBase));
    // A worker that has posted its final event but not yet ended.
    Worker* stillEnding = reinterpret_cast<Worker*>(0x10);
    worker.store(stillEnding);
    gui::ClearLogHistory();
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_READ_DEVICE), ExpectMessage(wxID_OK));
    worker.store(nullptr);
    const auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, L"Сбой запуска коммуникационного потока");
    EXPECT_EQ(shown[0].caption, L"Критическая ошибка");
    EXPECT_EQ(shown[0].style & (wxOK | wxICON_MASK), wxOK | wxICON_HAND);
    EXPECT_EQ(gui::LogHistoryJoined(), L"\nСбой запуска коммуникационного потока");
    EXPECT_EQ(kdb.image, nullptr);
    EXPECT_EQ(mainFrame->progressDlg, nullptr);
}

TEST_F(DeviceOperations, EventsWithoutADialogAndTheThreadEndedCode)
{
    // Without a progress dialog an event only sets the result fields.
    wxCommandEvent late(wxEVT_MENU, ID_WORKER_EVENT);
    late.SetInt(ResultDone);
    gui::ClearLogHistory();
    mainFrame->ProcessWindowEvent(late);
    late.SetInt(256);
    mainFrame->ProcessWindowEvent(late);
    EXPECT_EQ(mainFrame->resultCode, 256);
    EXPECT_EQ(gui::LogHistoryJoined(), "");

    // ResultThreadEnded reaching a completion: logged twice, no box.
    const std::vector<KeyRecord> before = {GoodKey(5, 1)};
    SetList(before, "before");
    kdb.AllocImage();
    mainFrame->progressDlg = new wxProgressDialog("t", "m", 8192, mainFrame, wxPD_CAN_ABORT);
    mainFrame->onDone = &KeyBaseFrame::OnReadDone;
    wxCommandEvent ended(wxEVT_MENU, ID_WORKER_EVENT);
    ended.SetInt(ResultThreadEnded);
    ended.SetString(L"Неожиданное завершение потока");
    mainFrame->ProcessWindowEvent(ended);
    gui::Pump(20);
    EXPECT_EQ(mainFrame->progressDlg, nullptr);
    const wxString log = gui::LogHistoryJoined();
    const wxString text(L"\nНеожиданное завершение потока");
    EXPECT_TRUE(log.StartsWith("\nworker thread exit code=-4\n" + text + text)) << log.utf8_string();
    EXPECT_TRUE(gui::ShownMessages().empty());
    EXPECT_TRUE(SameKeys(ListKeys(), before));
    EXPECT_EQ(kdb.image, nullptr);
}
