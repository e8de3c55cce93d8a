// What kevu serve's benchmarks share: the median of their samples, their table rows, and where the
// kevu program they start is found.
#pragma once

#include <string>
#include <vector>

// The middle sample (the upper of the two middle ones for an even count), 0 for none.
double Median(std::vector<double> ad);
// One row of the printed table, "| what | figure |", written at once.
void Row(const std::string& sWhat, const std::string& sFigure);
// Up to three numbers in a printf format, as text.
std::string Format(const char* szFormat, double d1, double d2 = 0, double d3 = 0);
// "met" or "NOT MET".
std::string Target(bool bMet);
// The kevu program in this program's folder, or "kevu" (found on the PATH) when that cannot be told.
std::string KevuBesideThis();
// The benchmarks' command line, [--small] [--kevu PATH]: whether the small run is asked for, and
// the kevu program to start (KevuBesideThis() unless given). False, with the usage told, for
// anything else.
bool ReadBenchArguments(int argc, char** argv, bool* pbSmall, std::string* psKevu);
