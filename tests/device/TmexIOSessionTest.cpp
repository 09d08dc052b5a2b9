#include "device/TmexIO.h"
#include "support/LogCapture.h"
#include "support/ScriptedTmex.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
wxString U(const char* text)
{
    return wxString::FromUTF8(text);
}

const char* const Constructed = "\n Вызван конструктор TmexIO";
const char* const Opened = "\nСессия открыта!";
const char* const Connected = "\nПодключено!";
const char* const Overdrive = "\nOverdrive speed!";
const char* const DeviceLine = "\nDS1996 ID=5E000000FBC52B0C";

using Names = std::vector<std::string>;
const Names FullOpen = {"TMExtendedStartSession", "TMSetup", "TMAutoOverDrive", "TMFamilySearchSetup", "TMNext",
                        "TMRom"};

Names Prefix(const Names& names, std::size_t count)
{
    return Names(names.begin(), names.begin() + count);
}

class TmexIOSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = ScriptedTmex::Install();
        deviceIdText = "DS1996 ID=before";
    }
    void TearDown() override
    {
        TmexBackend::Install(nullptr);
    }

    ScriptedTmex* fake = nullptr;
    LogCapture log;
};

struct OpenCase
{
    const char* name;
    std::function<void(ScriptedTmex&)> script;
    wxString openLog;     // what the open appends
    Names calls;          // the calls of the open
    bool connected;
};

TEST_F(TmexIOSessionTest, OpenSessionStopsAtEachFailurePoint)
{
    const std::int16_t otherFamily[8] = {0x01, 0x2B, 0xC5, 0xFB, 0, 0, 0, 0x5E};
    const std::vector<OpenCase> cases = {
        {"success", [](ScriptedTmex&) {}, U(Opened) + U(Connected) + U(Overdrive) + U(DeviceLine), FullOpen, true},
        {"no handle", [](ScriptedTmex& f) { f.Queue("TMExtendedStartSession", {0}); },
         U("\nОшибка при открытии сессии"), Prefix(FullOpen, 1), false},
        {"negative handle", [](ScriptedTmex& f) { f.Queue("TMExtendedStartSession", {-3}); },
         U("\nОшибка при открытии сессии"), Prefix(FullOpen, 1), false},
        {"shorted", [](ScriptedTmex& f) { f.Queue("TMSetup", {2}); }, U(Opened) + U("\nСеть закорочена!"),
         Prefix(FullOpen, 2), false},
        {"setup 0", [](ScriptedTmex& f) { f.Queue("TMSetup", {0}); }, U(Opened) + U("\nСеть недоступна!"),
         Prefix(FullOpen, 2), false},
        {"setup 3", [](ScriptedTmex& f) { f.Queue("TMSetup", {3}); }, U(Opened) + U("\nСеть недоступна!"),
         Prefix(FullOpen, 2), false},
        {"setup negative", [](ScriptedTmex& f) { f.Queue("TMSetup", {-1}); }, U(Opened) + U("\nСеть недоступна!"),
         Prefix(FullOpen, 2), false},
        {"no overdrive", [](ScriptedTmex& f) { f.Queue("TMAutoOverDrive", {0}); },
         U(Opened) + U(Connected) + U(DeviceLine), FullOpen, true},
        {"no device", [](ScriptedTmex& f) { f.Queue("TMNext", {0}); }, U(Opened) + U(Connected) + U(Overdrive),
         Prefix(FullOpen, 5), false},
        {"no device, standard speed", [](ScriptedTmex& f) { f.Queue("TMAutoOverDrive", {0}); f.Queue("TMNext", {2}); },
         U(Opened) + U(Connected), Prefix(FullOpen, 5), false},
        {"rom fails", [](ScriptedTmex& f) { f.Queue("TMRom", {0}); }, U(Opened) + U(Connected) + U(Overdrive),
         FullOpen, false},
        {"other family", [&](ScriptedTmex& f) { f.SetRom(otherFamily); }, U(Opened) + U(Connected) + U(Overdrive),
         FullOpen, false},
    };

    for (const OpenCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake = ScriptedTmex::Install();
        deviceIdText = "DS1996 ID=before";
        c.script(*fake);
        auto io = std::make_unique<TmexIO>();
        fake->ClearCalls();
        log.Clear();

        io->OpenSession();

        EXPECT_EQ(log.Joined(), c.openLog);
        EXPECT_EQ(fake->CallNames(), c.calls);
        EXPECT_EQ(io->connected, c.connected);
        EXPECT_EQ(deviceIdText, c.connected ? wxString("DS1996 ID=5E000000FBC52B0C") : wxString("DS1996 ID=before"));

        // The arguments: the session port, a null third argument, then the
        // handle and the object's own state buffer everywhere.
        const auto calls = fake->Calls();
        for (std::size_t i = 1; i < calls.size(); ++i)
        {
            EXPECT_EQ(calls[i].handle, ScriptedTmex::DefaultHandle) << calls[i].name;
            if (i >= 2)
            {
                EXPECT_EQ(calls[i].stateBuffer, io->stateBuffer) << calls[i].name;
            }
        }
        const std::vector<std::vector<long>> values = {{1, 5, 0}, {}, {1}, {0x0C}, {}, {0}};
        for (std::size_t i = 0; i < calls.size(); ++i)
        {
            EXPECT_EQ(calls[i].values, values[i]) << calls[i].name; // TMRom is asked with value 0 set to 0
        }

        // The close makes both calls with whatever handle the start gave.
        const long handle = calls[0].result;
        fake->ClearCalls();
        log.Clear();
        io->CloseSession();
        const auto closing = fake->Calls();
        ASSERT_EQ(fake->CallNames(), (Names{"TMClose", "TMEndSession"}));
        EXPECT_EQ(closing[0].handle, handle);
        EXPECT_EQ(closing[1].handle, handle);
        EXPECT_EQ(log.Joined(), U("\nСессия закрыта"));
        EXPECT_FALSE(io->connected);
    }
}

TEST_F(TmexIOSessionTest, ConstructorReadsTheDefaultPortAndGoesOnWithoutDriver)
{
    struct Case
    {
        long result;
        bool written;
        std::int16_t number, type;
        bool driverLine;
    };
    const Case cases[] = {
        {1, true, 3, 7, false}, {2, true, 1, 5, false}, {0, false, 1, 5, true}, {-1, false, 1, 5, true},
        {0, true, 2, 6, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.result);
        fake = ScriptedTmex::Install();
        fake->Queue("TMReadDefaultPort", {c.result});
        fake->SetPortWritten(c.written);
        fake->SetDefaultPort(c.number, c.type);
        log.Clear();

        TmexIO io;
        EXPECT_EQ(log.Joined(), U(Constructed) + (c.driverLine ? U("\nНе загружен драйвер") : wxString()));
        EXPECT_FALSE(io.connected);
        io.OpenSession();
        EXPECT_EQ(fake->Calls()[1].values, (std::vector<long>{c.number, c.type, 0}));
        EXPECT_EQ(io.sessionPortNumber, c.number);
        EXPECT_EQ(io.sessionPortType, c.type);
    }
}

TEST_F(TmexIOSessionTest, CloseLogsTheEndSessionResult)
{
    const std::pair<long, const char*> cases[] = {
        {1, "\nСессия закрыта"}, {-2, "\nСессия закрыта"}, {0, "\nОшибка при закрытии сессии!"}};
    for (const auto& c : cases)
    {
        fake = ScriptedTmex::Install();
        fake->Queue("TMEndSession", {c.first});
        TmexIO io;
        io.OpenSession();
        log.Clear();
        io.CloseSession();
        EXPECT_EQ(log.Joined(), U(c.second)) << c.first;
        EXPECT_FALSE(io.connected);
    }
}

TEST_F(TmexIOSessionTest, DestructorOnlyLogs)
{
    {
        TmexIO io;
        io.OpenSession();
        fake->ClearCalls();
        log.Clear();
    }
    EXPECT_EQ(log.Joined(), U("\n Вызван деструктор TmexIO"));
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(TmexIOSessionTest, RomToTextAppendsSixteenDigitsValueSevenFirst)
{
    const std::int16_t rom[8] = {0x0C, 0x2B, 0xC5, 0xFB, 0x00, 0x01, 0x0A, 0x5E};
    wxString text = "ID:";
    TmexIO::RomToText(rom, text);
    EXPECT_EQ(text, "ID:5E0A0100FBC52B0C");
    TmexIO::RomToText(rom, text);
    EXPECT_EQ(text, "ID:5E0A0100FBC52B0C5E0A0100FBC52B0C");
}
}
