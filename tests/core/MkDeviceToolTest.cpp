// The device-file tool kb_mkdevice and the demo key base it lays down.

#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string Directory(const std::string& path)
{
    return path.substr(0, path.find_last_of('/'));
}

// The tool is built beside the program, one level above the test binaries.
std::string ToolPath()
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return Directory(Directory(std::string(self, n > 0 ? n : 0))) + "/kb_mkdevice";
}

std::string DemoKeysPath()
{
    return Directory(__FILE__) + "/../../tools/demo-keys.txt";
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

class MkDeviceTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kb_mkdevice_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        keys.Init(nullptr);
        for (const std::string& line : ReadLines(DemoKeysPath()))
        {
            unsigned char status = 0;
            keys.KeyFromText(wxString::FromUTF8(line.c_str()), false, status);
            ASSERT_EQ(status, 0) << line;
        }
    }

    void TearDown() override
    {
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    int Run(const std::string& arguments)
    {
        return std::system(("'" + ToolPath() + "' " + arguments + " >/dev/null 2>&1").c_str());
    }

    std::string dir;
    Kdb keys;
};

// The demo base: every CRC8 valid but one, and every kind of right in it.
TEST_F(MkDeviceTool, DemoKeysHaveValidCrcsExceptOneAndEveryRight)
{
    Kdb checked;
    checked.Init(nullptr);
    int badCrc = 0;
    unsigned char rights = 0;
    bool combined = false;
    for (const std::string& line : ReadLines(DemoKeysPath()))
    {
        unsigned char status = 0;
        checked.KeyFromText(wxString::FromUTF8(line.c_str()), true, status);
        if (status == StatusBadCrc)
            ++badCrc;
        else
            ASSERT_EQ(status, 0) << line;
    }
    for (unsigned i = 0; i < checked.keyCount; ++i)
    {
        const unsigned char type = checked.keys[i].bytes[8];
        rights |= type;
        combined = combined || (type & (type - 1)) != 0;
    }
    EXPECT_EQ(badCrc, 1);
    EXPECT_EQ(checked.keyCount + 1, keys.keyCount);
    EXPECT_EQ(rights, KeyTypeMaster | KeyTypeBlock | KeyTypeOpen);
    EXPECT_TRUE(combined);
}

// Read layout: decoding the file as the program does gives the keys back in
// order, the defective one counted, every other slot empty.
TEST_F(MkDeviceTool, ReadLayoutDecodesToTheKeys)
{
    const std::string out = dir + "/device.bin";
    ASSERT_EQ(Run("'" + DemoKeysPath() + "' '" + out + "'"), 0);
    std::vector<unsigned char> image = ReadFile(out);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(ImageSize));

    v2m_bc codec(nullptr);
    codec.SetImage(image.data());
    std::uint16_t defects = 0;
    unsigned index = 0;
    for (bool end = codec.ReadRecord(false); !end; end = codec.ReadRecord(true), ++index)
    {
        unsigned char status = 0;
        codec.CheckRecord(status, &defects);
        if (index < keys.keyCount)
            EXPECT_EQ(std::memcmp(codec.record.bytes, keys.keys[index].bytes, KeyRecordSize), 0) << index;
        else
            EXPECT_EQ(status, StatusEmpty) << index;
    }
    EXPECT_EQ(index, static_cast<unsigned>(RecordsPerImage));
    EXPECT_EQ(defects, 1);
    for (int offset : {0, 6, 8188, 8191})
        EXPECT_EQ(image[offset], 0xFF) << offset;
}

// The other two layouts are the codec's own images.
TEST_F(MkDeviceTool, WrittenAndClearLayoutsAreTheCodecsImages)
{
    v2m_bc codec(nullptr);
    std::vector<unsigned char> written(ImageSize);
    codec.InitImage(written.data(), codec.timeMode);
    for (unsigned i = 0; i < keys.keyCount; ++i)
        codec.PutRecord(written.data() + KeyRecordSize * i, &keys.keys[i]);
    codec.SetChecksum(written.data());
    std::vector<unsigned char> cleared(ImageSize, 0x55);
    codec.ClearImage(cleared.data());

    const struct
    {
        std::string arguments;
        const std::vector<unsigned char>& expected;
    } cases[] = {
        {"--layout written '" + DemoKeysPath() + "'", written},
        {"--layout clear", cleared},
    };
    for (const auto& c : cases)
    {
        const std::string out = dir + "/device.bin";
        ASSERT_EQ(Run(c.arguments + " '" + out + "'"), 0) << c.arguments;
        EXPECT_EQ(ReadFile(out), c.expected) << c.arguments;
    }
}

// A line that gives no key, or more keys than a DS1996 holds: no file.
TEST_F(MkDeviceTool, RefusesBadInputAndWritesNothing)
{
    const std::string badLine = dir + "/bad-line.txt";
    std::ofstream(badLine, std::ios::binary) << "DE00000A3F5E1101 04 MASTER\r\nDE00000A3F5E11\r\n";
    const std::string tooMany = dir + "/too-many.txt";
    {
        std::ofstream file(tooMany, std::ios::binary);
        for (int i = 0; i < RecordsPerImage + 1; ++i)
            file << "DE00000A3F5E1101 04 MASTER\r\n";
    }
    for (const std::string& input : {badLine, tooMany})
    {
        const std::string out = dir + "/device.bin";
        EXPECT_NE(Run("'" + input + "' '" + out + "'"), 0) << input;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << input;
    }
}
}
