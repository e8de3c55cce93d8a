// What the library's own tests see of the interface module beyond the nine exports.
#pragma once

#include "kevuh25.h"

extern CTelemetrySocket theTelemetrySocket;
extern CRcodeSocket theRcodeSocket;

int DrawDib(HDC hdc, int cx, int cy, const BYTE* pbBits);
void RenderColorChannel(const BYTE* pbMap, int iColor, int x, int y, BYTE* pbBits, int cx, int cy, bool bClear);
