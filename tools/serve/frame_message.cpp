/*
 * Packs one snapshot into the byte string a viewer receives whole, building the JSON text first
 * because its length has to go out ahead of it.
 */
#include "tools/serve/frame_message.h"

#include "tools/serve/json_text.h"

#include <cstdio>

std::string BuildFrameMessage(const SNAPSHOT& snapshot)
{
    // The count is that of the steady clock, which has no calendar date behind it, so it serves
    // for differences only.
    const long long usFetched =
        std::chrono::duration_cast<std::chrono::microseconds>(snapshot.tFetched.time_since_epoch()).count();
    char szNumbers[256];
    std::snprintf(szNumbers, sizeof szNumbers,
                  "{\"version\":%llu,\"frames\":%llu,\"rcode_version\":%d,\"fps\":%.1f,\"fetched_us\":%lld,"
                  "\"map_bytes\":%zu,\"jpeg_bytes\":%zu,",
                  snapshot.iVersion, snapshot.cFrames, snapshot.nRcodeVersion, snapshot.dFramesPerSecond, usFetched,
                  snapshot.abMap.size(), snapshot.sJpeg.size());
    std::string sJson = szNumbers;
    sJson += "\"state\":" + JsonString(snapshot.sState) + ",\"detail\":" + JsonString(snapshot.sDetail) +
             ",\"variables_problem\":" + JsonString(snapshot.sVariablesProblem) + ",\"values\":[";
    for (size_t i = 0; i < snapshot.anValues.size(); ++i)
        sJson += (i > 0 ? "," : "") + std::to_string(snapshot.anValues[i]);
    sJson += "]}";

    std::string sMessage;
    const size_t cb = sJson.size();
    // Lowest byte first, whatever the machine's own order: 300 bytes of JSON (0x012c) are
    // announced as 2c 01 00 00.
    for (int i = 0; i < 4; ++i)
        sMessage += static_cast<char>((cb >> (8 * i)) & 0xff);
    sMessage += sJson;
    sMessage.append(snapshot.abMap.begin(), snapshot.abMap.end());
    sMessage += snapshot.sJpeg;
    return sMessage;
}
