// What the long runs share: cycles that must all succeed, and the process's open handles counted
// around a run against the simulated device.
#pragma once

#include <functional>

// Runs fnCycle cCycles times and expects every one to succeed, naming the first that did not.
void ExpectEveryCycle(int cCycles, const std::function<bool()>& fnCycle);

// Runs fnRun(1), then fnRun(cCycles), each against a simulated device of its own at TestAddress()
// that is stopped after it. The single cycle starts what a process starts only once (the sockets
// layer, the device's threads); the process must then hold as many handles after the long run as
// after it. fnRun leaves the library's channels closed. Prints the time and the counts.
void ExpectNoHandleLeft(int cCycles, const std::function<void(int cCycles)>& fnRun);
