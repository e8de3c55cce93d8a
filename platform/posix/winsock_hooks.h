// For tests of the library's start-up of Windows Sockets: make it fail and count the calls.
#pragma once

namespace winapi_hooks {

// The next `cFailures` calls of WSAStartup fail with WSASYSNOTREADY.
void FailWsaStartup(int cFailures);
// How many times WSAStartup has been called in this process.
int WsaStartupCalls();

} // namespace winapi_hooks
