#include "ui/KeyBaseFrame.h"

#include "keybase/Kdb.h"
#include "keybase/LogSink.h"
#include "ui/KeyBaseApp.h"
#include "ui/KeyListCtrl.h"
#include "ui/LogFrame.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

KeyBaseFrame* mainFrame = nullptr;

wxBEGIN_EVENT_TABLE(KeyBaseFrame, wxFrame)
    EVT_CLOSE(KeyBaseFrame::OnClose)
    EVT_MENU(ID_MENU_EXIT, KeyBaseFrame::OnMenuExit)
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
