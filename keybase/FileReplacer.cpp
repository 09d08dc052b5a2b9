#include "keybase/FileReplacer.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
// Links followed before a loop is assumed, as the system does.
constexpr int MaxLinks = 40;

// The path with every symbolic link of its last component followed; a link
// that names nothing yet gives the path it names. Relative link contents
// count from the link's directory.
wxString FollowLinks(const wxString& path)
{
    wxString current = path;
    for (int hop = 0; hop < MaxLinks; ++hop)
    {
        const wxCharBuffer name = current.fn_str();
        struct stat info;
        if (lstat(name.data(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        std::vector<char> content(PATH_MAX + 1);
        const ssize_t length = readlink(name.data(), content.data(), content.size() - 1);
        if (length <= 0)
            break;
        const wxString named = wxString(content.data(), wxConvFile, static_cast<std::size_t>(length));
        wxFileName next(named);
        if (next.IsRelative())
            next.MakeAbsolute(wxFileName(current).GetPath());
        current = next.GetFullPath();
    }
    return current;
}

// The mode a new file gets: the old file's, else what the umask leaves.
mode_t ModeFor(const wxString& target)
{
    struct stat info;
    if (stat(target.fn_str().data(), &info) == 0)
        return info.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
}

FileReplacer::FileReplacer(const wxString& path) : target(FollowLinks(path))
{
}

bool FileReplacer::Prepare()
{
    wxFile file;
    if (wxFileExists(target))
        return file.Open(target, wxFile::write_append);
    return file.Create(target, false);
}

bool FileReplacer::Replace(const void* data, std::size_t size)
{
    const mode_t mode = ModeFor(target);
    wxFile file;
    const wxString temporary = wxFileName::CreateTempFileName(target, &file);
    if (temporary.empty())
        return false;

    bool written = fchmod(file.fd(), mode) == 0;
    if (!written)
        wxLogSysError(_("Failed to set temporary file permissions"));
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (written && done < size)
    {
        const std::size_t count = file.Write(bytes + done, size - done);
        if (count == 0)
            written = false;
        done += count;
    }
    // On the disk before it takes the name, so that a crash leaves one of
    // the two contents.
    written = written && file.Flush();
    written = file.Close() && written;
    if (written && rename(temporary.fn_str().data(), target.fn_str().data()) != 0)
    {
        wxLogSysError(_("can't commit changes to file '%s'"), target);
        written = false;
    }
    if (!written)
        wxRemoveFile(temporary);
    return written;
}
