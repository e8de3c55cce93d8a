/*
 * Forwards Start and Stop to CMqttPublisher; the destructor is defined here because unique_ptr
 * needs the complete type to delete it.
 */
#include "tools/serve/mqtt_front.h"

#include "tools/serve/mqtt_publisher.h"

CMqttFront::CMqttFront(CDevicePump* pPump, const MQTT_SETTINGS& settings, std::function<void(const std::string&)> fnSay)
    : m_pPublisher(new CMqttPublisher(pPump, settings, std::move(fnSay)))
{
}

CMqttFront::~CMqttFront() = default;

bool CMqttFront::Start(std::string* psWhy)
{
    return m_pPublisher->Start(psWhy);
}

void CMqttFront::Stop()
{
    m_pPublisher->Stop();
}
