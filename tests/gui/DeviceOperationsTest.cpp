#include "harness/GuiHarness.h"
#include "harness/KeyListFixtures.h"

#include "device/TmexIO.h"
#include "device/Worker.h"
#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"
#include "tmex/EmulatedNetwork.h"
#include "ui/KeyBaseFrame.h"
#include "ui/KeyListCtrl.h"

#include <wx/filename.h>
#include <wx/progdlg.h>
#include <wx/statusbr.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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

// Gives a device command and presses Cancel once the operation has got this
// far.
void RunAndCancel(int command, int progress)
{
    gui::SendMenu(command);
    ASSERT_TRUE(gui::WaitUntil([progress] { return mainFrame->resultCode >= progress; }));
    PressCancel();
    EXPECT_TRUE(gui::WaitUntil(OperationOver, 30000));
}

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
        GuiTest::TearDown();
        TmexBackend::Install(nullptr);
        wxSetWorkingDirectory(previousDir);
        wxFileName::Rmdir(workDir, wxPATH_RMDIR_RECURSIVE);
    }
    wxString workDir;
    wxString previousDir;
};

TEST_F(DeviceOperations, ReadOfAKnownKeyBaseImportsTheValidKeysInImageOrder)
{
    InstallDevice(ReadLayout(KnownBase));
    gui::ClearLogHistory();
    wxTEST_DIALOG(RunCommand(ID_MENU_READ_DEVICE), ExpectFinalWait());

    EXPECT_EQ(ExpectFinalWait::title, L"Выполнение...");
    EXPECT_EQ(ExpectFinalWait::message, L"Считывание произведено успешно");
    EXPECT_EQ(ExpectFinalWait::range, 8192);
    EXPECT_EQ(ExpectFinalWait::value, 8192);
    EXPECT_TRUE(SameKeys(ListKeys(), KnownKeys()));
    EXPECT_EQ(mainFrame->keyList->GetItemCount(), 6);
    EXPECT_EQ(mainFrame->keyList->GetColumnWidth(0), 150);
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
    // 910 keys: refused, the device is untouched and no key is dropped.
    std::vector<KeyRecord> keys;
    for (unsigned i = 0; i < 910; ++i)
        keys.push_back(GoodKey(i + 1, static_cast<unsigned char>(i % 8)));
    SetList(keys, "before");
    wxTEST_DIALOG(gui::SendMenu(ID_MENU_WRITE_DEVICE), ExpectMessage(wxID_OK));
    const auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].message, L"Нет данных для записи");
    EXPECT_EQ(shown[0].caption, Warning);
    EXPECT_EQ(shown[0].style & (wxOK | wxICON_MASK), wxOK | wxICON_INFORMATION);
    EXPECT_EQ(shown[1].caption, Warning);
    EXPECT_TRUE(shown[1].message.Contains("910")) << shown[1].message.utf8_string();
    EXPECT_TRUE(shown[1].message.Contains("909"));
    EXPECT_EQ(shown[1].style & (wxOK | wxICON_MASK), wxOK | wxICON_EXCLAMATION);
    EXPECT_TRUE(network->DeviceMemory(0) == original);
    EXPECT_EQ(kdb.keyCount, 910);
    EXPECT_EQ(kdb.image, nullptr);

    // Exactly 909 keys: the device holds the codec's image, and nothing lies
    // beyond the last record.
    keys.pop_back();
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
        gui::ClearShownMessages();
        wxTEST_DIALOG(RunCommand(ID_MENU_READ_DEVICE), ExpectMessage(wxID_YES), ExpectFinalWait(),
                      ExpectMessage(c.answer));
        const auto shown = gui::ShownMessages();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].message, wxString(L"Баз ключей повреждена!\nКоличество дефектных записей=1\n"
                                             L"Импортировать все без проверки ?"));
        EXPECT_EQ(shown[1].caption, Warning);
        EXPECT_EQ(shown[1].style & (wxYES_NO | wxCANCEL | wxICON_MASK),
                  wxYES_NO | wxCANCEL | wxICON_EXCLAMATION);
        EXPECT_EQ(kdb.keyCount, c.keys);
        if (c.unchanged)
        {
            EXPECT_TRUE(SameKeys(ListKeys(), before));
        }
        EXPECT_TRUE(StatusField(0).StartsWith("DS1996 ID="));
        EXPECT_EQ(StatusField(1), wxString::Format(L"Записей: %d", static_cast<int>(c.keys)));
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
    EmulatedNetwork* network = InstallDevice(ReadLayout(KnownBase));
    network->SetPacing(true);
    gui::ClearShownMessages();
    gui::ClearLogHistory();
    wxTEST_DIALOG(
        {
            RunAndCancel(ID_MENU_READ_DEVICE, 512);
        },
        ExpectMessage(wxID_YES), ExpectMessage(wxID_OK));
    shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message, L"База ключей не загружена");
    EXPECT_EQ(shown[1].caption, L"Операция прервана");
    EXPECT_TRUE(SameKeys(ListKeys(), before));
    EXPECT_EQ(StatusField(0), "before");
    EXPECT_TRUE(gui::LogHistoryJoined().Contains("\nworker thread exit code=-3\n"));
    std::ifstream dump("rd1996bin.bin", std::ios::binary);
    std::stringstream bytes;
    bytes << dump.rdbuf();
    const std::string got = bytes.str();
    ASSERT_EQ(got.size(), 8192u);
    EXPECT_TRUE(got.substr(8192 - 256) == std::string(256, '\0'));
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
    EmulatedNetwork* network = InstallDevice(ReadLayout(KnownBase));
    network->SetPacing(true);
    SetList({GoodKey(5, 1)}, "before");
    wxTEST_DIALOG(
        {
            RunAndCancel(ID_MENU_WRITE_DEVICE, 64);
        },
        ExpectMessage(wxID_OK));
    const auto shown = gui::ShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, L"Содержимое DS1996 недостоверно!");
    EXPECT_EQ(shown[0].caption, L"Операция прервана");
    EXPECT_EQ(kdb.image, nullptr);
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
