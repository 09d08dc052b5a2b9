// Key base: parsing a key line, decoding a full DS1996 image, building the
// image to write, and the list view's cell texts.

#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
// 909 distinct keys with valid CRC8s and valid types.
std::vector<KeyRecord> FullKeySet()
{
    std::mt19937 random(909);
    std::vector<KeyRecord> keys(RecordsPerImage);
    for (auto& key : keys)
    {
        for (auto& b : key.bytes)
            b = static_cast<unsigned char>(random());
        key.bytes[7] = 0x01;
        key.bytes[8] = static_cast<unsigned char>(random() % 8);
        key.bytes[0] = KeyCrc8(key);
    }
    return keys;
}

void BM_ParseKeyLine(benchmark::State& state)
{
    Kdb list;
    list.Clear();
    const wxString line = "A200000001B81C02 04 MASTER";
    unsigned char status = 0;
    for (auto _ : state)
    {
        list.KeyFromText(line, true, status);
        benchmark::DoNotOptimize(status);
        list.keyCount = 0;  // keeps the one-record room: no growth measured
    }
}
BENCHMARK(BM_ParseKeyLine);

// The read completion's work: a check pass with the defect counter, then
// an import pass into a cleared list.
void BM_DecodeCheckImportImage(benchmark::State& state)
{
    const std::vector<KeyRecord> keys = FullKeySet();
    std::vector<unsigned char> image(ImageSize, 0);
    for (int k = 0; k < RecordsPerImage; ++k)
        for (std::size_t n = 0; n < KeyRecordSize; ++n)
            image[ImageHeaderSize + RecordsPerImage * n + k] = keys[k].bytes[n];
    v2m_bc codec(nullptr);
    Kdb list;
    list.Clear();
    for (auto _ : state)
    {
        std::uint16_t defects = 0;
        unsigned char status = 0;
        codec.SetImage(image.data());
        for (bool end = codec.ReadRecord(false); !end; end = codec.ReadRecord(true))
            codec.CheckRecord(status, &defects);
        list.Clear();
        for (bool end = codec.ReadRecord(false); !end; end = codec.ReadRecord(true))
        {
            codec.CheckRecord(status, nullptr);
            if (status == 0)
                list.StoreKey(&codec.record);
        }
        benchmark::DoNotOptimize(defects);
        if (list.keyCount != RecordsPerImage)
            state.SkipWithError("not every key was imported");
    }
}
BENCHMARK(BM_DecodeCheckImportImage)->Unit(benchmark::kMicrosecond);

// The write command's image build from 909 keys.
void BM_BuildImage(benchmark::State& state)
{
    const std::vector<KeyRecord> keys = FullKeySet();
    std::vector<unsigned char> image(ImageSize);
    v2m_bc codec(nullptr);
    for (auto _ : state)
    {
        codec.SetImage(image.data());
        codec.InitImage(image.data(), codec.timeMode);
        for (int i = 0; i < RecordsPerImage; ++i)
            codec.PutRecord(image.data() + KeyRecordSize * i, &keys[i]);
        codec.SetChecksum(image.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildImage)->Unit(benchmark::kMicrosecond);

// Both cell texts of 909 rows, as the view asks for them.
void BM_ItemText909Rows(benchmark::State& state)
{
    const std::vector<KeyRecord> keys = FullKeySet();
    Kdb list;
    list.Clear();
    for (const KeyRecord& key : keys)
        list.StoreKey(&key);
    for (auto _ : state)
        for (std::uint16_t row = 0; row < list.keyCount; ++row)
        {
            wxString number = list.ItemText(row, 0);
            wxString type = list.ItemText(row, 1);
            benchmark::DoNotOptimize(number);
            benchmark::DoNotOptimize(type);
        }
}
BENCHMARK(BM_ItemText909Rows)->Unit(benchmark::kMicrosecond);
}
