#include "keybase/LineReader.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string TempFileWith(const std::string& bytes)
{
    const std::string path = wxFileName::CreateTempFileName("kblines").utf8_string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// Every line the reader gives, each character turned back into its byte; a
// character above 0xFF, which no byte gives, shows as "<wide>".
std::vector<std::string> ReadAll(const std::string& path, std::size_t blockSize, bool& failed)
{
    LineReader reader(blockSize);
    std::vector<std::string> lines;
    failed = !reader.Open(wxString::FromUTF8(path));
    wxString line;
    while (!failed && reader.Next(line))
    {
        std::string bytes;
        for (wxUniChar c : line)
        {
            if (c.GetValue() > 0xFF)
                bytes += "<wide>";
            else
                bytes += static_cast<char>(c.GetValue());
        }
        lines.push_back(bytes);
    }
    failed = failed || reader.Failed();
    return lines;
}

using Lines = std::vector<std::string>;

// The lines for a failure message; a long line shows as its length.
std::string Shown(const Lines& lines)
{
    std::string text = "{";
    for (const std::string& line : lines)
    {
        if (line.size() > 40)
            text += " <" + std::to_string(line.size()) + " characters>";
        else
            text += " \"" + line + "\"";
    }
    return text + " }";
}
}

TEST(LineReaderTest, LinesOfEveryEndAtEveryBlockSize)
{
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            allBytes += static_cast<char>(b);
    const std::string bom = "\xEF\xBB\xBF";
    const std::string atBound(LineReader::MaxLineLength, 'x');
    const std::string key = "5E000000FBC52B0C 04 MASTER";
    struct Case
    {
        const char* name;
        std::string content;
        Lines expected;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"LF", "ab\ncd\n", {"ab", "cd"}},
        {"CR", "ab\rcd\r", {"ab", "cd"}},
        {"last line without an end", "ab\r\ncd", {"ab", "cd"}},
        {"mixed ends and empty lines", "a\r\r\nb\n\rc\n\n\r\n\rd", {"a", "", "b", "", "c", "", "", "", "d"}},
        {"a lone line end", "\r\n", {""}},
        {"every byte is one character", allBytes + "\r\n" + allBytes, {allBytes, allBytes}},
        {"byte-order mark skipped", bom + "ab\r\ncd", {"ab", "cd"}},
        {"byte-order mark alone", bom, {}},
        {"byte-order mark then a line end", bom + "\n", {""}},
        {"byte-order mark only at the start", "ab\r\n" + bom + "cd", {"ab", bom + "cd"}},
        {"part of a byte-order mark is text", "\xEF\xBB" "ab", {"\xEF\xBB" "ab"}},
        {"a long line", std::string(200000, 'x') + "\ny", {std::string(200000, 'x'), "y"}},
        {"a line at the bound is given whole", atBound + "\r\n" + key, {atBound, key}},
        {"the byte-order mark does not count", bom + atBound + "\n" + key, {atBound, key}},
        {"the last line at the bound without an end", key + "\r" + atBound, {key, atBound}},
        // A line past the bound is given empty, and the lines after it come.
        // The CR LF after these lines falls across two blocks of 3, of 7,
        // and of 4 and 5 bytes.
        {"a line one past the bound", atBound + "y\r\n" + key + "\r\n" + key, {"", key, key}},
        {"a line two past the bound", atBound + "yy\r\n" + key + "\r\n", {"", key}},
        {"a line three past the bound", atBound + "yyy\r\n" + key, {"", key}},
        {"a line past the bound ended by LF", key + "\n" + atBound + "y\n\n" + key, {key, "", "", key}},
        {"a line past the bound ended by CR", atBound + "y\r\r" + key, {"", "", key}},
        {"lines past the bound one after another", atBound + "y\n" + atBound + atBound + "\r" + key,
         {"", "", key}},
        {"the last line past the bound without an end", key + "\r\n" + atBound + "y", {key, ""}},
    };
    for (const Case& t : cases)
    {
        const std::string path = TempFileWith(t.content);
        // Small blocks put every line end, CR LF pair and mark across a
        // block boundary somewhere.
        for (std::size_t blockSize : {std::size_t(3), std::size_t(4), std::size_t(5), std::size_t(7),
                                      LineReader::DefaultBlockSize})
        {
            SCOPED_TRACE(std::string(t.name) + ", block " + std::to_string(blockSize));
            bool failed = true;
            const Lines got = ReadAll(path, blockSize, failed);
            EXPECT_TRUE(got == t.expected) << "got " << Shown(got) << ", expected " << Shown(t.expected);
            EXPECT_FALSE(failed);
        }
        std::remove(path.c_str());
    }
}

TEST(LineReaderTest, OpenAndReadFailuresAreReportedByTheLibrary)
{
    wxLogBuffer* buffer = new wxLogBuffer;
    delete wxLog::SetActiveTarget(buffer);
    bool failed = false;
    EXPECT_TRUE(ReadAll("/nonexistent-dir/keys.txt", 16, failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(buffer->GetBuffer().Contains("can't open file '/nonexistent-dir/keys.txt'"))
        << buffer->GetBuffer().utf8_string();

    // Memory of the own process at address 0 opens but cannot be read, also
    // for root.
    delete wxLog::SetActiveTarget(buffer = new wxLogBuffer);
    failed = false;
    EXPECT_TRUE(ReadAll("/proc/self/mem", 16, failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(buffer->GetBuffer().Contains("Read error on file '/proc/self/mem'"))
        << buffer->GetBuffer().utf8_string();
    EXPECT_FALSE(buffer->GetBuffer().Contains("descriptor")) << buffer->GetBuffer().utf8_string();
    delete wxLog::SetActiveTarget(nullptr);
}
