// kevu serve's one connection to an MQTT broker, through libmosquitto on libmosquitto's own thread
// (mosquitto_loop_start). Publishing only hands a message to that thread's queue and returns, so
// that neither the device pump nor the web server ever waits on the broker; what the queue holds
// is counted (BytesWaiting) so that the caller can drop rather than queue without bound. A lost
// connection is made again by that thread, its tries spaced further and further apart.
#pragma once

#include "tools/serve/mqtt_settings.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

struct mosquitto;
struct mosquitto_message;

struct MQTT_CLIENT_EVENTS {
    // Each called on libmosquitto's thread. fnConnected after each connection the broker accepts,
    // subscriptions to be made again then; fnSay with a line for a person at the terminal when the
    // connection is made, refused or lost; fnMessage with each message of a subscribed topic.
    std::function<void()> fnConnected;
    std::function<void(const std::string&)> fnSay;
    std::function<void(const std::string& sTopic, const std::string& sPayload)> fnMessage;
};

class CMqttClient {
public:
    // The will, sWill retained at sWillTopic, is what the broker publishes when the connection
    // ends without a goodbye (the process killed, the network gone).
    CMqttClient(const MQTT_SETTINGS& settings, const std::string& sWillTopic, const std::string& sWill,
                MQTT_CLIENT_EVENTS events);
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    // Sets the connection up and starts its thread, which connects (and connects again) by itself;
    // false, with why, when the settings cannot be used (a CA file that cannot be read, a topic
    // that is no UTF-8).
    bool Start(std::string* psWhy);
    // Publishes sLast retained at the will's topic (the goodbye that the will stands in for),
    // waits a moment for it to go, and ends the connection and its thread.
    void Stop(const std::string& sLast);

    // Queues a message for the broker; false when there is no connection or libmosquitto refuses
    // it. QoS 0 (at most once) for what the next frame replaces, 1 for what must arrive.
    bool Publish(const std::string& sTopic, const std::string& sPayload, int nQos, bool bRetain);
    bool Subscribe(const std::string& sTopic);
    // The bytes of messages published but not yet written to the broker's socket.
    size_t BytesWaiting();
    bool Connected();
    // A topic a message may be published to (valid UTF-8, no wildcards).
    static bool IsPublishTopic(const std::string& sTopic);

private:
    static void OnConnect(mosquitto* pMosquitto, void* pvThis, int nCode);
    static void OnDisconnect(mosquitto* pMosquitto, void* pvThis, int nCode);
    static void OnPublish(mosquitto* pMosquitto, void* pvThis, int iMessage);
    static void OnMessage(mosquitto* pMosquitto, void* pvThis, const mosquitto_message* pMessage);
    static void OnLog(mosquitto* pMosquitto, void* pvThis, int nLevel, const char* szText);
    void Say(const std::string& sLine);

    const MQTT_SETTINGS m_settings;
    const std::string m_sWillTopic, m_sWill;
    const MQTT_CLIENT_EVENTS m_events;
    const std::string m_sBroker;
    mosquitto* m_pMosquitto;
    bool m_bStarted;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bConnected;
    // The last thing told of the connection, so that a broker that keeps refusing is told once.
    std::string m_sLastTold;
    // Each message not yet written, by its id, with its size; and those written before Publish,
    // which does not hold the lock across libmosquitto's call, could count them.
    std::map<int, size_t> m_acbWaiting;
    std::set<int> m_aiWrittenFirst;
    size_t m_cbWaiting;
};
