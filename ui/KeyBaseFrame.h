#ifndef UI_KEYBASEFRAME_H
#define UI_KEYBASEFRAME_H

#include "device/WorkerHost.h"

#include <wx/frame.h>
#include <wx/thread.h>
#include <cstdint>

class wxMenuBar;
class wxStatusBar;
class wxProgressDialog;
class KeyListCtrl;

// Window and command ids.
enum
{
    ID_MENU_EXIT = 1011,
    ID_MENU_ABOUT = 1012,
    ID_MENU_CLEAR_DEVICE = 1013,
    ID_MENU_READ_DEVICE = 1014,
    ID_MENU_SAVE_TEXT = 1015,
    ID_MENU_LOAD_TEXT = 1016,
    ID_MENU_WRITE_DEVICE = 1017,
    ID_STATUS_BAR = 1022,
    ID_MENU_TOGGLE_LOG = 1023,
};

// The main window: menus, the key list view, the status bar; home of the
// device operations and of the text-file commands.
class KeyBaseFrame : public wxFrame, public WorkerHost
{
public:
    KeyBaseFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style);
    ~KeyBaseFrame() override;

    void UpdateStatus(const wxString& text, std::uint16_t count);

    // Worker side: read on the worker thread under cancelLock.
    bool IsCancelRequested() override;
    wxEvtHandler* WorkerEventTarget() override;

    // Device operations.
    void OnReadDevice(wxCommandEvent& event);
    void OnClearDevice(wxCommandEvent& event);
    void OnWriteDevice(wxCommandEvent& event);
    bool StartOperation(std::uint16_t start, std::uint16_t length, char letter);
    void OnWorkerEvent(wxCommandEvent& event);
    void OnReadDone();
    void OnWriteDone();

    // Key-base text files.
    void OnSaveText(wxCommandEvent& event);
    void OnLoadText(wxCommandEvent& event);

    void OnClose(wxCloseEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnToggleLog(wxCommandEvent& event);
    void OnUpdateToggleLog(wxUpdateUIEvent& event);

    wxStatusBar* statusBar;
    wxMenuBar* menuBar;
    KeyListCtrl* keyList;
    int statusWidths[2];
    wxString statusText[2];
    wxProgressDialog* progressDlg;
    int progressMax;
    wxString successText;
    bool cancelRequested;
    wxCriticalSection cancelLock;
    void (KeyBaseFrame::*onDone)();
    wxString resultText;
    int resultCode;

private:
    // Stores the success text and the completion of a command's operation
    // and starts it over the whole image; when it cannot start, takes the
    // start-failure path (log line, box, buffer released).
    void Launch(const wxString& success, void (KeyBaseFrame::*done)(), char letter);
    // How both completions report a run that did not succeed: the box with
    // the event's text as caption after a connection failure or a cancel, a
    // log line when the thread was asked to end.
    void ReportFailure(const wxString& boxText);

    wxDECLARE_EVENT_TABLE();
};

// The main window, once KeyBaseApp::OnInit has built it.
extern KeyBaseFrame* mainFrame;

#endif
