#ifndef TMEX_TMEX_H
#define TMEX_TMEX_H

#include <cstdint>

// The 1-Wire driver interface the device layer talks to. Every result is a
// signed 16-bit value, except the session handle, a signed 32-bit value that
// is valid when greater than 0. The functions dispatch to the installed
// back end (TmexBackend); without one the emulated network described by the
// environment is used.
//
// Results, as this driver gives them:
//   TMReadDefaultPort      1: the two values hold the default port's number
//                          and type; 0: no driver (the values are left alone)
//   TMExtendedStartSession handle > 0; 0: no such port, a session is already
//                          open, or the network could not be set up
//   TMSetup                1 ready, 2 shorted, 0 unavailable
//   TMAutoOverDrive        1: the network runs at overdrive speed now;
//                          0: it stays at standard speed
//   TMFamilySearchSetup    1 (the next search starts at that family)
//   TMNext                 1: a device was found and became the current
//                          device; 0: none (the search starts over)
//   TMRom                  1: the eight values hold the current device's ROM
//                          number, family code first, one byte in each
//   TMClose, TMEndSession  1 done; 0 not an open session
//   TMTouchReset           1 presence seen; 0 none
//   TMStrongAccess,        1: the current device answered and is selected;
//   TMAccess               0: no presence or the device did not answer
//   TMBlockIO              the number of bytes transferred (0 on a bad
//                          session or a negative length)
//   TMTouchByte            the byte read (0 to 255); -1 on a bad session
// Every function but the first two gives 0 (TMTouchByte -1) when its handle
// is not the open session.

// Size of the state buffer a caller keeps for a session. The driver keeps
// the current device and the search position in it.
constexpr int TmexStateBufferSize = 15360;

std::int16_t TMReadDefaultPort(std::int16_t* portNumber, std::int16_t* portType);
std::int32_t TMExtendedStartSession(std::int16_t portNumber, std::int16_t portType, void* reserved);
std::int16_t TMSetup(std::int32_t session);
std::int16_t TMAutoOverDrive(std::int32_t session, void* stateBuffer, std::int16_t mode);
std::int16_t TMFamilySearchSetup(std::int32_t session, void* stateBuffer, std::int16_t family);
std::int16_t TMNext(std::int32_t session, void* stateBuffer);
std::int16_t TMRom(std::int32_t session, void* stateBuffer, std::int16_t* rom);
std::int16_t TMClose(std::int32_t session);
std::int16_t TMEndSession(std::int32_t session);
std::int16_t TMTouchReset(std::int32_t session);
std::int16_t TMStrongAccess(std::int32_t session, void* stateBuffer);
std::int16_t TMAccess(std::int32_t session, void* stateBuffer);
std::int16_t TMBlockIO(std::int32_t session, unsigned char* buffer, std::int16_t length);
std::int16_t TMTouchByte(std::int32_t session, std::int16_t byte);

#endif
