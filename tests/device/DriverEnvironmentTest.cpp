#include "device/TmexIO.h"
#include "support/LogCapture.h"
#include "tmex/EmulatedDevice.h"
#include "tmex/TmexBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const char* const Variables[] = {"TMEX_EMULATED_DS1996", "TMEX_EMULATED_ROM", "TMEX_EMULATED_NETWORK",
                                 "TMEX_EMULATED_FAULTS", "TMEX_EMULATED_PACING"};

wxString U(const char* text)
{
    return wxString::FromUTF8(text);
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
};

TEST_F(DriverEnvironmentTest, NetworkSettingsShowInTheSessionLog)
{
    EmulatedDevice::RomNumber rom = EmulatedDevice::MakeRom(0x0C, {0x01, 0x02, 0x03, 0x04, 0x05, 0xA6});
    char romText[17];
    std::snprintf(romText, sizeof romText, "%02X%02X%02X%02X%02X%02X%02X%02X", rom[7], rom[6], rom[5], rom[4],
                  rom[3], rom[2], rom[1], rom[0]);

    const wxString constructed = U("\n Вызван конструктор TmexIO");
    const wxString opened = constructed + U("\nСессия открыта!");
    const wxString connected = opened + U("\nПодключено!");
    const wxString closed = U("\nСессия закрыта");
    const wxString noDriver = constructed + U("\nНе загружен драйвер") + U("\nОшибка при открытии сессии") +
                              U("\nОшибка при закрытии сессии!");
    struct Case
    {
        const char* network;
        const char* rom;
        const char* faults;
        wxString log;
        bool found;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, connected + "\nOverdrive speed!\nDS1996 ID=5E000000FBC52B0C" + closed, true},
        {"ds1996", romText, "refuse-access=3,error-rate=0,seed=9,copy-stuck",
         connected + "\nOverdrive speed!\nDS1996 ID=" + romText + closed, true},
        {"empty", nullptr, nullptr, connected + closed, false},
        {"other-family", nullptr, nullptr, connected + closed, false},
        {"shorted", nullptr, nullptr, opened + U("\nСеть закорочена!") + closed, false},
        {"unavailable", nullptr, nullptr, opened + U("\nСеть недоступна!") + closed, false},
        {"no-driver", nullptr, nullptr, noDriver, false},
        {"wired", nullptr, nullptr, noDriver, false},
        {nullptr, "5F000000FBC52B0C", nullptr, noDriver, false},  // CRC8 does not match
        {nullptr, "5E000000FBC52B0", nullptr, noDriver, false},   // 15 digits
        {nullptr, nullptr, "lift-after=-1", noDriver, false},
        {nullptr, nullptr, "error-rate=2", noDriver, false},
        {nullptr, nullptr, "stuck", noDriver, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.network ? c.network : "-") + " " + (c.rom ? c.rom : "-") + " " +
                     (c.faults ? c.faults : "-"));
        ::setenv("TMEX_EMULATED_DS1996", file.c_str(), 1);
        ::setenv("TMEX_EMULATED_PACING", "0", 1);
        auto set = [](const char* name, const char* value) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        };
        set("TMEX_EMULATED_NETWORK", c.network);
        set("TMEX_EMULATED_ROM", c.rom);
        set("TMEX_EMULATED_FAULTS", c.faults);
        TmexBackend::Install(nullptr);

        LogCapture log;
        {
            TmexIO io;
            io.OpenSession();
            EXPECT_EQ(io.connected, c.found);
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
