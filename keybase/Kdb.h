#ifndef KEYBASE_KDB_H
#define KEYBASE_KDB_H

#include "keybase/KeyRecord.h"

#include <wx/string.h>
#include <cstdint>

class wxWindow;

// Bytes of one DS1996 memory image.
constexpr int ImageSize = 8192;
// Largest number of keys the list holds (its count is 16 bits).
constexpr unsigned MaxKeys = 65535;

// The key base in memory: an ordered, growable array of key records, and
// the image buffer through which every device operation passes.
class Kdb
{
public:
    Kdb();
    ~Kdb();

    Kdb(const Kdb&) = delete;
    Kdb& operator=(const Kdb&) = delete;

    void Init(wxWindow* ownerWindow);
    void Clear();
    bool StoreKey(const KeyRecord* record);

    void AllocImage();
    void FreeImage();

    // Text of one cell of the key list view.
    wxString ItemText(std::uint16_t index, std::uint16_t column) const;
    // Parses one key text line and stores the key when the status is 0.
    void KeyFromText(const wxString& line, bool crcCheck, unsigned char& status);

    // How the out-of-memory steps destroy the owner window. The GUI installs
    // wxWindow::Destroy; the window-free code cannot call it itself.
    using OwnerDestroyer = void (*)(wxWindow*);
    static OwnerDestroyer destroyOwner;

    wxWindow* owner;
    unsigned char* image;
    bool imageValid;
    KeyRecord* keys;
    std::uint16_t capacity;
    std::uint16_t keyCount;
    std::uint16_t cursor;

private:
    void OutOfMemory();
};

// The one key list of the program.
extern Kdb kdb;

#endif
