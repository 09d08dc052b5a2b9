#include "support/ThreadExit.h"

#include <wx/log.h>
#include <wx/thread.h>

#include <iterator>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

long ThreadExit::CurrentId()
{
    return syscall(SYS_gettid);
}

bool ThreadExit::AllGone(std::set<long>& ids)
{
    for (auto id = ids.begin(); id != ids.end();)
    {
        const bool gone = access(("/proc/self/task/" + std::to_string(*id)).c_str(), F_OK) != 0;
        id = gone ? ids.erase(id) : std::next(id);
    }
    return ids.empty();
}

bool ThreadExit::TakeBookkeepingLock()
{
    class Last : public wxThread
    {
    public:
        Last() : wxThread(wxTHREAD_JOINABLE) {}

    protected:
        ExitCode Entry() override
        {
            wxLog::IsEnabled(); // this thread's data is made under the lock
            return nullptr;
        }
    } last;
    if (last.Create() != wxTHREAD_NO_ERROR || last.Run() != wxTHREAD_NO_ERROR)
        return false;
    last.Wait();
    return true;
}
