// Where the stand-in lets the library's tests in (test_hooks.h): it calls these at the moments
// below. The shipped libraries link them from no_test_hooks.cpp, where they do nothing, and our
// test programs from test_hooks.cpp; so what ships holds no test state or logic, only these calls.
#pragma once

namespace winapi_seam {

// At each WSAStartup: true makes it fail with WSASYSNOTREADY.
bool StartupRefused();
// After each connect that succeeded.
void Connected();
// At each Sleep, once it is logged: true makes it return at once.
bool SleepSkipped();
// At each GetTickCount: the milliseconds added to the system's count.
unsigned long MsTickCountAdvanced();
// The calls that leave no trace in what a device receives; FIONREAD is ioctlsocket asking what waits.
enum CALL { CALL_SLEEP, CALL_SEND, CALL_FIONREAD, CALL_CLOSESOCKET, CALL_WSACLEANUP };
// At each of those calls; n is the milliseconds or bytes asked for, or -1.
void Called(CALL call, long n = -1);

} // namespace winapi_seam
