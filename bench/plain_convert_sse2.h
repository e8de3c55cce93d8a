// ConvertYuvToBgr's source built for SSE2 floating point (plain_convert_sse2.cpp).
#pragma once

#include "platform/platform.h"

void ConvertYuvToBgrSse2(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU);
