// Whole device operations as the program runs them: a worker thread reading
// or writing the 8192-byte image through the emulated port. Without pacing
// the figures are the program's own CPU time and the driver calls of one
// operation; with pacing (argument 1) the wall time of an operation is set
// beside its simulated bus time.

#include "bench/BenchProgram.h"
#include "device/Worker.h"
#include "keybase/Kdb.h"
#include "tmex/EmulatedNetwork.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace
{
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Runs one operation to its end; returns false when it could not start.
bool RunOperation(char letter)
{
    Worker* thread = new Worker;
    worker.store(thread);
    thread->SetOperation("TMEX", letter, kdb.image, 0, ImageSize);
    if (thread->Create() != wxTHREAD_NO_ERROR)
    {
        delete thread;
        worker.store(nullptr);
        return false;
    }
    thread->Run();
    while (worker.load())
        wxMilliSleep(1);
    // The events went to the main window, which has no operation running.
    wxTheApp->ProcessPendingEvents();
    return true;
}

void BM_WorkerOperation(benchmark::State& state, char letter)
{
    if (!StartBenchProgram())
    {
        state.SkipWithError("no X display");
        return;
    }
    const bool paced = state.range(0) != 0;
    std::vector<std::uint8_t> memory(ImageSize, 0x5A);
    EmulatedNetwork* network = EmulatedNetwork::Install(EmulatedNetwork::WithDs1996(memory.data()));
    network->SetPacing(paced);
    kdb.AllocImage();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state)
    {
        const double cpuStart = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        if (!RunOperation(letter))
        {
            state.SkipWithError("the worker did not start");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - wallStart;
        wall += took.count();
        cpu += ProcessCpuSeconds() - cpuStart;
        state.SetIterationTime(took.count());
    }
    const double n = static_cast<double>(state.iterations());
    const EmulatedBusCounters counters = network->Counters();
    state.counters["cpu_ms"] = cpu / n * 1000;
    state.counters["driver_calls"] = counters.driverCalls / n;
    state.counters["bus_ms"] = counters.busMicroseconds / n / 1000.0;
    state.counters["wall_vs_bus"] = wall * 1e6 / (counters.busMicroseconds ? counters.busMicroseconds : 1);
    kdb.FreeImage();
    TmexBackend::Install(nullptr);
}

void BM_WorkerRead(benchmark::State& state)
{
    BM_WorkerOperation(state, 'R');
}

void BM_WorkerWrite(benchmark::State& state)
{
    BM_WorkerOperation(state, 'W');
}
}

BENCHMARK(BM_WorkerRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerWrite)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
