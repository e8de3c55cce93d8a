#include "tools/serve/mqtt_publisher.h"

#include "tools/serve/image_encoding.h"
#include "tools/serve/json_text.h"
#include "tools/serve/mqtt_topics.h"
#include "tools/serve/server_limits.h"

#include <algorithm>
#include <cstdio>

namespace {

// The longest the thread waits for a snapshot: how soon it sees a frame that does not come, a new
// connection or Stop.
const int WAKE_MS = 100;
// A frame is dropped while this much of what was published is still to be written: the broker
// or the network is slower than the frames come, and a newer frame will do.
const size_t CB_WAITING_FOR_FRAMES_MAX = 128 * 1024;
// Values and replies are held back, to go out with a later snapshot, past this.
const size_t CB_WAITING_MAX = 1024 * 1024;
// Commands handed to the pump and not yet answered; one more is refused.
const size_t MAX_COMMANDS_WAITING = 8;
// Dropped frames are told at most this often.
const auto DROPS_TOLD_EVERY = std::chrono::seconds(10);
// The least a frame may be late before the robot counts as not answering: a busy machine may hold
// the pump up for a moment, and a status that flickers is no use to a dashboard.
const auto STALE_AFTER_LEAST = std::chrono::seconds(1);

const char ONLINE[] = "online";
const char OFFLINE[] = "offline";

std::chrono::steady_clock::duration FrameTime(int nFramesPerSecond)
{
    return std::chrono::microseconds(1000000 / nFramesPerSecond);
}

} // namespace

CMqttPublisher::CMqttPublisher(CDevicePump* pPump, const MQTT_SETTINGS& settings,
                               std::function<void(const std::string&)> fnSay)
    : m_pPump(pPump), m_settings(settings), m_fnSay(std::move(fnSay)), m_asVariables(pPump->Settings().asWatched),
      m_staleAfter(std::max<Clock::duration>(
          STALE_AFTER_LEAST,
          2 * FrameTime(settings.nFramesPerSecond > 0 ? settings.nFramesPerSecond
                                                       : pPump->Settings().nMaxFramesPerSecond))),
      m_client(settings, RobotTopic(settings.sName, "status"), OFFLINE,
               {[this] { OnConnected(); }, [this](const std::string& sLine) { Say(sLine); },
                [this](const std::string& sTopic, const std::string& sPayload) { TakeCommand(sTopic, sPayload); }}),
      m_bStop(false), m_bConnectedAnew(false), m_cCommandsWaiting(0), m_bStatusPublished(false), m_bOnline(false),
      m_iVersionSeen(0), m_cFramesSeen(0), m_abValuePublished(m_asVariables.size()),
      m_anValues(m_asVariables.size()), m_atValues(m_asVariables.size()), m_cPublished(0), m_cDropped(0),
      m_cDroppedTold(0), m_cSeenTold(0)
{
}

CMqttPublisher::~CMqttPublisher()
{
    Stop();
}

bool CMqttPublisher::Start(std::string* psWhy)
{
    std::vector<std::string> asTopics = {"status", "camera", "colors", "frame", "command", "reply"};
    for (const std::string& sVariable : m_asVariables)
        asTopics.push_back("values/" + sVariable);
    for (const std::string& sTopic : asTopics)
        if (sTopic.find_first_of("+#") != std::string::npos || std::count(sTopic.begin(), sTopic.end(), '/') > 1 ||
            !CMqttClient::IsPublishTopic(RobotTopic(m_settings.sName, sTopic))) {
            *psWhy = "cannot publish to " + RobotTopic(m_settings.sName, sTopic) +
                     ": a topic level is valid UTF-8 without /, + or #";
            return false;
        }
    if (!m_client.Start(psWhy))
        return false;
    m_tDropsTold = Clock::now();
    m_thread = std::thread(&CMqttPublisher::Run, this);
    return true;
}

void CMqttPublisher::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (!m_thread.joinable())
        return;
    m_thread.join();
    m_client.Stop(OFFLINE);
}

void CMqttPublisher::Run()
{
    for (;;) {
        bool bAnew;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStop)
                return;
            bAnew = m_bConnectedAnew;
            m_bConnectedAnew = false;
        }
        if (bAnew) {
            m_bStatusPublished = false;
            std::fill(m_abValuePublished.begin(), m_abValuePublished.end(), false);
            PublishDiscovery();
        }
        // The broker's subscribers are viewers: frames are fetched for them.
        m_pPump->AskForFrames();
        const std::shared_ptr<const SNAPSHOT> pSnapshot = m_pPump->WaitForSnapshot(m_iVersionSeen, WAKE_MS);
        const Clock::time_point tNow = Clock::now();
        PublishStatus(*pSnapshot, tNow);
        if (pSnapshot->iVersion != m_iVersionSeen) {
            m_iVersionSeen = pSnapshot->iVersion;
            if (pSnapshot->cFrames != m_cFramesSeen) {
                m_cFramesSeen = pSnapshot->cFrames;
                PublishFrame(*pSnapshot, tNow);
            }
        }
        // The last values of a robot that does not answer are not told again as if they were new.
        if (m_bOnline)
            PublishValues(*pSnapshot, tNow);
        TellDrops(tNow);
    }
}

void CMqttPublisher::PublishStatus(const SNAPSHOT& snapshot, Clock::time_point tNow)
{
    const bool bOnline =
        snapshot.sState == "connected" && snapshot.cFrames > 0 && tNow - snapshot.tFetched < m_staleAfter;
    if (m_bStatusPublished && bOnline == m_bOnline)
        return;
    // Not published while there is no connection: it goes out with the next.
    if (m_client.Publish(RobotTopic(m_settings.sName, "status"), bOnline ? ONLINE : OFFLINE, 1, true)) {
        m_bStatusPublished = true;
        m_bOnline = bOnline;
    }
}

void CMqttPublisher::PublishDiscovery()
{
    if (!m_settings.bDiscovery)
        return;
    for (const MQTT_MESSAGE& message : DiscoveryMessages(m_settings.sName, m_asVariables))
        m_client.Publish(message.sTopic, message.sPayload, 1, true);
}

void CMqttPublisher::PublishFrame(const SNAPSHOT& snapshot, Clock::time_point tNow)
{
    if (snapshot.sJpeg.empty())
        return;
    if (m_settings.nFramesPerSecond > 0) {
        if (tNow < m_tNextPicture)
            return;
        const Clock::duration frameTime = FrameTime(m_settings.nFramesPerSecond);
        // Kept to its rate on average; a schedule that fell behind starts again from now.
        m_tNextPicture = (tNow - m_tNextPicture < frameTime ? m_tNextPicture : tNow) + frameTime;
    }
    if (!m_client.Connected())
        return;
    if (m_client.BytesWaiting() > CB_WAITING_FOR_FRAMES_MAX) {
        ++m_cDropped;
        return;
    }
    ++m_cPublished;
    const long long usFetched =
        std::chrono::duration_cast<std::chrono::microseconds>(snapshot.tFetched.time_since_epoch()).count();
    char szFrame[256];
    std::snprintf(szFrame, sizeof szFrame,
                  "{\"frames\":%llu,\"fetched_us\":%lld,\"fps\":%.1f,\"published\":%llu,\"dropped\":%llu}",
                  snapshot.cFrames, usFetched, snapshot.dFramesPerSecond, m_cPublished, m_cDropped);
    m_client.Publish(RobotTopic(m_settings.sName, "frame"), szFrame, 0, false);
    m_client.Publish(RobotTopic(m_settings.sName, "camera"), snapshot.sJpeg, 0, false);
    if (snapshot.abMap.size() == KEVU_COLOR_MAP_BYTES) {
        std::vector<unsigned char> abPicture(KEVU_COLOR_PICTURE_BYTES);
        if (kevu_color_picture(snapshot.abMap.data(), abPicture.data(), KEVU_LAYOUT_RGB) == KEVU_OK)
            m_client.Publish(RobotTopic(m_settings.sName, "colors"),
                             EncodePng(abPicture.data(), KEVU_COLOR_MAP_WIDTH, KEVU_COLOR_MAP_HEIGHT), 0, false);
    }
}

void CMqttPublisher::PublishValues(const SNAPSHOT& snapshot, Clock::time_point tNow)
{
    // Empty while the values cannot be read: the last ones published stand.
    if (snapshot.anValues.size() != m_asVariables.size())
        return;
    const auto every = std::chrono::seconds(m_settings.cSecondsValuesEvery);
    for (size_t i = 0; i < m_asVariables.size(); ++i) {
        if (m_abValuePublished[i] && snapshot.anValues[i] == m_anValues[i] && tNow - m_atValues[i] < every)
            continue;
        if (m_client.BytesWaiting() > CB_WAITING_MAX ||
            !m_client.Publish(RobotTopic(m_settings.sName, "values/" + m_asVariables[i]),
                              std::to_string(snapshot.anValues[i]), 0, true))
            return;
        m_abValuePublished[i] = true;
        m_anValues[i] = snapshot.anValues[i];
        m_atValues[i] = tNow;
    }
}

void CMqttPublisher::TellDrops(Clock::time_point tNow)
{
    if (tNow - m_tDropsTold < DROPS_TOLD_EVERY)
        return;
    const unsigned long long cSeen = m_cPublished + m_cDropped;
    if (m_cDropped > m_cDroppedTold)
        Say("the broker takes frames slower than they come: " + std::to_string(m_cDropped - m_cDroppedTold) + " of " +
            std::to_string(cSeen - m_cSeenTold) + " frames were dropped in the last " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(tNow - m_tDropsTold).count()) + " s (" +
            std::to_string(m_cDropped) + " in all)");
    m_cDroppedTold = m_cDropped;
    m_cSeenTold = cSeen;
    m_tDropsTold = tNow;
}

void CMqttPublisher::OnConnected()
{
    if (m_settings.bCommands)
        m_client.Subscribe(RobotTopic(m_settings.sName, "command"));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bConnectedAnew = true;
    }
    m_changed.notify_all();
}

void CMqttPublisher::TakeCommand(const std::string& sTopic, const std::string& sCommand)
{
    if (!m_settings.bCommands || sTopic != RobotTopic(m_settings.sName, "command"))
        return;
    COMMAND_RESULT refused;
    if (sCommand.empty())
        refused.sProblem = "an empty command is not sent";
    else if (sCommand.size() > CB_COMMAND_MAX)
        refused.sProblem = "a command is at most " + std::to_string(CB_COMMAND_MAX) + " bytes";
    else if (sCommand.find('\0') != std::string::npos)
        refused.sProblem = "a command holds no NUL: the interpreter would take it as the command's end";
    if (refused.sProblem.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cCommandsWaiting >= MAX_COMMANDS_WAITING)
            refused.sProblem = "too many commands wait for the device (" + std::to_string(MAX_COMMANDS_WAITING) +
                               "); this one is not sent";
        else
            ++m_cCommandsWaiting;
    }
    if (!refused.sProblem.empty()) {
        Reply(sCommand, refused);
        return;
    }
    m_pPump->RunCommand(sCommand, [this, sCommand](const COMMAND_RESULT& result) {
        Reply(sCommand, result);
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_cCommandsWaiting;
    });
}

void CMqttPublisher::Reply(const std::string& sCommand, const COMMAND_RESULT& result)
{
    std::string sJson = "{\"command\":" + JsonString(sCommand) + ",\"replies\":[";
    for (size_t i = 0; i < result.asReplies.size(); ++i)
        sJson += (i > 0 ? "," : "") + JsonString(result.asReplies[i]);
    sJson += "],\"dropped\":" + std::to_string(result.cDropped) + ",\"problem\":" + JsonString(result.sProblem) + "}";
    // A flood of commands that the broker cannot take the replies of fills no memory.
    if (m_client.BytesWaiting() <= CB_WAITING_MAX)
        m_client.Publish(RobotTopic(m_settings.sName, "reply"), sJson, 1, false);
}

void CMqttPublisher::Say(const std::string& sLine)
{
    if (m_fnSay)
        m_fnSay("MQTT: " + sLine);
}
