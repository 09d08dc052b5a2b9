#ifndef KEYBASE_LINEREADER_H
#define KEYBASE_LINEREADER_H

#include <wx/file.h>
#include <wx/string.h>

#include <cstddef>
#include <string>
#include <vector>

// Reads a text file one line at a time through a block of fixed size, so
// that memory holds one block and at most one line of MaxLineLength
// characters whatever the file holds. A line ends at CR LF, at LF or at CR;
// a last line without an end counts as a line. Every byte is one character
// (0x00 to 0xFF, as in ISO 8859-1), without any conversion. A UTF-8
// byte-order mark at the very start of the file is skipped. A line longer
// than MaxLineLength is read through to its end without being kept and is
// given as an empty line. Failures to open or read are reported through the
// library's log, in the library's own words, naming the file.
class LineReader
{
public:
    static constexpr std::size_t DefaultBlockSize = 64 * 1024;
    // The longest line given as it is, in characters without its end.
    static constexpr std::size_t MaxLineLength = 1024 * 1024;

    explicit LineReader(std::size_t blockSize = DefaultBlockSize);

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool Open(const wxString& filePath);
    // The next line, without its end. False at the end of the file and after
    // a read error (Failed tells them apart).
    bool Next(wxString& line);
    // Whether opening or reading the file failed.
    bool Failed() const { return failed; }

private:
    bool Fill();

    wxFile file;
    wxString path;
    std::vector<char> block;
    std::size_t pos;
    std::size_t end;
    bool atEnd;
    bool atStart;   // the byte-order mark is still to be looked for
    bool failed;
    std::wstring current;
};

#endif
