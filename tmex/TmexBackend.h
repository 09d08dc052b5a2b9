#ifndef TMEX_TMEXBACKEND_H
#define TMEX_TMEXBACKEND_H

#include <cstdint>
#include <memory>

// What carries out the driver functions of tmex/Tmex.h. One back end is
// installed at a time; each function of Tmex.h calls the same-named
// operation of the installed one. Back ends take calls from any thread.
class TmexBackend
{
public:
    virtual ~TmexBackend() = default;

    virtual std::int16_t ReadDefaultPort(std::int16_t* portNumber, std::int16_t* portType) = 0;
    virtual std::int32_t ExtendedStartSession(std::int16_t portNumber, std::int16_t portType,
                                              void* reserved) = 0;
    virtual std::int16_t Setup(std::int32_t session) = 0;
    virtual std::int16_t AutoOverDrive(std::int32_t session, void* stateBuffer, std::int16_t mode) = 0;
    virtual std::int16_t FamilySearchSetup(std::int32_t session, void* stateBuffer,
                                           std::int16_t family) = 0;
    virtual std::int16_t Next(std::int32_t session, void* stateBuffer) = 0;
    virtual std::int16_t Rom(std::int32_t session, void* stateBuffer, std::int16_t* rom) = 0;
    virtual std::int16_t Close(std::int32_t session) = 0;
    virtual std::int16_t EndSession(std::int32_t session) = 0;
    virtual std::int16_t TouchReset(std::int32_t session) = 0;
    virtual std::int16_t StrongAccess(std::int32_t session, void* stateBuffer) = 0;
    virtual std::int16_t Access(std::int32_t session, void* stateBuffer) = 0;
    virtual std::int16_t BlockIO(std::int32_t session, unsigned char* buffer, std::int16_t length) = 0;
    virtual std::int16_t TouchByte(std::int32_t session, std::int16_t byte) = 0;

    // The back end in use. When none is installed, the emulated network is
    // built from the environment on first use (EmulatedNetwork::FromEnvironment).
    static TmexBackend& Current();

    // Installs a back end and returns it; the driver owns it from then on.
    // An empty pointer goes back to the environment's emulated network at the
    // next call. Call it only while no driver function runs on any thread:
    // the back end installed before is destroyed here.
    static TmexBackend* Install(std::unique_ptr<TmexBackend> backend);
};

#endif
