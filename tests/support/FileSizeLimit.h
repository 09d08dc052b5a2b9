#ifndef TESTS_SUPPORT_FILESIZELIMIT_H
#define TESTS_SUPPORT_FILESIZELIMIT_H

#include <sys/resource.h>

// Lets this process write files only below the given size while it lasts:
// a write at or past it fails, for root too. The kernel then raises
// SIGXFSZ, which ends the process unless it is ignored: the program ignores
// it from its start, so a test of the program leaves the signal to it
// (LeftToTheProgram); a test of the library alone ignores it meanwhile
// (IgnoredHere).
class FileSizeLimit
{
public:
    enum Signal
    {
        LeftToTheProgram,
        IgnoredHere
    };

    FileSizeLimit(rlim_t bytes, Signal signal);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok = false;

private:
    rlimit saved{};
    bool signalIgnored = false;
    void (*previousHandler)(int) = nullptr;
};

#endif
