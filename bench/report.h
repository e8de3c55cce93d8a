// The rows of the benchmark's table, one a line: what was measured, a tab, and the figure. Both
// builds print the same rows, so that bench/run.sh can set them side by side.
#pragma once

#include "bench/interleaved.h"

// The median time per run and, in brackets, the quartiles about it.
void PrintTime(const char* szWhat, const RUN_TIMES& times);
// The ratio of two medians, with its target where dAtMost is above 0.
void PrintRatio(const char* szWhat, const RUN_TIMES& numerator, const RUN_TIMES& denominator, double dAtMost);
void PrintText(const char* szWhat, const char* szText);
