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
}

TEST(LineReaderTest, LinesOfEveryEndAtEveryBlockSize)
{
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            allBytes += static_cast<char>(b);
    const std::string bom = "\xEF\xBB\xBF";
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
            EXPECT_EQ(ReadAll(path, blockSize, failed), t.expected);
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
    EXPECT_FALSE(buffer->GetBuffer().empty());

    // Memory of the own process at address 0 opens but cannot be read, also
    // for root.
    delete wxLog::SetActiveTarget(buffer = new wxLogBuffer);
    failed = false;
    EXPECT_TRUE(ReadAll("/proc/self/mem", 16, failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_FALSE(buffer->GetBuffer().empty());
    delete wxLog::SetActiveTarget(nullptr);
}
