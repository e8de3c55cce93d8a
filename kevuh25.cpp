// The device link's module as a whole: its assertions. What stands behind kevuh25.h is in kevuh25/,
// a file for each concern.
#include "kevuh25.h"

#include <cstdio>

static void ReportToDebugger(const char* szExpression, const char* szModule)
{
    char szReport[512];
    std::snprintf(szReport, sizeof szReport, "%s: assertion failed: %s\n", szModule, szExpression);
    OutputDebugStringA(szReport);
}

static PFNASSERTIONREPORT thepfnAssertionReport = ReportToDebugger;

void ReportAssertion(const char* szExpression, const char* szModule)
{
    thepfnAssertionReport(szExpression, szModule);
}

PFNASSERTIONREPORT SetAssertionReport(PFNASSERTIONREPORT pfnReport)
{
    const PFNASSERTIONREPORT pfnPrevious = thepfnAssertionReport;
    thepfnAssertionReport = pfnReport != NULL ? pfnReport : ReportToDebugger;
    return pfnPrevious;
}
