#include "keybase/LineReader.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <cstring>

namespace
{
const char ByteOrderMark[] = {'\xEF', '\xBB', '\xBF'};
}

LineReader::LineReader(std::size_t blockSize)
    : block(blockSize < sizeof ByteOrderMark ? sizeof ByteOrderMark : blockSize),
      pos(0),
      end(0),
      atEnd(false),
      atStart(false),
      failed(false)
{
}

bool LineReader::Open(const wxString& filePath)
{
    path = filePath;
    pos = end = 0;
    atEnd = false;
    atStart = true;
    failed = !file.Open(path, wxFile::read);
    return !failed;
}

// Reads more bytes after the ones not yet taken. False at the end of the
// file or on a read error, which is reported with the file's name (wxFile
// would name only its descriptor).
bool LineReader::Fill()
{
    if (pos > 0)
    {
        std::memmove(block.data(), block.data() + pos, end - pos);
        end -= pos;
        pos = 0;
    }
    if (atEnd || failed || !file.IsOpened() || end == block.size())
        return false;
    const ssize_t got = wxRead(file.fd(), block.data() + end, block.size() - end);
    if (got == -1)
    {
        wxLogSysError(_("Read error on file '%s'"), path);
        failed = true;
        return false;
    }
    if (got == 0)
    {
        atEnd = true;
        return false;
    }
    end += static_cast<std::size_t>(got);
    return true;
}

bool LineReader::Next(wxString& line)
{
    current.clear();
    std::size_t length = 0;   // of the line so far, also when it is not kept
    if (atStart)
    {
        atStart = false;
        while (end < sizeof ByteOrderMark && Fill())
        {
        }
        if (end >= sizeof ByteOrderMark && std::memcmp(block.data(), ByteOrderMark, sizeof ByteOrderMark) == 0)
            pos = sizeof ByteOrderMark;
    }
    for (;;)
    {
        if (pos == end && !Fill())
            break;
        const char* const first = block.data() + pos;
        const char* const last = block.data() + end;
        const char* stop = first;
        while (stop != last && *stop != '\n' && *stop != '\r')
            ++stop;
        length += static_cast<std::size_t>(stop - first);
        if (length <= MaxLineLength)
            current.append(reinterpret_cast<const unsigned char*>(first), reinterpret_cast<const unsigned char*>(stop));
        else
            current.clear();
        if (stop == last)
        {
            pos = end;
            continue;
        }
        pos = static_cast<std::size_t>(stop - block.data()) + 1;
        if (*stop == '\r' && (pos < end || Fill()) && block[pos] == '\n')
            ++pos;
        line = wxString(current.data(), current.size());
        return true;
    }
    if (failed || length == 0)
        return false;
    line = wxString(current.data(), current.size());
    return true;
}
