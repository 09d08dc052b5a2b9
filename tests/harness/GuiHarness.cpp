#include "harness/GuiHarness.h"

#include "device/Worker.h"
#include "keybase/Allocator.h"
#include "keybase/Kdb.h"
#include "keybase/LogSink.h"
#include "keybase/v2m_bc.h"
#include "support/ThreadExit.h"
#include "ui/KeyBaseFrame.h"
#include "ui/LogFrame.h"

#include <wx/evtloop.h>
#include <wx/msgout.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace
{
constexpr int DefaultWatchdogSeconds = 120;

std::atomic<long long> watchdogDeadline{0};
std::string runningTest;

long long NowSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

// Ends the process when a case hangs: a blocked modal dialog would
// otherwise keep a headless run waiting for ever.
void StartWatchdog()
{
    std::thread([] {
        for (;;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const long long deadline = watchdogDeadline.load();
            if (deadline != 0 && NowSeconds() > deadline)
            {
                std::fprintf(stderr, "\nWATCHDOG: test '%s' did not finish in time\n", runningTest.c_str());
                std::fflush(stderr);
                _exit(3);
            }
        }
    }).detach();
}

class WatchdogListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        runningTest = std::string(info.test_suite_name()) + "." + info.name();
        watchdogDeadline.store(NowSeconds() + DefaultWatchdogSeconds);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { watchdogDeadline.store(0); }
};

class CaptureMessageOutput : public wxMessageOutput
{
public:
    void Output(const wxString& text) override { captured << text; }
    wxString captured;
};

CaptureMessageOutput* messageOutput = nullptr;

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assertion failed in " << func.utf8_string() << ": " << cond.utf8_string() << " "
        << msg.utf8_string();
}

// Any dialog that a case did not expect fails it and is dismissed.
class CatchAllDialogHook : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dialog) override
    {
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

std::mutex historyLock;
std::vector<wxString> history;
std::vector<gui::ShownMessage> shownMessages;

// System ids of the threads other than the GUI thread that wrote to the log
// (every worker does, last of all in its OnExit).
std::set<long> loggingThreads;

// Waits until every thread that wrote to the log has left the process: a
// detached worker deletes its own object and then still runs the library's
// end of the thread. A thread that never leaves fails the running case.
void WaitUntilLoggingThreadsLeft()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(historyLock);
            if (ThreadExit::AllGone(loggingThreads))
                return;
            if (std::chrono::steady_clock::now() >= until)
            {
                ADD_FAILURE() << loggingThreads.size() << " thread(s) that wrote to the log did not end";
                loggingThreads.clear();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<std::string> appArgStorage;
std::vector<char*> appArgPointers;
}

class TestApp : public KeyBaseApp
{
public:
    TestApp()
    {
        messageOutput = new CaptureMessageOutput;
        delete wxMessageOutput::Set(messageOutput);
    }

    bool OnInit() override
    {
        SetExitOnFrameDelete(false);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxSetAssertHandler(FailOnAssert);
        catchAll.Register();
        CallAfter([this] {
            result = RUN_ALL_TESTS();
            ThreadExit::TakeBookkeepingLock();
            ExitMainLoop();
        });
        return true;
    }

    int OnRun() override
    {
        wxApp::OnRun();
        return result;
    }

    int OnExit() override
    {
        catchAll.Unregister();
        return KeyBaseApp::OnExit();
    }

    bool RunProgramInit() { return KeyBaseApp::OnInit(); }

private:
    int result = 1;
    CatchAllDialogHook catchAll;
};

wxIMPLEMENT_APP_NO_MAIN(TestApp);

namespace gui
{
wxString ExpectFileDialog::lastTitle;
wxString ExpectFileDialog::lastDirectory;
wxString ExpectFileDialog::lastWildcard;
long ExpectFileDialog::lastStyle = 0;

int ExpectFileDialog::OnInvoked(wxFileDialog* dialog) const
{
    lastTitle = dialog->GetMessage();
    lastDirectory = dialog->GetDirectory();
    lastWildcard = dialog->GetWildcard();
    lastStyle = dialog->GetWindowStyleFlag();
    if (m_id == wxID_OK)
    {
        dialog->SetPath(m_path);
        // Let the native dialog take the new name before it is read back.
        Pump(20);
    }
    return m_id;
}

void Pump(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do
    {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        Pump(5);
    }
    return true;
}

bool StartApp(const std::vector<std::string>& args)
{
    appArgStorage.clear();
    appArgStorage.push_back("q7t_vavod");
    appArgStorage.insert(appArgStorage.end(), args.begin(), args.end());
    appArgPointers.clear();
    for (std::string& arg : appArgStorage)
        appArgPointers.push_back(&arg[0]);
    appArgPointers.push_back(nullptr);
    TestApp& app = wxGetApp();
    app.argc = static_cast<int>(appArgStorage.size());
    app.argv.Init(app.argc, appArgPointers.data());
    logEnabled = false;
    const bool started = app.RunProgramInit();
    // Record every text that passes the log facility from now on.
    LogSink::Target forward = LogSink::SetTarget(nullptr);
    LogSink::SetTarget([forward](const wxString& text) {
        {
            std::lock_guard<std::mutex> guard(historyLock);
            history.push_back(text.Clone());
            if (!wxThread::IsMain())
                loggingThreads.insert(ThreadExit::CurrentId());
        }
        if (forward)
            forward(text);
    });
    Pump(20);
    return started;
}

void CloseMainFrame()
{
    if (!mainFrame)
        return;
    mainFrame->Close(false);
    WaitUntil([] { return mainFrame == nullptr; }, 20000);
}

void ResetProgram()
{
    CloseMainFrame();
    // No thread of this case may still run when the next case starts or the
    // program tears the library down.
    WaitUntilLoggingThreadsLeft();
    Pump(10);
    if (codec)
    {
        delete codec;
        codec = nullptr;
    }
    kdb.FreeImage();
    Allocator::Release(kdb.keys);
    kdb.keys = nullptr;
    kdb.capacity = 1;
    kdb.keyCount = 0;
    kdb.cursor = 0;
    kdb.owner = nullptr;
    Allocator::FailAfter(-1);
    logEnabled = false;
    ClearMessageOutput();
    ClearShownMessages();
    LogSink::SetTarget(nullptr);
    ClearLogHistory();
}

void SendMenu(int id)
{
    ASSERT_NE(mainFrame, nullptr);
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(mainFrame);
    mainFrame->ProcessWindowEvent(event);
}

wxString LogText()
{
    return logText ? logText->GetValue() : wxString();
}

wxString MessageOutputText()
{
    return messageOutput ? messageOutput->captured : wxString();
}

void ClearMessageOutput()
{
    if (messageOutput)
        messageOutput->captured.clear();
}

std::vector<wxString> LogHistory()
{
    std::lock_guard<std::mutex> guard(historyLock);
    return history;
}

wxString LogHistoryJoined()
{
    wxString all;
    for (const wxString& text : LogHistory())
        all << text;
    return all;
}

void ClearLogHistory()
{
    std::lock_guard<std::mutex> guard(historyLock);
    history.clear();
}

std::vector<ShownMessage> ShownMessages()
{
    return shownMessages;
}

void ClearShownMessages()
{
    shownMessages.clear();
}

WorkerGate::WorkerGate(int holdAt) : window(mainFrame), target(mainFrame), holdAt(holdAt)
{
    workerHost.store(this);
}

WorkerGate::~WorkerGate()
{
    leaving.store(true);
    if (worker.load())
        Worker::EndRunning();
    // A worker the window no longer knows may still be in a query.
    while (inside.load() != 0)
        std::this_thread::yield();
    WorkerHost* self = this;
    workerHost.compare_exchange_strong(self, window);
}

bool WorkerGate::IsCancelRequested()
{
    ++inside;
    if (++queries == holdAt)
    {
        held.store(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!leaving.load() && !wxThread::This()->TestDestroy() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The window's answer while it lives (its destructor clears the host).
    const bool cancelled = workerHost.load() == this && window->IsCancelRequested();
    --inside;
    return cancelled;
}

int ExpectMessage::OnInvoked(wxMessageDialog* dialog) const
{
    shownMessages.push_back({dialog->GetTitle(), dialog->GetMessage(), dialog->GetMessageDialogStyle()});
    return m_answer;
}

void ExtendWatchdog(int seconds)
{
    watchdogDeadline.store(NowSeconds() + seconds);
}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    StartWatchdog();
    return wxEntry(argc, argv);
}
