/*
 * Helpers that turn timing samples into printed table rows and settle which kevu program a
 * benchmark starts.
 */
#include "bench/serve/bench_rows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

double Median(std::vector<double> ad)
{
    if (ad.empty())
        return 0;
    std::sort(ad.begin(), ad.end());
    // Samples 4, 1, 3, 2 sort to 1, 2, 3, 4, and index 2 gives 3.
    return ad[ad.size() / 2];
}

void Row(const std::string& sWhat, const std::string& sFigure)
{
    std::printf("| %s | %s |\n", sWhat.c_str(), sFigure.c_str());
    std::fflush(stdout);
}

std::string Format(const char* szFormat, double d1, double d2, double d3)
{
    char sz[256];
    // Text beyond 255 characters is cut; numbers the format does not use are ignored.
    std::snprintf(sz, sizeof sz, szFormat, d1, d2, d3);
    return sz;
}

std::string Target(bool bMet)
{
    return bMet ? "met" : "NOT MET";
}

std::string KevuBesideThis()
{
    char szPath[4096];
    const ssize_t cch = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (cch <= 0)
        return "kevu";
    // readlink writes no terminating zero, so the length it returns bounds the string.
    const std::string sPath(szPath, static_cast<size_t>(cch));
    return sPath.substr(0, sPath.rfind('/') + 1) + "kevu";
}

bool ReadBenchArguments(int argc, char** argv, bool* pbSmall, std::string* psKevu)
{
    *pbSmall = false;
    *psKevu = KevuBesideThis();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            *pbSmall = true;
        } else if (std::strcmp(argv[i], "--kevu") == 0 && i + 1 < argc) {
            *psKevu = argv[++i];
        } else {
            // A --kevu with no path after it ends here too.
            std::fprintf(stderr, "usage: %s [--small] [--kevu PATH]\n", argv[0]);
            return false;
        }
    }
    return true;
}
