#ifndef UI_LOGFRAME_H
#define UI_LOGFRAME_H

#include <wx/frame.h>

class wxTextCtrl;

constexpr int ID_LOG_TEXT = 4998;

// The hidden window that holds the diagnostic log, and the log facility.
class LogFrame : public wxFrame
{
public:
    LogFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
             const wxSize& size, long style);
    ~LogFrame() override;

    void InitLog();

    // While the window is hidden its text control is frozen: appends then
    // cost no text layout, and the text is laid out once when shown.
    bool Show(bool show = true) override;

    // While it lives the log text control lays out no text: appends still
    // go into the text and are trimmed, and the control lays the text out
    // once when the hold ends. For loops that log many lines in a row.
    class LayoutHold
    {
    public:
        LayoutHold();
        ~LayoutHold();
        LayoutHold(const LayoutHold&) = delete;
        LayoutHold& operator=(const LayoutHold&) = delete;

    private:
        wxTextCtrl* held;
    };

    void OnLogFull(wxCommandEvent& event);
    void OnLogChanged(wxCommandEvent& event);
    void OnLogClose(wxCloseEvent& event);

    // Appends a text on the GUI thread and runs the trimming check on the
    // result; does nothing while no log text control exists.
    static void Append(const wxString& text);
    // The trimming check, repeated for as long as a step removes text.
    static void TrimLog();

private:
    static bool TrimStep();

    wxDECLARE_EVENT_TABLE();
};

extern LogFrame* logFrame;
extern wxTextCtrl* logText;

#endif
