#ifndef TESTS_SUPPORT_LOGCAPTURE_H
#define TESTS_SUPPORT_LOGCAPTURE_H

#include <wx/string.h>

#include <mutex>
#include <vector>

// Collects every text appended to the log while it lives, from any thread.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<wxString> Texts() const;
    wxString Joined() const;
    void Clear();

private:
    mutable std::mutex lock;
    std::vector<wxString> texts;
};

#endif
