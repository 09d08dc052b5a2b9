#include "tmex/Tmex.h"

#include "tmex/TmexBackend.h"

std::int16_t TMReadDefaultPort(std::int16_t* portNumber, std::int16_t* portType)
{
    return TmexBackend::Current().ReadDefaultPort(portNumber, portType);
}

std::int32_t TMExtendedStartSession(std::int16_t portNumber, std::int16_t portType, void* reserved)
{
    return TmexBackend::Current().ExtendedStartSession(portNumber, portType, reserved);
}

std::int16_t TMSetup(std::int32_t session)
{
    return TmexBackend::Current().Setup(session);
}

std::int16_t TMAutoOverDrive(std::int32_t session, void* stateBuffer, std::int16_t mode)
{
    return TmexBackend::Current().AutoOverDrive(session, stateBuffer, mode);
}

std::int16_t TMFamilySearchSetup(std::int32_t session, void* stateBuffer, std::int16_t family)
{
    return TmexBackend::Current().FamilySearchSetup(session, stateBuffer, family);
}

std::int16_t TMNext(std::int32_t session, void* stateBuffer)
{
    return TmexBackend::Current().Next(session, stateBuffer);
}

std::int16_t TMRom(std::int32_t session, void* stateBuffer, std::int16_t* rom)
{
    return TmexBackend::Current().Rom(session, stateBuffer, rom);
}

std::int16_t TMClose(std::int32_t session)
{
    return TmexBackend::Current().Close(session);
}

std::int16_t TMEndSession(std::int32_t session)
{
    return TmexBackend::Current().EndSession(session);
}

std::int16_t TMTouchReset(std::int32_t session)
{
    return TmexBackend::Current().TouchReset(session);
}

std::int16_t TMStrongAccess(std::int32_t session, void* stateBuffer)
{
    return TmexBackend::Current().StrongAccess(session, stateBuffer);
}

std::int16_t TMAccess(std::int32_t session, void* stateBuffer)
{
    return TmexBackend::Current().Access(session, stateBuffer);
}

std::int16_t TMBlockIO(std::int32_t session, unsigned char* buffer, std::int16_t length)
{
    return TmexBackend::Current().BlockIO(session, buffer, length);
}

std::int16_t TMTouchByte(std::int32_t session, std::int16_t byte)
{
    return TmexBackend::Current().TouchByte(session, byte);
}
