// What one connection may take of kevu serve, and how many it serves at once: a connection that
// sends slowly, sends nothing, or never reads holds no thread and only its own small buffers, and
// is closed after its deadline; past the limits a request is told so (503) rather than left waiting.
#pragma once

#include <chrono>
#include <cstddef>

// The longest console command taken, in bytes.
const size_t CB_COMMAND_MAX = 1024;

struct SERVER_LIMITS {
    // Connections open at once. At the limit, of those that have shown no token, the one that has
    // waited longest without sending a whole request is closed for a new one; when there is none,
    // the new one is answered 503.
    size_t cConnections = 2048;
    // Viewers waiting for their next frame at once; one more is answered 503.
    size_t cViewers = 1000;
    // A whole request, its header and its body, within this time from when the connection is
    // ready for it (opened, or done with its last request); not renewed by each byte that comes.
    std::chrono::milliseconds requestDeadline{5000};
    // A viewer that asks for the next frame waits for it this long at most.
    std::chrono::milliseconds frameWait{2000};
    // A response must be taken by the viewer within this time.
    std::chrono::milliseconds writeDeadline{10000};
    // The head (the request line and header fields, with the empty line that ends them); the body
    // (of a command).
    size_t cbHeaderMax = 8192;
    size_t cbBodyMax = CB_COMMAND_MAX;
};
