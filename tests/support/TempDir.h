#ifndef TESTS_SUPPORT_TEMPDIR_H
#define TESTS_SUPPORT_TEMPDIR_H

#include <wx/string.h>

// A new directory under /tmp that goes, with all it holds, with the object.
class TempDir
{
public:
    // The directory's name begins with the prefix.
    explicit TempDir(const char* prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    wxString File(const char* name) const { return path + "/" + name; }

    wxString path;
};

#endif
