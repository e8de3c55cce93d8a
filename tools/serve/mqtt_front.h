// kevu serve's MQTT front as its command line starts it: built on libmosquitto where the build
// found it (mqtt_front.cpp), and otherwise a front that says it is not there
// (mqtt_unavailable.cpp), as kevu serve itself does where it cannot be built.
#pragma once

#include "tools/serve/device_pump.h"
#include "tools/serve/mqtt_settings.h"

#include <functional>
#include <memory>
#include <string>

class CMqttPublisher;

class CMqttFront {
public:
    CMqttFront(CDevicePump* pPump, const MQTT_SETTINGS& settings, std::function<void(const std::string&)> fnSay);
    ~CMqttFront();
    CMqttFront(const CMqttFront&) = delete;
    CMqttFront& operator=(const CMqttFront&) = delete;

    // False, with why, when it cannot publish (in this build, or with these settings).
    bool Start(std::string* psWhy);
    // Before the pump stops.
    void Stop();

private:
    std::unique_ptr<CMqttPublisher> m_pPublisher;
};
