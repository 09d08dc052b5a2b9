#ifndef KEYBASE_FILEREPLACER_H
#define KEYBASE_FILEREPLACER_H

#include <wx/string.h>

#include <cstddef>

// Replaces the content of a file so that it holds either its old content or
// the whole new one, never an empty or partial file: the bytes go to a new
// file in the same directory, which then takes the file's name in one
// rename. A symbolic link is followed to the file it names, and that file
// is replaced; the link stays a link. Failures are reported through the
// library's log, as its own file classes do.
class FileReplacer
{
public:
    explicit FileReplacer(const wxString& path);

    // Whether the file can be written, tested without changing it; a file
    // that does not exist yet is created, empty.
    bool Prepare();
    // Writes the bytes beside the file and puts them in its place.
    bool Replace(const void* data, std::size_t size);

private:
    // The file that gets replaced: the path with its symbolic links followed.
    wxString target;
};

#endif
