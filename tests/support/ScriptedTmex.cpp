#include "support/ScriptedTmex.h"

#include <algorithm>

namespace
{
const char* const BlockIOName = "TMBlockIO";
}

ScriptedTmex* ScriptedTmex::Install()
{
    return static_cast<ScriptedTmex*>(TmexBackend::Install(std::make_unique<ScriptedTmex>()));
}

std::vector<std::int16_t> ScriptedTmex::DefaultRom()
{
    return {0x0C, 0x2B, 0xC5, 0xFB, 0x00, 0x00, 0x00, 0x5E};
}

void ScriptedTmex::Queue(const std::string& name, std::initializer_list<long> results)
{
    Queue(name, std::vector<long>(results));
}

void ScriptedTmex::Queue(const std::string& name, const std::vector<long>& results)
{
    std::lock_guard<std::mutex> guard(lock);
    auto& queue = queues[name];
    queue.insert(queue.end(), results.begin(), results.end());
}

void ScriptedTmex::SetDefault(const std::string& name, long result)
{
    std::lock_guard<std::mutex> guard(lock);
    defaults[name] = result;
}

void ScriptedTmex::QueueBlock(const BlockAnswer& answer)
{
    std::lock_guard<std::mutex> guard(lock);
    blocks.push_back(answer);
}

void ScriptedTmex::SetRom(const std::int16_t values[8])
{
    std::lock_guard<std::mutex> guard(lock);
    rom.assign(values, values + 8);
}

void ScriptedTmex::SetDefaultPort(std::int16_t number, std::int16_t type)
{
    std::lock_guard<std::mutex> guard(lock);
    defaultPortNumber = number;
    defaultPortType = type;
}

void ScriptedTmex::SetPortWritten(bool written)
{
    std::lock_guard<std::mutex> guard(lock);
    portWritten = written;
}

void ScriptedTmex::ScriptOpen()
{
    Queue("TMExtendedStartSession", {DefaultHandle});
    Queue("TMSetup", {1});
    Queue("TMAutoOverDrive", {1});
    Queue("TMFamilySearchSetup", {1});
    Queue("TMNext", {1});
    Queue("TMRom", {1});
    Queue("TMClose", {1});
    Queue("TMEndSession", {1});
}

void ScriptedTmex::ScriptBlockRead(std::uint16_t address, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> frame = {0xCC, 0xF0, static_cast<unsigned char>(address & 0xFF),
                                        static_cast<unsigned char>(address >> 8)};
    frame.insert(frame.end(), data.begin(), data.end());
    const std::int16_t length = static_cast<std::int16_t>(frame.size());
    Queue("TMTouchReset", {1});
    Queue("TMStrongAccess", {1});
    Queue("TMAccess", {1, 1});
    QueueBlock({length, frame});
    QueueBlock({length, frame});
}

int ScriptedTmex::ScriptPageWrite(const unsigned char* image, std::uint16_t address, std::int16_t count)
{
    Queue("TMTouchReset", {1, 1, 1, 1});
    Queue("TMStrongAccess", {1});
    Queue("TMAccess", {1, 1, 1});
    Queue("TMTouchByte", PageWriteTouches(image, address, count));
    return std::min<int>(count, 32 - (address & 0x1F));
}

std::vector<long> ScriptedTmex::PageWriteTouches(const unsigned char* image, std::uint16_t address,
                                                 std::int16_t count)
{
    const int offset = address & 0x1F;
    const int bytes = std::min<int>(count, 32 - offset);
    const long ta1 = address & 0xFF;
    const long ta2 = address >> 8;
    const long endingStatus = offset + bytes - 1;
    std::vector<long> touches = {0x0F, ta1, ta2};
    for (int i = 0; i < bytes; ++i)
        touches.push_back(image[address + i]);
    touches.insert(touches.end(), {0xAA, ta1, ta2, endingStatus});
    for (int i = 0; i < bytes; ++i)
        touches.push_back(image[address + i]);
    touches.insert(touches.end(), {0x55, ta1, ta2, endingStatus, 0x00});
    touches.insert(touches.end(), {0xAA, ta1, ta2, endingStatus | 0x80});
    return touches;
}

std::vector<ScriptedTmex::Call> ScriptedTmex::Calls() const
{
    std::lock_guard<std::mutex> guard(lock);
    return calls;
}

std::vector<std::string> ScriptedTmex::CallNames() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> names;
    for (const Call& call : calls)
        names.push_back(call.name);
    return names;
}

std::size_t ScriptedTmex::CallCount(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.name == name; });
}

void ScriptedTmex::ClearCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
}

void ScriptedTmex::SetObserver(std::function<void(const Call&)> newObserver)
{
    std::lock_guard<std::mutex> guard(lock);
    observer = std::move(newObserver);
}

long ScriptedTmex::Answer(const std::string& name, long fallback)
{
    std::lock_guard<std::mutex> guard(lock);
    auto queue = queues.find(name);
    if (queue != queues.end() && !queue->second.empty())
    {
        const long result = queue->second.front();
        queue->second.pop_front();
        return result;
    }
    auto preset = defaults.find(name);
    return preset != defaults.end() ? preset->second : fallback;
}

void ScriptedTmex::Record(Call call)
{
    std::function<void(const Call&)> notify;
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
        notify = observer;
    }
    if (notify)
        notify(call);
}

std::int16_t ScriptedTmex::ReadDefaultPort(std::int16_t* portNumber, std::int16_t* portType)
{
    const auto result = static_cast<std::int16_t>(Answer("TMReadDefaultPort", 1));
    {
        std::lock_guard<std::mutex> guard(lock);
        if (portWritten)
        {
            *portNumber = defaultPortNumber;
            *portType = defaultPortType;
        }
    }
    Call call{"TMReadDefaultPort", 0, nullptr, {}, {}, result};
    Record(call);
    return result;
}

std::int32_t ScriptedTmex::ExtendedStartSession(std::int16_t portNumber, std::int16_t portType,
                                                void* reserved)
{
    const auto result = static_cast<std::int32_t>(Answer("TMExtendedStartSession", DefaultHandle));
    Call call{"TMExtendedStartSession", 0, nullptr,
              {portNumber, portType, reserved == nullptr ? 0L : 1L}, {}, result};
    Record(call);
    return result;
}

std::int16_t ScriptedTmex::Setup(std::int32_t session)
{
    const auto result = static_cast<std::int16_t>(Answer("TMSetup", 1));
    Record({"TMSetup", session, nullptr, {}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::AutoOverDrive(std::int32_t session, void* stateBuffer, std::int16_t mode)
{
    const auto result = static_cast<std::int16_t>(Answer("TMAutoOverDrive", 1));
    Record({"TMAutoOverDrive", session, stateBuffer, {mode}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::FamilySearchSetup(std::int32_t session, void* stateBuffer, std::int16_t family)
{
    const auto result = static_cast<std::int16_t>(Answer("TMFamilySearchSetup", 1));
    Record({"TMFamilySearchSetup", session, stateBuffer, {family}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::Next(std::int32_t session, void* stateBuffer)
{
    const auto result = static_cast<std::int16_t>(Answer("TMNext", 1));
    Record({"TMNext", session, stateBuffer, {}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::Rom(std::int32_t session, void* stateBuffer, std::int16_t* values)
{
    const long firstValue = values[0];
    const auto result = static_cast<std::int16_t>(Answer("TMRom", 1));
    {
        std::lock_guard<std::mutex> guard(lock);
        std::copy(rom.begin(), rom.end(), values);
    }
    Record({"TMRom", session, stateBuffer, {firstValue}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::Close(std::int32_t session)
{
    const auto result = static_cast<std::int16_t>(Answer("TMClose", 1));
    Record({"TMClose", session, nullptr, {}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::EndSession(std::int32_t session)
{
    const auto result = static_cast<std::int16_t>(Answer("TMEndSession", 1));
    Record({"TMEndSession", session, nullptr, {}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::TouchReset(std::int32_t session)
{
    const auto result = static_cast<std::int16_t>(Answer("TMTouchReset", 1));
    Record({"TMTouchReset", session, nullptr, {}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::StrongAccess(std::int32_t session, void* stateBuffer)
{
    const auto result = static_cast<std::int16_t>(Answer("TMStrongAccess", 1));
    Record({"TMStrongAccess", session, stateBuffer, {}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::Access(std::int32_t session, void* stateBuffer)
{
    const auto result = static_cast<std::int16_t>(Answer("TMAccess", 1));
    Record({"TMAccess", session, stateBuffer, {}, {}, result});
    return result;
}

std::int16_t ScriptedTmex::BlockIO(std::int32_t session, unsigned char* buffer, std::int16_t length)
{
    Call call{BlockIOName, session, nullptr, {length}, {}, length};
    if (length > 0)
        call.sent.assign(buffer, buffer + length);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!blocks.empty())
        {
            const BlockAnswer answer = blocks.front();
            blocks.pop_front();
            call.result = answer.result;
            const std::size_t n = std::min<std::size_t>(answer.bytes.size(), length > 0 ? length : 0);
            std::copy(answer.bytes.begin(), answer.bytes.begin() + n, buffer);
        }
        else
        {
            auto preset = defaults.find(BlockIOName);
            if (preset != defaults.end())
                call.result = preset->second;
        }
    }
    Record(call);
    return static_cast<std::int16_t>(call.result);
}

std::int16_t ScriptedTmex::TouchByte(std::int32_t session, std::int16_t byte)
{
    const auto result = static_cast<std::int16_t>(Answer("TMTouchByte", byte));
    Record({"TMTouchByte", session, nullptr, {byte}, {}, result});
    return result;
}
