#include "keybase/LogSink.h"

namespace
{
// Installed on the GUI thread before any other thread exists and only read
// afterwards, so it needs no lock of its own.
LogSink::Target& CurrentTarget()
{
    static LogSink::Target target;
    return target;
}
}

void LogSink::Append(const wxString& text)
{
    const Target& target = CurrentTarget();
    if (target)
        target(text);
}

void LogSink::Append(int number)
{
    Append(wxString::Format("%d", number));
}

LogSink::Target LogSink::SetTarget(Target target)
{
    Target previous = std::move(CurrentTarget());
    CurrentTarget() = std::move(target);
    return previous;
}
