#include "ui/KeyBaseApp.h"

#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseFrame.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>

#include <csignal>

bool logEnabled = false;

namespace
{
const wxCmdLineEntryDesc commandLineDesc[] = {
    {wxCMD_LINE_SWITCH, "l", "log", "\tdisplay log window", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "h", "help", "help message", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

void DestroyWindow(wxWindow* window)
{
    window->Destroy();
}
}

KeyBaseApp::KeyBaseApp()
{
    // The parser's usage and error texts go to a message box, as in a GUI
    // program; the library's default on this platform would be stderr.
    delete wxMessageOutput::Set(new wxMessageOutputMessageBox);
}

KeyBaseApp::~KeyBaseApp() = default;

bool KeyBaseApp::ParseCommandLine()
{
    wxCmdLineParser parser(argc, argv);
    parser.SetDesc(commandLineDesc);
    if (parser.Parse(true) != 0)
        return false;
    logEnabled = parser.Found("l");
    return true;
}

bool KeyBaseApp::OnInit()
{
    // A write past the file-size limit then fails with EFBIG and is reported
    // as any failed write, instead of the signal ending the program with the
    // key list.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!ParseCommandLine())
        return false;

    Kdb::destroyOwner = DestroyWindow;
    KeyBaseFrame* frame = new KeyBaseFrame(nullptr, 1, "v2m_vavod", wxDefaultPosition, wxDefaultSize,
                                           wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                                               wxMAXIMIZE_BOX | wxRESIZE_BORDER);
    SetTopWindow(frame);
    mainFrame = frame;
    frame->Show(true);
    kdb.Init(frame);
    codec = new v2m_bc(frame);
    return true;
}

int KeyBaseApp::OnExit()
{
    if (codec)
    {
        delete codec;
        codec = nullptr;
    }
    return 0;
}
