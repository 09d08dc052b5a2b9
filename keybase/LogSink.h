#ifndef KEYBASE_LOGSINK_H
#define KEYBASE_LOGSINK_H

#include <wx/string.h>
#include <functional>

// The diagnostic log as the window-free code sees it. Texts go to whatever
// target the program installed: the log window in the GUI, a capture in
// tests. Without a target an append does nothing.
class LogSink
{
public:
    using Target = std::function<void(const wxString&)>;

    // Appends a text as it stands (lines begin with "\n").
    static void Append(const wxString& text);
    // Appends a number as its "%d" text.
    static void Append(int number);

    // Installs the target; an empty target turns the log off. Returns the
    // target that was installed before. Call it while no other thread runs.
    static Target SetTarget(Target target);
};

#endif
