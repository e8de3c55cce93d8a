#include "tools/common/report.h"

#include <cstdio>
#include <cstring>

int ReportFailure(const char* szTool, const char* szStep, const std::string& sWhy)
{
    std::fprintf(stderr, "%s: %s: %s\n", szTool, szStep, sWhy.c_str());
    return EXIT_STEP_FAILED;
}

int ReportUsageError(const char* szTool, const std::string& sWhy)
{
    std::fprintf(stderr, "%s: %s\n%s --help tells how to use it.\n", szTool, sWhy.c_str(), szTool);
    return EXIT_USAGE;
}

const char* ProjectVersion()
{
    return KEVU_VERSION_TEXT;
}

bool IsHelpOption(const char* szArgument)
{
    return std::strcmp(szArgument, "--help") == 0 || std::strcmp(szArgument, "-h") == 0;
}

bool PrintedVersion(const char* szTool, const char* szArgument, const char* szLibraryVersion)
{
    if (std::strcmp(szArgument, "--version") != 0)
        return false;
    std::printf("%s %s\n", szTool, ProjectVersion());
    if (szLibraryVersion != nullptr)
        std::printf("kevu library %s\n", szLibraryVersion);
    return true;
}
