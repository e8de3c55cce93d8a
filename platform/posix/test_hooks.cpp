// The stand-in's test seam as our test programs have it: the hooks of test_hooks.h.
#include "platform/posix/test_hooks.h"
#include "platform/posix/test_seam.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

int theStartupFailures = 0;
int theStartupCalls = 0;
int theMsPauseAfterConnect = 0;
// Set by a test or fuzzer while other threads may be sleeping.
std::atomic<bool> theSkipSleeps(false);
// Read by the library's threads while a test moves it on.
std::atomic<unsigned long> theMsTickCountAdvanced(0);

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

void winapi_hooks::FailWsaStartup(int cFailures) { theStartupFailures = cFailures; }

int winapi_hooks::WsaStartupCalls() { return theStartupCalls; }

void winapi_hooks::PauseAfterConnect(int ms) { theMsPauseAfterConnect = ms; }

void winapi_hooks::SkipSleeps(bool bSkip) { theSkipSleeps = bSkip; }

void winapi_hooks::AdvanceTickCount(unsigned long ms) { theMsTickCountAdvanced += ms; }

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

bool winapi_seam::StartupRefused()
{
    ++theStartupCalls;
    if (theStartupFailures <= 0)
        return false;
    --theStartupFailures;
    return true;
}

void winapi_seam::Connected()
{
    // A real wait, neither skipped nor logged with the library's own pauses.
    if (theMsPauseAfterConnect > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(theMsPauseAfterConnect));
}

bool winapi_seam::SleepSkipped() { return theSkipSleeps; }

unsigned long winapi_seam::MsTickCountAdvanced() { return theMsTickCountAdvanced; }

void winapi_seam::Called(CALL call, long n)
{
    // Most calls are made with no log kept: they cost a flag's test.
    if (!theLogging)
        return;
    static const char* const aszCalls[] = {"Sleep", "send", "FIONREAD", "closesocket", "WSACleanup"};
    const std::string sCall = aszCalls[call];
    const std::string sLine = n < 0 ? sCall : sCall + " " + std::to_string(n);
    CallLog& log = TheCallLog();
    std::lock_guard<std::mutex> lock(log.lock);
    if (!log.bLogging || std::this_thread::get_id() != log.idThread)
        return;
    log.lines.push_back(sLine);
    if (log.bToStandardError)
        std::fprintf(stderr, "call: %s\n", sLine.c_str());
}
