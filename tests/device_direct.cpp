/*
 * Runs the simulated device itself at the test address, with nothing in between; the destructor
 * stops it, so a test need not.
 */
#include "tests/device_under_test.h"

#include "simulator/device.h"
#include "tests/test_address.h"

struct CDeviceUnderTest::PARTS {
    CSimulatedDevice device;
};

CDeviceUnderTest::CDeviceUnderTest() : m_pParts(new PARTS) {}

CDeviceUnderTest::~CDeviceUnderTest()
{
    Stop();
}

bool CDeviceUnderTest::Start(const char* szImageFile)
{
    return m_pParts->device.Start(TestAddress(), szImageFile);
}

void CDeviceUnderTest::Stop()
{
    m_pParts->device.Stop();
}
