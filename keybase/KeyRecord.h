#ifndef KEYBASE_KEYRECORD_H
#define KEYBASE_KEYRECORD_H

#include <cstddef>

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

#endif
