#include "device/Worker.h"

#include "device/TmexIO.h"
#include "device/WorkerHost.h"
#include "keybase/Kdb.h"
#include "keybase/LogSink.h"

#include <wx/utils.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <thread>

std::atomic<Worker*> worker{nullptr};

Worker::EventPoster Worker::eventPoster = nullptr;

namespace
{
// Blocks of one whole image read.
constexpr unsigned ImageBlocks = ImageSize / ReadBlockSize;

// Calls of EndRunning that may still use the Worker they found. A Worker
// that has left `worker` does not end while this is above 0.
std::atomic<int> endRequestsInFlight{0};
}

Worker::Worker()
    : wxThread(wxTHREAD_DETACHED),
      opStep(nullptr),
      openStep(nullptr),
      closeStep(nullptr),
      tmex(nullptr),
      opCode(0),
      image(nullptr),
      start(0),
      length(0),
      flags(0),
      endSignal(nullptr)
{
}

Worker::~Worker()
{
    // A thread that Delete woke before it ever ran is deleted without
    // OnExit; the request that woke it may still be inside Delete.
    WaitForEndRequests();
    if (std::atomic<bool>* signal = endSignal.load())
        signal->store(true);
}

void Worker::WaitForEndRequests()
{
    // Every EndRunning that found this object published leaves it as soon
    // as its wxThread::Delete has returned, and that call does not wait for
    // this thread, so the wait is only a few instructions long.
    while (endRequestsInFlight.load() != 0)
        std::this_thread::yield();
}

signed char Worker::SetOperation(const wxString& interfaceName, char letter, unsigned char* imageBuffer,
                                 int startAddress, int byteCount)
{
    const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    image = imageBuffer;
    start = startAddress;
    length = byteCount;
    if (code != 'R' && code != 'W' && code != 'F')
        return -3;
    opCode = code;
    if (interfaceName.CmpNoCase("TMEX") != 0)
        return 0;
    if (code == 'R')
        opStep = &Worker::ReadImage;
    else if (code == 'W')
        opStep = &Worker::WriteImage;
    else
        opStep = &Worker::NoOperation;
    openStep = &Worker::OpenConnection;
    closeStep = &Worker::CloseConnection;
    flags |= FlagConfigured;
    tmex = nullptr;
    return 0;
}

void Worker::PostEvent(int value, const wxString& text)
{
    WorkerHost* host = workerHost.load();
    if (!host || !eventPoster)
        return;
    if (wxEvtHandler* target = host->WorkerEventTarget())
        eventPoster(target, value, text);
}

bool Worker::CancelRequested() const
{
    WorkerHost* host = workerHost.load();
    return host && host->IsCancelRequested();
}

wxThread::ExitCode Worker::Entry()
{
    if (!(flags & FlagConfigured))
    {
        PostEvent(ResultThreadEnded);
        return nullptr;
    }
    (this->*openStep)();
    if (flags & FlagConnected)
        (this->*opStep)();
    (this->*closeStep)();
    return nullptr;
}

void Worker::OpenConnection()
{
    if (!tmex)
        tmex = new TmexIO();
    tmex->OpenSession();
    if (tmex->connected)
    {
        flags |= FlagConnected;
        return;
    }
    flags &= ~FlagConnected;
    PostEvent(ResultConnectionFailed, wxString(L"Не удалось открыть соединение"));
}

bool Worker::StopRequested(int& result, wxString& text)
{
    if (TestDestroy())
    {
        result = ResultThreadEnded;
        text = L"Неожиданное завершение потока";
        return true;
    }
    if (CancelRequested())
    {
        result = ResultCancelled;
        text = L"Операция прервана";
        return true;
    }
    return false;
}

void Worker::ReadImage()
{
    std::uint16_t block = 0;
    std::uint8_t failures = 0;
    int result = ResultDone;
    wxString text;
    unsigned char frame1[ReadFrameLength];
    unsigned char frame2[ReadFrameLength];

    while (block < ImageBlocks)
    {
        if (StopRequested(result, text))
            break;
        const std::uint16_t address = static_cast<std::uint16_t>(block * ReadBlockSize);
        if (tmex->ReadBlock(address, frame1, frame2, ReadFrameLength))
        {
            std::memcpy(image + address, frame1 + 4, ReadBlockSize);
            ++block;
            failures = 0;
        }
        else if (++failures > MaxRetries)
        {
            result = ResultConnectionFailed;
            text = L"Сбой соединения";
            break;
        }
        const int done = block * ReadBlockSize;
        if (done < length)
            PostEvent(done);
    }
    PostEvent(result, text);
}

void Worker::WriteImage()
{
    const std::uint16_t first = static_cast<std::uint16_t>(start);
    const std::uint16_t count = static_cast<std::uint16_t>(length);
    std::uint16_t address = first;
    const int end = first + count;
    std::uint8_t failures = 0;
    int result = ResultDone;
    wxString text;

    do
    {
        if (StopRequested(result, text))
            break;
        const std::int16_t remaining = static_cast<std::int16_t>(count - (address - first));
        const bool written = tmex->WritePage(image, address, remaining);
        if (address < end)
            PostEvent(address);
        if (written)
            failures = 0;
        else if (++failures > MaxRetries)
        {
            result = ResultConnectionFailed;
            text = L"Сбой соединения";
            break;
        }
    } while (address < end);
    PostEvent(result, text);
}

void Worker::NoOperation()
{
}

void Worker::CloseConnection()
{
    if (!tmex)
        return;
    tmex->CloseSession();
    delete tmex;
    tmex = nullptr;
    flags |= FlagClosed;
}

void Worker::OnExit()
{
    LogSink::Append(wxString(L"\nЗавершен процесс worker"));
    worker.store(nullptr);
    // The library deletes this object as soon as OnExit returns. An
    // EndRunning that found it before the line above may still be asking it
    // to end; let it finish first.
    WaitForEndRequests();
}

void Worker::EndRunning(const std::function<void()>& whileWaiting)
{
    std::atomic<bool> ended{false};
    Worker* found = nullptr;

    // Announce the request before looking at `worker`. A Worker that OnExit
    // has not yet unpublished is then kept alive (its destructor waits)
    // until the request is withdrawn below; one that has already been
    // unpublished is not touched at all. Both sides use sequentially
    // consistent operations, so one of the two always sees the other.
    endRequestsInFlight.fetch_add(1);
    found = worker.load();
    if (found)
    {
        found->endSignal.store(&ended);
        found->Delete();
    }
    endRequestsInFlight.fetch_sub(1);

    if (!found)
        return;
    while (!ended.load())
    {
        if (whileWaiting)
            whileWaiting();
        wxMilliSleep(1);
    }
    // A thread woken by Delete before it ever ran ends without OnExit.
    Worker* expected = found;
    worker.compare_exchange_strong(expected, nullptr);
}
