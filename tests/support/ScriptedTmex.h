#ifndef TESTS_SUPPORT_SCRIPTEDTMEX_H
#define TESTS_SUPPORT_SCRIPTEDTMEX_H

#include "tmex/TmexBackend.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A driver back end for tests: records every call with its arguments and
// answers from a script. Each function has its own queue of answers, used in
// order; when a function's queue is empty its default answer applies.
//
// Defaults: TMReadDefaultPort 1 (leaving 1 and 5), TMExtendedStartSession
// DefaultHandle, TMRom 1 with DefaultRom(), TMTouchByte the byte sent (an
// empty bus), TMBlockIO the length with the frame unchanged, every other
// function 1. So a fake left alone opens a session and finds a DS1996.
//
// Names are the driver's function names ("TMAccess"). Safe to use from any
// thread.
class ScriptedTmex : public TmexBackend
{
public:
    static constexpr std::int32_t DefaultHandle = 4711;

    struct Call
    {
        std::string name;
        std::int32_t handle = 0;           // the session argument, when there is one
        const void* stateBuffer = nullptr; // the state buffer argument, when there is one
        std::vector<long> values;          // the other scalar arguments, in order
                                           // (TMBlockIO: the length)
        std::vector<unsigned char> sent;   // TMBlockIO: the frame as passed in
        long result = 0;
    };

    // One answer of TMBlockIO: the result, and the bytes put into the frame
    // from its start (none: the frame stays as sent).
    struct BlockAnswer
    {
        std::int16_t result;
        std::vector<unsigned char> bytes;
    };

    // Installs a new fake as the driver's back end and returns it.
    static ScriptedTmex* Install();

    // Answers. Queue appends results for one function (not TMBlockIO);
    // SetDefault sets what it answers once its queue is empty.
    void Queue(const std::string& name, std::initializer_list<long> results);
    void Queue(const std::string& name, const std::vector<long>& results);
    void SetDefault(const std::string& name, long result);
    void QueueBlock(const BlockAnswer& answer);
    void SetRom(const std::int16_t rom[8]);        // what TMRom delivers
    void SetDefaultPort(std::int16_t number, std::int16_t type); // what TMReadDefaultPort writes
    void SetPortWritten(bool written);             // whether it writes them at all

    // Scripts. Each queues the answers of one whole sequence of calls.
    // A session open that finds a DS1996 with the ROM number (default
    // DefaultRom()), its close included.
    void ScriptOpen();
    // A block read at the address whose both reads give the data bytes.
    void ScriptBlockRead(std::uint16_t address, const std::vector<unsigned char>& data);
    // A page write of the image bytes from the address, count as the worker
    // passes it, that passes every phase (the copy ends at the first wait
    // read). Returns the bytes the page covers.
    int ScriptPageWrite(const unsigned char* image, std::uint16_t address, std::int16_t count);
    // The TMTouchByte answers of such a page write, in order, for tests that
    // change one of them before queueing them.
    static std::vector<long> PageWriteTouches(const unsigned char* image, std::uint16_t address,
                                              std::int16_t count);

    // The record.
    std::vector<Call> Calls() const;
    std::vector<std::string> CallNames() const;
    std::size_t CallCount(const std::string& name) const;
    void ClearCalls();

    // Called after each call is recorded, with the record (on the calling
    // thread, without the fake's lock).
    void SetObserver(std::function<void(const Call&)> observer);

    static std::vector<std::int16_t> DefaultRom();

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

private:
    long Answer(const std::string& name, long fallback);
    void Record(Call call);

    mutable std::mutex lock;
    std::map<std::string, std::deque<long>> queues;
    std::map<std::string, long> defaults;
    std::deque<BlockAnswer> blocks;
    std::vector<std::int16_t> rom = DefaultRom();
    std::int16_t defaultPortNumber = 1;
    std::int16_t defaultPortType = 5;
    bool portWritten = true;
    std::vector<Call> calls;
    std::function<void(const Call&)> observer;
};

#endif
