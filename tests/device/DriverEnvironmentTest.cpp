#include "device/TmexIO.h"
#include "support/LogCapture.h"
#include "tmex/EmulatedDevice.h"
#include "tmex/EmulatedNetwork.h"
#include "tmex/Tmex.h"
#include "tmex/TmexBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
const std::int16_t Length = ReadFrameLength;

const char* const Variables[] = {"TMEX_EMULATED_DS1996", "TMEX_EMULATED_ROM", "TMEX_EMULATED_NETWORK",
                                 "TMEX_EMULATED_FAULTS", "TMEX_EMULATED_PACING"};

wxString U(const char* text)
{
    return wxString::FromUTF8(text);
}

Bytes Pattern(int seed)
{
    Bytes bytes(8192);
    for (int i = 0; i < 8192; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 29 + seed) ^ (i >> 7));
    return bytes;
}

Bytes FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The driver set up from the environment, as the program finds it.
class DriverEnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = fs::temp_directory_path() / ("kb-env-" + std::to_string(::getpid())) / "ds1996.bin";
        for (const char* name : Variables)
            ::unsetenv(name);
    }
    void TearDown() override
    {
        for (const char* name : Variables)
            ::unsetenv(name);
        TmexBackend::Install(nullptr);
        fs::remove_all(file.parent_path());
    }

    fs::path file;
    unsigned char frame1[ReadFrameLength];
    unsigned char frame2[ReadFrameLength];
};

TEST_F(DriverEnvironmentTest, EachSettingActsOnTheSession)
{
    EmulatedDevice::RomNumber rom = EmulatedDevice::MakeRom(0x0C, {0x01, 0x02, 0x03, 0x04, 0x05, 0xA6});
    char romText[17];
    std::snprintf(romText, sizeof romText, "%02X%02X%02X%02X%02X%02X%02X%02X", rom[7], rom[6], rom[5], rom[4],
                  rom[3], rom[2], rom[1], rom[0]);

    // Which of 32 block reads went through, on a network built through its
    // API with these bit errors: what the environment's seeds must give.
    auto readResults = [this](TmexIO& io) {
        std::string results;
        for (int block = 0; block < 32; ++block)
            results += io.ReadBlock(static_cast<std::uint16_t>(block * 256), frame1, frame2, Length) ? '+' : '-';
        return results;
    };
    auto errorsOfSeed = [&](std::uint32_t seed) {
        auto network = EmulatedNetwork::WithDs1996();
        EmulatedFaults faults;
        faults.errorRate = 0.001;
        faults.errorSeed = seed;
        network->SetFaults(faults);
        EmulatedNetwork::Install(std::move(network));
        TmexIO io;
        io.OpenSession();
        const std::string results = readResults(io);
        io.CloseSession();
        return results;
    };
    const std::string seedOne = errorsOfSeed(1);
    const std::string seedSeven = errorsOfSeed(7);
    ASSERT_NE(seedOne, seedSeven);

    const Bytes erased(8192, 0xFF);
    const Bytes content = Pattern(3);
    const Bytes image = Pattern(4);
    // Block 0 reads the file's bytes; a page written reaches the file at once.
    auto readsAndWritesTheFile = [&](TmexIO& io, EmulatedNetwork&) {
        ASSERT_TRUE(io.ReadBlock(0, frame1, frame2, Length));
        EXPECT_EQ(Bytes(frame1 + 4, frame1 + Length), Bytes(content.begin(), content.begin() + 256));
        std::uint16_t address = 64;
        ASSERT_TRUE(io.WritePage(image.data(), address, 32));
        Bytes expected = content;
        std::copy(image.begin() + 64, image.begin() + 96, expected.begin() + 64);
        EXPECT_EQ(FileBytes(file), expected);
    };
    // A block read (32 ms of bus time at overdrive) takes its bus time: the
    // driver paces it. Right after other calls the pacing may make up at
    // most 10 ms that an earlier wake-up came late.
    auto paced = [&](TmexIO& io, EmulatedNetwork& network) {
        network.ResetCounters();
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(io.ReadBlock(0, frame1, frame2, Length));
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_GE(took + std::chrono::milliseconds(10), std::chrono::microseconds(network.Counters().busMicroseconds));
    };
    // The defaults: a missing memory file is made, erased, and pacing is on.
    auto defaults = [&](TmexIO& io, EmulatedNetwork& network) {
        EXPECT_EQ(FileBytes(file), erased);
        paced(io, network);
        EXPECT_EQ(Bytes(frame1 + 4, frame1 + Length), Bytes(256, 0xFF));
    };
    // Unpaced, 32 block reads at standard speed (8.9 s of bus time) take a
    // small part of it.
    auto unpaced = [&](TmexIO& io, EmulatedNetwork& network) {
        ASSERT_EQ(TMAutoOverDrive(io.sessionHandle, io.stateBuffer, 0), 0);
        network.ResetCounters();
        const auto begin = std::chrono::steady_clock::now();
        for (int block = 0; block < 32; ++block)
            ASSERT_TRUE(io.ReadBlock(static_cast<std::uint16_t>(block * 256), frame1, frame2, Length));
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_LT(took, std::chrono::microseconds(network.Counters().busMicroseconds / 4));
    };
    // The device leaves the bus after 300 bytes, inside a block read of
    // block 0: the first frame (260 bytes: Skip ROM, Read Memory, the
    // address, 256 bytes of data) comes whole, the second up to its 40th
    // byte; from there on the master reads back only its own read slots.
    auto liftedAfter300 = [&](TmexIO& io, EmulatedNetwork&) {
        Bytes whole = {0xCC, 0xF0, 0x00, 0x00};
        whole.insert(whole.end(), content.begin(), content.begin() + 256);
        Bytes cut(whole.begin(), whole.begin() + 40);
        cut.resize(Length, 0xFF);
        EXPECT_FALSE(io.ReadBlock(0, frame1, frame2, Length));
        EXPECT_TRUE(Bytes(frame1, frame1 + Length) == whole);
        EXPECT_EQ(Bytes(frame2 + 36, frame2 + 44), Bytes(cut.begin() + 36, cut.begin() + 44));
        EXPECT_TRUE(Bytes(frame2, frame2 + Length) == cut);
    };
    // Whether a device answers a reset on the bus.
    auto presence = [](bool expected) {
        return [expected](TmexIO& io, EmulatedNetwork&) { EXPECT_EQ(TMTouchReset(io.sessionHandle), expected); };
    };
    auto errorResults = [&](const std::string& expected) {
        return [&, expected](TmexIO& io, EmulatedNetwork&) { EXPECT_EQ(readResults(io), expected); };
    };
    // The results of the reads, then of a page write at 64 and the file.
    auto results = [&](std::vector<bool> reads, bool write) {
        return [&, reads, write](TmexIO& io, EmulatedNetwork&) {
            for (std::size_t i = 0; i < reads.size(); ++i)
                EXPECT_EQ(io.ReadBlock(0x0100, frame1, frame2, Length), reads[i]) << "read " << i;
            std::uint16_t address = 64;
            EXPECT_EQ(io.WritePage(image.data(), address, 32), write);
            Bytes expected = erased;
            if (write)
                std::copy(image.begin() + 64, image.begin() + 96, expected.begin() + 64);
            EXPECT_EQ(FileBytes(file), expected);
        };
    };

    const wxString constructed = U("\n Вызван конструктор TmexIO");
    const wxString opened = constructed + U("\nСессия открыта!");
    const wxString connected = opened + U("\nПодключено!");
    const wxString closed = U("\nСессия закрыта");
    const wxString found = connected + "\nOverdrive speed!\nDS1996 ID=5E000000FBC52B0C" + closed;
    const wxString noDriver = constructed + U("\nНе загружен драйвер") + U("\nОшибка при открытии сессии") +
                              U("\nОшибка при закрытии сессии!");
    using Effect = std::function<void(TmexIO&, EmulatedNetwork&)>;
    struct Case
    {
        const char* network;
        const char* rom;
        const char* faults;
        const char* pacing;
        const Bytes* file; // the memory file's content before the start; none: missing
        wxString log;
        bool found;
        Effect effect;     // checked while the session is open
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, found, true, defaults},
        {nullptr, nullptr, nullptr, "1", nullptr, found, true, paced},
        {nullptr, nullptr, nullptr, "0", nullptr, found, true, unpaced},
        {nullptr, nullptr, nullptr, "0", &content, found, true, readsAndWritesTheFile},
        {"ds1996", romText, "refuse-access=3,error-rate=0,seed=9,copy-stuck", "0", nullptr,
         connected + "\nOverdrive speed!\nDS1996 ID=" + romText + closed, true, nullptr},
        {nullptr, nullptr, "error-rate=1", "0", nullptr, found, true, results({}, false)},
        {nullptr, nullptr, "error-rate=0.001", "0", nullptr, found, true, errorResults(seedOne)},
        {nullptr, nullptr, "seed=7,error-rate=0.001", "0", nullptr, found, true, errorResults(seedSeven)},
        {nullptr, nullptr, "lift-after=520", "0", nullptr, found, true, results({true, false}, false)},
        {nullptr, nullptr, "lift-after=300", "0", &content, found, true, liftedAfter300},
        {nullptr, nullptr, "copy-stuck", "0", nullptr, found, true, results({true}, false)},
        {nullptr, nullptr, "refuse-access=1", "0", nullptr, found, true, results({false, true}, true)},
        {"empty", nullptr, nullptr, "0", nullptr, connected + closed, false, presence(false)},
        {"other-family", nullptr, nullptr, "0", nullptr, connected + closed, false, presence(true)},
        {"shorted", nullptr, nullptr, "0", nullptr, opened + U("\nСеть закорочена!") + closed, false, nullptr},
        {"unavailable", nullptr, nullptr, "0", nullptr, opened + U("\nСеть недоступна!") + closed, false, nullptr},
        {"no-driver", nullptr, nullptr, "0", nullptr, noDriver, false, nullptr},
        {"wired", nullptr, nullptr, "0", nullptr, noDriver, false, nullptr},
        {nullptr, "5F000000FBC52B0C", nullptr, "0", nullptr, noDriver, false, nullptr},  // CRC8 does not match
        {nullptr, "5E000000FBC52B0", nullptr, "0", nullptr, noDriver, false, nullptr},   // 15 digits
        {nullptr, nullptr, "lift-after=-1", "0", nullptr, noDriver, false, nullptr},
        {nullptr, nullptr, "error-rate=2", "0", nullptr, noDriver, false, nullptr},
        {nullptr, nullptr, "stuck", "0", nullptr, noDriver, false, nullptr},
        {nullptr, nullptr, nullptr, "2", nullptr, noDriver, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.network ? c.network : "-") + " " + (c.rom ? c.rom : "-") + " " +
                     (c.faults ? c.faults : "-") + " " + (c.pacing ? c.pacing : "-"));
        fs::remove_all(file.parent_path());
        if (c.file)
        {
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.file->data()), 8192);
        }
        auto set = [](const char* name, const char* value) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        };
        ::setenv("TMEX_EMULATED_DS1996", file.c_str(), 1);
        set("TMEX_EMULATED_NETWORK", c.network);
        set("TMEX_EMULATED_ROM", c.rom);
        set("TMEX_EMULATED_FAULTS", c.faults);
        set("TMEX_EMULATED_PACING", c.pacing);
        TmexBackend::Install(nullptr);

        LogCapture log;
        {
            TmexIO io;
            io.OpenSession();
            EXPECT_EQ(io.connected, c.found);
            if (c.effect && io.sessionHandle > 0)
                c.effect(io, dynamic_cast<EmulatedNetwork&>(TmexBackend::Current()));
            io.CloseSession();
        }
        wxString joined = log.Joined();
        joined.Replace(U("\n Вызван деструктор TmexIO"), "");
        EXPECT_EQ(joined, c.log);
    }
}

TEST_F(DriverEnvironmentTest, DefaultMemoryFileLivesInTheUserDataDirectory)
{
    const fs::path dataHome = file.parent_path() / "share";
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("TMEX_EMULATED_PACING", "0", 1);
    TmexBackend::Install(nullptr);
    {
        TmexIO io;
        io.OpenSession();
        EXPECT_TRUE(io.connected);
        io.CloseSession();
    }
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(fs::file_size(dataHome / "q7t_vavod" / "ds1996.bin"), 8192u);
}
}
