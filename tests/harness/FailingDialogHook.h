#ifndef TESTS_GUI_FAILINGDIALOGHOOK_H
#define TESTS_GUI_FAILINGDIALOGHOOK_H

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/testing.h>

// A dialog hook whose failures fail the running test and never leave a
// dialog on the screen: an unexpected dialog is dismissed with Cancel.
class FailingDialogHook : public wxTestingModalHook
{
public:
    FailingDialogHook(const char* file = nullptr, int line = 0, const char* func = nullptr)
        : wxTestingModalHook(file, line, func), m_where(file ? file : "?"), m_line(line)
    {
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }

    void ReportFailure(const wxString& message) override
    {
        ADD_FAILURE_AT(m_where, m_line) << message.utf8_string();
    }

private:
    const char* m_where;
    int m_line;
};

#endif
