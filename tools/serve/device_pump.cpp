#include "tools/serve/device_pump.h"

#include "tools/common/array_definition.h"
#include "tools/serve/frame_message.h"
#include "tools/serve/image_encoding.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// The telemetry array that carries the watched variables.
const int ARRAY_WATCHED = KEVU_ARRAY_FIRST;
const int JPEG_QUALITY = 90;
// The first pause before the device is opened again, and the longest: before it was ever reached,
// or after a channel lost its step. A handle once open connects again by itself.
const auto REOPEN_PAUSE_FIRST = std::chrono::seconds(1);
const auto REOPEN_PAUSE_MAX = std::chrono::seconds(5);
// How often Stop asks again that the call in progress end, since a call that begins after a
// cancel is not stopped by it.
const auto CANCEL_AGAIN_AFTER = std::chrono::milliseconds(20);
// The longest a healing handle's tries are spaced, as the page tells it.
const char RECONNECT_SPACING_MAX[] = "4 s";

// After this long with answers but no frame, the connection is opened again: whatever the device
// or the link did, a new connection starts in step.
const auto OUT_OF_STEP_AFTER = std::chrono::seconds(10);

// Failures after which the connection is no use: the device closed it, or the system did; or a
// call that found it lost tried to connect again, and says why that failed.
bool IsConnectionLost(int nCode)
{
    return nCode == KEVU_ERROR_CLOSED || nCode == KEVU_ERROR_NETWORK || nCode == KEVU_ERROR_REFUSED ||
           nCode == KEVU_ERROR_UNREACHABLE || nCode == KEVU_ERROR_GREETING || nCode == KEVU_ERROR_VERSION;
}

std::string JoinNames(const std::vector<std::string>& asNames)
{
    std::string s;
    for (const std::string& sName : asNames)
        s += (s.empty() ? "" : ";") + sName;
    return s;
}

std::string Seconds(Clock::duration d)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

} // namespace

CDevicePump::CDevicePump(const PUMP_SETTINGS& settings)
    : m_settings(settings), m_pDevice(nullptr), m_bWatching(false), m_bSilent(false), m_bLost(false),
      m_bFetching(false), m_reopenPause(REOPEN_PAUSE_FIRST), m_cReconnectsSeen(0), m_bStop(false),
      m_bPumpAwaitsTurn(false), m_bEnded(false)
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
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_changed.notify_all();
        // A device that does not answer would hold the thread for the call's windows.
        while (m_thread.joinable() && !m_bEnded) {
            if (m_pDevice != nullptr)
                kevu_cancel(m_pDevice);
            m_changed.wait_for(lock, CANCEL_AGAIN_AFTER, [&] { return m_bEnded; });
        }
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CDevicePump::SetDevice(kevu_device* pDevice)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pDevice = pDevice;
    }
    // Programs that wait for a fetch are told at once that none is coming.
    m_changed.notify_all();
}

void CDevicePump::SetPublished(std::function<void()> fnPublished)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnPublished = std::move(fnPublished);
}

std::shared_ptr<const SNAPSHOT> CDevicePump::Latest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pSnapshot;
}

std::shared_ptr<const SNAPSHOT> CDevicePump::WaitForSnapshot(unsigned long long iVersionSeen, int msWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(msWait),
                       [&] { return m_bStop || m_pSnapshot->iVersion > iVersionSeen; });
    return m_pSnapshot;
}

bool CDevicePump::AskForFrames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point tNow = Clock::now();
    const bool bFetching = tNow - m_tLastAsked < m_settings.idleAfter;
    m_tLastAsked = tNow;
    if (!bFetching)
        m_changed.notify_all();
    return bFetching;
}

int CDevicePump::FetchFresh(FRESH_KIND eKind, Clock::time_point tArrived, int msWait,
                            std::shared_ptr<const std::vector<unsigned char>>* ppvbData)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (MayFetchNow(eKind) && TakeFreeTurn()) {
        // Made here, the fetch spares the two hand-offs to the pump's thread and back.
        m_tProgramFetched = Clock::now();
        std::unique_lock<std::mutex> turn(m_turn, std::adopt_lock);
        lock.unlock();
        const int nCode = FetchKind(eKind, ppvbData);
        TakeResultWithTurn(nCode, [this, eKind, nCode] { TakeFetchResult(eKind, nCode); });
        return nCode;
    }
    FRESH_FETCH& fresh = m_afresh[eKind];
    ++fresh.cWaiting;
    fresh.tLatestArrived = std::max(fresh.tLatestArrived, tArrived);
    m_changed.notify_all();
    // Never a fetch begun before the request came.
    const bool bCame = m_changed.wait_for(lock, std::chrono::milliseconds(msWait), [&] {
        return m_bStop || m_pDevice == nullptr || (fresh.iFetch > 0 && fresh.tBegun >= tArrived);
    });
    --fresh.cWaiting;
    if (m_bStop || m_pDevice == nullptr || !bCame)
        return bCame ? KEVU_ERROR_CLOSED : KEVU_ERROR_TIMEOUT;
    *ppvbData = fresh.pvbData;
    return fresh.nCode;
}

bool CDevicePump::WaitConnected(int msWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(msWait), [&] { return m_bStop || m_pDevice != nullptr; }) &&
           !m_bStop;
}

void CDevicePump::PostFresh(FRESH_KIND eKind, Clock::time_point tBegun, int nCode,
                            const std::shared_ptr<const std::vector<unsigned char>>& pvbData)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        FRESH_FETCH& fresh = m_afresh[eKind];
        fresh.tBegun = tBegun;
        ++fresh.iFetch;
        fresh.nCode = nCode;
        fresh.pvbData = pvbData;
    }
    m_changed.notify_all();
}

bool CDevicePump::MayFetchNow(FRESH_KIND eKind) const
{
    const Clock::time_point tNow = Clock::now();
    const FRESH_FETCH& fresh = m_afresh[eKind];
    // While viewers watch, the pump fetches every frame and programs take those; the cap holds for
    // programs' own fetches too.
    return tNow - m_tLastAsked >= m_settings.idleAfter && (fresh.iFetch == 0 || tNow - fresh.tBegun >= FetchSpacing());
}

Clock::duration CDevicePump::FetchSpacing() const
{
    return std::chrono::microseconds(1000000 / m_settings.nMaxFramesPerSecond);
}

void CDevicePump::Run()
{
    std::unique_lock<std::mutex> turn(m_turn);
    for (;;) {
        if (m_pDevice == nullptr && !OpenDevice()) {
            const Clock::time_point tRetry = Clock::now() + m_reopenPause;
            m_reopenPause = std::min<std::chrono::seconds>(2 * m_reopenPause, REOPEN_PAUSE_MAX);
            // Commands that come meanwhile fail at once; they do not hurry the next try.
            do
                FailCommands("the device is not connected");
            while (Pause(tRetry, &turn) && Clock::now() < tRetry);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStop)
                break;
            continue;
        }
        CarryOutCommands();
        if (m_pDevice == nullptr)
            continue;
        if (!WantsFrames() && !ProgramsWaitForFetches()) {
            // Nobody watches: the device is left alone until a viewer, a program or a command comes.
            // Programs' fetches meanwhile are made on their own threads.
            std::unique_lock<std::mutex> lock(m_mutex);
            turn.unlock();
            m_changed.wait(lock, [&] {
                return m_bStop || !m_commands.empty() || Clock::now() - m_tLastAsked < m_settings.idleAfter ||
                       ProgramsWait(FRESH_FRAME_PACKET) || ProgramsWait(FRESH_COLOR_MAP);
            });
            TakeTurnBack(&lock, &turn);
            if (m_bStop)
                break;
            continue;
        }
        // The cap's spacing holds after a fetch that a program made on its own thread as well.
        Clock::time_point tAllowed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            tAllowed = m_tProgramFetched + FetchSpacing();
        }
        if (Clock::now() < tAllowed) {
            if (!Pause(tAllowed, &turn))
                break;
            continue;
        }
        const auto tNext = Clock::now() + FetchSpacing();
        // A device that does not answer has already taken a receive window; ask again at once.
        if (FetchFrame() && !Pause(tNext, &turn))
            break;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop)
            break;
    }
    kevu_device* pDevice = m_pDevice;
    SetDevice(nullptr);
    if (pDevice != nullptr) {
        // What has come and was not read is taken first, so that the device sees an orderly close.
        kevu_purge(pDevice);
        kevu_close(pDevice);
    }
    FailCommands("the server is stopping");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
    }
    m_changed.notify_all();
}

bool CDevicePump::Pause(Clock::time_point tUntil, std::unique_lock<std::mutex>* pTurn)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    pTurn->unlock();
    m_changed.wait_until(lock, tUntil, [&] { return m_bStop || !m_commands.empty(); });
    TakeTurnBack(&lock, pTurn);
    return !m_bStop;
}

bool CDevicePump::WantsFrames()
{
    bool bWants;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bWants = Clock::now() - m_tLastAsked < m_settings.idleAfter;
    }
    if (bWants != m_bFetching) {
        m_bFetching = bWants;
        // Time left alone counts for nothing against the device.
        m_tLastFrame = m_tLastAnswer = Clock::now();
        Say(bWants ? "fetching frames"
                   : "no viewer for " + Seconds(m_settings.idleAfter) + ": no frames are fetched until one comes");
    }
    return bWants;
}

bool CDevicePump::OpenDevice()
{
    int nVersion = 0;
    kevu_device* pDevice = nullptr;
    const int nCode = kevu_open(m_settings.sAddress.c_str(), 1, &pDevice, &nVersion);
    if (nCode != KEVU_OK) {
        const std::string sWhy = "no connection to " + m_settings.sAddress + ": " + kevu_error_text(nCode);
        if (m_next.sState != "disconnected")
            Say(sWhy + "; trying again in " + Seconds(m_reopenPause) + ", then less often (at least every " +
                Seconds(REOPEN_PAUSE_MAX) + ")");
        if (!m_bLost) {
            m_bLost = true;
            m_tLostAt = Clock::now();
        }
        Publish("disconnected", sWhy + "; trying again in " + Seconds(m_reopenPause));
        return false;
    }
    // From now on a lost connection is made again by the library, within the pump's calls.
    kevu_set_reconnect(pDevice, 1);
    m_cReconnectsSeen = 0;
    SetDevice(pDevice);
    m_reopenPause = REOPEN_PAUSE_FIRST;
    m_bSilent = false;
    m_tLastFrame = m_tLastAnswer = Clock::now();
    m_next.nRcodeVersion = nVersion;
    const std::string sConnected = "connected to " + m_settings.sAddress + ", NL_Version " + std::to_string(nVersion);
    Say(m_bLost ? "the device is back after " + Seconds(Clock::now() - m_tLostAt) + ": " + sConnected : sConnected);
    m_bLost = false;
    WatchVariables();
    Publish("connected", sConnected);
    return true;
}

void CDevicePump::WatchVariables()
{
    m_next.anValues.clear();
    m_next.sVariablesProblem.clear();
    m_bWatching = false;
    if (m_settings.asWatched.empty())
        return;
    // Each name is asked after first, so that one the interpreter does not know is told in its own
    // words rather than read as 0; then its answer to the declaration is taken, so that no reply
    // is left unread.
    std::string sWhy;
    m_bWatching = DefineArrayOfKnownNames(m_pDevice, ARRAY_WATCHED, JoinNames(m_settings.asWatched),
                                          m_settings.asWatched, &sWhy);
    if (!m_bWatching) {
        m_next.sVariablesProblem = "the watched variables are not shown: " + sWhy;
        Say(m_next.sVariablesProblem);
    }
}

void CDevicePump::CloseDevice(const std::string& sWhy)
{
    kevu_device* pDevice = m_pDevice;
    SetDevice(nullptr);
    kevu_purge(pDevice);
    kevu_close(pDevice);
    m_bWatching = false;
    m_bLost = true;
    m_tLostAt = Clock::now();
    m_reopenPause = REOPEN_PAUSE_FIRST;
    const std::string sLost = "lost the connection to " + m_settings.sAddress + ": " + sWhy + "; trying again in " +
                              Seconds(m_reopenPause);
    Say(sLost);
    Publish("disconnected", sLost);
}

void CDevicePump::LoseDevice(const std::string& sWhy)
{
    m_bLost = true;
    m_bSilent = false;
    m_tLostAt = Clock::now();
    const std::string sLost = "lost the connection to " + m_settings.sAddress + ": " + sWhy +
                              "; trying again in at most " + RECONNECT_SPACING_MAX + " until it is back";
    Say(sLost);
    Publish("disconnected", sLost);
}

void CDevicePump::FindDeviceAgain()
{
    m_bLost = false;
    m_tLastFrame = m_tLastAnswer = Clock::now();
    const std::string sConnected = "connected to " + m_settings.sAddress + ", NL_Version " +
                                   std::to_string(m_next.nRcodeVersion);
    Say("the device is back after " + Seconds(Clock::now() - m_tLostAt) + ": " + sConnected);
    m_next.sState = "connected";
    m_next.sDetail = sConnected;
}

bool CDevicePump::Answered(int nCode)
{
    const Clock::time_point tNow = Clock::now();
    // Stopping: what the call would have told is of no interest now.
    if (nCode == KEVU_ERROR_CANCELLED)
        return false;
    if (m_bLost) {
        // Whatever a call says while the connection is being made again (a refused or timed-out
        // connect), only a connection made again is the device back.
        const int cReconnects = kevu_reconnects(m_pDevice);
        if (cReconnects == m_cReconnectsSeen) {
            Publish("disconnected", "no connection to " + m_settings.sAddress + " for " + Seconds(tNow - m_tLostAt) +
                                        ": " + kevu_error_text(nCode) + "; trying again in at most " +
                                        RECONNECT_SPACING_MAX);
            return false;
        }
        m_cReconnectsSeen = cReconnects;
        FindDeviceAgain();
    }
    if (nCode == KEVU_ERROR_TIMEOUT) {
        if (!m_bSilent) {
            m_bSilent = true;
            m_tSilentSince = m_tLastAnswer;
            Say("the device at " + m_settings.sAddress + " does not answer: " + kevu_error_text(nCode) +
                "; the connection is kept and asked again");
        }
        Publish("silent", "no answer from " + m_settings.sAddress + " for " + Seconds(tNow - m_tSilentSince) +
                              "; the connection is kept and asked again");
        return false;
    }
    if (IsConnectionLost(nCode)) {
        LoseDevice(kevu_error_text(nCode));
        return false;
    }
    m_tLastAnswer = tNow;
    if (m_bSilent) {
        m_bSilent = false;
        m_tLastFrame = tNow;
        Say("the device at " + m_settings.sAddress + " answers again after " + Seconds(tNow - m_tSilentSince));
        m_next.sState = "connected";
        m_next.sDetail = "connected to " + m_settings.sAddress + ", NL_Version " + std::to_string(m_next.nRcodeVersion);
        // What it did not answer while silent may have included the array's declaration.
        if (!m_bWatching)
            WatchVariables();
    }
    return true;
}

bool CDevicePump::ProgramsWaitForFetches()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ProgramsWait(FRESH_FRAME_PACKET) || ProgramsWait(FRESH_COLOR_MAP);
}

bool CDevicePump::FetchFrame()
{
    bool bForPrograms[FRESH_KINDS];
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < FRESH_KINDS; ++i)
            bForPrograms[i] = ProgramsWait(static_cast<FRESH_KIND>(i));
    }
    // Programs alone are given what they wait for; viewers get a whole snapshot.
    const bool bForViewers = m_bFetching;
    std::shared_ptr<const std::vector<unsigned char>> pvbPacket;
    int nCode;
    const auto tFetched = Clock::now();
    if (bForViewers || bForPrograms[FRESH_FRAME_PACKET]) {
        nCode = FetchKind(FRESH_FRAME_PACKET, &pvbPacket);
        if (!TakeFetchResult(FRESH_FRAME_PACKET, nCode))
            return false;
        // A frame the device had not ready, or without its magic word, is skipped.
        if (nCode != KEVU_OK)
            return true;
    }
    if (bForViewers || bForPrograms[FRESH_COLOR_MAP]) {
        std::shared_ptr<const std::vector<unsigned char>> pvbMap;
        nCode = FetchKind(FRESH_COLOR_MAP, &pvbMap);
        if (!TakeFetchResult(FRESH_COLOR_MAP, nCode))
            return false;
        if (nCode == KEVU_OK)
            m_next.abMap.assign(pvbMap->begin(), pvbMap->end());
    }
    if (!bForViewers)
        return true;
    if (m_bWatching) {
        std::vector<short> anValues(m_settings.asWatched.size());
        nCode = kevu_read_array(m_pDevice, ARRAY_WATCHED, anValues.data(), static_cast<int>(anValues.size()));
        if (!Answered(nCode))
            return false;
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
    std::vector<unsigned char> abPixels(KEVU_FRAME_BYTES);
    kevu_decode_frame(pvbPacket->data(), abPixels.data(), KEVU_LAYOUT_RGB);
    m_next.sJpeg = EncodeJpeg(abPixels.data(), KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT, JPEG_QUALITY);
    m_next.abPixels.swap(abPixels);
    Publish(m_next.sState.c_str(), m_next.sDetail);
    return true;
}

int CDevicePump::FetchKind(FRESH_KIND eKind, std::shared_ptr<const std::vector<unsigned char>>* ppvbData)
{
    const bool bFrame = eKind == FRESH_FRAME_PACKET;
    auto pvbData = std::make_shared<std::vector<unsigned char>>(bFrame ? KEVU_FRAME_PACKET_BYTES : KEVU_COLOR_MAP_BYTES);
    const auto tBegun = Clock::now();
    const int nCode = bFrame ? kevu_frame_packet(m_pDevice, pvbData->data()) : kevu_color_map(m_pDevice, pvbData->data());
    *ppvbData = pvbData;
    PostFresh(eKind, tBegun, nCode, *ppvbData);
    return nCode;
}

bool CDevicePump::TakeFetchResult(FRESH_KIND eKind, int nCode)
{
    if (!Answered(nCode))
        return false;
    if (eKind != FRESH_FRAME_PACKET)
        return true;
    // Answers without a frame for long are a channel out of step.
    if (nCode != KEVU_OK) {
        if (Clock::now() - m_tLastFrame > OUT_OF_STEP_AFTER) {
            CloseDevice(std::string("the device answers, but with no frame for ") + Seconds(OUT_OF_STEP_AFTER) + " (" +
                        kevu_error_text(nCode) + ")");
            return false;
        }
        return true;
    }
    m_tLastFrame = Clock::now();
    return true;
}

void CDevicePump::Publish(const char* szState, const std::string& sDetail)
{
    m_next.sState = szState;
    m_next.sDetail = sDetail;
    auto pSnapshot = std::make_shared<SNAPSHOT>(m_next);
    pSnapshot->iVersion = m_pSnapshot->iVersion + 1;
    pSnapshot->sMessage = BuildFrameMessage(*pSnapshot);
    std::function<void()> fnPublished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pSnapshot = pSnapshot;
        fnPublished = m_fnPublished;
    }
    m_changed.notify_all();
    if (fnPublished)
        fnPublished();
}

void CDevicePump::Say(const std::string& sLine)
{
    if (m_settings.fnSay)
        m_settings.fnSay(sLine);
}
