#include "bench/BenchProgram.h"

#include "ui/KeyBaseApp.h"
#include "ui/LogFrame.h"

#include <wx/wx.h>

#include <chrono>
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

void ShowBenchLogWindow(bool show)
{
    if (!logFrame)
        return;
    logFrame->Show(show);
    // Mapping the window is asynchronous under X; the bound only ends a
    // wait for a window manager that never answers.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logFrame->IsShownOnScreen() != show && std::chrono::steady_clock::now() < bound)
    {
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
    wxTheApp->Yield(true);
}
