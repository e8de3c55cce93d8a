/*
 * Polls a frame server over a kept-alive HTTP client and records how old each new frame is on
 * arrival. A reply starts with a 4-byte little-endian length and a JSON header of that length,
 * whose version goes into the next request.
 */
#include "bench/serve_viewer.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

using Clock = std::chrono::steady_clock;

void View(const char* szHost, int nPort, const std::string& sToken, Clock::time_point tEnd, VIEWER_RESULT* pResult)
{
    httplib::Client client(szHost, nPort);
    client.set_keep_alive(true);
    const httplib::Headers headers = {{"X-Kevu-Token", sToken}};
    unsigned long long iSeen = 0, cFramesSeen = 0;
    while (Clock::now() < tEnd) {
        const auto response = client.Get(("/api/frame?after=" + std::to_string(iSeen)).c_str(), headers);
        const auto tArrived = Clock::now();
        // A failed or short reply ends the run quietly; the results gathered so far stay in
        // pResult.
        if (!response || response->status != 200 || response->body.size() < 4)
            return;
        const std::string& s = response->body;
        const size_t cb = static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[1]) << 8 |
                          static_cast<unsigned char>(s[2]) << 16 | static_cast<size_t>(static_cast<unsigned char>(s[3])) << 24;
        const std::string sJson = s.substr(4, cb);
        unsigned long long cFrames = 0;
        long long usFetched = 0;
        std::sscanf(sJson.c_str(), "{\"version\":%llu,\"frames\":%llu", &iSeen, &cFrames);
        const size_t ich = sJson.find("\"fetched_us\":");
        if (ich != std::string::npos)
            usFetched = std::atoll(sJson.c_str() + ich + 13);
        // An unchanged frame count means no new frame, so the reply adds no latency sample.
        if (cFrames == cFramesSeen)
            continue;
        cFramesSeen = cFrames;
        ++pResult->cFrames;
        // The subtraction holds only if fetched_us counts from this steady clock's epoch.
        const Clock::time_point tFetched{std::chrono::microseconds(usFetched)};
        pResult->adLatency.push_back(std::chrono::duration<double, std::micro>(tArrived - tFetched).count());
    }
}

