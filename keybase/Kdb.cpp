#include "keybase/Kdb.h"

#include "keybase/Allocator.h"
#include "keybase/LogSink.h"

#include <wx/utils.h>
#include <cstring>

Kdb kdb;

Kdb::OwnerDestroyer Kdb::destroyOwner = nullptr;

Kdb::Kdb()
    : owner(nullptr),
      image(nullptr),
      imageValid(false),
      keys(nullptr),
      capacity(1),
      keyCount(0),
      cursor(0)
{
}

Kdb::~Kdb()
{
    Allocator::Release(keys);
    keys = nullptr;
    if (image)
    {
        Allocator::Release(image);
        image = nullptr;
    }
    imageValid = false;
}

void Kdb::OutOfMemory()
{
    LogSink::Append(wxString::FromUTF8("\nНе удается выделить память"));
    wxSleep(1);
    if (owner && destroyOwner)
        destroyOwner(owner);
}

void Kdb::Init(wxWindow* ownerWindow)
{
    owner = ownerWindow;
    LogSink::Append(wxString::FromUTF8("\nВызван конструктор Kdb"));
    // Init runs once; a room left from an earlier call is not leaked.
    Allocator::Release(keys);
    keys = static_cast<KeyRecord*>(Allocator::Allocate(KeyRecordSize));
    if (!keys)
    {
        capacity = 0;
        OutOfMemory();
    }
    else
        capacity = 1;
    keyCount = 0;
    cursor = 0;
}

void Kdb::Clear()
{
    Allocator::Release(keys);
    keys = static_cast<KeyRecord*>(Allocator::Allocate(KeyRecordSize));
    if (!keys)
    {
        capacity = 0;
        OutOfMemory();
    }
    else
        capacity = 1;
    keyCount = 0;
    cursor = 0;
}

bool Kdb::StoreKey(const KeyRecord* record)
{
    // A list that was never initialised has no storage, whatever its
    // capacity says: its first store grows it like a list without room.
    const std::uint16_t room = keys ? capacity : 0;
    if (keyCount >= room)
    {
        void* grown = nullptr;
        if (keyCount < MaxKeys)
        {
            const std::size_t bytes = KeyRecordSize * (static_cast<std::size_t>(room) + 1);
            grown = Allocator::Reallocate(keys, bytes);
        }
        if (!grown)
        {
            LogSink::Append(wxString::FromUTF8("\nStoreKey : не удалось выделить дополнительную память"));
            return false;
        }
        keys = static_cast<KeyRecord*>(grown);
        capacity = static_cast<std::uint16_t>(room + 1);
    }
    std::memcpy(&keys[keyCount], record, KeyRecordSize);
    ++keyCount;
    return true;
}

void Kdb::AllocImage()
{
    FreeImage();
    // Zero-filled, so that no earlier memory can reach a raw dump of a read
    // that did not fill the whole buffer.
    image = static_cast<unsigned char*>(Allocator::AllocateZeroed(ImageSize));
    imageValid = false;
    if (!image)
        OutOfMemory();
}

void Kdb::FreeImage()
{
    if (image)
    {
        Allocator::Release(image);
        image = nullptr;
    }
    imageValid = false;
}

// ItemText and KeyFromText: the key's text forms.
wxString Kdb::ItemText(std::uint16_t index, std::uint16_t column) const
{
    wxString text;
    if (column > 1 || index >= keyCount)
        return text;
    text.reserve(20);
    const KeyRecord& key = keys[index];
    if (column == 0)
    {
        for (int i = 0; i < 8; ++i)
            AppendHexByte(text, key.bytes[i]);
        return text;
    }
    const unsigned char type = key.bytes[8];
    AppendHexByte(text, type);
    if (type > KeyTypeMaxValid)
        return text += L" UNKONWN";
    if (type == 0)
        text += L" EMPTY";
    if (type & KeyTypeMaster)
        text += L" MASTER";
    if (type & KeyTypeBlock)
        text += L" BLOCK";
    if (type & KeyTypeOpen)
        text += L" OPEN";
    return text;
}

void Kdb::KeyFromText(const wxString& line, bool crcCheck, unsigned char& status)
{
    status = 0;
    KeyRecord key{};

    // The key token: before the first blank, without leading white space.
    const std::string token = LeftTrimmedBytes(line.BeforeFirst(' '));
    if (token.empty())
        status |= StatusEmpty;

    // Pairs from the right: characters 14 and 15 into byte 7 first, 0 and 1
    // into byte 0 last. The first pair that does not convert ends it.
    for (std::size_t p = 8; p >= 1; --p)
    {
        const std::size_t at = 2 * (p - 1);
        unsigned value = 0;
        if (at >= token.size() || !ScanHexPair(token.c_str() + at, value))
        {
            status |= StatusSyntax;
            break;
        }
        key.bytes[p - 1] = static_cast<unsigned char>(value & 0xFF);
    }

    if (crcCheck && !KeyPasses(key))
        status |= StatusBadCrc;

    // The type: the number at the start of the text after the first blank;
    // what follows it (the type word) is ignored.
    const std::string typeText = LeftTrimmedBytes(line.AfterFirst(' '));
    unsigned char type = 0;
    if (typeText.empty() || !ScanHexNumber(typeText.c_str(), type))
        status |= StatusSyntax;
    else
        key.bytes[8] = type;

    if (status == 0)
        StoreKey(&key);
}
