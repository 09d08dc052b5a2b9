#include "keybase/v2m_bc.h"

#include "keybase/Kdb.h"
#include "keybase/LogSink.h"

#include <cstring>

v2m_bc* codec = nullptr;

namespace
{
// Content of a cleared DS1996: these 8 bytes, then zeros. Byte 0 is not a
// checksum of the others.
const unsigned char ClearPattern[8] = {0x08, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02};

constexpr int TimeModeOffset = 5;
constexpr unsigned char EmptyType = 0xFF;

static_assert(ImageHeaderSize + RecordsPerImage * static_cast<int>(KeyRecordSize) <= ImageSize,
              "the records fit after the header");
// The call that ends a pass reads one byte past each plane: still inside.
static_assert(ImageHeaderSize + RecordsPerImage * 8 + RecordsPerImage < ImageSize,
              "the pass-ending read stays in the image");
}

v2m_bc::v2m_bc(wxWindow* ownerWindow)
    : owner(ownerWindow), image(nullptr), record(), recordIndex(0)
{
    LogSink::Append(wxString::FromUTF8("\nВызван конструктор v2m_bc"));
    timeMode[0] = 0x02;
    timeMode[1] = 0xFF;
}

v2m_bc::~v2m_bc() = default;

void v2m_bc::SetImage(unsigned char* imageStart)
{
    image = imageStart;
}

bool v2m_bc::ReadRecord(bool continuing)
{
    if (!continuing)
        recordIndex = 0;
    // Called again after the end, the index would walk off the image; it
    // stays at the pass-ending position instead.
    if (recordIndex > static_cast<std::uint32_t>(RecordsPerImage))
        recordIndex = RecordsPerImage;
    const unsigned char* at = image + ImageHeaderSize + recordIndex;
    for (std::size_t n = 0; n < KeyRecordSize; ++n)
        record.bytes[n] = at[RecordsPerImage * n];
    ++recordIndex;
    return recordIndex >= static_cast<std::uint32_t>(RecordsPerImage) + 1;
}

void v2m_bc::CheckRecord(unsigned char& status, std::uint16_t* defects) const
{
    status = 0;
    bool allZero = true;
    bool allOnes = true;
    for (unsigned char b : record.bytes)
    {
        allZero = allZero && b == 0x00;
        allOnes = allOnes && b == 0xFF;
    }
    if (allZero || allOnes)
        status = StatusEmpty;
    else
    {
        if (!KeyPasses(record))
            status |= StatusBadCrc;
        const unsigned char type = record.bytes[8];
        if (type == EmptyType)
            status |= StatusEmpty;
        else if (type > KeyTypeMaxValid)
            status |= StatusBadType;
    }
    if (defects && (status & (StatusBadCrc | StatusBadType)) != 0)
        ++*defects;
}

void v2m_bc::ClearImage(unsigned char* imageStart) const
{
    std::memcpy(imageStart, ClearPattern, sizeof ClearPattern);
    std::memset(imageStart + sizeof ClearPattern, 0, ImageSize - sizeof ClearPattern);
}

void v2m_bc::InitImage(unsigned char* imageStart, const unsigned char* mode) const
{
    std::memset(imageStart, 0, ImageSize);
    imageStart[TimeModeOffset] = mode[0];
    imageStart[TimeModeOffset + 1] = mode[1];
}

void v2m_bc::PutRecord(unsigned char* position, const KeyRecord* key) const
{
    unsigned char* at = position + ImageHeaderSize;
    for (int k = 0; k < 8; ++k)
        at[k] = key->bytes[7 - k];
    at[8] = key->bytes[8];
}

void v2m_bc::SetChecksum(unsigned char* imageStart) const
{
    unsigned sum = 0;
    for (int i = 1; i <= 7; ++i)
        sum += imageStart[i];
    imageStart[0] = static_cast<unsigned char>(0u - sum);
}

void v2m_bc::KeyLine(const KeyRecord* key, wxString& line) const
{
    line.clear();
    for (int i = 0; i < 8; ++i)
        AppendHexByte(line, key->bytes[i]);
    line += L' ';
    AppendHexByte(line, key->bytes[8]);
    AppendTypeWord(line, key->bytes[8]);
}

void v2m_bc::AppendTypeWord(wxString& text, unsigned char type) const
{
    if (type == 0 || type > KeyTypeMaxValid)
        text += L" UNKONWN";
    else if (type & KeyTypeMaster)
        text += L" MASTER";
    else if (type & KeyTypeBlock)
        text += L" BLOCK";
    else
        text += L" OPEN";
}
