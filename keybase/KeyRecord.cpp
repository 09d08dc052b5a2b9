#include "keybase/KeyRecord.h"

#include <array>
#include <cstdio>

namespace
{
constexpr unsigned char Crc8Polynomial = 0x8C;  // x^8 + x^5 + x^4 + 1, reflected

constexpr unsigned char Crc8Bitwise(unsigned char crc, unsigned char byte)
{
    for (int bit = 0; bit < 8; ++bit)
    {
        const bool differs = ((crc ^ byte) & 1) != 0;
        crc = static_cast<unsigned char>(crc >> 1);
        if (differs)
            crc = static_cast<unsigned char>(crc ^ Crc8Polynomial);
        byte = static_cast<unsigned char>(byte >> 1);
    }
    return crc;
}

// The eight bit steps taken at once: the crc after a byte only depends on
// crc XOR byte.
constexpr std::array<unsigned char, 256> MakeCrc8Table()
{
    std::array<unsigned char, 256> table{};
    for (unsigned value = 0; value < 256; ++value)
        table[value] = Crc8Bitwise(0, static_cast<unsigned char>(value));
    return table;
}

constexpr std::array<unsigned char, 256> Crc8Table = MakeCrc8Table();

static_assert(Crc8Bitwise(0, 0) == 0, "the CRC8 of a zero byte is 0");

const wxChar HexDigits[] = wxT("0123456789ABCDEF");
}

unsigned char Crc8Step(unsigned char crc, unsigned char byte)
{
    return Crc8Table[static_cast<unsigned char>(crc ^ byte)];
}

unsigned char KeyCrc8(const KeyRecord& record)
{
    unsigned char crc = 0;
    for (int i = 7; i >= 1; --i)
        crc = Crc8Step(crc, record.bytes[i]);
    return crc;
}

bool KeyPasses(const KeyRecord& record)
{
    bool anySet = false;
    for (int i = 1; i <= 7; ++i)
        anySet = anySet || record.bytes[i] != 0;
    return anySet && KeyCrc8(record) == record.bytes[0];
}

void AppendHexByte(wxString& text, unsigned char value)
{
    const wxChar digits[2] = {HexDigits[value >> 4], HexDigits[value & 0x0F]};
    text.append(digits, 2);
}

std::string LeftTrimmedBytes(const wxString& text)
{
    std::string bytes;
    bytes.reserve(text.length());
    bool leading = true;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    {
        const wxUniChar::value_type c = (*it).GetValue();
        char byte = '?';
        if (c > 0 && c < 0x80)
            byte = static_cast<char>(c);
        if (leading)
        {
            if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r')
                continue;
            leading = false;
        }
        bytes += byte;
    }
    return bytes;
}

bool ScanHexPair(const char* text, unsigned& value)
{
    return std::sscanf(text, "%02X", &value) == 1;
}

bool ScanHexNumber(const char* text, unsigned char& lowByte)
{
    // The grammar of sscanf's "%X": leading white space, an optional sign,
    // an optional 0x or 0X (a number of its own when no digit follows),
    // then the digits up to the first character that is not one. The value
    // is taken modulo 256 digit by digit, so that a number of any length
    // gives its last two digits (sscanf saturates once the digits no longer
    // fit its integer type).
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r')
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    bool number = false;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        text += 2;
        number = true;
    }
    unsigned value = 0;
    for (;; ++text)
    {
        const char c = *text;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        value = ((value << 4) | digit) & 0xFF;
        number = true;
    }
    if (!number)
        return false;
    // A minus sign negates, as the conversion of an unsigned number does.
    lowByte = static_cast<unsigned char>(negative ? 0u - value : value);
    return true;
}
