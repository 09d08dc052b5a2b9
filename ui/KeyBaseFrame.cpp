#include "ui/KeyBaseFrame.h"

#include "device/TmexIO.h"
#include "device/Worker.h"
#include "keybase/FileReplacer.h"
#include "keybase/Kdb.h"
#include "keybase/LineReader.h"
#include "keybase/LogSink.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseApp.h"
#include "ui/KeyListCtrl.h"
#include "ui/LogFrame.h"

#include <wx/file.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <string>
#include <utility>

KeyBaseFrame* mainFrame = nullptr;

namespace
{
const wxString Warning(L"Предупреждение");
const wxString TextFileFilter("TXT (*.txt)|*.txt|All (*.*)|*.*");

// The directory of the program's executable file.
wxString ProgramDirectory()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

// How the worker's events reach the main window: command events of the menu
// type, queued for the GUI thread.
void PostWorkerEvent(wxEvtHandler* target, int value, const wxString& text)
{
    wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, ID_WORKER_EVENT);
    event.SetInt(value);
    event.SetString(text);
    target->AddPendingEvent(event);
}

// Adds a key line and its CR LF to the bytes of a text file, each character
// as the one byte it holds.
void AppendLineBytes(std::string& content, const wxString& line)
{
    for (wxUniChar c : line)
        content += static_cast<char>(c.GetValue());
    content += "\r\n";
}

// Gives the key list the records of another list; the other list takes the
// old records, which go with it.
void TakeKeys(Kdb& list, Kdb& from)
{
    std::swap(list.keys, from.keys);
    std::swap(list.capacity, from.capacity);
    std::swap(list.keyCount, from.keyCount);
    list.cursor = 0;
}

// The path the user chose in a file dialog.
wxString ChosenPath(const wxFileDialog& dialog)
{
    const wxString path = dialog.GetPath();
    if (!path.empty())
        return path;
    return wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
}
}

wxBEGIN_EVENT_TABLE(KeyBaseFrame, wxFrame)
    EVT_MENU(ID_WORKER_EVENT, KeyBaseFrame::OnWorkerEvent)
    EVT_CLOSE(KeyBaseFrame::OnClose)
    EVT_MENU(ID_MENU_LOAD_TEXT, KeyBaseFrame::OnLoadText)
    EVT_MENU(ID_MENU_SAVE_TEXT, KeyBaseFrame::OnSaveText)
    EVT_MENU(ID_MENU_EXIT, KeyBaseFrame::OnMenuExit)
    EVT_MENU(ID_MENU_READ_DEVICE, KeyBaseFrame::OnReadDevice)
    EVT_MENU(ID_MENU_CLEAR_DEVICE, KeyBaseFrame::OnClearDevice)
    EVT_MENU(ID_MENU_WRITE_DEVICE, KeyBaseFrame::OnWriteDevice)
    EVT_MENU(ID_MENU_ABOUT, KeyBaseFrame::OnAbout)
    EVT_MENU(ID_MENU_TOGGLE_LOG, KeyBaseFrame::OnToggleLog)
    EVT_UPDATE_UI(ID_MENU_TOGGLE_LOG, KeyBaseFrame::OnUpdateToggleLog)
wxEND_EVENT_TABLE()

KeyBaseFrame::KeyBaseFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
    : statusBar(nullptr),
      menuBar(nullptr),
      keyList(nullptr),
      statusWidths{-2, -1},
      progressDlg(nullptr),
      progressMax(0),
      cancelRequested(false),
      onDone(nullptr),
      resultCode(0)
{
    Create(parent, id, title, pos, size, style, wxFrameNameStr);

    worker.store(nullptr);
    Worker::eventPoster = PostWorkerEvent;
    workerHost.store(this);

    menuBar = new wxMenuBar;
    wxMenu* fileMenu = new wxMenu;
    fileMenu->Append(ID_MENU_LOAD_TEXT, L"Открыть");
    fileMenu->Append(ID_MENU_SAVE_TEXT, L"Сохранить");
    fileMenu->Append(ID_MENU_EXIT, L"Выход");
    menuBar->Append(fileMenu, L"Файл");
    wxMenu* operationsMenu = new wxMenu;
    operationsMenu->Append(ID_MENU_READ_DEVICE, L"Ситать DS1996");
    operationsMenu->Append(ID_MENU_CLEAR_DEVICE, L"Очистить DS1996");
    operationsMenu->Append(ID_MENU_WRITE_DEVICE, L"Записать DS1996");
    menuBar->Append(operationsMenu, L"Операции");
    wxMenu* helpMenu = new wxMenu;
    helpMenu->Append(ID_MENU_ABOUT, L"О программе");
    if (logEnabled)
        helpMenu->Append(ID_MENU_TOGGLE_LOG, L"Показать лог");
    menuBar->Append(helpMenu, L"Помощь");
    SetMenuBar(menuBar);

    statusBar = new wxStatusBar(this, ID_STATUS_BAR, wxST_SIZEGRIP);
    SetStatusBar(statusBar);

    SetSize(8, 8, 429, 421);
    SetTitle("q7t_vavod");
    Centre(wxBOTH);
    SetIcon(wxNullIcon);
    menuBar->Enable(ID_MENU_SAVE_TEXT, false);

    statusText[0] = wxEmptyString;
    statusText[1] = L"Записей: ";
    statusBar->SetFieldsCount(2, statusWidths);
    UpdateStatus(statusText[0], 0);

    logFrame = new LogFrame(this, wxID_ANY, "Log Window", wxDefaultPosition, wxDefaultSize,
                            wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxRESIZE_BORDER);
    logFrame->Show(false);

    keyList = new KeyListCtrl(this, ID_KEY_LIST);
    keyList->SetupColumns();

    progressDlg = nullptr;
}

KeyBaseFrame::~KeyBaseFrame()
{
    // A running worker is asked to end and waited for before anything it
    // may still use goes; its pending events go with the window.
    if (worker.load())
    {
        Worker::EndRunning();
        worker.store(nullptr);
    }
    if (keyList)
    {
        delete keyList;
        keyList = nullptr;
    }
    workerHost.store(nullptr);
    if (mainFrame == this)
        mainFrame = nullptr;
}

void KeyBaseFrame::UpdateStatus(const wxString& text, std::uint16_t count)
{
    statusBar->SetStatusText(text, 0);
    statusText[0] = text;
    statusBar->SetStatusText(statusText[1] + wxString::Format("%d", static_cast<int>(count)), 1);
    if (wxMenuItem* item = menuBar->FindItem(ID_MENU_SAVE_TEXT))
        item->Enable(kdb.keyCount != 0);
}

bool KeyBaseFrame::IsCancelRequested()
{
    wxCriticalSectionLocker lock(cancelLock);
    return cancelRequested;
}

wxEvtHandler* KeyBaseFrame::WorkerEventTarget()
{
    return this;
}

void KeyBaseFrame::OnClose(wxCloseEvent&)
{
    LogSink::Append("\nDestroy!");
    if (logEnabled)
        wxSleep(1);
    Destroy();
}

void KeyBaseFrame::OnMenuExit(wxCommandEvent&)
{
    LogSink::Append("\nClose");
    wxSleep(1);
    Close(false);
}

void KeyBaseFrame::OnAbout(wxCommandEvent&)
{
    wxString text(L"База ключей Q7T - v 0.1a (");
    text << __DATE__ << ")" << "\n\nGUI : " << wxVERSION_STRING;
    wxMessageDialog dialog(this, text, L"О программе", wxOK, wxDefaultPosition);
    dialog.ShowModal();
}

void KeyBaseFrame::OnToggleLog(wxCommandEvent&)
{
    if (logFrame)
        logFrame->Show(!logFrame->IsShown());
}

void KeyBaseFrame::OnUpdateToggleLog(wxUpdateUIEvent& event)
{
    if (!logEnabled)
        return;
    event.SetText(logFrame && logFrame->IsShown() ? L"Скрыть лог" : L"Показать лог");
}

// ---------------------------------------------------------------------------
// Device operations

void KeyBaseFrame::OnReadDevice(wxCommandEvent&)
{
    if (kdb.keyCount != 0)
    {
        const int answer = wxMessageBox(L"Существующие записи будут уничтожены\nПроизвести чтение ?", Warning,
                                        wxYES_NO | wxICON_EXCLAMATION, this);
        if (answer != wxYES)
            return;
    }
    kdb.AllocImage();
    if (!kdb.image)
        return;
    Launch(L"Считывание произведено успешно", &KeyBaseFrame::OnReadDone, 'R');
}

void KeyBaseFrame::OnClearDevice(wxCommandEvent&)
{
    kdb.AllocImage();
    if (!kdb.image)
        return;
    codec->SetImage(kdb.image);
    codec->ClearImage(kdb.image);
    const int answer =
        wxMessageBox(L"Очистка уничтожит ВСЕ данные в DS1996", Warning, wxYES_NO | wxICON_EXCLAMATION, this);
    if (answer != wxYES)
    {
        kdb.FreeImage();
        return;
    }
    Launch(L"Очистка произведена успешно", &KeyBaseFrame::OnWriteDone, 'W');
}

void KeyBaseFrame::OnWriteDevice(wxCommandEvent&)
{
    if (kdb.keyCount == 0)
    {
        wxMessageBox(L"Нет данных для записи", Warning, wxOK | wxICON_INFORMATION, this);
        return;
    }
    if (kdb.keyCount > RecordsPerImage)
    {
        // A DS1996 image holds 909 records; no key is dropped silently.
        wxString text;
        // Worded without number agreement, so any count reads right.
        text << L"Ключей в списке: " << static_cast<int>(kdb.keyCount) << L", а DS1996 вмещает не более "
             << RecordsPerImage << L"\nЗапись не произведена";
        wxMessageBox(text, Warning, wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    kdb.AllocImage();
    if (!kdb.image)
        return;
    codec->SetImage(kdb.image);
    codec->InitImage(kdb.image, codec->timeMode);
    for (unsigned i = 0; i < kdb.keyCount; ++i)
        codec->PutRecord(kdb.image + KeyRecordSize * i, &kdb.keys[i]);
    codec->SetChecksum(kdb.image);
    Launch(L"Запись произведена успешно", &KeyBaseFrame::OnWriteDone, 'W');
}

void KeyBaseFrame::Launch(const wxString& success, void (KeyBaseFrame::*done)(), char letter)
{
    successText = success;
    onDone = done;
    if (StartOperation(0, ImageSize, letter))
        return;
    // The start-failure path.
    LogSink::Append(L"\nСбой запуска коммуникационного потока");
    wxMessageBox(L"Сбой запуска коммуникационного потока", L"Критическая ошибка", wxOK | wxICON_HAND, this);
    kdb.FreeImage();
}

bool KeyBaseFrame::StartOperation(std::uint16_t start, std::uint16_t length, char letter)
{
    if (worker.load())
        return false;
    Worker* thread = new Worker;
    worker.store(thread);
    thread->SetOperation("TMEX", letter, kdb.image, start, length);
    if (thread->Create() != wxTHREAD_NO_ERROR)
    {
        LogSink::Append("\nThread Strat ERROR!!!");
        delete thread;
        worker.store(nullptr);
        return false;
    }
    progressMax = static_cast<int>(start) + static_cast<int>(length);
    cancelRequested = false;
    progressDlg = new wxProgressDialog(L"Выполнение...", L"[Cancel] для отмены", progressMax, this,
                                       wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME |
                                           wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
    thread->SetPriority(WXTHREAD_DEFAULT_PRIORITY);
    if (thread->Run() != wxTHREAD_NO_ERROR)
    {
        // The thread never ran: nothing would ever end the dialog or clear
        // `worker`, so this is a start failure like the others.
        // The thread exists and waits to be started: ending it lets it
        // release its own object.
        progressDlg->Destroy();
        progressDlg = nullptr;
        Worker::EndRunning();
        worker.store(nullptr);
        return false;
    }
    return true;
}

void KeyBaseFrame::OnWorkerEvent(wxCommandEvent& event)
{
    resultCode = event.GetInt();
    resultText = event.GetString();
    if (resultCode >= 0)
    {
        if (!progressDlg)
            return;
        if (!progressDlg->Update(resultCode, wxEmptyString))
        {
            wxCriticalSectionLocker lock(cancelLock);
            cancelRequested = true;
        }
        return;
    }
    if (!progressDlg)
        return;
    LogSink::Append("\nworker thread exit code=");
    LogSink::Append(resultCode);
    LogSink::Append("\n");
    if (resultCode == ResultDone)
    {
        // A Cancel that came after the last block or page changes nothing:
        // the operation is done and its success text is shown.
        if (progressDlg->WasCancelled())
            progressDlg->Resume();
        progressDlg->Update(progressMax, successText);
        wxTheApp->Yield(false);
    }
    progressDlg->Destroy();
    progressDlg = nullptr;
    LogSink::Append("\n" + resultText);
    if (onDone)
        (this->*onDone)();
}

void KeyBaseFrame::ReportFailure(const wxString& boxText)
{
    switch (resultCode)
    {
    case ResultConnectionFailed:
    case ResultCancelled:
        wxMessageBox(boxText, resultText, wxOK | wxICON_HAND, this);
        break;
    case ResultThreadEnded:
        LogSink::Append("\n" + resultText);
        break;
    default:
        break;
    }
}

void KeyBaseFrame::OnReadDone()
{
    ReportFailure(L"База ключей не загружена");
    if (resultCode == ResultDone)
    {
        kdb.imageValid = true;
        UpdateStatus(deviceIdText, 0);
    }

    if (logEnabled)
    {
        wxFile dump;
        size_t written = 0;
        if (dump.Open("rd1996bin.bin", wxFile::write))
            written = dump.Write(kdb.image, ImageSize);
        LogSink::Append(L"\nЗаписано в файл ");
        LogSink::Append(static_cast<int>(written));
        LogSink::Append(L" байт");
        dump.Close();
    }

    if (kdb.imageValid)
    {
        codec->SetImage(kdb.image);
        std::uint16_t defects = 0;
        unsigned char status = 0;
        for (bool end = codec->ReadRecord(false); !end; end = codec->ReadRecord(true))
            codec->CheckRecord(status, &defects);

        bool import = true;
        bool importAll = false;
        if (defects > 0)
        {
            wxString question(L"Баз ключей повреждена!\nКоличество дефектных записей=");
            question << static_cast<int>(defects) << L"\nИмпортировать все без проверки ?";
            const int answer = wxMessageBox(question, Warning, wxYES_NO | wxCANCEL | wxICON_EXCLAMATION, this);
            if (answer == wxYES)
                importAll = true;
            else if (answer != wxNO)
                import = false;
        }
        if (import)
        {
            kdb.Clear();
            for (bool end = codec->ReadRecord(false); !end; end = codec->ReadRecord(true))
            {
                codec->CheckRecord(status, nullptr);
                if (status == 0 || importAll)
                    kdb.StoreKey(&codec->record);
            }
            keyList->SetupColumns();
            keyList->SetCount(kdb.keyCount);
            keyList->Refresh(true);
        }
    }

    kdb.FreeImage();
    UpdateStatus(statusText[0], kdb.keyCount);
}

void KeyBaseFrame::OnWriteDone()
{
    ReportFailure(L"Содержимое DS1996 недостоверно!");
    kdb.FreeImage();
}

// ---------------------------------------------------------------------------
// Key-base text files

void KeyBaseFrame::OnSaveText(wxCommandEvent&)
{
    // A save dialog with an empty name field, so nothing is chosen without a
    // name typed or clicked; it asks no overwrite question.
    wxFileDialog dialog(this, L"Сохранение базы ключей", ProgramDirectory(), wxEmptyString, TextFileFilter,
                        wxFD_SAVE);
    if (dialog.ShowModal() != wxID_OK)
        return;
    const wxString path = ChosenPath(dialog);
    LogSink::Append(L"\nСохраняем в файл " + path);

    // The file is tested without emptying it; its content is replaced only
    // once the whole new content has been written beside it.
    FileReplacer file(path);
    if (!file.Prepare())
        return;

    std::string content;
    {
        // One layout of the log text for the whole loop, not one per line.
        LogFrame::LayoutHold hold;
        for (kdb.cursor = 0; kdb.cursor < kdb.keyCount; ++kdb.cursor)
        {
            wxString line;
            codec->KeyLine(&kdb.keys[kdb.cursor], line);
            LogSink::Append("\n" + line);
            AppendLineBytes(content, line);
        }
    }
    file.Replace(content.data(), content.size());
}

void KeyBaseFrame::OnLoadText(wxCommandEvent&)
{
    wxFileDialog dialog(this, L"Загрузка базы ключей", ProgramDirectory(), wxEmptyString, TextFileFilter,
                        wxFD_OPEN);
    wxString path;
    if (dialog.ShowModal() == wxID_OK)
    {
        path = ChosenPath(dialog);
        LogSink::Append(L"\nЗагружаем из файла " + path);
        if (wxFileExists(path))
        {
            // The keys go into a list of their own, which replaces the key
            // list only when the whole file could be read.
            Kdb loaded;
            loaded.owner = kdb.owner;
            loaded.Clear();
            LineReader reader;
            bool read = reader.Open(path);
            if (read)
            {
                unsigned char status = 0;
                wxString line;
                while (reader.Next(line))
                    loaded.KeyFromText(line, true, status);
                read = !reader.Failed();
            }
            if (read)
            {
                TakeKeys(kdb, loaded);
                keyList->SetCount(kdb.keyCount);
                keyList->Refresh(true);
            }
        }
    }
    UpdateStatus(path, kdb.keyCount);
}
