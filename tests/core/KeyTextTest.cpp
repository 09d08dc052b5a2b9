#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"

#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <random>

namespace
{
using Bytes = std::array<unsigned char, KeyRecordSize>;

const Bytes SampleKey = {0xA2, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0x04};

KeyRecord Record(const Bytes& bytes)
{
    KeyRecord r;
    std::memcpy(r.bytes, bytes.data(), KeyRecordSize);
    return r;
}

Bytes Stored(const Kdb& list, std::size_t i)
{
    Bytes b;
    std::memcpy(b.data(), list.keys[i].bytes, KeyRecordSize);
    return b;
}

Bytes WithType(Bytes b, unsigned char type)
{
    b[8] = type;
    return b;
}

class KeyTextTest : public ::testing::Test
{
protected:
    void SetUp() override { list.Clear(); }
    Kdb list;
    v2m_bc printer{nullptr};
};
}

TEST_F(KeyTextTest, SampleKeyLineAndCells)
{
    const KeyRecord key = Record(SampleKey);
    wxString line = "left over";
    printer.KeyLine(&key, line);
    EXPECT_EQ(line, "A200000001B81C02 04 MASTER");

    list.StoreKey(&key);
    EXPECT_EQ(list.ItemText(0, 0), "A200000001B81C02");
    EXPECT_EQ(list.ItemText(0, 1), "04 MASTER");
    EXPECT_EQ(list.ItemText(0, 2), "");
    EXPECT_EQ(list.ItemText(1, 0), "");  // index equal to the count
    EXPECT_EQ(list.ItemText(1, 1), "");
    EXPECT_EQ(list.ItemText(65535, 0), "");
}

TEST_F(KeyTextTest, ParsingLines)
{
    const Bytes zeroKey = {0, 0, 0, 0, 0, 0, 0, 0, 4};
    const Bytes allOnes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes a3 = {0xA3, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0x04};
    struct Case
    {
        wxString line;
        bool crcCheck;
        unsigned char status;
        bool stored;
        Bytes key;  // what is stored
    } cases[] = {
        {"A200000001B81C02 04 MASTER", true, 0, true, SampleKey},
        {"A300000001B81C02 04 MASTER", true, StatusBadCrc, false, {}},
        {"A300000001B81C02 04 MASTER", false, 0, true, a3},
        {"0000000000000000 04 MASTER", true, StatusBadCrc, false, {}},
        {"0000000000000000 00 UNKONWN", true, StatusBadCrc, false, {}},
        {"0000000000000000 04 MASTER", false, 0, true, zeroKey},
        {"FFFFFFFFFFFFFFFF FF UNKONWN", true, StatusBadCrc, false, {}},
        {"FFFFFFFFFFFFFFFF FF UNKONWN", false, 0, true, allOnes},
        {"a200000001b81c02 04 master", true, 0, true, SampleKey},
        {"A200000001B81C02 0a", true, 0, true, WithType(SampleKey, 0x0A)},
        // no blank: no type text, even with a complete key
        {"A200000001B81C02", true, StatusSyntax, false, {}},
        {"A200000001B81C02\t04 MASTER", true, StatusSyntax, false, {}},
        // a leading blank leaves the key token empty
        {" A200000001B81C02 04 MASTER", true, StatusEmpty | StatusSyntax | StatusBadCrc, false, {}},
        {" A200000001B81C02 04 MASTER", false, StatusEmpty | StatusSyntax, false, {}},
        {"", true, StatusEmpty | StatusSyntax | StatusBadCrc, false, {}},
        {"\t\r\vA200000001B81C02 04", true, 0, true, SampleKey},
        // key token lengths 14, 15 and 17
        {"A200000001B81C 04", true, StatusSyntax | StatusBadCrc, false, {}},
        {"A200000001B81C 04", false, StatusSyntax, false, {}},
        {"A200000001B81C2 04", true, 0, true, SampleKey},
        {"A200000001B81C02F 04", true, 0, true, SampleKey},
        {"A200000001B81C02FFFFFFFF 04", true, 0, true, SampleKey},
        // a digit followed by a non-digit converts from the digit alone
        {"A200000001B81C2G 04", true, 0, true, SampleKey},
        {"A2000000G1B81C02 04", false, StatusSyntax, false, {}},
        // the type text: any length, low 8 bits, the word ignored
        {"A200000001B81C02 8", true, 0, true, WithType(SampleKey, 0x08)},
        {"A200000001B81C02 104", true, 0, true, SampleKey},
        {"A200000001B81C02 123456789ABCDEF04", true, 0, true, SampleKey},
        {"A200000001B81C02 fffffffffffffffffffffffffffffff07 MASTER", true, 0, true, WithType(SampleKey, 0x07)},
        // sign and 0x prefix as the C library's %X reads them, at any length
        {"A200000001B81C02 0x06", true, 0, true, WithType(SampleKey, 0x06)},
        {"A200000001B81C02 -1", true, 0, true, WithType(SampleKey, 0xFF)},
        {"A200000001B81C02 -123456789ABCDEF0104", true, 0, true, WithType(SampleKey, 0xFC)},
        {"A200000001B81C02 +0X123456789ABCDEF0102", true, 0, true, WithType(SampleKey, 0x02)},
        {"A200000001B81C02 -", true, StatusSyntax, false, {}},
        {"A200000001B81C02 04 OPEN", true, 0, true, SampleKey},
        {"A200000001B81C02     04 MASTER", true, 0, true, SampleKey},
        {"A200000001B81C02 \t 7", true, 0, true, WithType(SampleKey, 0x07)},
        {"A200000001B81C02 ", true, StatusSyntax, false, {}},
        {"A200000001B81C02 MASTER", true, StatusSyntax, false, {}},
        {"A200000001B81C02 G4", true, StatusSyntax, false, {}},
        // characters outside ASCII keep the digits where they are
        {wxString::FromUTF8("A200000001B81C02 04 МАСТЕР"), true, 0, true, SampleKey},
        {wxString::FromUTF8("A200000001B81C02Ключ 04"), true, 0, true, SampleKey},
        {wxString::FromUTF8("A2000000Ж1B81C02 04"), false, StatusSyntax, false, {}},
        {wxString::FromUTF8("A200000001B81C2Ж 04"), true, 0, true, SampleKey},
        {wxString::FromUTF8("A200000001B81C02 Ж4"), true, StatusSyntax, false, {}},
        {wxString::FromUTF8("A200000001B81C02 4Ж"), true, 0, true, SampleKey},
        {wxString::FromUTF8("\xE3\x80\x80" "A200000001B81C02 04"), false, StatusSyntax, false, {}},
        {wxString("A2000000\0" "1B81C02 04", 19), false, StatusSyntax, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line.utf8_string() + (c.crcCheck ? " (check on)" : " (check off)"));
        list.Clear();
        unsigned char status = 0xEE;
        list.KeyFromText(c.line, c.crcCheck, status);
        EXPECT_EQ(int(status), int(c.status));
        ASSERT_EQ(list.keyCount, c.stored ? 1 : 0);
        if (c.stored)
        {
            EXPECT_EQ(Stored(list, 0), c.key);
        }
    }
}

TEST_F(KeyTextTest, TypeWordsOfLineAndCell)
{
    struct Case
    {
        unsigned char type;
        const char* line;
        const char* cell;
    } cases[] = {
        {0x00, "00 UNKONWN", "00 EMPTY"},
        {0x01, "01 OPEN", "01 OPEN"},
        {0x02, "02 BLOCK", "02 BLOCK"},
        {0x03, "03 BLOCK", "03 BLOCK OPEN"},
        {0x04, "04 MASTER", "04 MASTER"},
        {0x05, "05 MASTER", "05 MASTER OPEN"},
        {0x06, "06 MASTER", "06 MASTER BLOCK"},
        {0x07, "07 MASTER", "07 MASTER BLOCK OPEN"},
        {0x08, "08 UNKONWN", "08 UNKONWN"},
        {0x0C, "0C UNKONWN", "0C UNKONWN"},
        {0x7F, "7F UNKONWN", "7F UNKONWN"},
        {0xFE, "FE UNKONWN", "FE UNKONWN"},
        {0xFF, "FF UNKONWN", "FF UNKONWN"},
    };
    for (const Case& c : cases)
    {
        const KeyRecord key = Record(WithType(SampleKey, c.type));
        wxString line;
        printer.KeyLine(&key, line);
        EXPECT_EQ(line, wxString("A200000001B81C02 ") + c.line);

        wxString word = "x";
        printer.AppendTypeWord(word, c.type);
        EXPECT_EQ(word, wxString("x") + wxString(c.line).Mid(2));

        list.Clear();
        list.StoreKey(&key);
        EXPECT_EQ(list.ItemText(0, 1), c.cell);
    }
}

// Printing then parsing gives back the 9 bytes of every key that passes the
// CRC8 check, whatever its type; a key that fails is refused.
TEST_F(KeyTextTest, PrintedLinesParseBack)
{
    std::mt19937 random(1996);
    for (unsigned type = 0; type < 256; ++type)
        for (int round = 0; round < 64; ++round)
        {
            KeyRecord key;
            for (auto& b : key.bytes)
                b = static_cast<unsigned char>(random());
            key.bytes[8] = static_cast<unsigned char>(type);
            if (round % 2 == 0)
                key.bytes[0] = KeyCrc8(key);
            const bool passes = KeyPasses(key);

            wxString line;
            printer.KeyLine(&key, line);
            list.Clear();
            unsigned char status = 0xEE;
            list.KeyFromText(line, true, status);
            SCOPED_TRACE(line.utf8_string());
            if (passes)
            {
                ASSERT_EQ(status, 0);
                ASSERT_EQ(list.keyCount, 1);
                ASSERT_EQ(std::memcmp(list.keys[0].bytes, key.bytes, KeyRecordSize), 0);
            }
            else
            {
                ASSERT_EQ(status, StatusBadCrc);
                ASSERT_EQ(list.keyCount, 0);
            }
        }
}
