#include "device/TmexIO.h"
#include "support/ScriptedTmex.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Names = std::vector<std::string>;
const std::int16_t Length = ReadFrameLength;

// A connected TmexIO on a fresh scripted driver, with the open's calls
// cleared from the record.
class TmexIOMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = ScriptedTmex::Install();
        io = std::make_unique<TmexIO>();
        io->OpenSession();
        ASSERT_TRUE(io->connected);
        fake->ClearCalls();
        for (int i = 0; i < 8192; ++i)
            image[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    void TearDown() override
    {
        io.reset();
        TmexBackend::Install(nullptr);
    }

    std::vector<unsigned char> Frame(std::uint16_t address) const
    {
        std::vector<unsigned char> frame = {0xCC, 0xF0, static_cast<unsigned char>(address & 0xFF),
                                            static_cast<unsigned char>(address >> 8)};
        for (int i = 0; i < ReadBlockSize; ++i)
            frame.push_back(static_cast<unsigned char>(address + i * 3));
        return frame;
    }

    // The bytes sent with TMTouchByte, in order.
    std::vector<long> Touched() const
    {
        std::vector<long> sent;
        for (const auto& call : fake->Calls())
            if (call.name == "TMTouchByte")
                sent.push_back(call.values[0]);
        return sent;
    }

    ScriptedTmex* fake = nullptr;
    std::unique_ptr<TmexIO> io;
    unsigned char image[8192];
    unsigned char frame1[ReadFrameLength];
    unsigned char frame2[ReadFrameLength];
};

TEST_F(TmexIOMemoryTest, ReadBlockSendsTheFrameTwiceAndTakesTheData)
{
    const std::uint16_t address = 0x1F00 | 0x34;
    const auto frame = Frame(address);
    const std::vector<unsigned char> data(frame.begin() + 4, frame.end());
    fake->ScriptBlockRead(address, data);

    ASSERT_TRUE(io->ReadBlock(address, frame1, frame2, Length));

    EXPECT_EQ(fake->CallNames(),
              (Names{"TMTouchReset", "TMStrongAccess", "TMBlockIO", "TMAccess", "TMBlockIO", "TMAccess"}));
    std::vector<unsigned char> sent = {0xCC, 0xF0, 0x34, 0x1F};
    sent.resize(Length, 0xFF);
    for (const auto& call : fake->Calls())
    {
        EXPECT_EQ(call.handle, ScriptedTmex::DefaultHandle);
        if (call.name == "TMBlockIO")
        {
            EXPECT_EQ(call.sent, sent);
            EXPECT_EQ(call.values, std::vector<long>{Length});
        }
        if (call.name == "TMStrongAccess" || call.name == "TMAccess")
        {
            EXPECT_EQ(call.stateBuffer, io->stateBuffer);
        }
    }
    EXPECT_EQ(std::vector<unsigned char>(frame1 + 4, frame1 + Length), data);
}

TEST_F(TmexIOMemoryTest, ReadBlockResults)
{
    struct Case
    {
        const char* name;
        std::function<void(ScriptedTmex&, std::vector<unsigned char>, std::vector<unsigned char>)> script;
        bool result;
        std::size_t calls;
    };
    auto twoReads = [](ScriptedTmex& f, std::vector<unsigned char> a, std::vector<unsigned char> b) {
        f.QueueBlock({Length, a});
        f.QueueBlock({Length, b});
    };
    const std::vector<Case> cases = {
        {"agree", twoReads, true, 6},
        {"differ in byte 259",
         [&](ScriptedTmex& f, auto a, auto b) { b[259] ^= 1; twoReads(f, a, b); }, false, 6},
        {"differ in byte 4",
         [&](ScriptedTmex& f, auto a, auto b) { b[4] ^= 0x80; twoReads(f, a, b); }, false, 6},
        {"differ in bytes 0 to 3 only",
         [&](ScriptedTmex& f, auto a, auto b) { for (int i = 0; i < 4; ++i) b[i] = 0x11; twoReads(f, a, b); },
         true, 6},
        {"reset fails", [&](ScriptedTmex& f, auto a, auto b) { f.Queue("TMTouchReset", {0}); twoReads(f, a, b); },
         true, 6},
        {"strong access refused",
         [&](ScriptedTmex& f, auto a, auto b) { f.Queue("TMStrongAccess", {0}); twoReads(f, a, b); }, false, 2},
        {"first transfer short", [&](ScriptedTmex& f, auto a, auto) { f.QueueBlock({259, a}); }, false, 3},
        {"second transfer short",
         [&](ScriptedTmex& f, auto a, auto b) { f.QueueBlock({Length, a}); f.QueueBlock({259, b}); }, false, 5},
        {"second access refused",
         [&](ScriptedTmex& f, auto a, auto b) { f.Queue("TMAccess", {0}); twoReads(f, a, b); }, false, 4},
        {"final access refused",
         [&](ScriptedTmex& f, auto a, auto b) { f.Queue("TMAccess", {1, 0}); twoReads(f, a, b); }, false, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake = ScriptedTmex::Install();
        fake->ClearCalls();
        const auto frame = Frame(0x0200);
        c.script(*fake, frame, frame);
        EXPECT_EQ(io->ReadBlock(0x0200, frame1, frame2, Length), c.result);
        EXPECT_EQ(fake->Calls().size(), c.calls);
    }
}

struct PageCase
{
    std::uint16_t address;
    std::int16_t count;
    int bytes;
    long endingStatus;
    std::uint16_t after;
};

TEST_F(TmexIOMemoryTest, WritePageSendsTheFourPhases)
{
    const PageCase cases[] = {
        {40, 100, 24, 0x1F, 64}, {64, 5, 5, 0x04, 69}, {31, 1, 1, 0x1F, 32}, {0, 8192, 32, 0x1F, 32},
        {8160, 32, 32, 0x1F, 8192},
    };
    for (const PageCase& c : cases)
    {
        SCOPED_TRACE(c.address);
        fake = ScriptedTmex::Install();
        EXPECT_EQ(fake->ScriptPageWrite(image, c.address, c.count), c.bytes);
        std::uint16_t address = c.address;

        ASSERT_TRUE(io->WritePage(image, address, c.count));
        EXPECT_EQ(address, c.after);

        Names expected = {"TMTouchReset", "TMStrongAccess"};
        expected.insert(expected.end(), 3 + c.bytes, "TMTouchByte");
        expected.insert(expected.end(), {"TMTouchReset", "TMAccess"});
        expected.insert(expected.end(), 4 + c.bytes, "TMTouchByte");
        expected.insert(expected.end(), {"TMTouchReset", "TMAccess"});
        expected.insert(expected.end(), 5, "TMTouchByte");
        expected.insert(expected.end(), {"TMTouchReset", "TMAccess"});
        expected.insert(expected.end(), 4, "TMTouchByte");
        EXPECT_EQ(fake->CallNames(), expected);

        const long ta1 = c.address & 0xFF, ta2 = c.address >> 8;
        std::vector<long> sent = {0x0F, ta1, ta2};
        sent.insert(sent.end(), image + c.address, image + c.address + c.bytes);
        sent.insert(sent.end(), 4 + c.bytes, 0xFF);
        sent[3 + c.bytes] = 0xAA;
        sent.insert(sent.end(), {0x55, ta1, ta2, c.endingStatus, 0xFF, 0xAA, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(Touched(), sent);
    }
}

TEST_F(TmexIOMemoryTest, WritePageFailures)
{
    // Touch answers of a page at 40 with count 100 (24 bytes): index 27 is
    // the verify command, 28 to 30 TA1, TA2 and E/S, 31 the first data byte,
    // 55 to 58 the copy command, 59 the first wait read, 63 the final E/S.
    const std::uint16_t start = 40;
    struct Case
    {
        const char* name;
        std::function<void(ScriptedTmex&, std::vector<long>&)> script;
        bool result;
        Names tail; // the last calls made
        std::size_t touches;
    };
    const Names noTail;
    const std::vector<Case> cases = {
        {"verify E/S with bit 5", [](ScriptedTmex&, std::vector<long>& t) { t[30] = 0x3F; }, false, {}, 31},
        {"verify TA2 differs", [](ScriptedTmex&, std::vector<long>& t) { t[29] = 0x01; }, false, {}, 30},
        {"data byte differs", [](ScriptedTmex&, std::vector<long>& t) { t[40] ^= 0x10; }, false, {}, 41},
        {"failed read in data", [](ScriptedTmex&, std::vector<long>& t) { t[31] = -1; }, false, {}, 32},
        {"copy ends at read 254",
         [](ScriptedTmex&, std::vector<long>& t) {
             t.erase(t.begin() + 59);
             t.insert(t.begin() + 59, 253, 0xFF);
             t.insert(t.begin() + 59 + 253, 0);
         },
         true, {}, 59 + 254 + 4},
        {"copy never ends before read 255",
         [](ScriptedTmex&, std::vector<long>& t) {
             t.resize(59);
             t.insert(t.end(), 254, 0x55);
             t.push_back(0);
         },
         false, {"TMTouchByte", "TMTouchReset"}, 59 + 255},
        {"wait read out of range",
         [](ScriptedTmex&, std::vector<long>& t) {
             t.resize(59);
             t.insert(t.end(), 255, -1);
         },
         false, {"TMTouchByte", "TMTouchReset"}, 59 + 255},
        {"final E/S without AA", [](ScriptedTmex&, std::vector<long>& t) { t[63] = 0x1F; }, false, {}, 64},
        {"final E/S failed read", [](ScriptedTmex&, std::vector<long>& t) { t[63] = -1; }, false, {}, 64},
        {"final E/S 0x9F", [](ScriptedTmex&, std::vector<long>& t) { t[63] = 0x9F; }, true, {}, 64},
        {"reset 1 fails", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMTouchReset", {0}); }, false,
         {"TMTouchReset"}, 0},
        {"strong access refused", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMStrongAccess", {0}); },
         false, {"TMStrongAccess"}, 0},
        {"reset 2 fails", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMTouchReset", {1, 2}); }, false,
         {"TMTouchByte", "TMTouchReset"}, 27},
        {"access 2 refused", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMAccess", {0}); }, false,
         {"TMTouchReset", "TMAccess"}, 27},
        {"reset 3 fails", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMTouchReset", {1, 1, 0}); }, false,
         {"TMTouchByte", "TMTouchReset"}, 55},
        {"access 3 refused", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMAccess", {1, -1}); }, false,
         {"TMTouchReset", "TMAccess"}, 55},
        {"reset 4 fails", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMTouchReset", {1, 1, 1, 0}); }, false,
         {"TMTouchByte", "TMTouchReset"}, 60},
        {"access 4 refused", [](ScriptedTmex& f, std::vector<long>&) { f.Queue("TMAccess", {1, 1, 0}); }, false,
         {"TMTouchReset", "TMAccess"}, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake = ScriptedTmex::Install();
        auto touches = ScriptedTmex::PageWriteTouches(image, start, 100);
        ASSERT_EQ(touches.size(), 64u);
        c.script(*fake, touches);
        fake->Queue("TMTouchByte", touches);
        std::uint16_t address = start;

        EXPECT_EQ(io->WritePage(image, address, 100), c.result);

        EXPECT_EQ(address, c.result ? 64 : start);
        EXPECT_EQ(fake->CallCount("TMTouchByte"), c.touches);
        const Names names = fake->CallNames();
        if (!c.tail.empty())
        {
            EXPECT_EQ(Names(names.end() - c.tail.size(), names.end()), c.tail);
        }
        else if (!c.result)
        {
            EXPECT_EQ(names.back(), "TMTouchByte"); // no reset after the failure
        }
    }
}

TEST_F(TmexIOMemoryTest, SecondPageAfterASuccessfulOneStartsWithItsOwnReset)
{
    std::uint16_t address = 0;
    fake->ScriptPageWrite(image, 0, 64);
    ASSERT_TRUE(io->WritePage(image, address, 64));
    EXPECT_EQ(fake->CallNames().back(), "TMTouchByte");
    fake->ClearCalls();
    fake->ScriptPageWrite(image, 32, 32);
    ASSERT_TRUE(io->WritePage(image, address, 32));
    EXPECT_EQ(address, 64);
    EXPECT_EQ(fake->CallNames().front(), "TMTouchReset");
    EXPECT_EQ(Touched()[1], 32);
}
}
