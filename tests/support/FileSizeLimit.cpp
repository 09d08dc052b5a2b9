#include "support/FileSizeLimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(rlim_t bytes, Signal signal)
{
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (signal == IgnoredHere)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        signalIgnored = true;
    }
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    ok = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &saved);
    if (signalIgnored)
        std::signal(SIGXFSZ, previousHandler);
}
