// The worker thread against the emulated DS1996 and the scripted driver:
// progress and final events, retries, cancel, the end request and the
// ending of a running worker.

#include "device/TmexIO.h"
#include "device/Worker.h"
#include "device/WorkerHost.h"
#include "keybase/Kdb.h"
#include "support/LogCapture.h"
#include "support/ScriptedTmex.h"
#include "support/ThreadExit.h"
#include "tmex/EmulatedNetwork.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>


namespace
{
// Events posted with AddPendingEvent need an application object.
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initializer = std::make_unique<wxInitializer>();
        ASSERT_TRUE(initializer->IsOk());
    }
    void TearDown() override
    {
        EXPECT_TRUE(ThreadExit::TakeBookkeepingLock());
        initializer.reset();
    }

private:
    std::unique_ptr<wxInitializer> initializer;
};
::testing::Environment* const wxEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

struct Event
{
    int value;
    wxString text;
};

// The program's poster queues a command event, a class of the GUI library
// that these tests do not link; this one queues the same values in a thread
// event through the same pending-event queue.
void PostThreadEvent(wxEvtHandler* target, int value, const wxString& text)
{
    wxThreadEvent event(wxEVT_THREAD, ID_WORKER_EVENT);
    event.SetInt(value);
    event.SetString(text.Clone());
    target->AddPendingEvent(event);
}

// The events that reached the handler through its pending-event queue.
class RecordingHandler : public wxEvtHandler
{
public:
    RecordingHandler() { Bind(wxEVT_THREAD, &RecordingHandler::OnWorkerEvent, this, ID_WORKER_EVENT); }

    std::vector<Event> Take()
    {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        std::vector<Event> taken;
        taken.swap(events);
        return taken;
    }

private:
    void OnWorkerEvent(wxThreadEvent& event) { events.push_back({event.GetInt(), event.GetString()}); }

    std::vector<Event> events;
};

class TestHost : public WorkerHost
{
public:
    // Answers the n-th cancel query (from 1); none: never cancelled.
    std::function<bool(int)> cancelAt;
    std::atomic<int> queries{0};
    RecordingHandler handler;

    bool IsCancelRequested() override
    {
        const int n = ++queries;
        return cancelAt && cancelAt(n);
    }
    wxEvtHandler* WorkerEventTarget() override { return &handler; }
};

// The system ids of the threads whose Worker was deleted. A detached
// thread deletes its Worker itself and then still runs the library's own
// end of the thread; its entry under /proc/self/task goes only when the
// thread has left for good.
std::mutex threadIdsLock;
std::set<long> endingThreads;

// A worker that tells what its run left behind. With slowDelete its
// wxThread::Delete lingers, so that the thread can end meanwhile.
class ProbeWorker : public Worker
{
public:
    static std::atomic<int> flagsAtExit;
    static std::atomic<bool> sessionLeft;
    static std::atomic<int> destroyed;
    static std::atomic<bool> slowDelete;
    static std::atomic<bool> exitReturned;
    static std::atomic<bool> exitReturnedDuringDelete;

    // Runs on the worker's own thread: the library deletes a detached
    // thread's object there, also one that never ran.
    ~ProbeWorker() override
    {
        if (!wxThread::IsMain())
        {
            std::lock_guard<std::mutex> guard(threadIdsLock);
            endingThreads.insert(ThreadExit::CurrentId());
        }
        ++destroyed;
    }

protected:
    void OnExit() override
    {
        flagsAtExit = flags;
        sessionLeft = tmex != nullptr;
        Worker::OnExit();
        exitReturned = true;
    }

    // Runs on the thread that calls Delete, after the end request is set.
    void OnDelete() override
    {
        if (!slowDelete)
            return;
        wxMilliSleep(50);
        exitReturnedDuringDelete = exitReturned.load();
        if (opCode != 'R' && opCode != 'W') // still the object it was
            exitReturnedDuringDelete = true;
    }
};
std::atomic<int> ProbeWorker::flagsAtExit{-1};
std::atomic<bool> ProbeWorker::sessionLeft{false};
std::atomic<int> ProbeWorker::destroyed{0};
std::atomic<bool> ProbeWorker::slowDelete{false};
std::atomic<bool> ProbeWorker::exitReturned{false};
std::atomic<bool> ProbeWorker::exitReturnedDuringDelete{false};

std::vector<int> Range(int first, int last, int step)
{
    std::vector<int> values;
    for (int v = first; v <= last; v += step)
        values.push_back(v);
    return values;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<int> Repeat(int value, int times)
{
    return std::vector<int>(times, value);
}

// A memory in which every block and every page differs from the others.
std::vector<std::uint8_t> Pattern(unsigned seed)
{
    std::vector<std::uint8_t> bytes(ImageSize);
    for (int i = 0; i < ImageSize; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8) * 13 + seed) & 0xFF);
    return bytes;
}

const wxString EndedText = L"Неожиданное завершение потока";
const wxString CancelledText = L"Операция прервана";
const wxString LinkFailedText = L"Сбой соединения";
const wxString NoDeviceText = L"Не удалось открыть соединение";

class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProbeWorker::flagsAtExit = -1;
        ProbeWorker::destroyed = 0;
        ProbeWorker::slowDelete = false;
        ProbeWorker::exitReturned = false;
        ProbeWorker::exitReturnedDuringDelete = false;
        started = 0;
        Worker::eventPoster = PostThreadEvent;
        image.assign(ImageSize, 0x5A);
        workerHost.store(&host);
    }

    void TearDown() override
    {
        Worker::EndRunning();
        WaitUntilThreadsLeft();
        workerHost.store(nullptr);
        Worker::eventPoster = nullptr;
        TmexBackend::Install(nullptr);
    }

    EmulatedNetwork* InstallDs1996(const std::vector<std::uint8_t>& memory)
    {
        return EmulatedNetwork::Install(EmulatedNetwork::WithDs1996(memory.data()));
    }

    // What the main window does to start an operation.
    void Start(char letter, int start = 0, int length = ImageSize, const wxString& name = "TMEX")
    {
        Worker* w = new ProbeWorker;
        ++started;
        worker.store(w);
        w->SetOperation(name, letter, image.data(), start, length);
        ASSERT_EQ(w->Create(), wxTHREAD_NO_ERROR);
        w->SetPriority(50);
        ASSERT_EQ(w->Run(), wxTHREAD_NO_ERROR);
    }

    // Waits until every worker started has had its object deleted and its
    // thread has left, so that no thread of a case is still inside the
    // library when the next case runs or the program tears the library down.
    void WaitUntilThreadsLeft()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto pending = [this] {
            if (ProbeWorker::destroyed != started)
                return true;
            std::lock_guard<std::mutex> guard(threadIdsLock);
            return !ThreadExit::AllGone(endingThreads);
        };
        while (pending() && std::chrono::steady_clock::now() < until)
            wxMilliSleep(1);
        EXPECT_EQ(ProbeWorker::destroyed, started) << "a worker object was not deleted";
        std::lock_guard<std::mutex> guard(threadIdsLock);
        EXPECT_TRUE(endingThreads.empty()) << "a worker thread did not leave";
    }

    // Waits for the worker to end on its own, its object to go and its
    // thread to leave, then hands over its events.
    std::vector<Event> Finish()
    {
        WaitUntilThreadsLeft();
        EXPECT_EQ(worker.load(), nullptr) << "the worker did not end";
        return host.handler.Take();
    }

    std::vector<Event> Run(char letter, int start = 0, int length = ImageSize)
    {
        Start(letter, start, length);
        return Finish();
    }

    // Checks progress values and exactly one final event, the last.
    static void ExpectEvents(const std::vector<Event>& events, const std::vector<int>& progress, int code,
                             const wxString& text)
    {
        ASSERT_FALSE(events.empty());
        std::vector<int> seen;
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
        {
            EXPECT_GE(events[i].value, 0) << "final event before the last, at " << i;
            EXPECT_TRUE(events[i].text.empty()) << i;
            seen.push_back(events[i].value);
        }
        EXPECT_EQ(seen, progress);
        EXPECT_EQ(events.back().value, code);
        EXPECT_EQ(events.back().text, text);
    }

    int started = 0;
    LogCapture log;
    TestHost host;
    std::vector<unsigned char> image;
};

// Clean runs on the emulated DS1996: what arrives, and where the bytes go.
TEST_F(WorkerTest, CleanReadFillsTheImageBlockByBlock)
{
    const std::vector<std::uint8_t> memory = Pattern(1);
    InstallDs1996(memory);
    ExpectEvents(Run('R'), Range(256, 7936, 256), ResultDone, wxString());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin()));
    EXPECT_EQ(ProbeWorker::flagsAtExit, Worker::FlagConfigured | Worker::FlagConnected | Worker::FlagClosed);
    EXPECT_FALSE(ProbeWorker::sessionLeft);
    EXPECT_TRUE(log.Joined().EndsWith(L"\nЗавершен процесс worker"));
}

TEST_F(WorkerTest, CleanWriteStoresTheImagePageByPage)
{
    EmulatedNetwork* network = InstallDs1996(std::vector<std::uint8_t>(ImageSize, 0xFF));
    const std::vector<std::uint8_t> written = Pattern(2);
    image.assign(written.begin(), written.end());
    ExpectEvents(Run('W'), Range(32, 8160, 32), ResultDone, wxString());
    EXPECT_EQ(network->DeviceMemory(0), written);
}

// The read covers the whole image whatever the range; the length only
// bounds the progress values.
TEST_F(WorkerTest, ReadWithStartAndLengthStillReadsEveryBlock)
{
    const std::vector<std::uint8_t> memory = Pattern(3);
    InstallDs1996(memory);
    ExpectEvents(Run('R', 4096, 4096), Range(256, 3840, 256), ResultDone, wxString());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin()));
}

// Runs without a DS1996, and the 'F' letter, which only opens and closes.
TEST_F(WorkerTest, OpenFailuresAndTheNoOperationLetter)
{
    const struct
    {
        char letter;
        bool device;
        std::size_t events;
        int flags;
    } cases[] = {
        {'R', false, 1, Worker::FlagConfigured | Worker::FlagClosed},
        {'W', false, 1, Worker::FlagConfigured | Worker::FlagClosed},
        {'F', false, 1, Worker::FlagConfigured | Worker::FlagClosed},
        {'F', true, 0, Worker::FlagConfigured | Worker::FlagConnected | Worker::FlagClosed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.letter << (c.device ? " with" : " without") << " a device");
        if (c.device)
            InstallDs1996(Pattern(4));
        else
            EmulatedNetwork::Install(std::make_unique<EmulatedNetwork>());
        log.Clear();
        const std::vector<Event> events = Run(c.letter);
        ASSERT_EQ(events.size(), c.events);
        if (c.events)
        {
            EXPECT_EQ(events[0].value, ResultConnectionFailed);
            EXPECT_EQ(events[0].text, NoDeviceText);
        }
        EXPECT_EQ(ProbeWorker::flagsAtExit, c.flags);
        EXPECT_FALSE(ProbeWorker::sessionLeft);
        EXPECT_NE(log.Joined().Find(L"\nСессия закрыта"), wxNOT_FOUND);
    }
}

// Failure patterns through the scripted driver: a read fails at its strong
// access, a write at the reset of its first phase; a success is a clean
// block or page.
struct Attempts
{
    const char* name;
    char letter;
    std::vector<bool> outcomes; // one per attempt; after the last, successes
    std::vector<int> progress;
    int code;
    wxString text;
};

std::vector<bool> Outcomes(std::initializer_list<std::pair<bool, int>> runs)
{
    std::vector<bool> outcomes;
    for (const auto& run : runs)
        outcomes.insert(outcomes.end(), run.second, run.first);
    return outcomes;
}

std::vector<bool> ThreeFailuresThenASuccess(int times)
{
    std::vector<bool> outcomes;
    for (int i = 0; i < times; ++i)
        outcomes.insert(outcomes.end(), {false, false, false, true});
    return outcomes;
}

std::vector<int> ThreeRepeatsThenNext(int step, int count, int end)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
    {
        values.insert(values.end(), 3, i * step);
        if ((i + 1) * step < end)
            values.push_back((i + 1) * step);
    }
    return values;
}

TEST_F(WorkerTest, RetriesCountOnlyFailuresInARow)
{
    const Attempts cases[] = {
        {"first block fails once", 'R', Outcomes({{false, 1}}), std::vector<int>{0} + Range(256, 7936, 256),
         ResultDone, wxString()},
        {"first page fails once", 'W', Outcomes({{false, 1}}), std::vector<int>{0} + Range(32, 8160, 32),
         ResultDone, wxString()},
        {"block 5 fails four times", 'R', Outcomes({{true, 5}, {false, 4}}),
         Range(256, 1280, 256) + Repeat(1280, 3), ResultConnectionFailed, LinkFailedText},
        {"page 5 fails four times", 'W', Outcomes({{true, 5}, {false, 4}}), Range(32, 160, 32) + Repeat(160, 4),
         ResultConnectionFailed, LinkFailedText},
        {"three failures and a success, every block", 'R', ThreeFailuresThenASuccess(32),
         ThreeRepeatsThenNext(256, 32, ImageSize), ResultDone, wxString()},
        {"three failures and a success, every page", 'W', ThreeFailuresThenASuccess(256),
         ThreeRepeatsThenNext(32, 256, ImageSize), ResultDone, wxString()},
    };
    const std::vector<std::uint8_t> written = Pattern(5);
    for (const Attempts& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedTmex* fake = ScriptedTmex::Install();
        fake->ScriptOpen();
        image.assign(written.begin(), written.end());
        std::uint16_t address = 0;
        std::vector<long> strongAccess;
        for (bool ok : c.outcomes)
        {
            if (c.letter == 'R')
                strongAccess.push_back(ok ? 1 : 0);
            else if (ok)
                address = static_cast<std::uint16_t>(
                    address + fake->ScriptPageWrite(image.data(), address, static_cast<std::int16_t>(ImageSize - address)));
            else
                fake->Queue("TMTouchReset", {0});
        }
        fake->Queue("TMStrongAccess", strongAccess);
        while (c.letter == 'W' && address < ImageSize)
            address = static_cast<std::uint16_t>(
                address + fake->ScriptPageWrite(image.data(), address, static_cast<std::int16_t>(ImageSize - address)));

        ExpectEvents(Run(c.letter), c.progress, c.code, c.text);
        EXPECT_EQ(fake->CallCount("TMEndSession"), 1u);
    }
}

// Cancel is looked at before every block or page: what was done stays, the
// rest is not touched.
TEST_F(WorkerTest, CancelEndsTheRunBeforeTheNextBlockOrPage)
{
    const std::vector<std::uint8_t> memory = Pattern(6);
    const std::vector<std::uint8_t> written = Pattern(7);
    for (char letter : {'R', 'W'})
    {
        SCOPED_TRACE(letter);
        EmulatedNetwork* network = InstallDs1996(memory);
        if (letter == 'W')
            image.assign(written.begin(), written.end());
        else
            image.assign(ImageSize, 0x5A);
        host.queries = 0;
        host.cancelAt = [](int n) { return n >= 6; };

        const std::vector<Event> events = Run(letter);
        if (letter == 'R')
        {
            ExpectEvents(events, Range(256, 1280, 256), ResultCancelled, CancelledText);
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1280, memory.begin()));
            EXPECT_TRUE(std::all_of(image.begin() + 1280, image.end(), [](unsigned char b) { return b == 0x5A; }));
        }
        else
        {
            ExpectEvents(events, Range(32, 160, 32), ResultCancelled, CancelledText);
            const std::vector<std::uint8_t> after = network->DeviceMemory(0);
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + 160, written.begin()));
            EXPECT_TRUE(std::equal(after.begin() + 160, after.end(), memory.begin() + 160));
        }
        EXPECT_EQ(host.queries, 6);
    }
    host.cancelAt = nullptr;
}

// The end request is looked at before the cancel request, so it wins when
// both are pending; EndRunning returns only after the thread has ended.
TEST_F(WorkerTest, EndRequestWinsOverAPendingCancel)
{
    for (char letter : {'R', 'W'})
    {
        SCOPED_TRACE(letter);
        InstallDs1996(Pattern(8));
        std::atomic<bool> reached{false};
        host.queries = 0;
        host.cancelAt = [&reached](int n) {
            if (n == 4)
            {
                reached = true;
                while (!wxThread::This()->TestDestroy())
                    wxMilliSleep(1);
                return false; // the user cancels now, too late for this block
            }
            return n > 4;
        };
        Start(letter);
        while (!reached)
            wxMilliSleep(1);
        Worker::EndRunning();
        EXPECT_EQ(worker.load(), nullptr);
        EXPECT_EQ(ProbeWorker::destroyed, started);
        EXPECT_EQ(host.queries, 4);
        const int step = letter == 'R' ? 256 : 32;
        ExpectEvents(host.handler.Take(), Range(step, 4 * step, step), ResultThreadEnded, EndedText);
        EXPECT_TRUE(log.Joined().EndsWith(L"\nЗавершен процесс worker"));
    }
    host.cancelAt = nullptr;
}

TEST_F(WorkerTest, SetOperationLettersAndInterfaceName)
{
    const struct
    {
        const char* name;
        char letter;
        signed char result;
        char opCode;
        Worker::Step step;
    } cases[] = {
        {"TMEX", 'r', 0, 'R', &Worker::ReadImage},
        {"tmex", 'w', 0, 'W', &Worker::WriteImage},
        {"TmEx", 'f', 0, 'F', &Worker::NoOperation},
        {"TMEX", 'x', -3, 0, nullptr},
        {"USB", 'R', 0, 'R', nullptr},
    };
    unsigned char buffer[4];
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.letter);
        std::unique_ptr<Worker> w(new Worker);
        EXPECT_EQ(w->SetOperation(c.name, c.letter, buffer, 16, 32), c.result);
        EXPECT_EQ(w->image, buffer);
        EXPECT_EQ(w->start, 16);
        EXPECT_EQ(w->length, 32);
        EXPECT_EQ(w->opCode, c.opCode);
        EXPECT_TRUE(w->opStep == c.step);
        const bool configured = c.step != nullptr;
        EXPECT_EQ(w->flags, configured ? Worker::FlagConfigured : 0);
        EXPECT_TRUE(w->openStep == (configured ? &Worker::OpenConnection : nullptr));
        EXPECT_TRUE(w->closeStep == (configured ? &Worker::CloseConnection : nullptr));
    }

    // A refused letter changes nothing that was set up before.
    std::unique_ptr<Worker> w(new Worker);
    w->SetOperation("TMEX", 'R', buffer, 0, 8192);
    EXPECT_EQ(w->SetOperation("TMEX", 'q', nullptr, 1, 2), -3);
    EXPECT_EQ(w->opCode, 'R');
    EXPECT_TRUE(w->opStep == &Worker::ReadImage);
    EXPECT_EQ(w->flags, Worker::FlagConfigured);
}

// A worker whose steps were not set up posts only ResultThreadEnded with an
// empty text and never calls the driver.
TEST_F(WorkerTest, UnconfiguredRunTouchesNoDevice)
{
    for (const char* name : {"TMEX", "OTHER"})
    {
        SCOPED_TRACE(name);
        ScriptedTmex* fake = ScriptedTmex::Install();
        Start(name[0] == 'T' ? 'x' : 'R', 0, ImageSize, name);
        ExpectEvents(Finish(), {}, ResultThreadEnded, wxString());
        EXPECT_EQ(ProbeWorker::flagsAtExit, 0);
        EXPECT_TRUE(fake->Calls().empty());
    }
}

// The main window's way out when a created thread does not run: EndRunning
// releases the Worker, which never runs a step.
TEST_F(WorkerTest, EndRunningReleasesAWorkerThatNeverRan)
{
    ScriptedTmex* fake = ScriptedTmex::Install();
    Worker::EndRunning(); // nothing to end
    Worker* w = new ProbeWorker;
    ++started;
    worker.store(w);
    w->SetOperation("TMEX", 'R', image.data(), 0, ImageSize);
    ASSERT_EQ(w->Create(), wxTHREAD_NO_ERROR);
    Worker::EndRunning();
    EXPECT_EQ(worker.load(), nullptr);
    EXPECT_EQ(ProbeWorker::destroyed, 1);
    EXPECT_EQ(ProbeWorker::flagsAtExit, -1); // OnExit never ran
    EXPECT_TRUE(host.handler.Take().empty());
    EXPECT_TRUE(fake->Calls().empty());
}

// The worker ends while EndRunning is still inside wxThread::Delete on it:
// the object must outlive that call, so its end waits for it.
TEST_F(WorkerTest, AWorkerEndingDuringTheEndRequestOutlivesIt)
{
    InstallDs1996(Pattern(10));
    std::atomic<bool> reached{false};
    host.cancelAt = [&reached](int n) {
        if (n == 2)
        {
            reached = true;
            while (!wxThread::This()->TestDestroy())
                wxMilliSleep(1);
        }
        return false;
    };
    ProbeWorker::slowDelete = true;
    Start('R');
    while (!reached)
        wxMilliSleep(1);
    Worker::EndRunning();
    EXPECT_FALSE(ProbeWorker::exitReturnedDuringDelete);
    EXPECT_TRUE(ProbeWorker::exitReturned);
    EXPECT_EQ(ProbeWorker::destroyed, started);
    EXPECT_EQ(worker.load(), nullptr);
    ExpectEvents(host.handler.Take(), {256, 512}, ResultThreadEnded, EndedText);
    host.cancelAt = nullptr;
}

// Many runs ended at random moments: before the first block, in the middle,
// while the worker ends on its own, after it has gone. Every run ends with
// one final event, EndRunning always returns with the thread gone.
TEST_F(WorkerTest, EndRunningAtRandomMomentsIsSafe)
{
    std::mt19937 random(20240611);
    const std::vector<std::uint8_t> memory = Pattern(9);
    EmulatedNetwork* network = InstallDs1996(memory);
    image.assign(memory.begin(), memory.end());
    // The pause before the request starts near the length of a whole run and
    // follows the outcomes: longer after a run that was ended, shorter after
    // one that ended on its own, so the requests keep landing around the
    // worker's own end, where it races with them.
    const auto before = std::chrono::steady_clock::now();
    Run('R');
    Run('W');
    double limit = static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count() / 2);
    log.Clear();
    std::uniform_real_distribution<double> spread(0.0, 1.5);
    int ended = 0;
    int done = 0;
    const int runs = 200;
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE(run);
        network->ResetCounters();
        Start(run % 2 ? 'W' : 'R');
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(limit * spread(random))));
        Worker::EndRunning();
        ASSERT_EQ(worker.load(), nullptr);
        // Ended by the request, or on its own before it (then the object may
        // still be on its way out).
        const std::vector<Event> events = host.handler.Take();
        ASSERT_FALSE(events.empty());
        const int code = events.back().value;
        EXPECT_TRUE(code == ResultDone || code == ResultThreadEnded) << code;
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            ASSERT_GE(events[i].value, 0);
        (code == ResultDone ? done : ended) += 1;
        limit *= code == ResultDone ? 0.9 : 1.1;
    }
    std::size_t exits = 0;
    for (const wxString& text : log.Texts())
        exits += text == L"\nЗавершен процесс worker";
    EXPECT_EQ(exits, static_cast<std::size_t>(runs));
    // Both outcomes occur, so the requests did land at different moments.
    EXPECT_GT(done, 0);
    EXPECT_GT(ended, 0);
}
}
