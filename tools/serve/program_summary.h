// What the web server knows of the front for programs: the programs connected, as the page lists
// them. The server is handed the call that lists them, and nothing else of the front.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct PROGRAM_SUMMARY {
    std::string sAddress;
    std::chrono::system_clock::time_point tSince;
    double dExchangesPerSecond;
};

// The programs connected, the first first; an empty function where kevu serve has no front.
using PROGRAMS_CALL = std::function<std::vector<PROGRAM_SUMMARY>()>;
