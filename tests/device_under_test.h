// The device that the end-to-end tests talk to at TestAddress: the simulated device itself, or
// kevu serve standing in for it (its front for programs at TestAddress, the simulated device behind
// it at RelayTestAddress). Which one is the test program's choice, by the file it links:
// device_direct.cpp or serve/device_through_serve.cpp; the tests are the same, and so must their
// results be.
#pragma once

#include <memory>

class CDeviceUnderTest {
public:
    CDeviceUnderTest();
    ~CDeviceUnderTest();
    CDeviceUnderTest(const CDeviceUnderTest&) = delete;
    CDeviceUnderTest& operator=(const CDeviceUnderTest&) = delete;

    // The camera shows szImageFile (PNG or JPEG), or the moving scene when it is null; false when
    // the picture is not taken or a port cannot be listened on.
    bool Start(const char* szImageFile);
    void Stop();

private:
    struct PARTS;
    std::unique_ptr<PARTS> m_pParts;
};
