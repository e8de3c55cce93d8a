// Waiting on a socket with a time limit, the same on both targets: for the client's windows, for a
// connect that has to end in time, and for the test peer and the simulated device to stop when asked.
#pragma once

// True when `hSocket` has input (or a connection to accept) within `msTimeout` milliseconds.
bool WaitReadable(SOCKET hSocket, int msTimeout);
// True when `hSocket` can take more bytes to send within `msTimeout` milliseconds.
bool WaitWritable(SOCKET hSocket, int msTimeout);
// True when a non-blocking connect of `hSocket` has ended within `msTimeout` milliseconds; *pnError
// is then 0 when it connected, or the Windows Sockets error it failed with.
bool WaitConnected(SOCKET hSocket, int msTimeout, int* pnError);

// Starts the system's sockets for a server in this process (Windows Sockets 1.1); true on success.
bool StartServerSockets();
