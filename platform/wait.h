// What servers need beyond the client's calls, the same on both targets: waiting on a socket with a
// time limit, so that the test peer and the simulated device can stop when asked.
#pragma once

// True when `hSocket` has input (or a connection to accept) within `msTimeout` milliseconds.
bool WaitReadable(SOCKET hSocket, int msTimeout);
// True when `hSocket` can take more bytes to send within `msTimeout` milliseconds.
bool WaitWritable(SOCKET hSocket, int msTimeout);

// Starts the system's sockets for a server in this process (Windows Sockets 1.1); true on success.
bool StartServerSockets();
