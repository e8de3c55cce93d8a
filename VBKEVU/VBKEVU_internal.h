// What the library's own tests see of the interface module beyond the nine exports.
#pragma once

#include "drawing/color_map.h"
#include "kevuh25.h"

extern CTelemetrySocket theTelemetrySocket;
extern CRcodeSocket theRcodeSocket;

int DrawDib(HDC hdc, int cx, int cy, const BYTE* pbBits);
