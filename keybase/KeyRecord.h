#ifndef KEYBASE_KEYRECORD_H
#define KEYBASE_KEYRECORD_H

#include <wx/string.h>

#include <cstddef>
#include <string>

// Number of bytes of one key record.
constexpr std::size_t KeyRecordSize = 9;

// One key: bytes 0 to 7 are the 64-bit 1-Wire ROM number in printed order
// (byte 0 the CRC8, bytes 1 to 6 the serial number, most significant first,
// byte 7 the family code); byte 8 is the key type.
struct KeyRecord
{
    unsigned char bytes[KeyRecordSize];
};

static_assert(sizeof(KeyRecord) == KeyRecordSize, "key records are packed 9-byte records");

// Key type bits (byte 8). 0 to 7 are valid types, 8 to 0xFE bad ones; 0xFF
// in a record of a DS1996 image marks an empty slot.
constexpr unsigned char KeyTypeMaster = 4;
constexpr unsigned char KeyTypeBlock = 2;
constexpr unsigned char KeyTypeOpen = 1;
constexpr unsigned char KeyTypeMaxValid = 7;

// Record status bits, as the image record check and the text line parser
// report them; 0 is a good record.
constexpr unsigned char StatusEmpty = 1;
constexpr unsigned char StatusSyntax = 2;
constexpr unsigned char StatusBadCrc = 4;
constexpr unsigned char StatusBadType = 8;

// One step of the 1-Wire CRC8 (polynomial x^8 + x^5 + x^4 + 1, bits least
// significant first, initial value 0): the crc after taking one more byte.
unsigned char Crc8Step(unsigned char crc, unsigned char byte);

// The CRC8 of a key: over bytes 7, 6, ..., 1, the order a device sends them.
unsigned char KeyCrc8(const KeyRecord& record);

// True when byte 0 is the key's CRC8 and bytes 1 to 7 are not all zero.
bool KeyPasses(const KeyRecord& record);

// Appends the byte as two upper-case hexadecimal digits ("%02X").
void AppendHexByte(wxString& text, unsigned char value);

// Helpers of the key text line parser.
//
// The text as single bytes, one per character, with leading white space
// (blank, tab, line feed, vertical tab, form feed, carriage return)
// removed. A character outside ASCII, and a NUL, becomes '?', which is
// neither a hexadecimal digit nor white space, so every digit keeps its
// position.
std::string LeftTrimmedBytes(const wxString& text);
// sscanf with "%02X" at the text: true when it gives a number.
bool ScanHexPair(const char* text, unsigned& value);
// A hexadecimal number at the text as sscanf with "%X" reads it, of any
// length: true when there is one; lowByte is then its low 8 bits.
bool ScanHexNumber(const char* text, unsigned char& lowByte);

#endif
