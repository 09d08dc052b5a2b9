#include "keybase/Allocator.h"
#include "keybase/Kdb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstring>

namespace
{
const wxString GrowthMessage = wxString::FromUTF8("\nStoreKey : не удалось выделить дополнительную память");
const wxString NoMemoryMessage = wxString::FromUTF8("\nНе удается выделить память");

KeyRecord Record(unsigned char seed)
{
    KeyRecord r;
    for (std::size_t i = 0; i < KeyRecordSize; ++i)
        r.bytes[i] = static_cast<unsigned char>(seed + i);
    return r;
}

wxWindow* destroyedOwner = nullptr;
void RecordDestroy(wxWindow* w)
{
    destroyedOwner = w;
}

class KdbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Allocator::FailAfter(-1);
        previousDestroyer = Kdb::destroyOwner;
        Kdb::destroyOwner = RecordDestroy;
        destroyedOwner = nullptr;
    }
    void TearDown() override
    {
        Allocator::FailAfter(-1);
        Kdb::destroyOwner = previousDestroyer;
    }
    Kdb::OwnerDestroyer previousDestroyer = nullptr;
    wxWindow* const fakeOwner = reinterpret_cast<wxWindow*>(0x1000);
};
}

TEST_F(KdbTest, DefaultStateAndInit)
{
    Kdb list;
    EXPECT_EQ(list.capacity, 1);
    EXPECT_EQ(list.keyCount, 0);
    EXPECT_EQ(list.image, nullptr);
    EXPECT_FALSE(list.imageValid);
    EXPECT_EQ(list.keys, nullptr);

    LogCapture log;
    list.Init(fakeOwner);
    EXPECT_EQ(log.Joined(), wxString::FromUTF8("\nВызван конструктор Kdb"));
    EXPECT_EQ(list.owner, fakeOwner);
    EXPECT_NE(list.keys, nullptr);
    EXPECT_EQ(list.capacity, 1);
    EXPECT_EQ(list.keyCount, 0);
    EXPECT_EQ(list.cursor, 0);
}

TEST_F(KdbTest, StoreIntoAListNeverInitialisedGrowsIt)
{
    Kdb list; // default state: no storage behind its capacity of 1
    const KeyRecord a = Record(1), b = Record(40);
    ASSERT_TRUE(list.StoreKey(&a));
    ASSERT_NE(list.keys, nullptr);
    EXPECT_EQ(list.capacity, 1);
    ASSERT_TRUE(list.StoreKey(&b));
    EXPECT_EQ(list.capacity, 2);
    EXPECT_EQ(list.keyCount, 2);
    EXPECT_EQ(std::memcmp(&list.keys[0], &a, 9), 0);
    EXPECT_EQ(std::memcmp(&list.keys[1], &b, 9), 0);
}

TEST_F(KdbTest, GrowsOneRecordPerStoreAndKeepsOrderAndDuplicates)
{
    Kdb list;
    list.Init(fakeOwner);
    const KeyRecord a = Record(1), b = Record(50);
    ASSERT_TRUE(list.StoreKey(&a));
    EXPECT_EQ(list.capacity, 1);
    ASSERT_TRUE(list.StoreKey(&a));
    EXPECT_EQ(list.capacity, 2);
    ASSERT_TRUE(list.StoreKey(&b));
    EXPECT_EQ(list.capacity, 3);
    EXPECT_EQ(list.keyCount, 3);
    EXPECT_EQ(std::memcmp(&list.keys[0], &a, 9), 0);
    EXPECT_EQ(std::memcmp(&list.keys[1], &a, 9), 0);
    EXPECT_EQ(std::memcmp(&list.keys[2], &b, 9), 0);
    // Packed 9 bytes apart, as the write command addresses them.
    EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(list.keys) + 18, &b, 9), 0);
}

TEST_F(KdbTest, FailedGrowthChangesNothing)
{
    Kdb list;
    list.Init(fakeOwner);
    const KeyRecord a = Record(1), b = Record(2), c = Record(3);
    list.StoreKey(&a);
    list.StoreKey(&b);
    LogCapture log;
    Allocator::FailAfter(0);
    EXPECT_FALSE(list.StoreKey(&c));
    Allocator::FailAfter(-1);
    EXPECT_EQ(log.Joined(), GrowthMessage);
    EXPECT_EQ(list.keyCount, 2);
    EXPECT_EQ(list.capacity, 2);
    EXPECT_EQ(std::memcmp(&list.keys[1], &b, 9), 0);
    EXPECT_EQ(destroyedOwner, nullptr);
}

TEST_F(KdbTest, StopsAt65535Keys)
{
    Kdb list;
    list.Init(fakeOwner);
    const KeyRecord a = Record(7);
    for (unsigned i = 0; i < MaxKeys; ++i)
        ASSERT_TRUE(list.StoreKey(&a));
    EXPECT_EQ(list.keyCount, 65535);
    LogCapture log;
    EXPECT_FALSE(list.StoreKey(&a));
    EXPECT_EQ(list.keyCount, 65535);
    EXPECT_EQ(list.capacity, 65535);
    EXPECT_EQ(log.Joined(), GrowthMessage);
}

TEST_F(KdbTest, ClearKeepsImageAndResetsRoom)
{
    Kdb list;
    list.Init(fakeOwner);
    const KeyRecord a = Record(1);
    list.StoreKey(&a);
    list.StoreKey(&a);
    list.AllocImage();
    unsigned char* image = list.image;
    list.imageValid = true;
    list.Clear();
    EXPECT_EQ(list.keyCount, 0);
    EXPECT_EQ(list.capacity, 1);
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(list.image, image);
    EXPECT_TRUE(list.imageValid);
}

TEST_F(KdbTest, ImageBufferStates)
{
    Kdb list;
    list.Init(fakeOwner);
    list.imageValid = true;
    list.FreeImage();   // no buffer: only the flag changes
    EXPECT_EQ(list.image, nullptr);
    EXPECT_FALSE(list.imageValid);

    list.AllocImage();
    ASSERT_NE(list.image, nullptr);
    EXPECT_FALSE(list.imageValid);
    for (int i = 0; i < ImageSize; ++i)
        ASSERT_EQ(list.image[i], 0) << "byte " << i;   // no earlier memory shows through
    list.image[0] = 0x55;
    list.imageValid = true;
    list.AllocImage();   // the old buffer goes first
    ASSERT_NE(list.image, nullptr);
    EXPECT_EQ(list.image[0], 0);
    EXPECT_FALSE(list.imageValid);
    list.FreeImage();
    EXPECT_EQ(list.image, nullptr);
}

TEST_F(KdbTest, OutOfMemoryStepsInInitClearAndAllocImage)
{
    struct Case
    {
        const char* name;
        void (*run)(Kdb&, wxWindow*);
        bool listWithoutRoom;
    };
    const Case cases[] = {
        {"Init", [](Kdb& l, wxWindow* o) { l.Init(o); }, true},
        {"Clear", [](Kdb& l, wxWindow*) { l.Clear(); }, true},
        {"AllocImage", [](Kdb& l, wxWindow*) { l.AllocImage(); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Kdb list;
        list.Init(fakeOwner);
        destroyedOwner = nullptr;
        LogCapture log;
        Allocator::FailAfter(0);
        const auto started = std::chrono::steady_clock::now();
        c.run(list, fakeOwner);
        const auto waited = std::chrono::steady_clock::now() - started;
        Allocator::FailAfter(-1);
        EXPECT_TRUE(log.Joined().EndsWith(NoMemoryMessage));
        EXPECT_GE(waited, std::chrono::milliseconds(990));
        EXPECT_EQ(destroyedOwner, fakeOwner);
        EXPECT_EQ(list.image, nullptr);
        EXPECT_FALSE(list.imageValid);
        if (c.listWithoutRoom)
        {
            EXPECT_EQ(list.keys, nullptr);
            EXPECT_EQ(list.capacity, 0);
            EXPECT_EQ(list.keyCount, 0);
            // The next store takes the growth path instead of writing into
            // missing storage.
            const KeyRecord a = Record(1);
            EXPECT_TRUE(list.StoreKey(&a));
            EXPECT_EQ(list.capacity, 1);
        }
    }
}
