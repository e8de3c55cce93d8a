// kevu serve's MQTT front, a room above the device pump: on a thread of its own it takes the
// pump's snapshots as a viewer does (keeping the frames coming while it runs) and publishes the
// robot under kevu/NAME/ (mqtt_topics.h): its status, each frame's camera picture and colour map,
// the watched variables, and the Home Assistant discovery messages; with --mqtt-commands it hands
// the commands of kevu/NAME/command to the pump and publishes their replies.
//
// Nothing waits on the broker: a frame that finds too much still waiting to be written is dropped
// and counted, the terminal told how many; the status, values and discovery are published again
// on each new connection.
#pragma once

#include "tools/serve/device_pump.h"
#include "tools/serve/mqtt_client.h"
#include "tools/serve/mqtt_settings.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMqttPublisher {
public:
    CMqttPublisher(CDevicePump* pPump, const MQTT_SETTINGS& settings, std::function<void(const std::string&)> fnSay);
    ~CMqttPublisher();
    CMqttPublisher(const CMqttPublisher&) = delete;
    CMqttPublisher& operator=(const CMqttPublisher&) = delete;

    // False, with why, when a topic cannot be made of the name or a watched variable, or the
    // connection cannot be set up; a broker that is not there yet is no failure.
    bool Start(std::string* psWhy);
    // Publishes the status offline and ends the connection. Before the pump is stopped: replies to
    // commands that it fails then are published nowhere.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    void PublishStatus(const SNAPSHOT& snapshot, Clock::time_point tNow);
    void PublishDiscovery();
    void PublishFrame(const SNAPSHOT& snapshot, Clock::time_point tNow);
    void PublishValues(const SNAPSHOT& snapshot, Clock::time_point tNow);
    void TellDrops(Clock::time_point tNow);
    // On libmosquitto's thread.
    void OnConnected();
    void TakeCommand(const std::string& sTopic, const std::string& sCommand);
    void Reply(const std::string& sCommand, const COMMAND_RESULT& result);
    void Say(const std::string& sLine);

    CDevicePump* const m_pPump;
    const MQTT_SETTINGS m_settings;
    const std::function<void(const std::string&)> m_fnSay;
    const std::vector<std::string> m_asVariables;
    // A frame older than this is no sign of a robot that answers.
    const Clock::duration m_staleAfter;
    CMqttClient m_client;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bStop;
    // A connection was made since the thread last looked: everything retained goes out again.
    bool m_bConnectedAnew;
    size_t m_cCommandsWaiting;

    // Kept by the publisher's thread alone: the status last published (none yet after a new
    // connection), the last snapshot and frame seen, when the next picture is due, the values
    // published and when, and the frames published and dropped.
    bool m_bStatusPublished, m_bOnline;
    unsigned long long m_iVersionSeen, m_cFramesSeen;
    Clock::time_point m_tNextPicture;
    std::vector<bool> m_abValuePublished;
    std::vector<short> m_anValues;
    std::vector<Clock::time_point> m_atValues;
    unsigned long long m_cPublished, m_cDropped, m_cDroppedTold, m_cSeenTold;
    Clock::time_point m_tDropsTold;
};
