#ifndef DEVICE_WORKER_H
#define DEVICE_WORKER_H

#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <functional>

class TmexIO;
class wxEvtHandler;

// Id of the worker's command events (wxEVT_COMMAND_MENU_SELECTED).
constexpr int ID_WORKER_EVENT = 4996;

// Final codes of a worker event; progress values are 0 or more.
constexpr int ResultDone = -1;
constexpr int ResultConnectionFailed = -2;
constexpr int ResultCancelled = -3;
constexpr int ResultThreadEnded = -4;

// Failed blocks or pages in a row that a run tolerates.
constexpr unsigned MaxRetries = 3;

// The background thread of one device operation: it opens the 1-Wire
// session, reads the whole image or writes a range of it with retries,
// reports progress and one final result to the worker host, and closes the
// session again.
//
// A Worker is detached: created with new, configured with SetOperation,
// then Create(), SetPriority(50) and Run() on the GUI thread; the library
// deletes it when its thread has ended. Its events go to
// workerHost->WorkerEventTarget() through eventPoster (dropped while no host
// or no poster is set), and it asks workerHost->IsCancelRequested() before
// every block or page.
class Worker : public wxThread
{
public:
    enum
    {
        FlagConfigured = 1,
        FlagConnected = 2,
        FlagClosed = 8,
    };

    using Step = void (Worker::*)();

    // Hands one worker event to its target: a wxCommandEvent of type
    // wxEVT_COMMAND_MENU_SELECTED with the id ID_WORKER_EVENT, SetInt(value)
    // and, for a final event (value below 0), SetString(text), queued with
    // target->AddPendingEvent. Called on the worker thread. The command
    // event class belongs to the GUI library, which window-free code does
    // not link, so the GUI installs the poster before any worker runs, the
    // way it installs Kdb::destroyOwner.
    using EventPoster = void (*)(wxEvtHandler* target, int value, const wxString& text);
    static EventPoster eventPoster;

    Worker();
    // Releases nothing of its own; the close step has deleted the session
    // object. Public so that the owner can delete a Worker whose thread
    // could not be created.
    ~Worker() override;

    // Records the operation and sets up the steps. The letter counts in
    // upper case; 'R' reads, 'W' writes, 'F' only opens and closes the
    // session. Returns -3 for any other letter (the steps stay as they
    // are), 0 otherwise; with another interface name than "TMEX" (in any
    // case) the steps are not set up either.
    signed char SetOperation(const wxString& interfaceName, char letter, unsigned char* imageBuffer,
                             int startAddress, int byteCount);

    // Asks the running worker, if any, to end, and returns only when its
    // thread has ended: Entry, OnExit and the destructor have run, and no
    // code of ours runs on that thread any more (only the library's own
    // bookkeeping of the thread may still finish). `worker` is none
    // afterwards. Call it on the GUI thread only: first thing in the main
    // window's destructor, and also to release a Worker whose thread was
    // created but did not run (wxThread::Run failed).
    //
    // How it stays safe against the worker's own end: it announces itself
    // before it loads `worker`, and the worker, having cleared `worker` in
    // OnExit, waits until no such announcement is left before the library
    // may delete it. So either the load finds the Worker and the object
    // lives until wxThread::Delete on it has returned, or the load finds
    // none and the object is not touched. On this platform Delete of a
    // detached thread only sets the request and returns, so the worker's
    // wait is a few instructions; the worker needs nothing from the GUI
    // thread to end, and nothing is held while waiting for it.
    //
    // The wait for the end is a poll: between polls `whileWaiting` is
    // called when given (for example to let the GUI dispatch what it must);
    // passing nothing is safe. The run ends before its next block or page,
    // at ResultThreadEnded; its pending events stay with the host's event
    // target.
    //
    // `worker` must point at a Worker whose thread was created
    // (wxThread::Create succeeded), or be none: a Worker without a thread
    // is deleted by its owner directly.
    static void EndRunning(const std::function<void()>& whileWaiting = {});

    // The steps; called only through the step pointers.
    void OpenConnection();
    void ReadImage();
    void WriteImage();
    void NoOperation();
    void CloseConnection();

    Step opStep;
    Step openStep;
    Step closeStep;
    TmexIO* tmex;
    char opCode;
    unsigned char* image;
    int start;
    int length;
    int flags;

protected:
    void OnExit() override;
    ExitCode Entry() override;

private:
    void PostEvent(int value, const wxString& text = wxString());
    bool CancelRequested() const;
    // The checks before every block or page: the end request, then the
    // cancel request. True when the run must stop; the result and its text
    // are then set.
    bool StopRequested(int& result, wxString& text);
    static void WaitForEndRequests();

    // Set by EndRunning while the object is still guaranteed to live; the
    // destructor raises the flag it points at.
    std::atomic<std::atomic<bool>*> endSignal;
};

// The running worker, or none. Set on the GUI thread, cleared by the worker
// when it ends (Worker::OnExit) and by Worker::EndRunning.
extern std::atomic<Worker*> worker;

#endif
