#ifndef TESTS_GUI_GUIHARNESS_H
#define TESTS_GUI_GUIHARNESS_H

// Test support for the real windows: the cases run inside the live event
// loop of a KeyBaseApp; dialogs are answered through wx/testing.h.

#include <gtest/gtest.h>
#include <wx/wx.h>

#define wxTEST_DIALOG_HOOK_CLASS FailingDialogHook
#include "harness/FailingDialogHook.h"

#include <functional>
#include <string>
#include <vector>

#include "device/WorkerHost.h"
#include "ui/KeyBaseApp.h"

#include <atomic>

class KeyBaseFrame;

namespace gui
{
// Runs the event loop (pending events, UI events and idle processing) for
// the given time.
void Pump(int milliseconds = 50);
// Runs the event loop until the condition holds or the time runs out;
// returns the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Starts the program as KeyBaseApp::OnInit does, with these arguments after
// the program name. Returns OnInit's result.
bool StartApp(const std::vector<std::string>& args = {});
// Closes the main window through its close box and waits until it is gone.
void CloseMainFrame();
// Releases whatever a test left: the main window, the codec, the key list.
// Before anything else goes, it waits until every thread that wrote to the
// log (every worker does) has left the process; one that does not within a
// minute fails the case.
void ResetProgram();

// Sends a menu command to the main window and handles it at once.
void SendMenu(int id);

// The whole text of the log window (empty when there is none).
wxString LogText();
// Texts the command-line parser sent to the message output.
wxString MessageOutputText();
void ClearMessageOutput();

// Lets the running test take longer than the watchdog's default.
void ExtendWatchdog(int seconds);

// Every text that reached the log facility since StartApp, in the order
// produced, also after the log window has gone.
std::vector<wxString> LogHistory();
wxString LogHistoryJoined();
void ClearLogHistory();

// A message box as it was shown.
struct ShownMessage
{
    wxString caption;
    wxString message;
    long style;
};
// Message boxes answered by ExpectMessage since the last clear.
std::vector<ShownMessage> ShownMessages();
void ClearShownMessages();

// Answers a message box (wxMessageBox or wxMessageDialog) and records it.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage>
{
public:
    explicit ExpectMessage(int answer) : m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

private:
    int m_answer;
};

// A file-dialog expectation that sets the path the way the dialog would
// when the user typed it, so that GetPath() answers on this platform too.
class ExpectFileDialog : public wxExpectModalBase<wxFileDialog, ExpectFileDialog>
{
public:
    explicit ExpectFileDialog(const wxString& path, int id = wxID_OK) : m_path(path), m_id(id) {}

    // The dialog's title, default directory and filter as shown.
    static wxString lastTitle;
    static wxString lastDirectory;
    static wxString lastWildcard;
    static long lastStyle;

protected:
    int OnInvoked(wxFileDialog* dialog) const override;

private:
    wxString m_path;
    int m_id;
};

// Stands between the worker and the main window, so that a case knows the
// operation still runs when it acts. The worker asks for the cancel flag
// once before every block or page (queries counted from 1); query `holdAt`
// waits until the worker is asked to end (wxThread::Delete, as the main
// window's destructor does) or the gate goes; it gives up after a minute.
// The answers are the main window's; events go to the main window.
class WorkerGate : public WorkerHost
{
public:
    // Takes the main window's place as the worker's host; make it after
    // StartApp and before the command.
    explicit WorkerGate(int holdAt);
    // Releases the worker and ends it if it still runs.
    ~WorkerGate() override;

    // True once the worker waits at query `holdAt`.
    bool Held() const { return held.load(); }

    bool IsCancelRequested() override;
    wxEvtHandler* WorkerEventTarget() override { return target; }

private:
    WorkerHost* const window;
    wxEvtHandler* const target;
    const int holdAt;
    std::atomic<int> queries{0};
    std::atomic<int> inside{0};
    std::atomic<bool> held{false};
    std::atomic<bool> leaving{false};
};

// Base fixture: releases the program after each case.
class GuiTest : public ::testing::Test
{
protected:
    void TearDown() override { ResetProgram(); }
};
}

#endif
