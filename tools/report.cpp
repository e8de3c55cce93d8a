#include "tools/report.h"

#include <cstdio>

int ReportFailure(const char* szTool, const char* szStep, const std::string& sWhy)
{
    std::fprintf(stderr, "%s: %s: %s\n", szTool, szStep, sWhy.c_str());
    return EXIT_STEP_FAILED;
}

int ReportUsageError(const char* szTool, const std::string& sWhy, const char* szUsage)
{
    std::fprintf(stderr, "%s: %s\n\n%s", szTool, sWhy.c_str(), szUsage);
    return EXIT_USAGE;
}
