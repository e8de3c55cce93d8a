// kevu serve's MQTT front in a build without libmosquitto: it says so.
#include "tools/serve/mqtt_front.h"

class CMqttPublisher {};

CMqttFront::CMqttFront(CDevicePump*, const MQTT_SETTINGS&, std::function<void(const std::string&)>) {}

CMqttFront::~CMqttFront() = default;

bool CMqttFront::Start(std::string* psWhy)
{
    *psWhy = "this build of kevu serve has no MQTT client: it is built with one where libmosquitto-dev is installed";
    return false;
}

void CMqttFront::Stop() {}
