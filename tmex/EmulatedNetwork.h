#ifndef TMEX_EMULATEDNETWORK_H
#define TMEX_EMULATEDNETWORK_H

#include "tmex/EmulatedDevice.h"
#include "tmex/TmexBackend.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// Faults of the emulated network.
struct EmulatedFaults
{
    // Fraction (0 to 1) of the bytes passing through TMBlockIO and
    // TMTouchByte that arrive with one bit flipped, in either direction: a
    // byte sent to the devices as they hear it (commands, addresses, data
    // written), a byte a device sends as the master reads it. Drawn from a
    // generator seeded with errorSeed.
    double errorRate = 0.0;
    std::uint32_t errorSeed = 1;
    // The devices leave the bus for good once this many bytes have passed
    // through TMBlockIO and TMTouchByte (counted from installation); below 0
    // never.
    long liftAfterBytes = -1;
    // Every accepted Copy Scratchpad of a DS1996 never finishes.
    bool copyStuck = false;
    // The n-th access (TMStrongAccess or TMAccess, counted together from 1
    // since installation) is refused once; 0 none.
    long refuseAccess = 0;
};

// Simulated bus time and traffic of the emulated network.
struct EmulatedBusCounters
{
    std::uint64_t busMicroseconds = 0; // at the data sheet's minimum timings
    std::uint64_t resets = 0;          // reset pulses, the accesses' included
    std::uint64_t bitSlots = 0;        // bit slots, the selection bytes included
    std::uint64_t driverCalls = 0;     // calls of any driver function
};

// The emulated 1-Wire network: one port (number 1, type 5) with zero or more
// emulated devices. Standard speed costs 61 microseconds per bit slot and 960
// per reset with presence, overdrive 7 and 96. TMStrongAccess is a reset and
// a Search ROM steered along the current device's ROM number (8 + 192 bit
// slots), TMAccess a reset and a Match ROM (8 + 64), TMNext a reset and a
// Search ROM, TMSetup a reset at standard speed, TMAutoOverDrive a reset and
// an Overdrive Skip ROM at standard speed and a reset at overdrive speed.
//
// Pacing (off unless turned on) makes each call sleep so that wall time
// follows the simulated bus time. All operations take a lock of the network
// and may be called from any thread.
class EmulatedNetwork : public TmexBackend
{
public:
    enum class State
    {
        Ready,        // TMSetup gives 1
        Shorted,      // TMSetup gives 2; no presence
        Unavailable,  // TMSetup gives 0; no presence
        NoDriver      // every function fails, TMReadDefaultPort first
    };

    EmulatedNetwork();
    ~EmulatedNetwork() override;

    // Building the network (before it is installed, or under no driver
    // call). The network owns its devices; AddDevice returns the device.
    EmulatedDevice* AddDevice(std::unique_ptr<EmulatedDevice> device);
    void SetState(State newState);
    void SetFaults(const EmulatedFaults& newFaults);
    void SetPacing(bool on);

    // A network with one DS1996 (default ROM number, memory in the object,
    // filled with 0xFF, or with the 8192 bytes given), no faults, no pacing.
    static std::unique_ptr<EmulatedNetwork> WithDs1996(const std::uint8_t* memory = nullptr);
    // The network the environment describes (see the README): pacing on
    // unless turned off. A setting that cannot be understood is reported on
    // standard error and gives a network without driver.
    static std::unique_ptr<EmulatedNetwork> FromEnvironment();
    // Installs the network as the driver's back end and returns it.
    static EmulatedNetwork* Install(std::unique_ptr<EmulatedNetwork> network);

    // Inspection, safe while other threads call the driver.
    EmulatedBusCounters Counters() const;
    void ResetCounters();
    bool Overdrive() const;
    // The memory of the device at the index, when it is a DS1996 (empty
    // otherwise); setting it writes the object's copy only.
    std::vector<std::uint8_t> DeviceMemory(std::size_t index) const;
    void SetDeviceMemory(std::size_t index, const std::vector<std::uint8_t>& bytes);

    std::int16_t ReadDefaultPort(std::int16_t* portNumber, std::int16_t* portType) override;
    std::int32_t ExtendedStartSession(std::int16_t portNumber, std::int16_t portType,
                                      void* reserved) override;
    std::int16_t Setup(std::int32_t session) override;
    std::int16_t AutoOverDrive(std::int32_t session, void* stateBuffer, std::int16_t mode) override;
    std::int16_t FamilySearchSetup(std::int32_t session, void* stateBuffer, std::int16_t family) override;
    std::int16_t Next(std::int32_t session, void* stateBuffer) override;
    std::int16_t Rom(std::int32_t session, void* stateBuffer, std::int16_t* rom) override;
    std::int16_t Close(std::int32_t session) override;
    std::int16_t EndSession(std::int32_t session) override;
    std::int16_t TouchReset(std::int32_t session) override;
    std::int16_t StrongAccess(std::int32_t session, void* stateBuffer) override;
    std::int16_t Access(std::int32_t session, void* stateBuffer) override;
    std::int16_t BlockIO(std::int32_t session, unsigned char* buffer, std::int16_t length) override;
    std::int16_t TouchByte(std::int32_t session, std::int16_t byte) override;

    static constexpr std::int16_t PortNumber = 1;
    static constexpr std::int16_t PortType = 5;

private:
    struct SearchState;

    // Runs one driver call under the lock, counts it, and paces it after
    // the lock is released.
    template <typename Work>
    auto Serve(Work&& work) -> decltype(work());

    bool ValidSession(std::int32_t session) const;
    // What both accesses check first: a valid session, a device found by the
    // search, and the fault that refuses one access (with its reset).
    bool AccessAllowed(std::int32_t session, void* stateBuffer, SearchState& search);
    bool BusReset();
    // One byte slot; with noisy, the bit errors of the faults apply.
    std::uint8_t BusByte(std::uint8_t sent, bool noisy = false);
    // The byte with one bit flipped at the error rate, or as it is.
    std::uint8_t Noise(std::uint8_t byte);
    std::uint8_t DataByte(std::uint8_t sent);
    void CountSlots(std::uint64_t slots);
    bool Search(SearchState& search, bool steered);
    static bool ReadState(const void* stateBuffer, SearchState& search);
    static void WriteState(void* stateBuffer, const SearchState& search);

    mutable std::mutex lock;
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
    State state = State::Ready;
    EmulatedFaults faults;
    bool pacing = false;
    bool overdrive = false;
    bool lifted = false;
    std::int32_t openSession = 0;
    std::int32_t lastSession = 0;
    long accessCount = 0;
    long bytesPassed = 0;
    std::mt19937 errorGenerator;
    EmulatedBusCounters counters;
    std::chrono::steady_clock::time_point paceOrigin;
    std::uint64_t pacedMicroseconds = 0;
};

#endif
