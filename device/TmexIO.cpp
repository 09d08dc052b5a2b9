#include "device/TmexIO.h"

#include "keybase/LogSink.h"
#include "tmex/Tmex.h"

#include <algorithm>
#include <cstring>

static_assert(StateBufferSize == TmexStateBufferSize, "the session keeps the driver's whole state buffer");

wxString deviceIdText;

namespace
{
const unsigned char SkipRom = 0xCC;
const unsigned char ReadMemory = 0xF0;
const unsigned char WriteScratchpad = 0x0F;
const unsigned char ReadScratchpad = 0xAA;
const unsigned char CopyScratchpad = 0x55;
const unsigned char ReadSlot = 0xFF;
const unsigned char AuthorizationAccepted = 0x80;
// Reads of the copy wait; only the ones before the last can end it.
const int CopyWaitReads = 255;
// Header bytes of a read frame: Skip ROM, Read Memory, TA1, TA2.
const int FrameHeader = 4;
}

TmexIO::TmexIO()
{
    LogSink::Append(wxString::FromUTF8("\n Вызван конструктор TmexIO"));
    connected = false;
    portNumber = 1;
    portType = 5;
    if (TMReadDefaultPort(&portNumber, &portType) < 1)
        LogSink::Append(wxString::FromUTF8("\nНе загружен драйвер"));
}

TmexIO::~TmexIO()
{
    LogSink::Append(wxString::FromUTF8("\n Вызван деструктор TmexIO"));
}

void TmexIO::OpenSession()
{
    sessionPortNumber = portNumber;
    sessionPortType = portType;
    sessionHandle = TMExtendedStartSession(sessionPortNumber, sessionPortType, nullptr);
    if (sessionHandle <= 0)
    {
        LogSink::Append(wxString::FromUTF8("\nОшибка при открытии сессии"));
        connected = false;
        return;
    }
    LogSink::Append(wxString::FromUTF8("\nСессия открыта!"));

    const std::int16_t setup = TMSetup(sessionHandle);
    if (setup == 2)
    {
        LogSink::Append(wxString::FromUTF8("\nСеть закорочена!"));
        connected = false;
        return;
    }
    if (setup != 1)
    {
        LogSink::Append(wxString::FromUTF8("\nСеть недоступна!"));
        connected = false;
        return;
    }
    LogSink::Append(wxString::FromUTF8("\nПодключено!"));

    if (TMAutoOverDrive(sessionHandle, stateBuffer, 1) == 1)
        LogSink::Append(wxString("\nOverdrive speed!"));

    TMFamilySearchSetup(sessionHandle, stateBuffer, DS1996Family);
    if (TMNext(sessionHandle, stateBuffer) != 1)
        return;

    romNumber[0] = 0;
    if (TMRom(sessionHandle, stateBuffer, romNumber) != 1 || romNumber[0] != DS1996Family)
        return;

    connected = true;
    wxString text;
    RomToText(romNumber, text);
    text.Prepend("DS1996 ID=");
    deviceIdText = text;
    LogSink::Append(wxString("\n"));
    LogSink::Append(deviceIdText);
}

void TmexIO::CloseSession()
{
    TMClose(sessionHandle);
    if (TMEndSession(sessionHandle) != 0)
        LogSink::Append(wxString::FromUTF8("\nСессия закрыта"));
    else
        LogSink::Append(wxString::FromUTF8("\nОшибка при закрытии сессии!"));
    connected = false;
}

void TmexIO::RomToText(const std::int16_t rom[8], wxString& text)
{
    for (int i = 7; i >= 0; --i)
        text << wxString::Format("%02X", rom[i]);
}

bool TmexIO::ReadBlock(std::uint16_t address, unsigned char* frame1, unsigned char* frame2,
                       std::int16_t length)
{
    std::memset(frame1, ReadSlot, length);
    std::memset(frame2, ReadSlot, length);

    TMTouchReset(sessionHandle);
    if (TMStrongAccess(sessionHandle, stateBuffer) != 1)
        return false;

    const unsigned char header[FrameHeader] = {SkipRom, ReadMemory,
                                               static_cast<unsigned char>(address & 0xFF),
                                               static_cast<unsigned char>(address >> 8)};
    std::memcpy(frame1, header, FrameHeader);
    const std::int16_t first = TMBlockIO(sessionHandle, frame1, length);
    if (first != length)
        return false;

    std::memcpy(frame2, header, FrameHeader);
    if (TMAccess(sessionHandle, stateBuffer) != 1)
        return false;
    const std::int16_t second = TMBlockIO(sessionHandle, frame2, length);
    if (second != first)
        return false;
    if (TMAccess(sessionHandle, stateBuffer) != 1)
        return false;

    for (int i = FrameHeader; i < length; ++i)
        if (frame1[i] != frame2[i])
            return false;
    return true;
}

bool TmexIO::WritePage(const unsigned char* image, std::uint16_t& address, std::int16_t count)
{
    // What a count below 1 should write is not defined; nothing is sent.
    if (count < 1)
        return false;

    const std::uint16_t start = address;
    const int offset = start & (ScratchpadSize - 1);
    const int bytes = std::min<int>(count, ScratchpadSize - offset);
    const unsigned char endingStatus = static_cast<unsigned char>(offset + bytes - 1);
    const unsigned char ta1 = static_cast<unsigned char>(start & 0xFF);
    const unsigned char ta2 = static_cast<unsigned char>(start >> 8);
    const unsigned char* data = image + start;

    // Write Scratchpad.
    if (TMTouchReset(sessionHandle) != 1)
        return false;
    if (TMStrongAccess(sessionHandle, stateBuffer) != 1)
        return false;
    TMTouchByte(sessionHandle, WriteScratchpad);
    TMTouchByte(sessionHandle, ta1);
    TMTouchByte(sessionHandle, ta2);
    for (int i = 0; i < bytes; ++i)
        TMTouchByte(sessionHandle, data[i]);

    // Read Scratchpad: the address, E/S and data must come back as sent.
    if (TMTouchReset(sessionHandle) != 1)
        return false;
    if (TMAccess(sessionHandle, stateBuffer) != 1)
        return false;
    TMTouchByte(sessionHandle, ReadScratchpad);
    if (TMTouchByte(sessionHandle, ReadSlot) != ta1)
        return false;
    if (TMTouchByte(sessionHandle, ReadSlot) != ta2)
        return false;
    if (TMTouchByte(sessionHandle, ReadSlot) != endingStatus)
        return false;
    for (int i = 0; i < bytes; ++i)
        if (TMTouchByte(sessionHandle, ReadSlot) != data[i])
            return false;

    // Copy Scratchpad with the authorization, then wait for its end.
    if (TMTouchReset(sessionHandle) != 1)
        return false;
    if (TMAccess(sessionHandle, stateBuffer) != 1)
        return false;
    TMTouchByte(sessionHandle, CopyScratchpad);
    TMTouchByte(sessionHandle, ta1);
    TMTouchByte(sessionHandle, ta2);
    TMTouchByte(sessionHandle, endingStatus);
    bool copied = false;
    for (int read = 1; read <= CopyWaitReads; ++read)
    {
        const std::int16_t value = TMTouchByte(sessionHandle, ReadSlot);
        if (read < CopyWaitReads && value == 0)
        {
            copied = true;
            break;
        }
    }
    if (!copied)
    {
        TMTouchReset(sessionHandle);
        return false;
    }

    // Read Scratchpad again: the copy must have been accepted.
    if (TMTouchReset(sessionHandle) != 1)
        return false;
    if (TMAccess(sessionHandle, stateBuffer) != 1)
        return false;
    TMTouchByte(sessionHandle, ReadScratchpad);
    TMTouchByte(sessionHandle, ReadSlot);
    TMTouchByte(sessionHandle, ReadSlot);
    const std::int16_t status = TMTouchByte(sessionHandle, ReadSlot);
    if (status < 0 || status > 0xFF || (status & AuthorizationAccepted) == 0)
        return false;

    address = static_cast<std::uint16_t>(start + bytes);
    return true;
}
