#ifndef TESTS_SUPPORT_THREADEXIT_H
#define TESTS_SUPPORT_THREADEXIT_H

#include <set>

// What tests need to see that a thread has really left the process. A
// detached wxThread deletes its own object and then still runs the
// library's end of the thread; only the thread's entry under
// /proc/self/task tells when it is gone.
class ThreadExit
{
public:
    // The system id of the calling thread.
    static long CurrentId();
    // Drops the system ids of the threads that have left the process; true
    // when none is left.
    static bool AllGone(std::set<long>& ids);
    // The library keeps a lock for its per-thread data, which every thread
    // takes once more on its way out, after the last point that a detached
    // thread can synchronise with anything, and which it destroys at
    // process exit. Tests wait until their threads have left, but the
    // thread sanitizer cannot see that. A thread that the program joins
    // takes the same lock, and the join orders every earlier use of it
    // before the destruction. False when that thread could not run.
    static bool TakeBookkeepingLock();
};

#endif
