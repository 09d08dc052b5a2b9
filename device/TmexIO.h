#ifndef DEVICE_TMEXIO_H
#define DEVICE_TMEXIO_H

#include <wx/string.h>

#include <cstdint>

// Family code of the DS1996.
constexpr int DS1996Family = 0x0C;
// Data bytes of one block read.
constexpr int ReadBlockSize = 256;
// Bytes of one scratchpad page.
constexpr int ScratchpadSize = 32;
// Length of a read frame: Skip ROM, Read Memory, TA1, TA2 and the block.
constexpr int ReadFrameLength = 4 + ReadBlockSize;
// Bytes of the driver's state buffer that a session object holds.
constexpr int StateBufferSize = 15360;

// The 1-Wire session with the DS1996 on the default port, and its memory
// operations: a verified block read and a verified scratchpad page write.
// One object serves one device operation, on one thread.
class TmexIO
{
public:
    TmexIO();
    ~TmexIO();

    TmexIO(const TmexIO&) = delete;
    TmexIO& operator=(const TmexIO&) = delete;

    // Starts the session, sets the network up and looks for the DS1996;
    // connected tells the outcome.
    void OpenSession();
    // Ends the session whatever the open achieved.
    void CloseSession();

    // Reads the block at the address twice through the two frames of the
    // given length (260); true when both reads went through and agree in
    // bytes 4 to length - 1, which then hold the memory from the address.
    bool ReadBlock(std::uint16_t address, unsigned char* frame1, unsigned char* frame2,
                   std::int16_t length);
    // Writes the image bytes from the address up to the end of its page or
    // count bytes, whichever is less, through the scratchpad; true when they
    // were written, read back, copied and confirmed, and the address then
    // points past them. On false the address is unchanged.
    bool WritePage(const unsigned char* image, std::uint16_t& address, std::int16_t count);

    // Appends the 16 hexadecimal digits of the ROM number, value 7 first.
    static void RomToText(const std::int16_t rom[8], wxString& text);

    unsigned char stateBuffer[StateBufferSize];
    std::int32_t sessionHandle = 0;
    std::int16_t portNumber;
    std::int16_t portType;
    std::int16_t sessionPortNumber = 0;
    std::int16_t sessionPortType = 0;
    bool connected;
    std::int16_t romNumber[8] = {};
};

// "DS1996 ID=" and the 16 digits of the last DS1996 found, or empty.
extern wxString deviceIdText;

#endif
