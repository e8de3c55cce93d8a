// Room among the process's file descriptors for every connection the server may hold.
#pragma once

#include <cstddef>

// Raises the process's soft limit on open descriptors to hold cConnections beside the few the
// program needs otherwise, as far as the hard limit lets it: a system that gives a process fewer
// by default (1024 is usual) would otherwise refuse connections long before the limit.
void RaiseDescriptorLimit(size_t cConnections);
