#include "ui/LogFrame.h"

#include "device/WorkerHost.h"
#include "keybase/LogSink.h"

#include <wx/textctrl.h>
#include <wx/thread.h>

LogFrame* logFrame = nullptr;
wxTextCtrl* logText = nullptr;

namespace
{
constexpr long TrimThreshold = 4095;
constexpr long RunBound = 255;
constexpr int FullClearLines = 100;

// Set while the log itself changes the text. wxGTK cannot take a Remove from
// inside the text-changed notification of an AppendText, so the trimming
// runs right after the change has returned instead of inside its event.
bool changingLog = false;

// Hands a text to the GUI thread. Texts from another thread travel through
// the main window's event queue, the same queue as the worker's events, so
// they keep their order and come before any event posted after them.
void DeliverLogText(const wxString& text)
{
    if (wxThread::IsMain())
    {
        LogFrame::Append(text);
        return;
    }
    WorkerHost* host = workerHost.load();
    if (!host)
        return;
    wxEvtHandler* target = host->WorkerEventTarget();
    if (!target)
        return;
    const wxString copy = text.Clone();
    target->CallAfter([copy]() { LogFrame::Append(copy); });
}
}

wxBEGIN_EVENT_TABLE(LogFrame, wxFrame)
    EVT_TEXT_MAXLEN(ID_LOG_TEXT, LogFrame::OnLogFull)
    EVT_TEXT(ID_LOG_TEXT, LogFrame::OnLogChanged)
    EVT_CLOSE(LogFrame::OnLogClose)
wxEND_EVENT_TABLE()

LogFrame::LogFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style, wxFrameNameStr);
    InitLog();
}

LogFrame::~LogFrame()
{
    if (logText)
        delete logText;
    logText = nullptr;
}

void LogFrame::InitLog()
{
    wxTextCtrl* text = new wxTextCtrl(this, ID_LOG_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxTE_MULTILINE, wxDefaultValidator, wxTextCtrlNameStr);
    logText = text;
    text->SetEditable(false);
    LogSink::SetTarget(DeliverLogText);
    Append(L"Создано окно лога");
}

bool LogFrame::Show(bool show)
{
    wxTextCtrl* text = logText;
    if (text && text->GetParent() == this)
    {
        if (show && text->IsFrozen())
            text->Thaw();
        else if (!show && !text->IsFrozen())
            text->Freeze();
    }
    return wxFrame::Show(show);
}

LogFrame::LayoutHold::LayoutHold() : held(logText)
{
    if (held)
        held->Freeze();
}

LogFrame::LayoutHold::~LayoutHold()
{
    // The control may have gone with its window meanwhile.
    if (held && held == logText && held->IsFrozen())
        held->Thaw();
}

void LogFrame::Append(const wxString& text)
{
    if (!logText)
        return;
    changingLog = true;
    *logText << text;
    changingLog = false;
    TrimLog();
}

bool LogFrame::TrimStep()
{
    if (logText->GetLastPosition() <= TrimThreshold)
        return false;
    long sum = 0;
    const int lines = logText->GetNumberOfLines();
    for (int i = 1; i < lines; ++i)
    {
        sum += logText->GetLineLength(i);
        if (sum > RunBound)
        {
            changingLog = true;
            logText->Remove(0, logText->XYToPosition(0, i));
            changingLog = false;
            return true;
        }
    }
    return false;
}

void LogFrame::TrimLog()
{
    // Each removal is a change of the text, which runs the check again.
    while (logText && TrimStep())
    {
    }
}

void LogFrame::OnLogChanged(wxCommandEvent&)
{
    // Changes made by the log itself are checked when they return. Any other
    // change is checked once the GUI loop is back in control.
    if (changingLog)
        return;
    CallAfter([]() { TrimLog(); });
}

void LogFrame::OnLogFull(wxCommandEvent&)
{
    if (!logText)
        return;
    const long end = logText->XYToPosition(0, FullClearLines);
    changingLog = true;
    logText->Remove(logText->XYToPosition(0, 0), end >= 0 ? end : logText->GetLastPosition());
    changingLog = false;
    Append("\nClear LOG !\n");
}

void LogFrame::OnLogClose(wxCloseEvent&)
{
    Show(false);
}
