#ifndef TMEX_EMULATEDDS1996_H
#define TMEX_EMULATEDDS1996_H

#include "tmex/EmulatedDevice.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The emulated DS1996: 8192 bytes of memory in 256 pages of 32 bytes, and a
// 32-byte scratchpad with the target address TA1/TA2 and the E/S register
// (bits 0 to 4 the ending offset, bit 5 PF, bit 6 OF, bit 7 AA). Memory
// functions: Read Memory 0xF0, Write Scratchpad 0x0F, Read Scratchpad 0xAA,
// Copy Scratchpad 0x55. A Skip ROM (0xCC) that comes after the device has
// been selected and before the memory function command counts as one more
// selection: the device stays selected.
//
// The memory lives in the object, or in a file of exactly 8192 bytes: the
// file is read when a session starts (a missing file is created, filled
// with 0xFF), every accepted copy is written through to it, and it is closed
// when the session ends. A copy that the file does not take is not
// confirmed and leaves the memory and the file as they were. A file of
// another size refuses the session and is left as it is.
class EmulatedDS1996 : public EmulatedDevice
{
public:
    static constexpr int MemorySize = 8192;
    static constexpr int PageSize = 32;
    static constexpr std::uint8_t FamilyCode = 0x0C;

    // The ROM number used when none is given: family 0x0C, serial
    // 00 00 00 FB C5 2B, CRC8 0x5E.
    static RomNumber DefaultRom();

    // Memory kept in the object, filled with 0xFF; no file.
    explicit EmulatedDS1996(const RomNumber& rom = DefaultRom());
    // Memory kept in the file at the path.
    EmulatedDS1996(const RomNumber& rom, const std::string& memoryFile);
    ~EmulatedDS1996() override;

    // Faults. A stuck copy accepts the authorization but never finishes:
    // the memory stays as it was, AA stays clear and every read answers
    // 0xFF until the next reset.
    void SetCopyStuck(bool stuck) { copyStuck = stuck; }

    // The memory as it is now (in the object; the file follows it after
    // each copy).
    const std::uint8_t* Memory() const { return memory; }
    void SetMemory(const std::uint8_t* bytes);
    // The scratchpad registers.
    std::uint16_t TargetAddress() const { return target; }
    std::uint8_t EndingStatus() const { return endingStatus; }

    bool SessionStarting(std::string& error) override;
    void SessionEnded() override;

protected:
    void FunctionReset() override;
    int FunctionTouch(std::uint8_t sent) override;

private:
    enum class Step { Command, Address1, Address2, Data, Status, Authorize1, Authorize2, Authorize3,
                      Copied, CopyRefused, Listen };
    enum class Command { None, ReadMemory, WriteScratchpad, ReadScratchpad, CopyScratchpad };

    // False when the memory file did not take the page; the memory is then
    // left as it was.
    bool CopyToMemory();
    // Writes the page to the file's descriptor, past the stream's buffer, so
    // that nothing of a page the file refused is left to be written later;
    // the part of it that went in is put back from the memory.
    bool WritePageToFile(int page, const std::uint8_t* bytes);

    std::uint8_t memory[MemorySize];
    std::uint8_t scratchpad[PageSize];
    std::uint16_t target = 0;
    std::uint8_t endingStatus = 0;
    std::uint16_t newTarget = 0;
    Command command = Command::None;
    Step step = Step::Command;
    int position = 0;   // address (Read Memory) or scratchpad offset
    bool copyStuck = false;
    std::string path;
    std::FILE* file = nullptr;
};

#endif
