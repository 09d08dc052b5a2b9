#include "tmex/EmulatedDS1996.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
const std::uint8_t ReadMemoryCommand = 0xF0;
const std::uint8_t WriteScratchpadCommand = 0x0F;
const std::uint8_t ReadScratchpadCommand = 0xAA;
const std::uint8_t CopyScratchpadCommand = 0x55;
const std::uint8_t OffsetMask = 0x1F;
const std::uint8_t OverflowFlag = 0x40;
const std::uint8_t AuthorizationFlag = 0x80;

// Writes the bytes at the offset of the file, straight to its descriptor,
// until all are written or a write fails; returns how many were written.
int WriteAt(int descriptor, const std::uint8_t* bytes, int count, off_t at)
{
    int written = 0;
    while (written < count)
    {
        const ssize_t done = ::pwrite(descriptor, bytes + written, static_cast<std::size_t>(count - written),
                                      at + written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        written += static_cast<int>(done);
    }
    return written;
}
}

EmulatedDevice::RomNumber EmulatedDS1996::DefaultRom()
{
    return MakeRom(FamilyCode, {0x2B, 0xC5, 0xFB, 0x00, 0x00, 0x00});
}

EmulatedDS1996::EmulatedDS1996(const RomNumber& rom) : EmulatedDevice(rom, true)
{
    std::memset(memory, 0xFF, sizeof memory);
    std::memset(scratchpad, 0xFF, sizeof scratchpad);
}

EmulatedDS1996::EmulatedDS1996(const RomNumber& rom, const std::string& memoryFile)
    : EmulatedDS1996(rom)
{
    path = memoryFile;
}

EmulatedDS1996::~EmulatedDS1996()
{
    if (file)
        std::fclose(file);
}

void EmulatedDS1996::SetMemory(const std::uint8_t* bytes)
{
    std::memcpy(memory, bytes, sizeof memory);
}

bool EmulatedDS1996::SessionStarting(std::string& error)
{
    if (path.empty() || file)
        return true;

    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path where(path);
    if (fs::exists(where, failure))
    {
        const auto size = fs::file_size(where, failure);
        if (failure || size != static_cast<std::uintmax_t>(MemorySize))
        {
            error = "memory file " + path + (failure ? " cannot be read" : " has " + std::to_string(size) +
                    " bytes, not " + std::to_string(MemorySize)) + "; it is left as it is";
            return false;
        }
        file = std::fopen(path.c_str(), "r+b");
        if (!file || std::fread(memory, 1, MemorySize, file) != static_cast<std::size_t>(MemorySize))
        {
            error = "memory file " + path + " cannot be read and written";
            if (file)
                std::fclose(file);
            file = nullptr;
            return false;
        }
        return true;
    }

    if (where.has_parent_path())
        fs::create_directories(where.parent_path(), failure);
    std::memset(memory, 0xFF, sizeof memory);
    file = std::fopen(path.c_str(), "w+b");
    if (!file || std::fwrite(memory, 1, MemorySize, file) != static_cast<std::size_t>(MemorySize) ||
        std::fflush(file) != 0)
    {
        error = "memory file " + path + " cannot be created";
        if (file)
            std::fclose(file);
        file = nullptr;
        return false;
    }
    return true;
}

void EmulatedDS1996::SessionEnded()
{
    if (file)
        std::fclose(file);
    file = nullptr;
}

void EmulatedDS1996::FunctionReset()
{
    command = Command::None;
    step = Step::Command;
}

int EmulatedDS1996::FunctionTouch(std::uint8_t sent)
{
    switch (step)
    {
    case Step::Command:
        switch (sent)
        {
        case ReadMemoryCommand:
            command = Command::ReadMemory;
            step = Step::Address1;
            return -1;
        case WriteScratchpadCommand:
            command = Command::WriteScratchpad;
            step = Step::Address1;
            return -1;
        case ReadScratchpadCommand:
            command = Command::ReadScratchpad;
            step = Step::Address1;
            return -1;
        case CopyScratchpadCommand:
            command = Command::CopyScratchpad;
            step = Step::Authorize1;
            return -1;
        default:
            step = Step::Listen;
            return -1;
        }

    case Step::Address1:
        if (command == Command::ReadScratchpad)
        {
            step = Step::Address2;
            return target & 0xFF;
        }
        newTarget = sent;
        step = Step::Address2;
        return -1;

    case Step::Address2:
        if (command == Command::ReadScratchpad)
        {
            step = Step::Status;
            return target >> 8;
        }
        newTarget = static_cast<std::uint16_t>(newTarget | (sent << 8));
        position = newTarget;
        if (command == Command::WriteScratchpad)
        {
            target = newTarget;
            position = target & OffsetMask;
            // A new write clears the flags; the ending offset follows the
            // bytes written.
            endingStatus &= OffsetMask;
        }
        step = Step::Data;
        return -1;

    case Step::Status:
        position = target & OffsetMask;
        step = Step::Data;
        return endingStatus;

    case Step::Data:
        switch (command)
        {
        case Command::ReadMemory:
            if (position >= MemorySize)
                return -1;
            return memory[position++];
        case Command::WriteScratchpad:
            if (position >= PageSize)
            {
                endingStatus |= OverflowFlag;
                return -1;
            }
            scratchpad[position] = sent;
            endingStatus = static_cast<std::uint8_t>((endingStatus & ~OffsetMask) | position);
            ++position;
            return -1;
        case Command::ReadScratchpad:
            if (position >= PageSize)
                return -1;
            return scratchpad[position++];
        default:
            return -1;
        }

    case Step::Authorize1:
        step = sent == (target & 0xFF) ? Step::Authorize2 : Step::CopyRefused;
        return -1;
    case Step::Authorize2:
        step = sent == (target >> 8) ? Step::Authorize3 : Step::CopyRefused;
        return -1;
    case Step::Authorize3:
        if (sent != endingStatus)
        {
            step = Step::CopyRefused;
            return -1;
        }
        // A copy that cannot be kept ends like one that never finishes:
        // no confirmation, AA clear, the memory as it was.
        if (copyStuck || !CopyToMemory())
        {
            step = Step::Listen;
            return -1;
        }
        step = Step::Copied;
        return -1;

    case Step::Copied:
        return 0x00;
    case Step::CopyRefused:
    case Step::Listen:
        return -1;
    }
    return -1;
}

bool EmulatedDS1996::CopyToMemory()
{
    const int page = target / PageSize;
    const int first = target & OffsetMask;
    const int last = endingStatus & OffsetMask;
    if (page * PageSize >= MemorySize)
    {
        endingStatus |= AuthorizationFlag;
        return true;
    }
    std::uint8_t copied[PageSize];
    std::memcpy(copied, memory + page * PageSize, PageSize);
    for (int offset = first; offset <= last; ++offset)
        copied[offset] = scratchpad[offset];
    if (!WritePageToFile(page, copied))
        return false;
    std::memcpy(memory + page * PageSize, copied, PageSize);
    endingStatus |= AuthorizationFlag;
    return true;
}

bool EmulatedDS1996::WritePageToFile(int page, const std::uint8_t* bytes)
{
    if (!file)
        return true;
    const int descriptor = ::fileno(file);
    const off_t at = static_cast<off_t>(page) * PageSize;
    const int written = WriteAt(descriptor, bytes, PageSize, at);
    if (written == PageSize)
        return true;
    // The bytes that did reach the file get the page's old bytes back: the
    // file keeps the page the memory keeps.
    WriteAt(descriptor, memory + at, written, at);
    std::fprintf(stderr, "tmex: cannot write page %d to the memory file %s\n", page, path.c_str());
    return false;
}
