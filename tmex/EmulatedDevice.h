#ifndef TMEX_EMULATEDDEVICE_H
#define TMEX_EMULATEDDEVICE_H

#include <array>
#include <cstdint>
#include <string>

// One emulated 1-Wire device on the emulated network: its ROM number and
// the ROM function level that every 1-Wire device shares (reset, Match ROM,
// Skip ROM, Overdrive Skip ROM, Search ROM). A plain EmulatedDevice has no
// memory functions: once selected it only listens. Devices with memory
// functions derive from it.
class EmulatedDevice
{
public:
    // ROM number in the order the device sends it: [0] family code, [1] to
    // [6] serial number from its least significant byte, [7] CRC8.
    using RomNumber = std::array<std::uint8_t, 8>;

    EmulatedDevice(const RomNumber& rom, bool overdriveCapable);
    virtual ~EmulatedDevice() = default;

    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    const RomNumber& Rom() const { return rom; }
    bool OverdriveCapable() const { return overdriveCapable; }
    bool Overdrive() const { return overdrive; }
    bool Selected() const { return level == Level::Selected || level == Level::Function; }

    // A reset pulse at the given speed. True when the device answers with a
    // presence pulse. A reset at standard speed returns the device to
    // standard speed; a device at standard speed ignores an overdrive reset.
    bool Reset(bool overdriveReset);
    // One byte slot at the given speed: the device hears the byte the master
    // sends and gives the byte it drives onto the bus, or -1 when it drives
    // nothing.
    int Touch(std::uint8_t sent, bool overdriveSlot);

    // Search ROM, bit by bit, after the command byte 0xF0 has been touched:
    // the device's bit at the position (bit 0 of the family code first), or
    // -1 when it has dropped out of the search.
    int SearchBit(int position) const;
    // The master's choice for the position: a device whose bit differs drops
    // out; one still in after bit 63 is selected.
    void SearchChoose(int position, int bit);

    // Called when a session starts and ends. False from SessionStarting
    // refuses the session (the device could not be set up).
    virtual bool SessionStarting(std::string& error);
    virtual void SessionEnded();

    // The 1-Wire CRC8 over the bytes, initial value 0.
    static std::uint8_t Crc8(const std::uint8_t* bytes, std::size_t count);
    // A ROM number with the family and serial (least significant byte first)
    // and its CRC8.
    static RomNumber MakeRom(std::uint8_t family, const std::array<std::uint8_t, 6>& serial);

protected:
    // Memory function level. FunctionReset is called at every reset; a
    // byte slot after the device has been selected goes to FunctionTouch,
    // which returns the byte the device drives or -1.
    virtual void FunctionReset();
    virtual int FunctionTouch(std::uint8_t sent);

private:
    enum class Level { Rom, MatchRom, Search, Selected, Function, Idle };

    RomNumber rom;
    bool overdriveCapable;
    bool overdrive = false;
    Level level = Level::Idle;
    int matchCount = 0;
    bool matching = false;
};

#endif
