// The answers that carry a snapshot: /api/frame's message and /api/picture.png's file.
#pragma once

#include "tools/serve/http_messages.h"
#include "tools/serve/snapshot.h"

#include <memory>

// The snapshot's message, shared with every viewer it goes to; X-Kevu-Frame-Age-Ms tells how old
// its frame is, once there is one.
RESPONSE FrameResponse(const std::shared_ptr<const SNAPSHOT>& pSnapshot);
// The snapshot's camera frame as a PNG file to save; 503 before the first frame has come.
RESPONSE PictureResponse(const SNAPSHOT& snapshot);
