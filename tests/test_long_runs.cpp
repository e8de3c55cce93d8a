// The library against the simulated device for thousands of exchanges, as a program that watches
// the device all day makes them: every call succeeds, and the process holds no more handles
// (sockets, descriptors, threads) after the run than after a single cycle.
#include "VBKEVU/VBKEVU.h"
#include "kevuh25.h"
#include "tests/long_run.h"
#include "tests/memory_dc.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const KEVU_BOOL VB_TRUE = -1;
const int CCH_VALUE = 256;

TEST(LongRuns, TenThousandCameraPicturesOnOneConnection)
{
    CMemoryDc dc(CX_LARGE_IMAGE, CY_LARGE_IMAGE);
    ASSERT_TRUE(dc.IsReady());
    ExpectNoHandleLeft(10000, [&dc](int cPictures) {
        ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 0));
        ExpectEveryCycle(cPictures, [&dc] { return KEVU_GetLargeImage(dc.Handle()) == VB_TRUE; });
        KEVU_Disconnect();
    });
}

// The device serves one client at a time: each connect is greeted only once the connection before
// it has been closed.
TEST(LongRuns, AThousandTelemetryConnections)
{
    ExpectNoHandleLeft(1000, [](int cConnections) {
        ExpectEveryCycle(cConnections, [] {
            const bool bConnected = KEVU_Connect(TestAddress(), 0) == VB_TRUE;
            KEVU_Disconnect();
            return bConnected;
        });
    });
}

// Each of these connects pauses 500 ms for the interpreter.
TEST(LongRuns, AHundredConnectionsWithTheRcodeChannel)
{
    ExpectNoHandleLeft(100, [](int cConnections) {
        ExpectEveryCycle(cConnections, [] {
            char achValue[CCH_VALUE];
            const bool bServed = KEVU_Connect(TestAddress(), 1) == VB_TRUE &&
                                 KEVU_GetValue("NL_Version", achValue) == VB_TRUE &&
                                 std::string(achValue, 4) == "260 ";
            KEVU_Disconnect();
            return bServed;
        });
    });
}

} // namespace
