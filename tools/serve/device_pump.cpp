#include "tools/serve/device_pump.h"

#include "tools/serve/frame_message.h"
#include "tools/serve/image_encoding.h"

namespace {

// The telemetry array that carries the watched variables.
const int ARRAY_WATCHED = KEVU_ARRAY_FIRST;
// Sent after each console command: the echo of this read-only query ends the command's replies.
const char MARKER_QUERY[] = "PRINT:%d:NL_Version";
const int JPEG_QUALITY = 90;
// Enough for any reply string the console shows; a longer one comes in pieces.
const int CCH_REPLY = 4096;
const size_t MAX_REPLIES = 1000;
const auto RETRY_PAUSE = std::chrono::seconds(1);
const auto COMMAND_WAIT = std::chrono::seconds(20);

// Failures after which the connection is no use: the device went away or stopped answering.
bool IsConnectionLost(int nCode)
{
    return nCode == KEVU_ERROR_CLOSED || nCode == KEVU_ERROR_NETWORK || nCode == KEVU_ERROR_TIMEOUT;
}

std::string WithoutLineEnd(std::string s)
{
    s.erase(s.find_last_not_of("\r\n") + 1);
    return s;
}

std::string JoinNames(const std::vector<std::string>& asNames)
{
    std::string s;
    for (const std::string& sName : asNames)
        s += (s.empty() ? "" : ";") + sName;
    return s;
}

} // namespace

CDevicePump::CDevicePump(const PUMP_SETTINGS& settings)
    : m_settings(settings), m_pDevice(nullptr), m_bWatching(false), m_bStop(false)
{
    m_next.sState = "connecting";
    m_next.sDetail = "connecting to " + settings.sAddress;
    m_pSnapshot = std::make_shared<SNAPSHOT>(m_next);
}

CDevicePump::~CDevicePump()
{
    Stop();
}

void CDevicePump::Start()
{
    m_thread = std::thread(&CDevicePump::Run, this);
}

void CDevicePump::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::shared_ptr<const SNAPSHOT> CDevicePump::WaitForSnapshot(unsigned long long iVersionSeen, int msWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(msWait),
                       [&] { return m_bStop || m_pSnapshot->iVersion > iVersionSeen; });
    return m_pSnapshot;
}

std::shared_ptr<const SNAPSHOT> CDevicePump::Latest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pSnapshot;
}

COMMAND_RESULT CDevicePump::RunCommand(const std::string& sCommand)
{
    auto pCommand = std::make_shared<PENDING_COMMAND>();
    pCommand->sCommand = sCommand;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bStop) {
        pCommand->result.sProblem = "the server is stopping";
        return pCommand->result;
    }
    m_commands.push_back(pCommand);
    m_changed.notify_all();
    if (!m_changed.wait_for(lock, COMMAND_WAIT, [&] { return pCommand->result.bDone; })) {
        for (auto it = m_commands.begin(); it != m_commands.end(); ++it)
            if (*it == pCommand) {
                m_commands.erase(it);
                break;
            }
        pCommand->result.sProblem = "the command waited too long for its turn";
    }
    return pCommand->result;
}

void CDevicePump::Run()
{
    for (;;) {
        if (m_pDevice == nullptr && !OpenDevice()) {
            std::deque<std::shared_ptr<PENDING_COMMAND>> commands;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                commands.swap(m_commands);
                for (auto& pCommand : commands) {
                    pCommand->result.sProblem = "the device is not connected";
                    pCommand->result.bDone = true;
                }
            }
            m_changed.notify_all();
            if (!Pause(std::chrono::steady_clock::now() + RETRY_PAUSE))
                break;
            continue;
        }
        CarryOutCommands();
        if (m_pDevice == nullptr)
            continue;
        const auto tNext = std::chrono::steady_clock::now() +
                           std::chrono::microseconds(1000000 / m_settings.nMaxFramesPerSecond);
        if (!FetchFrame())
            continue;
        if (!Pause(tNext))
            break;
    }
    if (m_pDevice != nullptr)
        kevu_close(m_pDevice);
    m_pDevice = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& pCommand : m_commands) {
        pCommand->result.sProblem = "the server is stopping";
        pCommand->result.bDone = true;
    }
    m_commands.clear();
    m_changed.notify_all();
}

bool CDevicePump::Pause(std::chrono::steady_clock::time_point tUntil)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_until(lock, tUntil, [&] { return m_bStop || !m_commands.empty(); });
    return !m_bStop;
}

bool CDevicePump::OpenDevice()
{
    int nVersion = 0;
    const int nCode = kevu_open(m_settings.sAddress.c_str(), 1, &m_pDevice, &nVersion);
    if (nCode != KEVU_OK) {
        m_pDevice = nullptr;
        Publish("disconnected", "no connection to " + m_settings.sAddress + ": " + kevu_error_text(nCode) +
                                    "; trying again every second");
        return false;
    }
    m_next.nRcodeVersion = nVersion;
    m_next.sVariablesProblem.clear();
    m_next.anValues.clear();
    m_bWatching = false;
    if (!m_settings.asWatched.empty()) {
        const int nDefined = kevu_define_array(m_pDevice, ARRAY_WATCHED, JoinNames(m_settings.asWatched).c_str(),
                                               static_cast<int>(m_settings.asWatched.size()));
        m_bWatching = nDefined == KEVU_OK;
        if (!m_bWatching)
            m_next.sVariablesProblem = std::string("the device did not take the watched variables: ") +
                                       kevu_error_text(nDefined);
    }
    Publish("connected", "connected to " + m_settings.sAddress + ", NL_Version " + std::to_string(nVersion));
    return true;
}

void CDevicePump::CloseDevice(int nCode)
{
    kevu_close(m_pDevice);
    m_pDevice = nullptr;
    m_bWatching = false;
    Publish("disconnected", "lost the connection to " + m_settings.sAddress + ": " + kevu_error_text(nCode) +
                                "; trying again every second");
}

bool CDevicePump::FetchFrame()
{
    std::vector<unsigned char> abPixels(KEVU_FRAME_BYTES);
    int nCode = kevu_frame(m_pDevice, abPixels.data(), KEVU_LAYOUT_RGB);
    const auto tFetched = std::chrono::steady_clock::now();
    if (IsConnectionLost(nCode)) {
        CloseDevice(nCode);
        return false;
    }
    // A frame the device had not ready, or without its magic word, is skipped.
    if (nCode != KEVU_OK)
        return true;
    std::vector<unsigned char> abMap(KEVU_COLOR_MAP_BYTES);
    nCode = kevu_color_map(m_pDevice, abMap.data());
    if (IsConnectionLost(nCode)) {
        CloseDevice(nCode);
        return false;
    }
    if (nCode == KEVU_OK)
        m_next.abMap.swap(abMap);
    if (m_bWatching) {
        std::vector<short> anValues(m_settings.asWatched.size());
        nCode = kevu_read_array(m_pDevice, ARRAY_WATCHED, anValues.data(), static_cast<int>(anValues.size()));
        if (IsConnectionLost(nCode)) {
            CloseDevice(nCode);
            return false;
        }
        if (nCode == KEVU_OK) {
            m_next.anValues.swap(anValues);
            m_next.sVariablesProblem.clear();
        } else {
            m_next.anValues.clear();
            m_next.sVariablesProblem = std::string("the watched variables could not be read: ") + kevu_error_text(nCode);
        }
    }

    m_atFrames.push_back(tFetched);
    while (tFetched - m_atFrames.front() > std::chrono::seconds(1))
        m_atFrames.pop_front();
    const double dSpan = std::chrono::duration<double>(m_atFrames.back() - m_atFrames.front()).count();
    m_next.dFramesPerSecond = dSpan > 0 ? (m_atFrames.size() - 1) / dSpan : 0;
    ++m_next.cFrames;
    m_next.tFetched = tFetched;
    m_next.sJpeg = EncodeJpeg(abPixels.data(), KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT, JPEG_QUALITY);
    m_next.abPixels.swap(abPixels);
    Publish(m_next.sState.c_str(), m_next.sDetail);
    return true;
}

void CDevicePump::CarryOutCommands()
{
    for (;;) {
        std::shared_ptr<PENDING_COMMAND> pCommand;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_commands.empty() || m_pDevice == nullptr)
                return;
            pCommand = m_commands.front();
            m_commands.pop_front();
        }
        COMMAND_RESULT result = Execute(pCommand->sCommand);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pCommand->result = result;
            pCommand->result.bDone = true;
        }
        m_changed.notify_all();
    }
}

COMMAND_RESULT CDevicePump::Execute(const std::string& sCommand)
{
    COMMAND_RESULT result;
    kevu_purge(m_pDevice);
    int nCode = kevu_send(m_pDevice, sCommand.c_str());
    if (nCode == KEVU_OK)
        nCode = kevu_send(m_pDevice, MARKER_QUERY);
    // The interpreter echoes every command; a command that is the query itself is echoed twice.
    int cMarkerEchoes = sCommand == MARKER_QUERY ? 2 : 1;
    char achReply[CCH_REPLY];
    while (nCode == KEVU_OK && result.asReplies.size() < MAX_REPLIES) {
        nCode = kevu_receive_text(m_pDevice, achReply, sizeof achReply);
        if (nCode != KEVU_OK)
            break;
        const std::string sReply = WithoutLineEnd(achReply);
        if (sReply == MARKER_QUERY && --cMarkerEchoes == 0) {
            // The query's own answer follows its echo.
            nCode = kevu_receive_text(m_pDevice, achReply, sizeof achReply);
            break;
        }
        result.asReplies.push_back(sReply);
    }
    // A device that does not echo the query ends the replies by a window with nothing.
    if (nCode != KEVU_OK && !(nCode == KEVU_ERROR_TIMEOUT && !result.asReplies.empty()))
        result.sProblem = kevu_error_text(nCode);
    if (IsConnectionLost(nCode) && nCode != KEVU_ERROR_TIMEOUT)
        CloseDevice(nCode);
    return result;
}

void CDevicePump::Publish(const char* szState, const std::string& sDetail)
{
    m_next.sState = szState;
    m_next.sDetail = sDetail;
    auto pSnapshot = std::make_shared<SNAPSHOT>(m_next);
    pSnapshot->iVersion = m_pSnapshot->iVersion + 1;
    pSnapshot->sMessage = BuildFrameMessage(*pSnapshot);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pSnapshot = pSnapshot;
    }
    m_changed.notify_all();
}
