#include "bench/BenchProgram.h"

#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseFrame.h"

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
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return false;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    KeyBaseFrame* frame = new KeyBaseFrame(nullptr, 1, "v2m_vavod", wxDefaultPosition, wxDefaultSize,
                                           wxDEFAULT_FRAME_STYLE);
    mainFrame = frame;
    frame->Show(true);
    kdb.Init(frame);
    codec = new v2m_bc(frame);
    ready = true;
    return true;
}
