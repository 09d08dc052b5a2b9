#include "keybase/KeyRecord.h"
#include "support/KeyFixtures.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>

namespace
{
// The CRC8 taken bit by bit, as the algorithm is written down.
unsigned char ReferenceCrc8(const unsigned char* data, std::size_t length)
{
    unsigned char crc = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        unsigned char byte = data[i];
        for (int bit = 0; bit < 8; ++bit)
        {
            if (((byte ^ crc) & 1) != 0)
                crc = static_cast<unsigned char>((crc >> 1) ^ 0x8C);
            else
                crc = static_cast<unsigned char>(crc >> 1);
            byte = static_cast<unsigned char>(byte >> 1);
        }
    }
    return crc;
}

}

TEST(KeyCrc8, CheckValueAndEveryStep)
{
    const char* digits = "123456789";
    unsigned char crc = 0;
    for (const char* c = digits; *c; ++c)
        crc = Crc8Step(crc, static_cast<unsigned char>(*c));
    EXPECT_EQ(crc, 0xA1);

    for (unsigned start = 0; start < 256; ++start)
        for (unsigned byte = 0; byte < 256; ++byte)
        {
            const unsigned char data[2] = {static_cast<unsigned char>(start), static_cast<unsigned char>(byte)};
            // crc after `start` then `byte`, against the bitwise form.
            ASSERT_EQ(Crc8Step(Crc8Step(0, data[0]), data[1]), ReferenceCrc8(data, 2)) << start << " " << byte;
        }
}

TEST(KeyCrc8, TakesBytesSevenDownToOne)
{
    std::mt19937 random(7);
    for (int round = 0; round < 1000; ++round)
    {
        KeyRecord key;
        for (auto& b : key.bytes)
            b = static_cast<unsigned char>(random());
        const unsigned char sent[7] = {key.bytes[7], key.bytes[6], key.bytes[5], key.bytes[4],
                                       key.bytes[3], key.bytes[2], key.bytes[1]};
        ASSERT_EQ(KeyCrc8(key), ReferenceCrc8(sent, 7));
    }
}

TEST(KeyCrc8, PassRule)
{
    struct Case
    {
        KeyRecord key;
        bool passes;
    } cases[] = {
        {Key({0xA2, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0x04}), true},
        {Key({0xA2, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0xFF}), true},  // the type is not covered
        {Key({0xA3, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0x04}), false},
        {Key({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}), false},  // CRC8 0, but all zero
        {Key({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), false},
        {Key({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), true},
        {Key({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyPasses(c.key), c.passes) << int(c.key.bytes[0]) << " " << int(c.key.bytes[7]);
    EXPECT_EQ(KeyCrc8(Key({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), 0x14);
}

TEST(KeyTextBytes, KeepsPositionsAndTrimsOnlyLeadingWhiteSpace)
{
    struct Case
    {
        wxString text;
        std::string bytes;
    } cases[] = {
        {"A2 04", "A2 04"},
        {" \t\n\v\f\rA2 \t", "A2 \t"},
        {wxString::FromUTF8("Ж1Ж"), "?1?"},
        {wxString::FromUTF8("\xE3\x80\x80" "A2"), "?A2"},  // an ideographic space is not white space here
        {wxString("A\0B", 3), "A?B"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeftTrimmedBytes(c.text), c.bytes) << c.text.utf8_string();
}
