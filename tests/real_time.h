// The tests' own measure of time: the steady clock, which the stand-in's tick clock, moved on by
// the tests' hooks, leaves alone; a pause, a stream or a bound a test measures is real time.
#pragma once

#include <chrono>

typedef std::chrono::steady_clock RealClock;

inline double SecondsSince(RealClock::time_point t)
{
    return std::chrono::duration<double>(RealClock::now() - t).count();
}
