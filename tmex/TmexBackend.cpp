#include "tmex/TmexBackend.h"

#include "tmex/EmulatedNetwork.h"

#include <atomic>
#include <mutex>

namespace
{
std::mutex installLock;
std::unique_ptr<TmexBackend>& Installed()
{
    static std::unique_ptr<TmexBackend> installed;
    return installed;
}
std::atomic<TmexBackend*> current{nullptr};
}

TmexBackend& TmexBackend::Current()
{
    TmexBackend* backend = current.load(std::memory_order_acquire);
    if (backend)
        return *backend;
    std::lock_guard<std::mutex> guard(installLock);
    if (!Installed())
        Installed() = EmulatedNetwork::FromEnvironment();
    current.store(Installed().get(), std::memory_order_release);
    return *Installed();
}

TmexBackend* TmexBackend::Install(std::unique_ptr<TmexBackend> backend)
{
    std::lock_guard<std::mutex> guard(installLock);
    current.store(nullptr, std::memory_order_release);
    Installed() = std::move(backend);
    current.store(Installed().get(), std::memory_order_release);
    return Installed().get();
}
