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

std::string NoTelemetryServerAt(const char* szAddress)
{
    return std::string("no KEVU device answered at ") + szAddress +
           " (nothing listens on port 21001 there, or it did not greet as a KEVU telemetry server)";
}

std::string NoRecentInterpreterAt(const char* szAddress)
{
    return std::string("the Rcode interpreter at ") + szAddress +
           " (port 21002) did not answer, or its NL_Version is 250 or less";
}
