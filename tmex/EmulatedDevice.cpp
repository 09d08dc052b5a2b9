#include "tmex/EmulatedDevice.h"

#include "keybase/KeyRecord.h"

namespace
{
const std::uint8_t MatchRom = 0x55;
const std::uint8_t SkipRom = 0xCC;
const std::uint8_t OverdriveSkipRom = 0x3C;
const std::uint8_t SearchRom = 0xF0;
}

EmulatedDevice::EmulatedDevice(const RomNumber& number, bool canOverdrive)
    : rom(number), overdriveCapable(canOverdrive)
{
}

bool EmulatedDevice::Reset(bool overdriveReset)
{
    // A device at standard speed takes an overdrive reset pulse for noise.
    if (overdriveReset && !overdrive)
        return false;
    if (!overdriveReset)
        overdrive = false;
    level = Level::Rom;
    FunctionReset();
    return true;
}

int EmulatedDevice::Touch(std::uint8_t sent, bool overdriveSlot)
{
    if (overdriveSlot != overdrive)
        return -1;
    switch (level)
    {
    case Level::Rom:
        switch (sent)
        {
        case MatchRom:
            level = Level::MatchRom;
            matchCount = 0;
            matching = true;
            break;
        case SkipRom:
            level = Level::Selected;
            break;
        case OverdriveSkipRom:
            if (overdriveCapable)
            {
                overdrive = true;
                level = Level::Selected;
            }
            else
                level = Level::Idle;
            break;
        case SearchRom:
            level = Level::Search;
            break;
        default:
            level = Level::Idle;
            break;
        }
        return -1;
    case Level::MatchRom:
        if (sent != rom[matchCount])
            matching = false;
        if (++matchCount == static_cast<int>(rom.size()))
            level = matching ? Level::Selected : Level::Idle;
        return -1;
    case Level::Selected:
        // A Skip ROM ahead of the memory function command selects the
        // device once more; it stays selected.
        if (sent == SkipRom)
            return -1;
        level = Level::Function;
        return FunctionTouch(sent);
    case Level::Function:
        return FunctionTouch(sent);
    case Level::Search:
    case Level::Idle:
        level = Level::Idle;
        return -1;
    }
    return -1;
}

int EmulatedDevice::SearchBit(int position) const
{
    if (level != Level::Search)
        return -1;
    return (rom[position / 8] >> (position % 8)) & 1;
}

void EmulatedDevice::SearchChoose(int position, int bit)
{
    if (level != Level::Search)
        return;
    if (SearchBit(position) != bit)
        level = Level::Idle;
    else if (position == 63)
        level = Level::Selected;
}

bool EmulatedDevice::SessionStarting(std::string&)
{
    return true;
}

void EmulatedDevice::SessionEnded()
{
}

void EmulatedDevice::FunctionReset()
{
}

int EmulatedDevice::FunctionTouch(std::uint8_t)
{
    return -1;
}

std::uint8_t EmulatedDevice::Crc8(const std::uint8_t* bytes, std::size_t count)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i)
        crc = Crc8Step(crc, bytes[i]);
    return crc;
}

EmulatedDevice::RomNumber EmulatedDevice::MakeRom(std::uint8_t family, const std::array<std::uint8_t, 6>& serial)
{
    RomNumber number{};
    number[0] = family;
    for (std::size_t i = 0; i < serial.size(); ++i)
        number[1 + i] = serial[i];
    number[7] = Crc8(number.data(), 7);
    return number;
}
