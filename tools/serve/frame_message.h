// The message /api/frame sends: a 4-byte little-endian length, a JSON text of that length (state,
// frame rate, counts, variable values, the byte counts that follow), then the colour-detection
// map's cells and the camera frame as JPEG.
#pragma once

#include "tools/serve/snapshot.h"

std::string BuildFrameMessage(const SNAPSHOT& snapshot);
