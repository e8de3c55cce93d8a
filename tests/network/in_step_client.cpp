// A client of the simulated device across a real link, for tests/network/run.sh and
// tests/network/measure_outages.sh: it asks for values and frames and judges each result against
// what the device can show (judged_calls.h), so that a reply handed back for a later request is
// seen.
//
//   in_step_client calibrate ADDRESS
//   in_step_client values|frames ADDRESS COUNT OFFSET_MS
//   in_step_client partition SECONDS "DROP COMMAND" "UNDROP COMMAND" ADDRESS/OFFSET_MS/keep|reconnect...
//   in_step_client reopen ADDRESS OFFSET_MS SECONDS "DROP COMMAND" "UNDROP COMMAND"
//   in_step_client cancel ADDRESS COUNT "DROP COMMAND" "UNDROP COMMAND"
//
// OFFSET_MS is what calibrate printed for the device: where its clock stands on this machine's.
#include "kevu/kevu.h"
#include "tests/network/in_step_modes.h"
#include "tests/network/judged_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Calibrate(const char* szAddress)
{
    kevu_device* p = Open(szAddress);
    std::vector<long long> vmsOffsets;
    for (int i = 0; i < 9; ++i) {
        const long long msSent = MsNow();
        int nTicks = 0;
        if (kevu_variable(p, "NL_Ticks", &nTicks) != KEVU_OK)
            continue;
        vmsOffsets.push_back((msSent + MsNow()) / 2 - 100LL * static_cast<unsigned short>(nTicks) - 50);
    }
    kevu_close(p);
    if (vmsOffsets.empty())
        return 2;
    std::sort(vmsOffsets.begin(), vmsOffsets.end());
    std::printf("%lld\n", vmsOffsets[vmsOffsets.size() / 2]);
    return 0;
}

int Repeat(const char* szMode, const char* szAddress, int cCalls, long long msOffset)
{
    kevu_device* p = Open(szAddress);
    TALLY tally;
    const bool bFrames = std::strcmp(szMode, "frames") == 0;
    for (int i = 0; i < cCalls; ++i) {
        if (bFrames)
            FetchFrame(p, &tally);
        else
            AskTicks(p, msOffset, &tally);
    }
    kevu_close(p);
    Print(szMode, tally);
    return tally.cStale == 0 && tally.cOk > 0 ? 0 : 1;
}

// "ADDRESS/OFFSET_MS/keep" or "ADDRESS/OFFSET_MS/reconnect"; false for anything else.
bool ParseHandle(char* szHandle, HANDLED_DEVICE* pDevice)
{
    char* pchOffset = std::strchr(szHandle, '/');
    char* pchKind = pchOffset != nullptr ? std::strchr(pchOffset + 1, '/') : nullptr;
    if (pchKind == nullptr)
        return false;
    *pchOffset = '\0';
    *pchKind = '\0';
    pDevice->szAddress = szHandle;
    pDevice->msOffset = std::atoll(pchOffset + 1);
    pDevice->bReconnect = std::strcmp(pchKind + 1, "reconnect") == 0;
    return pDevice->bReconnect || std::strcmp(pchKind + 1, "keep") == 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: see the top of tests/network/in_step_client.cpp\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string sMode = argc > 2 ? argv[1] : "";
    if (sMode == "calibrate" && argc == 3)
        return Calibrate(argv[2]);
    if ((sMode == "values" || sMode == "frames") && argc == 5)
        return Repeat(argv[1], argv[2], std::atoi(argv[3]), std::atoll(argv[4]));
    if (sMode == "partition" && argc >= 6) {
        std::vector<HANDLED_DEVICE> vDevices(static_cast<size_t>(argc - 5));
        for (int i = 5; i < argc; ++i) {
            if (!ParseHandle(argv[i], &vDevices[static_cast<size_t>(i - 5)]))
                return Usage();
        }
        return Partition(std::atoi(argv[2]), argv[3], argv[4], vDevices);
    }
    if (sMode == "reopen" && argc == 7)
        return Reopen(argv[2], std::atoll(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
    if (sMode == "cancel" && argc == 6)
        return CancelLatency(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    return Usage();
}
