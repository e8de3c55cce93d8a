// A viewer of kevu serve for the benchmark: it asks for frame after frame as the page does.
// Apart from the simulated device's code, whose socket types are the platform layer's own.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct VIEWER_RESULT {
    int cFrames = 0;
    // From the end of each frame's fetch to the end of its arrival here, in microseconds.
    std::vector<double> adLatency;
};

// Asks the server at szHost:nPort for each next snapshot in turn until tEnd.
void View(const char* szHost, int nPort, const std::string& sToken, std::chrono::steady_clock::time_point tEnd,
          VIEWER_RESULT* pResult);
