// Standard output carrying bytes, not text: Windows would otherwise turn each byte 10 of a
// picture into 13 10. One file per system implements it.
#pragma once

#include <cstdio>

void SetBinaryOutput(FILE* pFile);
// True when the stream is a terminal (a console window on Windows), where no picture belongs.
bool IsTerminal(FILE* pFile);
