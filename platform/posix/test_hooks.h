// For the library's tests: the stand-in's ways to make calls fail or wait, its tick clock moved
// on, and a log of the calls that leave no trace in what a device receives (pauses, purges, the
// clean-up at unload). Only our test programs have them (test_seam.h says how).
#pragma once

#include <string>
#include <vector>

namespace winapi_hooks {

// The next `cFailures` calls of WSAStartup fail with WSASYSNOTREADY.
void FailWsaStartup(int cFailures);
// How many times WSAStartup has been called in this process.
int WsaStartupCalls();

// From now on, connect returns only `ms` milliseconds after the connection is made, so that what a
// server sends as it accepts has arrived when the caller goes on.
void PauseAfterConnect(int ms);
// Sleep returns at once (and is still logged).
void SkipSleeps(bool bSkip);
// GetTickCount counts ms further from now on, in every thread: the tick clock reads as it would
// ms later, and still runs on and never goes back. Whatever waits in real time (the system's
// waits, Sleep, std::chrono's clocks) is not moved.
void AdvanceTickCount(unsigned long ms);

// Logs the calling thread's calls, one line each: "Sleep 10", "send 5" (the bytes it was asked to
// send), "FIONREAD" (ioctlsocket asking what waits), "WSACleanup", "closesocket".
// With bToStandardError each line is also written there at once, for what happens at exit.
void StartCallLog(bool bToStandardError = false);
// The lines logged since the start; the log stops.
std::vector<std::string> StopCallLog();

} // namespace winapi_hooks
