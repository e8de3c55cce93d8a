/*
 * Builds the HTTP answers made from a snapshot: the frame message goes out straight from the
 * snapshot's memory, while the picture is encoded as a PNG anew for each request.
 */
#include "tools/serve/snapshot_responses.h"

#include "tools/serve/image_encoding.h"

#include <chrono>
#include <string>

RESPONSE FrameResponse(const std::shared_ptr<const SNAPSHOT>& pSnapshot)
{
    RESPONSE response;
    response.sContentType = "application/octet-stream";
    response.pb = pSnapshot->sMessage.data();
    response.cb = pSnapshot->sMessage.size();
    // The response points into sMessage without copying it, so it must hold the snapshot until it
    // is sent.
    response.pKeep = pSnapshot;
    // Before the first frame tFetched holds no real time, so no age is given.
    if (pSnapshot->cFrames > 0) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               pSnapshot->tFetched);
        response.asHeaders.emplace_back("X-Kevu-Frame-Age-Ms", std::to_string(age.count()));
    }
    return response;
}

RESPONSE PictureResponse(const SNAPSHOT& snapshot)
{
    if (snapshot.abPixels.empty())
        return Refusal(503, "no camera frame has come from the device yet");
    RESPONSE response =
        TextResponse(200, EncodePng(snapshot.abPixels.data(), KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT), "image/png");
    response.asHeaders.emplace_back("Content-Disposition",
                                    "attachment; filename=\"kevu-frame-" + std::to_string(snapshot.cFrames) + ".png\"");
    return response;
}
