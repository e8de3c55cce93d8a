// The fuzzed device: a telemetry server and an Rcode interpreter at the fuzzer's own loopback
// address (tests/test_address.h), started once per process, one thread each, one client at a time.
// Every connection is answered from the run that was current when it was accepted.
#pragma once

#include "fuzz/device_run.h"

#include <memory>

// Starts both servers; false when they cannot listen.
bool StartLoopbackDevice();

// The run whose script answers the connections accepted from now on.
void PlayRun(const std::shared_ptr<CDeviceRun>& pRun);

// Ends the run once the servers have seen all of its connections closed, and releases it; false
// when one of them is still open after 5 seconds.
bool WaitUntilServed(std::shared_ptr<CDeviceRun>* ppRun);
