// What the server knows of the device at one moment: the connection's state and, once a frame has
// come, the last frame with its colour-detection map and watched variables. Made by the device
// pump once per frame or change of state and handed, unchanged, to every viewer.
#pragma once

#include "kevu/kevu.h"

#include <chrono>
#include <string>
#include <vector>

struct SNAPSHOT {
    // Counts every snapshot made; a viewer asks for one newer than the last it saw.
    unsigned long long iVersion = 0;
    // Frames fetched since the server started; 0 before the first.
    unsigned long long cFrames = 0;
    // "connecting", "connected" or "disconnected", and a sentence on it.
    std::string sState;
    std::string sDetail;
    int nRcodeVersion = 0;
    double dFramesPerSecond = 0;
    std::chrono::steady_clock::time_point tFetched;
    // The last frame (RGB, top row first) as fetched, and as the JPEG the page shows.
    std::vector<unsigned char> abPixels;
    std::string sJpeg;
    std::vector<unsigned char> abMap;
    // The watched variables' values, in the order of their names; empty when they could not be read,
    // sVariablesProblem then saying why.
    std::vector<short> anValues;
    std::string sVariablesProblem;
    // The message that /api/frame sends for this snapshot, made once for every viewer.
    std::string sMessage;
};
