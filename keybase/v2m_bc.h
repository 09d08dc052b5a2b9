#ifndef KEYBASE_V2M_BC_H
#define KEYBASE_V2M_BC_H

#include "keybase/KeyRecord.h"

#include <wx/string.h>

#include <cstdint>

class wxWindow;

// Header bytes of a DS1996 image before the first key record.
constexpr int ImageHeaderSize = 7;
// Key records in one DS1996 image: 7 + 909 * 9 = 8188 of its 8192 bytes.
constexpr int RecordsPerImage = 909;

// The codec between a DS1996 memory image and key records.
//
// An image as read holds each record's nine bytes in nine planes of 909
// bytes: byte n of record k lies at 7 + 909 * n + k. An image as written
// holds the records one after another from offset 7, each with its ROM
// number in the order a device sends it. The two layouts differ; images on
// devices and the devices that read them rely on both as they are.
class v2m_bc
{
public:
    explicit v2m_bc(wxWindow* ownerWindow);
    ~v2m_bc();

    v2m_bc(const v2m_bc&) = delete;
    v2m_bc& operator=(const v2m_bc&) = delete;

    // Decoding. SetImage first, then a pass: ReadRecord(false), and while it
    // returns false use `record` and call ReadRecord(true). The call that
    // returns true has passed the last record; its bytes are no record.
    void SetImage(unsigned char* imageStart);
    bool ReadRecord(bool continuing);
    // Status bits of `record`; adds 1 to the counter (when given) for a
    // record with a bad CRC8 or a bad type.
    void CheckRecord(unsigned char& status, std::uint16_t* defects) const;

    // Building, on the image given (8192 bytes).
    void ClearImage(unsigned char* imageStart) const;
    void InitImage(unsigned char* imageStart, const unsigned char* mode) const;
    // Places the record at position + 7, where position is the image start
    // plus 9 * i for record i (0 to 908).
    void PutRecord(unsigned char* position, const KeyRecord* key) const;
    void SetChecksum(unsigned char* imageStart) const;

    // The key's text line: 16 digits, a blank, the type and its word.
    void KeyLine(const KeyRecord* key, wxString& line) const;
    // Appends the one word of the type's highest right (" UNKONWN" for 0
    // and for types above 7).
    void AppendTypeWord(wxString& text, unsigned char type) const;

    unsigned char timeMode[2];
    wxWindow* owner;
    unsigned char* image;
    KeyRecord record;
    std::uint32_t recordIndex;
};

// The one codec of the program.
extern v2m_bc* codec;

#endif
