#include "bench/reply_collection.h"

#include "bench/call_times.h"
#include "bench/report.h"
#include "kevu/kevu.h"
#include "simulator/device.h"

#include <cstdio>
#include <string>

// A loopback address of this benchmark's own (tests/addresses.txt): the device's ports are fixed.
static const BYTE theDeviceAddress[4] = {127, 196, 2, 1};
// Each collection lasts a quiet gap at least: fewer calls than the relay's keep the run short.
static const int C_TIMED_CALLS = 100;

// The value query's answer, as kevu_value_text gives it.
static bool QueryValue(kevu_device* pDevice)
{
    char szValue[256];
    return kevu_value_text(pDevice, "NL_Battery", szValue, sizeof szValue) == KEVU_OK;
}

// The same query as a raw command: sent, then its echo and its value collected until the quiet gap
// passes with nothing more, as kevu send collects them.
static bool SendAndCollect(kevu_device* pDevice)
{
    if (kevu_send(pDevice, "PRINT:%d:NL_Battery") != KEVU_OK)
        return false;
    char szReply[256];
    int cStrings = 0;
    int nResult = kevu_receive_text_timeout(pDevice, szReply, sizeof szReply, KEVU_WAIT_WINDOW);
    for (; nResult == KEVU_OK; ++cStrings)
        nResult = kevu_receive_text_timeout(pDevice, szReply, sizeof szReply, kevu_quiet_gap(pDevice));
    return nResult == KEVU_ERROR_TIMEOUT && cStrings == 2;
}

static std::string Milliseconds(double dSeconds)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%.2f ms", dSeconds * 1e3);
    return sz;
}

bool CompareReplyCollection()
{
    CSimulatedDevice device;
    if (!device.Start(theDeviceAddress, nullptr)) {
        printf("  cannot start the simulated device\n");
        return false;
    }
    kevu_device* pDevice = nullptr;
    CALL_TIMES value = {}, collected = {};
    bool bTimed = kevu_open_bytes(theDeviceAddress, 1, &pDevice, nullptr) == KEVU_OK;
    bTimed = bTimed && TimeCalls([pDevice]() { return QueryValue(pDevice); }, C_TIMED_CALLS, &value) &&
             TimeCalls([pDevice]() { return SendAndCollect(pDevice); }, C_TIMED_CALLS, &collected);
    const int msGap = pDevice != nullptr ? kevu_quiet_gap(pDevice) : 0;
    kevu_close(pDevice);
    device.Stop();
    if (!bTimed) {
        printf("  the exchanges with the simulated device failed\n");
        return false;
    }
    PrintText("replies: value query on a kevu.h handle, kevu_value_text (median)", Milliseconds(value.dMedian).c_str());
    PrintText("replies: the handle's quiet gap, kevu_quiet_gap", (std::to_string(msGap) + " ms").c_str());
    PrintText("replies: a one-reply raw command sent and its two strings collected until the quiet gap (median)",
              Milliseconds(collected.dMedian).c_str());
    return true;
}
