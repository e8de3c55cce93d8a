// Catches the library's assertion reports for the lifetime of the object.
#pragma once

#include "kevuh25.h"

#include <string>
#include <vector>

class CAssertionRecorder {
public:
    CAssertionRecorder() : m_pfnPrevious(SetAssertionReport(&CAssertionRecorder::Report)) { Reports().clear(); }
    ~CAssertionRecorder() { SetAssertionReport(m_pfnPrevious); }
    CAssertionRecorder(const CAssertionRecorder&) = delete;
    CAssertionRecorder& operator=(const CAssertionRecorder&) = delete;

    // Each report as "module: expression", in order.
    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> theReports;
        return theReports;
    }

private:
    static void Report(const char* szExpression, const char* szModule)
    {
        Reports().push_back(std::string(szModule) + ": " + szExpression);
    }
    PFNASSERTIONREPORT m_pfnPrevious;
};

// Assertions are compiled out of release builds; tests of their reports skip there.
#ifdef NDEBUG
const bool ASSERTIONS_ENABLED = false;
#else
const bool ASSERTIONS_ENABLED = true;
#endif
