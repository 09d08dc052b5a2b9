#include "device/WorkerHost.h"

std::atomic<WorkerHost*> workerHost{nullptr};
