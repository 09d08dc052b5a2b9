#include "device/TmexIO.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "tmex/EmulatedDS1996.h"
#include "tmex/EmulatedNetwork.h"
#include "tmex/Tmex.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::int16_t Length = ReadFrameLength;

Bytes Pattern(int seed)
{
    Bytes bytes(8192);
    for (int i = 0; i < 8192; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    return bytes;
}

Bytes FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A TmexIO with an open session on an installed emulated network.
class EmulatedDS1996Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory = fs::temp_directory_path() /
                    ("kb-ds1996-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
    }
    void TearDown() override
    {
        Close();
        TmexBackend::Install(nullptr);
        fs::remove_all(directory);
    }

    void Open(std::unique_ptr<EmulatedNetwork> newNetwork)
    {
        Close();
        network = EmulatedNetwork::Install(std::move(newNetwork));
        io = std::make_unique<TmexIO>();
        io->OpenSession();
    }
    void OpenWithMemory(const Bytes& memory)
    {
        Open(EmulatedNetwork::WithDs1996(memory.data()));
        ASSERT_TRUE(io->connected);
    }
    void Close()
    {
        if (io)
            io->CloseSession();
        io.reset();
    }

    // Writes the range as the worker does, page by page; false when a page
    // fails.
    bool WriteRange(const Bytes& image, std::uint16_t start, int length, std::vector<int>* addresses = nullptr)
    {
        std::uint16_t address = start;
        while (address < start + length)
        {
            if (!io->WritePage(image.data(), address, static_cast<std::int16_t>(length - (address - start))))
                return false;
            if (addresses)
                addresses->push_back(address);
        }
        return true;
    }
    Bytes ReadAll()
    {
        Bytes all;
        for (int block = 0; block < 32; ++block)
        {
            EXPECT_TRUE(io->ReadBlock(static_cast<std::uint16_t>(block * 256), frame1, frame2, Length)) << block;
            all.insert(all.end(), frame1 + 4, frame1 + Length);
        }
        return all;
    }

    // Raw driver traffic on the session.
    std::int16_t Touch(std::int16_t byte) { return TMTouchByte(io->sessionHandle, byte); }
    void Select()
    {
        ASSERT_EQ(TMTouchReset(io->sessionHandle), 1);
        ASSERT_EQ(TMAccess(io->sessionHandle, io->stateBuffer), 1);
    }
    void WriteScratchpad(std::uint16_t target, const Bytes& data)
    {
        Select();
        Touch(0x0F);
        Touch(target & 0xFF);
        Touch(target >> 8);
        for (std::uint8_t byte : data)
            Touch(byte);
    }
    // TA1, TA2, E/S and the next count bytes of a Read Scratchpad.
    Bytes ReadScratchpad(int count)
    {
        Select();
        Touch(0xAA);
        Bytes got;
        for (int i = 0; i < 3 + count; ++i)
            got.push_back(static_cast<std::uint8_t>(Touch(0xFF)));
        return got;
    }
    // The three authorization bytes, then the first read after them.
    std::int16_t Copy(std::uint8_t ta1, std::uint8_t ta2, std::uint8_t endingStatus)
    {
        Select();
        Touch(0x55);
        Touch(ta1);
        Touch(ta2);
        Touch(endingStatus);
        return Touch(0xFF);
    }

    fs::path directory;
    EmulatedNetwork* network = nullptr;
    std::unique_ptr<TmexIO> io;
    unsigned char frame1[ReadFrameLength];
    unsigned char frame2[ReadFrameLength];
};

TEST_F(EmulatedDS1996Test, WholeImageWrittenPageByPageReadsBackAndStaysInTheFile)
{
    const fs::path file = directory / "data" / "ds1996.bin";
    auto newNetwork = std::make_unique<EmulatedNetwork>();
    newNetwork->AddDevice(std::make_unique<EmulatedDS1996>(EmulatedDS1996::DefaultRom(), file.string()));
    Open(std::move(newNetwork));
    ASSERT_TRUE(io->connected);
    EXPECT_EQ(FileBytes(file), Bytes(8192, 0xFF)); // a missing file starts erased
    EXPECT_EQ(ReadAll(), Bytes(8192, 0xFF));

    const Bytes image = Pattern(5);
    std::vector<int> addresses;
    ASSERT_TRUE(WriteRange(image, 0, 8192, &addresses));
    ASSERT_EQ(addresses.size(), 256u);
    EXPECT_EQ(addresses.front(), 32);
    EXPECT_EQ(ReadAll(), image);
    Close();
    EXPECT_EQ(FileBytes(file), image);

    // The next start of the program finds it there.
    auto again = std::make_unique<EmulatedNetwork>();
    again->AddDevice(std::make_unique<EmulatedDS1996>(EmulatedDS1996::DefaultRom(), file.string()));
    Open(std::move(again));
    ASSERT_TRUE(io->connected);
    EXPECT_EQ(ReadAll(), image);
}

TEST_F(EmulatedDS1996Test, CopyThatTheMemoryFileDoesNotTakeIsNotConfirmed)
{
    // The file takes its first half only: from page 128 (at 4096) on, or
    // the first 4 bytes of page 128 too. Either way the file keeps the
    // memory the device keeps, without any byte of the refused page.
    for (const rlim_t limitBytes : {4096, 4100})
    {
        SCOPED_TRACE(limitBytes);
        const fs::path file = directory / ("ds1996-" + std::to_string(limitBytes) + ".bin");
        auto newNetwork = std::make_unique<EmulatedNetwork>();
        newNetwork->AddDevice(std::make_unique<EmulatedDS1996>(EmulatedDS1996::DefaultRom(), file.string()));
        Open(std::move(newNetwork));
        ASSERT_TRUE(io->connected);

        const Bytes image = Pattern(11);
        std::vector<int> addresses;
        {
            FileSizeLimit limit(limitBytes, FileSizeLimit::IgnoredHere);
            ASSERT_TRUE(limit.ok);
            EXPECT_FALSE(WriteRange(image, 0, 8192, &addresses));
            WriteScratchpad(0x1000, {0x12});
            EXPECT_EQ(Copy(0x00, 0x10, 0x00), 0xFF); // no confirmation
            EXPECT_EQ(ReadScratchpad(0), (Bytes{0x00, 0x10, 0x00})); // AA clear
        }
        ASSERT_FALSE(addresses.empty());
        EXPECT_EQ(addresses.back(), 4096); // pages 0 to 127 went through, page 128 did not
        Bytes expected(8192, 0xFF);
        std::copy(image.begin(), image.begin() + 4096, expected.begin());
        EXPECT_EQ(network->DeviceMemory(0), expected);
        const Bytes kept = FileBytes(file);
        ASSERT_EQ(kept.size(), 8192u);
        EXPECT_EQ(Bytes(kept.begin() + 4096, kept.begin() + 4128), Bytes(32, 0xFF)); // the refused page
        EXPECT_EQ(Bytes(kept.begin() + 4096, kept.end()), Bytes(4096, 0xFF));
        EXPECT_EQ(kept, network->DeviceMemory(0));

        // Once the file takes writes again, the same page goes through, and
        // nothing of the refused copies comes with it, at once or when the
        // session ends.
        std::uint16_t address = 4096;
        EXPECT_TRUE(io->WritePage(image.data(), address, 4096));
        EXPECT_EQ(address, 4128);
        std::copy(image.begin() + 4096, image.begin() + 4128, expected.begin() + 4096);
        EXPECT_EQ(network->DeviceMemory(0), expected);
        EXPECT_EQ(FileBytes(file), expected);
        Close();
        EXPECT_EQ(FileBytes(file), expected);
    }
}

TEST_F(EmulatedDS1996Test, MemoryFileOfTheWrongSizeRefusesTheSessionAndIsKept)
{
    fs::create_directories(directory);
    const fs::path file = directory / "short.bin";
    const Bytes content(100, 0x42);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());

    LogCapture log;
    auto newNetwork = std::make_unique<EmulatedNetwork>();
    newNetwork->AddDevice(std::make_unique<EmulatedDS1996>(EmulatedDS1996::DefaultRom(), file.string()));
    Open(std::move(newNetwork));

    EXPECT_FALSE(io->connected);
    EXPECT_TRUE(log.Joined().EndsWith(wxString::FromUTF8("\nОшибка при открытии сессии")));
    Close();
    EXPECT_EQ(FileBytes(file), content);
}

TEST_F(EmulatedDS1996Test, WriteAcrossPageBoundariesTouchesOnlyTheRange)
{
    OpenWithMemory(Bytes(8192, 0xFF));
    const Bytes image = Pattern(9);
    std::vector<int> addresses;
    ASSERT_TRUE(WriteRange(image, 40, 100, &addresses));
    EXPECT_EQ(addresses, (std::vector<int>{64, 96, 128, 140}));

    const Bytes memory = network->DeviceMemory(0);
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(memory[i], i >= 40 && i < 140 ? image[i] : 0xFF) << i;
}

TEST_F(EmulatedDS1996Test, ReadMemoryPastTheEndGivesOnes)
{
    const Bytes memory = Pattern(3);
    OpenWithMemory(memory);
    ASSERT_TRUE(io->ReadBlock(0x1F80, frame1, frame2, Length));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(frame1[4 + i], i < 128 ? memory[0x1F80 + i] : 0xFF) << i;
}

TEST_F(EmulatedDS1996Test, DataSheetExampleTwoBytesAt0026)
{
    OpenWithMemory(Bytes(8192, 0x00));
    WriteScratchpad(0x0026, {0x5A, 0xA5});
    EXPECT_EQ(ReadScratchpad(3), (Bytes{0x26, 0x00, 0x07, 0x5A, 0xA5, 0xFF}));
    EXPECT_EQ(Copy(0x26, 0x00, 0x07), 0x00);
    EXPECT_EQ(Touch(0xFF), 0x00); // every read until the next reset
    EXPECT_EQ(ReadScratchpad(0), (Bytes{0x26, 0x00, 0x87}));

    const Bytes memory = network->DeviceMemory(0);
    EXPECT_EQ(Bytes(memory.begin() + 0x24, memory.begin() + 0x2A), (Bytes{0, 0, 0x5A, 0xA5, 0, 0}));

    // A new write clears AA.
    WriteScratchpad(0x0040, {0x01});
    EXPECT_EQ(ReadScratchpad(0), (Bytes{0x40, 0x00, 0x00}));
}

TEST_F(EmulatedDS1996Test, WriteScratchpadStopsAtTheEndOfThePage)
{
    struct Case
    {
        std::uint16_t target;
        int count;
        Bytes registers; // TA1, TA2, E/S
    };
    const Case cases[] = {
        {0x001E, 2, {0x1E, 0x00, 0x1F}},
        {0x001E, 3, {0x1E, 0x00, 0x5F}}, // one byte past the page: OF
        {0x1FE0, 32, {0xE0, 0x1F, 0x1F}},
        {0x1FE0, 40, {0xE0, 0x1F, 0x5F}},
    };
    OpenWithMemory(Bytes(8192, 0x00));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target + c.count);
        Bytes data(c.count);
        for (int i = 0; i < c.count; ++i)
            data[i] = static_cast<std::uint8_t>(0x80 + i);
        WriteScratchpad(c.target, data);
        const int inPage = std::min(c.count, 32 - (c.target & 0x1F));
        Bytes expected = c.registers;
        expected.insert(expected.end(), data.begin(), data.begin() + inPage);
        expected.push_back(0xFF);
        EXPECT_EQ(ReadScratchpad(inPage + 1), expected);
    }
}

TEST_F(EmulatedDS1996Test, CopyWithAMismatchedAuthorizationChangesNothing)
{
    struct Case
    {
        const char* name;
        std::uint8_t ta1, ta2, endingStatus;
    };
    const Case cases[] = {
        {"TA1", 0x27, 0x00, 0x07}, {"TA2", 0x26, 0x01, 0x07}, {"E/S", 0x26, 0x00, 0x06},
        {"E/S with AA", 0x26, 0x00, 0x87},
    };
    const Bytes before = Pattern(1);
    OpenWithMemory(before);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteScratchpad(0x0026, {0x11, 0x22});
        EXPECT_EQ(Copy(c.ta1, c.ta2, c.endingStatus), 0xFF);
        EXPECT_EQ(ReadScratchpad(0), (Bytes{0x26, 0x00, 0x07}));
        EXPECT_EQ(network->DeviceMemory(0), before);
    }
}

TEST_F(EmulatedDS1996Test, BitErrorsOfSeedOneGiveNoTrueReadWithWrongData)
{
    const Bytes memory = Pattern(7);
    auto newNetwork = EmulatedNetwork::WithDs1996(memory.data());
    EmulatedFaults faults;
    // One byte in 200 arrives with a bit flipped: about nine blocks in ten
    // are hit. Both reads of a block going wrong the same way is what the
    // comparison cannot see: the same flip of a data byte in both (odds
    // about 1 in 15000 per block at this rate), or a Skip ROM or Read Memory
    // byte heard wrong in both, which gives two equal frames of 0xFF (about
    // 1 in 10000). So this holds for this seed over these blocks, not for
    // every seed.
    faults.errorRate = 0.005;
    faults.errorSeed = 1;
    newNetwork->SetFaults(faults);
    Open(std::move(newNetwork));
    ASSERT_TRUE(io->connected);

    int passed = 0;
    int failed = 0;
    for (int round = 0; round < 20; ++round)
        for (int block = 0; block < 32; ++block)
        {
            const auto address = static_cast<std::uint16_t>(block * 256);
            if (!io->ReadBlock(address, frame1, frame2, Length))
            {
                ++failed;
                continue;
            }
            ++passed;
            ASSERT_EQ(Bytes(frame1 + 4, frame1 + Length), Bytes(memory.begin() + address, memory.begin() + address + 256))
                << "round " << round << " block " << block;
        }
    EXPECT_GT(failed, 500); // most of the 640 blocks are hit
    EXPECT_GT(passed, 0);
}

TEST_F(EmulatedDS1996Test, BitErrorsOfTheseSeedsGiveNoTrueWriteWithWrongMemory)
{
    // Errors hit the bytes sent to the device too: commands, addresses and
    // the data written. A data byte that the device hears wrong and that
    // reads back wrong the same way passes the verify phase (odds about
    // rate * rate / 8 per byte), so this holds for these seeds and rates,
    // not for every seed.
    struct Case
    {
        double rate;
        std::uint32_t seed;
    };
    const Case cases[] = {{0.001, 1}, {0.003, 2}, {0.01, 3}, {0.01, 4}};
    const Bytes before = Pattern(12);
    const Bytes image = Pattern(13);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " seed " << c.seed);
        auto newNetwork = EmulatedNetwork::WithDs1996(before.data());
        EmulatedFaults faults;
        faults.errorRate = c.rate;
        faults.errorSeed = c.seed;
        newNetwork->SetFaults(faults);
        Open(std::move(newNetwork));
        ASSERT_TRUE(io->connected);

        // Page by page, each tried again after a failure, as the worker does.
        int failed = 0;
        for (std::uint16_t address = 0; address < 8192;)
        {
            const std::uint16_t page = address;
            if (!io->WritePage(image.data(), address, static_cast<std::int16_t>(8192 - address)))
            {
                ASSERT_LT(++failed, 2000);
                continue;
            }
            const Bytes memory = network->DeviceMemory(0);
            ASSERT_EQ(Bytes(memory.begin() + page, memory.begin() + page + 32),
                      Bytes(image.begin() + page, image.begin() + page + 32))
                << "page at " << page;
        }
        EXPECT_EQ(network->DeviceMemory(0), image);
        EXPECT_GT(failed, 0);
    }

    // At a rate of 1 every byte sent is heard wrong: the device never takes
    // the Write Scratchpad command, so its target address stays as it was.
    auto newNetwork = std::make_unique<EmulatedNetwork>();
    auto* device = static_cast<EmulatedDS1996*>(newNetwork->AddDevice(std::make_unique<EmulatedDS1996>()));
    EmulatedFaults faults;
    faults.errorRate = 1;
    newNetwork->SetFaults(faults);
    Open(std::move(newNetwork));
    ASSERT_TRUE(io->connected);
    std::uint16_t address = 64;
    EXPECT_FALSE(io->WritePage(image.data(), address, 32));
    EXPECT_EQ(device->TargetAddress(), 0);
    EXPECT_EQ(network->DeviceMemory(0), Bytes(8192, 0xFF));
}

TEST_F(EmulatedDS1996Test, FaultsFailTheOperationAndNeverHang)
{
    struct Case
    {
        const char* name;
        EmulatedFaults faults;
        bool write;
        std::vector<bool> results; // of the operations, in order
        bool memoryUnchanged;
    };
    auto faults = [](long lift, bool stuck, long refuse) {
        EmulatedFaults f;
        f.liftAfterBytes = lift;
        f.copyStuck = stuck;
        f.refuseAccess = refuse;
        return f;
    };
    const Case cases[] = {
        {"lifted mid-block", faults(300, false, 0), false, {false, false, false}, true},
        {"lifted before a page", faults(0, false, 0), true, {false, false}, true},
        {"copy never finishes", faults(-1, true, 0), true, {false, false}, true},
        {"first access refused", faults(-1, false, 1), false, {false, true, true}, true},
        {"second access refused", faults(-1, false, 2), false, {false, true}, true},
        {"page access refused", faults(-1, false, 2), true, {false, true}, false},
    };
    const Bytes memory = Pattern(2);
    const Bytes image = Pattern(8);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto newNetwork = EmulatedNetwork::WithDs1996(memory.data());
        newNetwork->SetFaults(c.faults);
        Open(std::move(newNetwork));
        ASSERT_TRUE(io->connected);
        for (std::size_t i = 0; i < c.results.size(); ++i)
        {
            std::uint16_t address = 64;
            const bool result = c.write ? io->WritePage(image.data(), address, 32)
                                        : io->ReadBlock(0x0100, frame1, frame2, Length);
            EXPECT_EQ(result, c.results[i]) << "operation " << i;
            if (result && !c.write)
            {
                EXPECT_EQ(Bytes(frame1 + 4, frame1 + Length), Bytes(memory.begin() + 256, memory.begin() + 512));
            }
        }
        EXPECT_EQ(network->DeviceMemory(0) == memory, c.memoryUnchanged);
    }
    // A lifted device is gone for the next session too.
    auto newNetwork = EmulatedNetwork::WithDs1996();
    newNetwork->SetFaults(faults(0, false, 0));
    Open(std::move(newNetwork));
    ASSERT_TRUE(io->connected);
    EXPECT_FALSE(io->ReadBlock(0, frame1, frame2, Length));
    Close();
    io = std::make_unique<TmexIO>();
    io->OpenSession();
    EXPECT_FALSE(io->connected);
}

TEST_F(EmulatedDS1996Test, SessionsAndHandles)
{
    OpenWithMemory(Bytes(8192, 0xFF));
    const std::int32_t handle = io->sessionHandle;
    EXPECT_GT(handle, 0);
    EXPECT_EQ(TMExtendedStartSession(1, 5, nullptr), 0); // one session at a time
    EXPECT_EQ(TMTouchReset(handle + 1), 0);
    EXPECT_EQ(TMTouchByte(handle + 1, 0xFF), -1);
    EXPECT_EQ(TMAccess(handle + 1, io->stateBuffer), 0);
    Close();
    EXPECT_EQ(TMTouchReset(handle), 0);
    EXPECT_EQ(TMEndSession(handle), 0);
    EXPECT_EQ(TMExtendedStartSession(2, 5, nullptr), 0); // not the default port
    const std::int32_t next = TMExtendedStartSession(1, 5, nullptr);
    EXPECT_GT(next, 0);
    EXPECT_NE(next, handle);
    EXPECT_EQ(TMEndSession(next), 1);
}

TEST_F(EmulatedDS1996Test, BusTimeOfABlockReadIsWhatItsBytesAndResetsNeed)
{
    OpenWithMemory(Pattern(4));
    ASSERT_TRUE(network->Overdrive());
    // Reset; strong access (reset, Search ROM: 8 + 192 slots); 260 bytes;
    // access (reset, Match ROM: 8 + 64 slots); 260 bytes; access.
    const std::uint64_t slots = 200 + 72 + 72 + 2 * 260 * 8;
    struct Case
    {
        bool overdrive;
        std::uint64_t microseconds;
    };
    for (const Case& c : {Case{true, 4 * 96 + slots * 7}, Case{false, 4 * 960 + slots * 61}})
    {
        SCOPED_TRACE(c.overdrive);
        if (!c.overdrive)
        {
            ASSERT_EQ(TMAutoOverDrive(io->sessionHandle, io->stateBuffer, 0), 0);
        }
        network->ResetCounters();
        ASSERT_TRUE(io->ReadBlock(0x0300, frame1, frame2, Length));
        const EmulatedBusCounters counters = network->Counters();
        EXPECT_EQ(counters.resets, 4u);
        EXPECT_EQ(counters.bitSlots, slots);
        EXPECT_EQ(counters.busMicroseconds, c.microseconds);
        EXPECT_EQ(counters.driverCalls, 6u);
    }

    // Paced, the same read takes at least its bus time.
    network->SetPacing(true);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(io->ReadBlock(0x0300, frame1, frame2, Length));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::microseconds(4 * 960 + slots * 61));
}

TEST_F(EmulatedDS1996Test, InspectionWhileAnotherThreadWrites)
{
    OpenWithMemory(Bytes(8192, 0xFF));
    const Bytes image = Pattern(6);
    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = WriteRange(image, 0, 2048);
        done = true;
    });
    std::uint64_t seen = 0;
    while (!done)
    {
        const EmulatedBusCounters counters = network->Counters();
        EXPECT_GE(counters.driverCalls, seen);
        seen = counters.driverCalls;
        EXPECT_EQ(network->DeviceMemory(0).size(), 8192u);
    }
    writer.join();
    EXPECT_TRUE(written);
    const Bytes memory = network->DeviceMemory(0);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 2048), Bytes(image.begin(), image.begin() + 2048));
}
}
