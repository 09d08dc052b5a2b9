// The DS1996 memory protocol on the emulated device, without pacing: a whole
// 8192-byte read (32 block reads) and a whole write (256 page writes), at
// overdrive (argument 1) and standard speed (argument 0). Besides CPU time
// they report the driver calls and the simulated bus time of one pass, and
// the bus time as a share of what the protocol's own resets and bytes need.

#include "device/TmexIO.h"
#include "tmex/EmulatedNetwork.h"
#include "tmex/Tmex.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Resets and bit slots of one block read: reset, strong access (reset and
// Search ROM, 8 + 192 slots), the 260-byte frame, access (reset and Match ROM,
// 8 + 64 slots), the frame again, access.
const double BlockResets = 4;
const double BlockSlots = 200 + 72 + 2 * 260 * 8 + 72;
// One whole page: four resets and four accesses, 3 + 32, 4 + 32, 4 + 1 and
// 4 bytes.
const double PageResets = 8;
const double PageSlots = 200 + 3 * 72 + (35 + 36 + 5 + 4) * 8;

struct Bench
{
    EmulatedNetwork* network;
    std::unique_ptr<TmexIO> io;

    explicit Bench(bool overdrive)
    {
        std::vector<std::uint8_t> memory(8192);
        for (int i = 0; i < 8192; ++i)
            memory[i] = static_cast<std::uint8_t>(i * 13 + 1);
        network = EmulatedNetwork::Install(EmulatedNetwork::WithDs1996(memory.data()));
        io = std::make_unique<TmexIO>();
        io->OpenSession();
        if (!overdrive)
            TMAutoOverDrive(io->sessionHandle, io->stateBuffer, 0);
    }
    ~Bench()
    {
        io->CloseSession();
        io.reset();
        TmexBackend::Install(nullptr);
    }

    void Report(benchmark::State& state, double resets, double slots, bool overdrive)
    {
        const EmulatedBusCounters counters = network->Counters();
        const double passes = static_cast<double>(state.iterations());
        const double expected = overdrive ? resets * 96 + slots * 7 : resets * 960 + slots * 61;
        state.counters["driver_calls"] = counters.driverCalls / passes;
        state.counters["bus_ms"] = counters.busMicroseconds / passes / 1000.0;
        state.counters["bus_vs_protocol"] = counters.busMicroseconds / passes / expected;
    }
};

void BM_WholeRead(benchmark::State& state)
{
    const bool overdrive = state.range(0) != 0;
    Bench bench(overdrive);
    if (!bench.io->connected || bench.network->Overdrive() != overdrive)
    {
        state.SkipWithError("no DS1996 at the wanted speed");
        return;
    }
    unsigned char frame1[ReadFrameLength];
    unsigned char frame2[ReadFrameLength];
    std::vector<unsigned char> image(8192);
    bench.network->ResetCounters();
    for (auto _ : state)
    {
        for (int block = 0; block < 32; ++block)
        {
            if (!bench.io->ReadBlock(static_cast<std::uint16_t>(block * 256), frame1, frame2, ReadFrameLength))
                state.SkipWithError("block read failed");
            std::copy(frame1 + 4, frame1 + ReadFrameLength, image.begin() + block * 256);
        }
        benchmark::DoNotOptimize(image.data());
    }
    bench.Report(state, 32 * BlockResets, 32 * BlockSlots, overdrive);
}

void BM_WholeWrite(benchmark::State& state)
{
    const bool overdrive = state.range(0) != 0;
    Bench bench(overdrive);
    if (!bench.io->connected || bench.network->Overdrive() != overdrive)
    {
        state.SkipWithError("no DS1996 at the wanted speed");
        return;
    }
    std::vector<unsigned char> image(8192);
    for (int i = 0; i < 8192; ++i)
        image[i] = static_cast<unsigned char>(i * 7 + 5);
    bench.network->ResetCounters();
    for (auto _ : state)
    {
        std::uint16_t address = 0;
        while (address < 8192)
            if (!bench.io->WritePage(image.data(), address, static_cast<std::int16_t>(8192 - address)))
            {
                state.SkipWithError("page write failed");
                break;
            }
    }
    bench.Report(state, 256 * PageResets, 256 * PageSlots, overdrive);
}
}

BENCHMARK(BM_WholeRead)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
