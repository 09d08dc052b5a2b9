// Parses arbitrary text as a key line. The first byte chooses how the rest
// becomes a wxString (UTF-8, one character per byte, or 16-bit characters,
// which bring NULs, Cyrillic and other non-ASCII text) and whether the CRC
// check is on. A stored key must print and parse back to the same bytes.

#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
wxString MakeText(unsigned mode, const std::uint8_t* data, std::size_t size)
{
    switch (mode)
    {
    case 0:
        return wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    case 1:
        return wxString(reinterpret_cast<const char*>(data), wxConvISO8859_1, size);
    default:
    {
        wxString text;
        for (std::size_t i = 0; i + 1 < size; i += 2)
        {
            const unsigned c = data[i] | (static_cast<unsigned>(data[i + 1]) << 8);
            // Lone surrogates are no characters.
            text += (c >= 0xD800 && c < 0xE000) ? wxUniChar(0xFFFD) : wxUniChar(c);
        }
        return text;
    }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static v2m_bc printer(nullptr);
    static Kdb list;
    if (size == 0)
        return 0;
    const unsigned mode = data[0] & 0x03;
    const bool crcCheck = (data[0] & 0x80) != 0;
    const wxString line = MakeText(mode, data + 1, size - 1);

    list.Clear();
    unsigned char status = 0xEE;
    list.KeyFromText(line, crcCheck, status);
    if ((status & ~(StatusEmpty | StatusSyntax | StatusBadCrc)) != 0)
        __builtin_trap();
    if ((status == 0) != (list.keyCount == 1))
        __builtin_trap();
    if (status != 0)
        return 0;

    const KeyRecord stored = list.keys[0];
    wxString printed;
    printer.KeyLine(&stored, printed);
    list.Clear();
    list.KeyFromText(printed, crcCheck, status);
    if (status != 0 || list.keyCount != 1 || std::memcmp(list.keys[0].bytes, stored.bytes, KeyRecordSize) != 0)
        __builtin_trap();
    (void)list.ItemText(0, 0);
    (void)list.ItemText(0, 1);
    return 0;
}
