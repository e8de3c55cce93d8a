#include "platform/posix/test_hooks.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Never destroyed: the calls of the clean-up at exit are logged too, after this file's own
// objects would have been.
struct CallLog {
    std::mutex lock;
    bool bLogging = false;
    bool bToStandardError = false;
    std::thread::id idThread;
    std::vector<std::string> lines;
};

std::atomic<bool> theLogging(false);

CallLog& TheCallLog()
{
    static CallLog* const theLog = new CallLog;
    return *theLog;
}

} // namespace

void winapi_hooks::StartCallLog(bool bToStandardError)
{
    CallLog& log = TheCallLog();
    std::lock_guard<std::mutex> lock(log.lock);
    log.lines.clear();
    log.bLogging = true;
    log.bToStandardError = bToStandardError;
    log.idThread = std::this_thread::get_id();
    theLogging = true;
}

std::vector<std::string> winapi_hooks::StopCallLog()
{
    CallLog& log = TheCallLog();
    std::lock_guard<std::mutex> lock(log.lock);
    log.bLogging = false;
    theLogging = false;
    std::vector<std::string> lines;
    lines.swap(log.lines);
    return lines;
}

void winapi_hooks::LogCall(const char* szCall, long n)
{
    // Most calls are made with no log kept: they cost a flag's test.
    if (!theLogging)
        return;
    const std::string sLine = n < 0 ? std::string(szCall) : std::string(szCall) + " " + std::to_string(n);
    CallLog& log = TheCallLog();
    std::lock_guard<std::mutex> lock(log.lock);
    if (!log.bLogging || std::this_thread::get_id() != log.idThread)
        return;
    log.lines.push_back(sLine);
    if (log.bToStandardError)
        std::fprintf(stderr, "call: %s\n", sLine.c_str());
}
