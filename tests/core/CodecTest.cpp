#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"
#include "support/KeyFixtures.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using Image = std::vector<unsigned char>;

struct Decoded
{
    std::vector<KeyRecord> records;
    std::vector<unsigned char> status;
    std::uint16_t defects = 0;
    int count(unsigned char s) const
    {
        int n = 0;
        for (unsigned char x : status)
            n += x == s;
        return n;
    }
};

// One check pass as the read completion runs it.
Decoded Decode(v2m_bc& codec, Image& image)
{
    Decoded d;
    codec.SetImage(image.data());
    for (bool end = codec.ReadRecord(false); !end; end = codec.ReadRecord(true))
    {
        unsigned char status = 0xEE;
        codec.CheckRecord(status, &d.defects);
        d.records.push_back(codec.record);
        d.status.push_back(status);
    }
    return d;
}

const KeyRecord SampleKey = Key({0xA2, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0x04});

// Builds the image to write, as the write command does.
Image Build(v2m_bc& codec, const std::vector<KeyRecord>& keys)
{
    Image image(ImageSize, 0x5A);
    codec.SetImage(image.data());
    codec.InitImage(image.data(), codec.timeMode);
    for (std::size_t i = 0; i < keys.size(); ++i)
        codec.PutRecord(image.data() + KeyRecordSize * i, &keys[i]);
    codec.SetChecksum(image.data());
    return image;
}

class CodecTest : public ::testing::Test
{
protected:
    v2m_bc codec{nullptr};
};
}

TEST_F(CodecTest, Constants)
{
    EXPECT_EQ(ImageHeaderSize + RecordsPerImage * int(KeyRecordSize), 8188);
    EXPECT_EQ(codec.timeMode[0], 0x02);
    EXPECT_EQ(codec.timeMode[1], 0xFF);
}

TEST_F(CodecTest, ClearPatternDecodesToOneDefect)
{
    Image image(ImageSize, 0xFF);
    codec.SetImage(image.data());
    codec.ClearImage(image.data());
    const unsigned char head[8] = {0x08, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02};
    EXPECT_EQ(std::memcmp(image.data(), head, 8), 0);
    for (int i = 8; i < ImageSize; ++i)
        ASSERT_EQ(image[i], 0) << i;

    const Decoded d = Decode(codec, image);
    ASSERT_EQ(d.records.size(), std::size_t(RecordsPerImage));
    EXPECT_EQ(d.defects, 1);
    EXPECT_EQ(d.status[0], StatusBadCrc);
    const KeyRecord first = Key({0x02, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(std::memcmp(d.records[0].bytes, first.bytes, KeyRecordSize), 0);
    EXPECT_EQ(d.count(StatusEmpty), RecordsPerImage - 1);
}

TEST_F(CodecTest, UniformImagesAreAllEmpty)
{
    for (unsigned char fill : {0x00, 0xFF})
    {
        Image image(ImageSize, fill);
        const Decoded d = Decode(codec, image);
        EXPECT_EQ(d.records.size(), std::size_t(RecordsPerImage));
        EXPECT_EQ(d.count(StatusEmpty), RecordsPerImage) << int(fill);
        EXPECT_EQ(d.defects, 0);
    }
}

TEST_F(CodecTest, SingleKeyImageAsWrittenAndAsReadBack)
{
    Image image = Build(codec, {SampleKey});
    const unsigned char head[16] = {0xFD, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF, 0x02,
                                    0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2, 0x04};
    EXPECT_EQ(std::memcmp(image.data(), head, 16), 0);
    for (int i = 16; i < ImageSize; ++i)
        ASSERT_EQ(image[i], 0) << i;

    // Read back, the planes spread the one key over records 0 to 8.
    const Decoded d = Decode(codec, image);
    EXPECT_EQ(d.defects, 6);
    EXPECT_EQ(d.count(0), 0);
    for (int k : {0, 1, 2, 3, 7, 8})
        EXPECT_EQ(d.status[k], StatusBadCrc) << k;
    for (int k : {4, 5, 6})
        EXPECT_EQ(d.status[k], StatusEmpty) << k;
    for (std::size_t k = 0; k < 9; ++k)
    {
        const KeyRecord expected = Key({head[7 + k], 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(std::memcmp(d.records[k].bytes, expected.bytes, KeyRecordSize), 0) << k;
    }
    EXPECT_EQ(d.count(StatusEmpty), RecordsPerImage - 6);
}

TEST_F(CodecTest, FullImageAsWritten)
{
    std::mt19937 random(909);
    std::vector<KeyRecord> keys(RecordsPerImage);
    for (auto& key : keys)
        for (auto& b : key.bytes)
            b = static_cast<unsigned char>(random() | 1);  // never zero
    const Image image = Build(codec, keys);

    for (int i = 0; i < RecordsPerImage; ++i)
    {
        const unsigned char* at = image.data() + 7 + 9 * i;
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ(at[k], keys[i].bytes[7 - k]) << i << " " << k;
        ASSERT_EQ(at[8], keys[i].bytes[8]) << i;
    }
    EXPECT_NE(image[8187], 0);
    for (int i = 8188; i < ImageSize; ++i)
        EXPECT_EQ(image[i], 0) << i;
    unsigned sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += image[i];
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(image[5], 0x02);
    EXPECT_EQ(image[6], 0xFF);
}

TEST_F(CodecTest, ChecksumMakesHeaderSumZero)
{
    std::mt19937 random(5);
    Image image(ImageSize);
    for (int round = 0; round < 200; ++round)
    {
        for (int i = 0; i < 8; ++i)
            image[i] = static_cast<unsigned char>(random());
        codec.SetChecksum(image.data());
        unsigned sum = 0;
        for (int i = 0; i < 8; ++i)
            sum += image[i];
        ASSERT_EQ(sum % 256, 0u);
    }
}

// Every record k holds image bytes 7 + 909 n + k; the bytes the pass-ending
// call loads (offset 8188 among them) are never checked.
TEST_F(CodecTest, ReadLayoutAndDefectCount)
{
    std::mt19937 random(42);
    Image image(ImageSize);
    for (auto& b : image)
        b = static_cast<unsigned char>(random());
    // Some good keys, some type 0xFF slots, among random (mostly bad) ones.
    for (int k = 0; k < RecordsPerImage; k += 3)
    {
        KeyRecord key;
        for (std::size_t n = 0; n < KeyRecordSize; ++n)
            key.bytes[n] = image[7 + 909 * n + k];
        key.bytes[8] = static_cast<unsigned char>(k % 2 ? 0xFF : k % 8);
        key.bytes[0] = KeyCrc8(key);
        for (std::size_t n = 0; n < KeyRecordSize; ++n)
            image[7 + 909 * n + k] = key.bytes[n];
    }
    image[8188] = 0x77;

    const Decoded d = Decode(codec, image);
    ASSERT_EQ(d.records.size(), std::size_t(RecordsPerImage));
    int defective = 0;
    for (int k = 0; k < RecordsPerImage; ++k)
    {
        for (std::size_t n = 0; n < KeyRecordSize; ++n)
            ASSERT_EQ(d.records[k].bytes[n], image[7 + 909 * n + k]) << k << " " << n;
        defective += (d.status[k] & (StatusBadCrc | StatusBadType)) != 0;
    }
    EXPECT_EQ(d.defects, defective);
    EXPECT_GT(d.count(0), 100);
    EXPECT_GT(d.count(StatusEmpty), 100);
    EXPECT_GT(defective, 100);
}

TEST_F(CodecTest, CheckRules)
{
    const KeyRecord good = SampleKey;
    auto withType = [](KeyRecord r, unsigned char type) {
        r.bytes[8] = type;
        return r;
    };
    KeyRecord bad = SampleKey;
    bad.bytes[0] = 0xA3;
    struct Case
    {
        KeyRecord record;
        unsigned char status;
    } cases[] = {
        {good, 0},
        {withType(good, 0), 0},
        {withType(good, 7), 0},
        {withType(good, 8), StatusBadType},
        {withType(good, 0xFE), StatusBadType},
        {withType(good, 0xFF), StatusEmpty},
        {withType(bad, 0x04), StatusBadCrc},
        {withType(bad, 0xFF), StatusEmpty | StatusBadCrc},
        {withType(bad, 0x80), StatusBadCrc | StatusBadType},
        {Key({0, 0, 0, 0, 0, 0, 0, 0, 0}), StatusEmpty},
        {Key({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusEmpty},
        {Key({0, 0, 0, 0, 0, 0, 0, 0, 4}), StatusBadCrc},
        {Key({0, 0, 0, 0, 0, 0, 0, 0, 0xFF}), StatusEmpty | StatusBadCrc},
        {Key({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusEmpty},
    };
    for (const Case& c : cases)
    {
        codec.record = c.record;
        unsigned char status = 0xEE;
        std::uint16_t defects = 10;
        codec.CheckRecord(status, &defects);
        EXPECT_EQ(int(status), int(c.status)) << int(c.record.bytes[0]) << " " << int(c.record.bytes[8]);
        const bool defective = (c.status & (StatusBadCrc | StatusBadType)) != 0;
        EXPECT_EQ(defects, defective ? 11 : 10);
        codec.CheckRecord(status, nullptr);
        EXPECT_EQ(int(status), int(c.status));
    }
}

TEST_F(CodecTest, PassesStartAgainAtRecordZero)
{
    Image image(ImageSize, 0);
    for (int k = 0; k < RecordsPerImage; ++k)
        image[7 + k] = static_cast<unsigned char>(k);  // byte 0 tells the record
    codec.SetImage(image.data());

    EXPECT_FALSE(codec.ReadRecord(false));
    for (int k = 1; k < 5; ++k)
        EXPECT_FALSE(codec.ReadRecord(true));
    EXPECT_EQ(codec.record.bytes[0], 4);

    int visited = 0;
    for (bool end = codec.ReadRecord(false); !end; end = codec.ReadRecord(true))
    {
        ASSERT_EQ(codec.record.bytes[0], static_cast<unsigned char>(visited));
        ++visited;
    }
    EXPECT_EQ(visited, RecordsPerImage);
    // Going on past the end stays inside the image and keeps ending.
    EXPECT_TRUE(codec.ReadRecord(true));
    EXPECT_TRUE(codec.ReadRecord(true));
    EXPECT_FALSE(codec.ReadRecord(false));
    EXPECT_EQ(codec.record.bytes[0], 0);
}

TEST_F(CodecTest, InitImageClearsAllButTheTimeMode)
{
    Image image(ImageSize, 0xA5);
    const unsigned char mode[2] = {0x12, 0x34};
    codec.InitImage(image.data(), mode);
    for (int i = 0; i < ImageSize; ++i)
        ASSERT_EQ(image[i], i == 5 ? 0x12 : i == 6 ? 0x34 : 0) << i;
}
