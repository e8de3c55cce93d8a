#include "tools/serve/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

// Descriptors beside the connections': the device's sockets, the listening one, the system's own.
const rlim_t C_DESCRIPTORS_BESIDE = 64;

} // namespace

void RaiseDescriptorLimit(size_t cConnections)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t cWanted = static_cast<rlim_t>(cConnections) + C_DESCRIPTORS_BESIDE;
    if (limit.rlim_cur >= cWanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? cWanted : std::min(cWanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}
