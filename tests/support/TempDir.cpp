#include "support/TempDir.h"

#include <wx/filename.h>

#include <cstdlib>
#include <string>
#include <vector>

TempDir::TempDir(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path = mkdtemp(name.data());
}

TempDir::~TempDir()
{
    wxFileName::Rmdir(path, wxPATH_RMDIR_RECURSIVE);
}
