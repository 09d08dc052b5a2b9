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
    if (keyCount >= capacity)
    {
        void* grown = nullptr;
        if (keyCount < MaxKeys)
        {
            const std::size_t bytes = KeyRecordSize * (static_cast<std::size_t>(capacity) + 1);
            grown = Allocator::Reallocate(keys, bytes);
        }
        if (!grown)
        {
            LogSink::Append(wxString::FromUTF8("\nStoreKey : не удалось выделить дополнительную память"));
            return false;
        }
        keys = static_cast<KeyRecord*>(grown);
        ++capacity;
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
wxString Kdb::ItemText(std::uint16_t, std::uint16_t) const
{
    return wxString();
}

void Kdb::KeyFromText(const wxString&, bool, unsigned char& status)
{
    status = 2;
}
