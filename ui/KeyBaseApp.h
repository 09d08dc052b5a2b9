#ifndef UI_KEYBASEAPP_H
#define UI_KEYBASEAPP_H

#include <wx/app.h>

// The application: reads the command line, builds the single instances and
// releases them when the event loop has ended.
class KeyBaseApp : public wxApp
{
public:
    KeyBaseApp();
    ~KeyBaseApp() override;

    bool OnInit() override;
    int OnExit() override;

    // False after a help request or a syntax error.
    bool ParseCommandLine();
};

// The log switch of the command line ("l" / "log").
extern bool logEnabled;

#endif
