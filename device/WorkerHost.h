#ifndef DEVICE_WORKERHOST_H
#define DEVICE_WORKERHOST_H

#include <atomic>

class wxEvtHandler;

// What the worker thread needs of the main window: where its events go and
// whether the user has cancelled. The window-free code knows the main
// window only through this.
class WorkerHost
{
public:
    virtual ~WorkerHost() = default;

    // Called on the worker thread; takes the host's own lock for the read.
    virtual bool IsCancelRequested() = 0;
    // The handler that receives the worker events (on the GUI thread).
    virtual wxEvtHandler* WorkerEventTarget() = 0;
};

// The main window as the worker sees it; none before start-up and after the
// main window has gone. Set on the GUI thread, read on the worker thread.
extern std::atomic<WorkerHost*> workerHost;

#endif
