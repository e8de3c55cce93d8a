// What the simulator's fuzzer needs of the system's sockets beyond the platform layer, whose names
// would clash with the system's socket header here: a connected pair of stream sockets in this
// process, to feed a server without a port, and reading to the end of a stream.
#pragma once

#include <string>

// The two descriptors, or false.
bool MakeSocketPair(int* pfdClient, int* pfdServer);

// Keeps signals away from the calling thread: libFuzzer's timer interrupts waits, which a server
// would take for a client that sent nothing in time.
void BlockSignalsOfThread();

// Appends all that arrives on fd to *ps until the other side closes; false when the connection fails.
bool ReceiveToEnd(int fd, std::string* ps);
