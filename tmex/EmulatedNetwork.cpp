#include "tmex/EmulatedNetwork.h"

#include "tmex/EmulatedDS1996.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
const std::uint8_t MatchRomCommand = 0x55;
const std::uint8_t OverdriveSkipRomCommand = 0x3C;
const std::uint8_t SearchRomCommand = 0xF0;

const std::uint64_t StandardSlot = 61;
const std::uint64_t StandardReset = 960;
const std::uint64_t OverdriveSlot = 7;
const std::uint64_t OverdriveReset = 96;

// Marks a state buffer that a family search setup or a search has written.
const std::uint32_t StateMark = 0x31574D54;
}

// The part of a session's state buffer the driver uses: the current device
// and where the search stands.
struct EmulatedNetwork::SearchState
{
    std::uint32_t mark = StateMark;
    std::uint8_t rom[8] = {};
    int lastDiscrepancy = 0;
    bool lastDevice = false;
    bool found = false;
};

EmulatedNetwork::EmulatedNetwork() = default;

EmulatedNetwork::~EmulatedNetwork()
{
    if (openSession != 0)
        for (auto& device : devices)
            device->SessionEnded();
}

EmulatedDevice* EmulatedNetwork::AddDevice(std::unique_ptr<EmulatedDevice> device)
{
    std::lock_guard<std::mutex> guard(lock);
    devices.push_back(std::move(device));
    auto* ds1996 = dynamic_cast<EmulatedDS1996*>(devices.back().get());
    if (ds1996)
        ds1996->SetCopyStuck(faults.copyStuck);
    return devices.back().get();
}

void EmulatedNetwork::SetState(State newState)
{
    std::lock_guard<std::mutex> guard(lock);
    state = newState;
}

void EmulatedNetwork::SetFaults(const EmulatedFaults& newFaults)
{
    std::lock_guard<std::mutex> guard(lock);
    faults = newFaults;
    errorGenerator.seed(faults.errorSeed);
    for (auto& device : devices)
        if (auto* ds1996 = dynamic_cast<EmulatedDS1996*>(device.get()))
            ds1996->SetCopyStuck(faults.copyStuck);
}

void EmulatedNetwork::SetPacing(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    pacing = on;
}

std::unique_ptr<EmulatedNetwork> EmulatedNetwork::WithDs1996(const std::uint8_t* memory)
{
    auto network = std::make_unique<EmulatedNetwork>();
    auto device = std::make_unique<EmulatedDS1996>();
    if (memory)
        device->SetMemory(memory);
    network->AddDevice(std::move(device));
    return network;
}

namespace
{
bool Fail(const std::string& variable, const std::string& what)
{
    std::fprintf(stderr, "tmex: %s: %s; the driver is not available\n", variable.c_str(), what.c_str());
    return false;
}

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string DefaultMemoryFile()
{
    const std::string dataHome = Variable("XDG_DATA_HOME");
    if (!dataHome.empty() && dataHome[0] == '/')
        return dataHome + "/q7t_vavod/ds1996.bin";
    const std::string home = Variable("HOME");
    if (!home.empty())
        return home + "/.local/share/q7t_vavod/ds1996.bin";
    return "ds1996.bin";
}

// 16 hexadecimal digits in printed order: the CRC8 first, the family code
// last, as the device id text shows them.
bool ParseRom(const std::string& text, EmulatedDevice::RomNumber& rom)
{
    if (text.size() != 16)
        return false;
    for (int i = 0; i < 8; ++i)
    {
        const std::string pair = text.substr(2 * i, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        rom[7 - i] = static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16));
    }
    return EmulatedDevice::Crc8(rom.data(), 7) == rom[7];
}

bool ParseNumber(const std::string& text, double low, double high, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && value >= low && value <= high;
}

bool ParseFaults(const std::string& text, EmulatedFaults& faults)
{
    const std::string variable = "TMEX_EMULATED_FAULTS";
    std::size_t begin = 0;
    while (begin <= text.size())
    {
        std::size_t end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(begin, end - begin);
        begin = end + 1;
        if (item.empty())
            continue;
        const std::size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        double number = 0;
        if (name == "copy-stuck" && equals == std::string::npos)
            faults.copyStuck = true;
        else if (name == "error-rate" && ParseNumber(value, 0, 1, number))
            faults.errorRate = number;
        else if (name == "seed" && ParseNumber(value, 0, 4294967295.0, number))
            faults.errorSeed = static_cast<std::uint32_t>(number);
        else if (name == "lift-after" && ParseNumber(value, 0, 1e15, number))
            faults.liftAfterBytes = static_cast<long>(number);
        else if (name == "refuse-access" && ParseNumber(value, 1, 1e15, number))
            faults.refuseAccess = static_cast<long>(number);
        else
            return Fail(variable, "cannot use \"" + item + "\"");
    }
    return true;
}

bool ConfigureFromEnvironment(EmulatedNetwork& network)
{
    EmulatedDevice::RomNumber rom{};
    const std::string romText = Variable("TMEX_EMULATED_ROM");
    const bool romGiven = !romText.empty();
    if (romGiven && !ParseRom(romText, rom))
        return Fail("TMEX_EMULATED_ROM", "\"" + romText + "\" is not 16 hexadecimal digits with a valid CRC8");

    const std::string pacing = Variable("TMEX_EMULATED_PACING");
    if (pacing.empty() || pacing == "1" || pacing == "on")
        network.SetPacing(true);
    else if (pacing == "0" || pacing == "off")
        network.SetPacing(false);
    else
        return Fail("TMEX_EMULATED_PACING", "\"" + pacing + "\" is neither 1 nor 0");

    EmulatedFaults faults;
    if (!ParseFaults(Variable("TMEX_EMULATED_FAULTS"), faults))
        return false;
    network.SetFaults(faults);

    std::string memoryFile = Variable("TMEX_EMULATED_DS1996");
    if (memoryFile.empty())
        memoryFile = DefaultMemoryFile();

    const std::string kind = Variable("TMEX_EMULATED_NETWORK");
    if (kind.empty() || kind == "ds1996" || kind == "shorted" || kind == "unavailable")
    {
        network.AddDevice(std::make_unique<EmulatedDS1996>(romGiven ? rom : EmulatedDS1996::DefaultRom(),
                                                           memoryFile));
        if (kind == "shorted")
            network.SetState(EmulatedNetwork::State::Shorted);
        else if (kind == "unavailable")
            network.SetState(EmulatedNetwork::State::Unavailable);
    }
    else if (kind == "other-family")
        network.AddDevice(std::make_unique<EmulatedDevice>(
            romGiven ? rom : EmulatedDevice::MakeRom(0x01, {0x2B, 0xC5, 0xFB, 0x00, 0x00, 0x00}), false));
    else if (kind == "no-driver")
        network.SetState(EmulatedNetwork::State::NoDriver);
    else if (kind != "empty")
        return Fail("TMEX_EMULATED_NETWORK", "unknown network \"" + kind + "\"");
    return true;
}
}

std::unique_ptr<EmulatedNetwork> EmulatedNetwork::FromEnvironment()
{
    auto network = std::make_unique<EmulatedNetwork>();
    if (!ConfigureFromEnvironment(*network))
    {
        network = std::make_unique<EmulatedNetwork>();
        network->SetState(State::NoDriver);
    }
    return network;
}

EmulatedNetwork* EmulatedNetwork::Install(std::unique_ptr<EmulatedNetwork> network)
{
    return static_cast<EmulatedNetwork*>(TmexBackend::Install(std::move(network)));
}

EmulatedBusCounters EmulatedNetwork::Counters() const
{
    std::lock_guard<std::mutex> guard(lock);
    return counters;
}

void EmulatedNetwork::ResetCounters()
{
    std::lock_guard<std::mutex> guard(lock);
    counters = EmulatedBusCounters();
    pacedMicroseconds = 0;
}

bool EmulatedNetwork::Overdrive() const
{
    std::lock_guard<std::mutex> guard(lock);
    return overdrive;
}

std::vector<std::uint8_t> EmulatedNetwork::DeviceMemory(std::size_t index) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (index >= devices.size())
        return {};
    auto* ds1996 = dynamic_cast<const EmulatedDS1996*>(devices[index].get());
    if (!ds1996)
        return {};
    return std::vector<std::uint8_t>(ds1996->Memory(), ds1996->Memory() + EmulatedDS1996::MemorySize);
}

void EmulatedNetwork::SetDeviceMemory(std::size_t index, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    if (index >= devices.size() || bytes.size() != static_cast<std::size_t>(EmulatedDS1996::MemorySize))
        return;
    if (auto* ds1996 = dynamic_cast<EmulatedDS1996*>(devices[index].get()))
        ds1996->SetMemory(bytes.data());
}

template <typename Work>
auto EmulatedNetwork::Serve(Work&& work) -> decltype(work())
{
    std::chrono::steady_clock::time_point until;
    bool wait = false;
    decltype(work()) result;
    {
        std::lock_guard<std::mutex> guard(lock);
        ++counters.driverCalls;
        result = work();
        if (pacing)
        {
            // The bus is free again once the time of this call has passed
            // after the end of the last one. A late wake-up is made up by the
            // calls that follow; a pause between calls is not.
            const auto now = std::chrono::steady_clock::now();
            if (now - paceOrigin > std::chrono::milliseconds(10))
                paceOrigin = now;
            paceOrigin += std::chrono::microseconds(counters.busMicroseconds - pacedMicroseconds);
            until = paceOrigin;
            wait = true;
        }
        pacedMicroseconds = counters.busMicroseconds;
    }
    if (wait)
        std::this_thread::sleep_until(until);
    return result;
}

bool EmulatedNetwork::ValidSession(std::int32_t session) const
{
    return openSession != 0 && session == openSession;
}

void EmulatedNetwork::CountSlots(std::uint64_t slots)
{
    counters.bitSlots += slots;
    counters.busMicroseconds += slots * (overdrive ? OverdriveSlot : StandardSlot);
}

bool EmulatedNetwork::BusReset()
{
    ++counters.resets;
    counters.busMicroseconds += overdrive ? OverdriveReset : StandardReset;
    if (state != State::Ready || lifted)
        return false;
    bool presence = false;
    for (auto& device : devices)
        presence = device->Reset(overdrive) || presence;
    return presence;
}

std::uint8_t EmulatedNetwork::Noise(std::uint8_t byte)
{
    if (faults.errorRate <= 0.0)
        return byte;
    const double draw = errorGenerator() / 4294967296.0;
    const unsigned bit = errorGenerator() % 8;
    if (draw < faults.errorRate)
        byte ^= static_cast<std::uint8_t>(1u << bit);
    return byte;
}

std::uint8_t EmulatedNetwork::BusByte(std::uint8_t sent, bool noisy)
{
    CountSlots(8);
    if (state == State::Shorted)
        return 0x00;
    if (state != State::Ready || lifted)
        return sent;
    // The master reads back what it drives itself, whatever the devices
    // hear; each device hears the byte it was sent with the same error.
    const std::uint8_t heard = noisy ? Noise(sent) : sent;
    std::uint8_t bus = sent;
    for (auto& device : devices)
    {
        const int driven = device->Touch(heard, overdrive);
        if (driven < 0)
            continue;
        const auto value = static_cast<std::uint8_t>(driven);
        bus &= noisy ? Noise(value) : value;
    }
    return bus;
}

std::uint8_t EmulatedNetwork::DataByte(std::uint8_t sent)
{
    if (faults.liftAfterBytes >= 0 && bytesPassed >= faults.liftAfterBytes)
        lifted = true;
    ++bytesPassed;
    return BusByte(sent, true);
}

bool EmulatedNetwork::ReadState(const void* stateBuffer, SearchState& search)
{
    if (!stateBuffer)
        return false;
    std::memcpy(&search, stateBuffer, sizeof search);
    return search.mark == StateMark;
}

void EmulatedNetwork::WriteState(void* stateBuffer, const SearchState& search)
{
    std::memcpy(stateBuffer, &search, sizeof search);
}

bool EmulatedNetwork::Search(SearchState& search, bool steered)
{
    if (!steered && search.lastDevice)
    {
        search = SearchState();
        return false;
    }
    if (!BusReset())
    {
        if (!steered)
            search = SearchState();
        return false;
    }
    BusByte(SearchRomCommand);

    std::uint8_t rom[8];
    std::memcpy(rom, search.rom, sizeof rom);
    int lastZero = 0;
    for (int bit = 1; bit <= 64; ++bit)
    {
        CountSlots(3);
        int idBit = 1;
        int complementBit = 1;
        for (auto& device : devices)
        {
            const int own = device->SearchBit(bit - 1);
            if (own == 0)
                idBit = 0;
            else if (own == 1)
                complementBit = 0;
        }
        const int index = (bit - 1) / 8;
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << ((bit - 1) % 8));
        const int romBit = (rom[index] & mask) ? 1 : 0;
        int direction;
        if (idBit == 1 && complementBit == 1)
            direction = -1;
        else if (idBit != complementBit)
            direction = idBit;
        else if (steered || bit < search.lastDiscrepancy)
            direction = romBit;
        else
            direction = bit == search.lastDiscrepancy ? 1 : 0;

        if (direction < 0 || (steered && direction != romBit))
        {
            // Nobody left, or the current device did not answer its bit;
            // the devices still searching drop out at the next slot.
            if (!steered)
                search = SearchState();
            return false;
        }
        if (!steered && idBit == 0 && complementBit == 0 && direction == 0)
            lastZero = bit;
        if (direction)
            rom[index] |= mask;
        else
            rom[index] &= static_cast<std::uint8_t>(~mask);
        for (auto& device : devices)
            device->SearchChoose(bit - 1, direction);
    }

    if (!steered)
    {
        std::memcpy(search.rom, rom, sizeof rom);
        search.lastDiscrepancy = lastZero;
        search.lastDevice = lastZero == 0;
        search.found = true;
    }
    return true;
}

std::int16_t EmulatedNetwork::ReadDefaultPort(std::int16_t* portNumber, std::int16_t* portType)
{
    return Serve([&]() -> std::int16_t {
        if (state == State::NoDriver)
            return 0;
        *portNumber = PortNumber;
        *portType = PortType;
        return 1;
    });
}

std::int32_t EmulatedNetwork::ExtendedStartSession(std::int16_t portNumber, std::int16_t portType, void*)
{
    return Serve([&]() -> std::int32_t {
        if (state == State::NoDriver || portNumber != PortNumber || portType != PortType || openSession != 0)
            return 0;
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            std::string error;
            if (!devices[i]->SessionStarting(error))
            {
                std::fprintf(stderr, "tmex: %s\n", error.c_str());
                for (std::size_t j = 0; j < i; ++j)
                    devices[j]->SessionEnded();
                return 0;
            }
        }
        overdrive = false;
        openSession = ++lastSession;
        if (lastSession == 0x7FFFFFFF)
            lastSession = 0;
        return openSession;
    });
}

std::int16_t EmulatedNetwork::Setup(std::int32_t session)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session))
            return 0;
        if (state == State::Shorted)
            return 2;
        if (state != State::Ready)
            return 0;
        overdrive = false;
        BusReset();
        return 1;
    });
}

std::int16_t EmulatedNetwork::AutoOverDrive(std::int32_t session, void*, std::int16_t mode)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session))
            return 0;
        overdrive = false;
        if (!BusReset() || mode != 1)
            return 0;
        for (auto& device : devices)
            if (!device->OverdriveCapable())
                return 0;
        BusByte(OverdriveSkipRomCommand);
        overdrive = true;
        if (BusReset())
            return 1;
        overdrive = false;
        return 0;
    });
}

std::int16_t EmulatedNetwork::FamilySearchSetup(std::int32_t session, void* stateBuffer, std::int16_t family)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session) || !stateBuffer)
            return 0;
        SearchState search;
        search.rom[0] = static_cast<std::uint8_t>(family);
        search.lastDiscrepancy = 64;
        WriteState(stateBuffer, search);
        return 1;
    });
}

std::int16_t EmulatedNetwork::Next(std::int32_t session, void* stateBuffer)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session) || !stateBuffer)
            return 0;
        SearchState search;
        if (!ReadState(stateBuffer, search))
            search = SearchState();
        const bool found = Search(search, false);
        WriteState(stateBuffer, search);
        return found ? 1 : 0;
    });
}

std::int16_t EmulatedNetwork::Rom(std::int32_t session, void* stateBuffer, std::int16_t* rom)
{
    return Serve([&]() -> std::int16_t {
        SearchState search;
        if (!ValidSession(session) || !ReadState(stateBuffer, search) || !search.found)
            return 0;
        for (int i = 0; i < 8; ++i)
            rom[i] = search.rom[i];
        return 1;
    });
}

std::int16_t EmulatedNetwork::Close(std::int32_t session)
{
    return Serve([&]() -> std::int16_t { return ValidSession(session) ? 1 : 0; });
}

std::int16_t EmulatedNetwork::EndSession(std::int32_t session)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session))
            return 0;
        for (auto& device : devices)
            device->SessionEnded();
        openSession = 0;
        return 1;
    });
}

std::int16_t EmulatedNetwork::TouchReset(std::int32_t session)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session))
            return 0;
        return BusReset() ? 1 : 0;
    });
}

bool EmulatedNetwork::AccessAllowed(std::int32_t session, void* stateBuffer, SearchState& search)
{
    if (!ValidSession(session) || !ReadState(stateBuffer, search) || !search.found)
        return false;
    if (++accessCount == faults.refuseAccess)
    {
        BusReset();
        return false;
    }
    return true;
}

std::int16_t EmulatedNetwork::StrongAccess(std::int32_t session, void* stateBuffer)
{
    return Serve([&]() -> std::int16_t {
        SearchState search;
        if (!AccessAllowed(session, stateBuffer, search))
            return 0;
        return Search(search, true) ? 1 : 0;
    });
}

std::int16_t EmulatedNetwork::Access(std::int32_t session, void* stateBuffer)
{
    return Serve([&]() -> std::int16_t {
        SearchState search;
        if (!AccessAllowed(session, stateBuffer, search))
            return 0;
        if (!BusReset())
            return 0;
        BusByte(MatchRomCommand);
        for (std::uint8_t byte : search.rom)
            BusByte(byte);
        return 1;
    });
}

std::int16_t EmulatedNetwork::BlockIO(std::int32_t session, unsigned char* buffer, std::int16_t length)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session) || length < 0 || (length > 0 && !buffer))
            return 0;
        for (std::int16_t i = 0; i < length; ++i)
            buffer[i] = DataByte(buffer[i]);
        return length;
    });
}

std::int16_t EmulatedNetwork::TouchByte(std::int32_t session, std::int16_t byte)
{
    return Serve([&]() -> std::int16_t {
        if (!ValidSession(session))
            return -1;
        return DataByte(static_cast<std::uint8_t>(byte & 0xFF));
    });
}
