/*
 * Prints rows to standard output, taking times in seconds and showing them in microseconds.
 */
#include "bench/report.h"

#include <cstdio>

// Microseconds with three significant figures or more.
static void PrintMicroseconds(double dSeconds)
{
    const double dMicroseconds = dSeconds * 1e6;
    // The size picks the decimals: 4.567 prints as 4.57, 45.67 as 45.7 and 456.7 as 457.
    printf(dMicroseconds < 10 ? "%.2f" : dMicroseconds < 100 ? "%.1f" : "%.0f", dMicroseconds);
}

void PrintTime(const char* szWhat, const RUN_TIMES& times)
{
    printf("%s\t", szWhat);
    PrintMicroseconds(times.dMedian);
    printf(" µs [");
    PrintMicroseconds(times.dLowQuartile);
    printf("–");
    PrintMicroseconds(times.dHighQuartile);
    printf("]\n");
}

void PrintRatio(const char* szWhat, const RUN_TIMES& numerator, const RUN_TIMES& denominator, double dAtMost)
{
    // A denominator of 0 gives a ratio of 0 instead of a division by zero.
    const double dRatio = denominator.dMedian > 0 ? numerator.dMedian / denominator.dMedian : 0;
    printf(dRatio < 10 ? "%s\t%.2f ×" : "%s\t%.1f ×", szWhat, dRatio);
    if (dAtMost > 0)
        printf(" (target ≤ %g: %s)", dAtMost, dRatio <= dAtMost ? "met" : "NOT MET");
    printf("\n");
}

void PrintText(const char* szWhat, const char* szText)
{
    printf("%s\t%s\n", szWhat, szText);
}
