/*
 * Runs the simulated device behind a pump and a program front. Start brings the device up first
 * and starts the pump only once the front has started; Stop halts the pump before anything is
 * destroyed.
 */
#include "tests/device_under_test.h"

#include "simulator/device.h"
#include "tests/test_address.h"
#include "tools/serve/program_front.h"

#include <cstring>

struct CDeviceUnderTest::PARTS {
    CSimulatedDevice device;
    std::unique_ptr<CDevicePump> pPump;
    std::unique_ptr<CProgramFront> pFront;
};

CDeviceUnderTest::CDeviceUnderTest() : m_pParts(new PARTS) {}

CDeviceUnderTest::~CDeviceUnderTest()
{
    Stop();
}

bool CDeviceUnderTest::Start(const char* szImageFile)
{
    if (!m_pParts->device.Start(RelayTestAddress(), szImageFile))
        return false;
    PUMP_SETTINGS settings;
    settings.sAddress = RelayTestAddressText();
    // As kevu serve runs: the page's watched variables hold one of the device's arrays.
    settings.asWatched = {"NL_Ticks"};
    m_pParts->pPump.reset(new CDevicePump(settings));
    FRONT_SETTINGS front;
    std::memcpy(front.abAddress, TestAddress(), sizeof front.abAddress);
    m_pParts->pFront.reset(new CProgramFront(m_pParts->pPump.get(), front));
    std::string sWhy;
    if (!m_pParts->pFront->Start(&sWhy))
        return false;
    m_pParts->pPump->Start();
    return true;
}

void CDeviceUnderTest::Stop()
{
    // There is no pump when Start was not called or the device failed to start, or when the
    // destructor repeats an earlier Stop.
    if (m_pParts->pPump)
        m_pParts->pPump->Stop();
    // Destroyed before the pump, whose raw pointer it was given.
    m_pParts->pFront.reset();
    m_pParts->pPump.reset();
    m_pParts->device.Stop();
}
