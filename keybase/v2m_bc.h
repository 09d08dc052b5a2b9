#ifndef KEYBASE_V2M_BC_H
#define KEYBASE_V2M_BC_H

#include "keybase/KeyRecord.h"

#include <cstdint>

class wxWindow;

// The codec between a DS1996 memory image and key records.
class v2m_bc
{
public:
    explicit v2m_bc(wxWindow* ownerWindow);
    ~v2m_bc();

    unsigned char timeMode[2];
    wxWindow* owner;
    unsigned char* image;
    KeyRecord record;
    std::uint32_t recordIndex;
};

// The one codec of the program.
extern v2m_bc* codec;

#endif
