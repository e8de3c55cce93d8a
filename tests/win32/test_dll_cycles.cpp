// VBKEVU.dll loaded, used and unloaded a thousand times, as by a host that loads the library for
// each task: every load connects and draws a camera picture, every unload closes the connection
// it leaves open, and the process does not gather handles from one load to the next.
//
// The simulated device runs in this process. Its library (kevu_simulator, over kevu_server and
// the platform's waiting and server start-up) holds none of the library's insides, only the
// protocol's constants from kevuh25.h: this program still has no copy of the exports, and each
// call reaches the DLL through GetProcAddress.
#include "tests/long_run.h"
#include "tests/memory_dc.h"
#include "tests/test_address.h"
#include "tests/win32/vbkevu_dll.h"

#include <gtest/gtest.h>

namespace {

const KEVU_BOOL VB_TRUE = -1;
const int CX_PICTURE = 176;
const int CY_PICTURE = 144;

// Load, connect the telemetry channel, draw a picture, and unload with the channel still open.
bool LoadConnectDrawUnload(HDC hdc)
{
    CVbkevuDll dll;
    const auto pfnConnect = dll.Export<decltype(&KEVU_Connect)>("_KEVU_Connect@8");
    const auto pfnGetLargeImage = dll.Export<decltype(&KEVU_GetLargeImage)>("_KEVU_GetLargeImage@4");
    return dll.Handle() != NULL && pfnConnect != NULL && pfnGetLargeImage != NULL &&
           pfnConnect(TestAddress(), 0) == VB_TRUE && pfnGetLargeImage(hdc) == VB_TRUE && dll.Free() &&
           GetModuleHandleA("VBKEVU.dll") == NULL;
}

// The device serves one client at a time: a load's connect is greeted only once the unload before
// it has closed its connection.
TEST(DllCycles, AThousandLoadsThatConnectAndDraw)
{
    CMemoryDc dc(CX_PICTURE, CY_PICTURE);
    ASSERT_TRUE(dc.IsReady());
    ExpectNoHandleLeft(1000, [&dc](int cLoads) {
        ExpectEveryCycle(cLoads, [&dc] { return LoadConnectDrawUnload(dc.Handle()); });
    });
}

} // namespace
