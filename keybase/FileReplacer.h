#ifndef KEYBASE_FILEREPLACER_H
#define KEYBASE_FILEREPLACER_H

#include <wx/string.h>

#include <sys/stat.h>

#include <cstddef>
#include <string>

// Replaces the whole content of the file a path names. The path is opened
// once, by the system, so the file is the one the system resolves (links,
// "..", names beginning with "~" and its link protections all as any
// program sees them); everything after works on that open file, never on
// link text.
//
// Where the file can be swapped without changing it (its only name, no
// extended attributes or access control list, an owner and group the new
// file can be given, a folder that takes a new file), the new content goes
// to a file beside it, which then takes its name in one rename: the file
// holds either its old content or the whole new one. Otherwise the new
// content is written into the file itself, which keeps its links, owner
// and attributes; only then can a failure leave part of it written.
//
// A save that fails removes the file that the same save created; a file
// that existed before is never removed. Failures are reported through the
// library's log with its own wording.
class FileReplacer
{
public:
    explicit FileReplacer(const wxString& path);
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // Opens the file for writing without changing it; a file that does not
    // exist yet is created, empty. A name of anything but a regular file (a
    // folder, a FIFO, a device) is refused, and the opening never waits.
    bool Prepare();
    // Puts the bytes in the place of the file's content.
    bool Replace(const void* data, std::size_t size);

private:
    enum class Swap
    {
        Done,
        Failed,
        NotPossible   // the file must be written in place
    };

    Swap ReplaceByRename(const char* bytes, std::size_t size);
    bool WriteInPlace(const char* bytes, std::size_t size);
    // The name the system gives the open file now, if it still names it.
    bool CurrentName(std::string& name) const;
    void RemoveCreated();
    bool Fail(const wxString& format, int error);

    wxString path;   // as chosen, for the reports
    int fd = -1;
    bool created = false;
    struct stat opened = {};
};

#endif
