#include "bench/BenchProgram.h"

#include "ui/KeyBaseApp.h"

#include <wx/wx.h>

#include <cstdlib>

bool StartBenchProgram()
{
    static bool ready = false;
    if (ready)
        return true;
    if (!std::getenv("DISPLAY"))
        return false;
    static int argc = 1;
    static char name[] = "kb_bench";
    static char* argv[] = {name, nullptr};
    // The program's own start-up: main window, key list and codec.
    wxApp::SetInstance(new KeyBaseApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return false;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    ready = true;
    return true;
}
