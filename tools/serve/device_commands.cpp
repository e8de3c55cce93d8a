// kevu serve's pump: its queue of work and the device's turn. Console commands and programs'
// exchanges wait in the one queue for the pump's thread, which carries them out between two
// frames; a program's command is carried out on its own thread instead while the pump's waits with
// nothing queued (see device_pump.h).
#include "tools/serve/device_pump.h"

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Sent after each console command: the echo of this read-only query ends the command's replies.
const char MARKER_QUERY[] = "PRINT:%d:NL_Version";
// How every value query begins.
const char VALUE_QUERY[] = "PRINT:";
// Enough for any reply string the console shows; a longer one comes in pieces.
const int CCH_REPLY = 4096;
// What one command's answer keeps at most: a device that floods replies fills no memory, and a
// flood holds the frames up for a bounded time only.
const size_t MAX_REPLIES = 1000;
const size_t CB_REPLIES_MAX = 256 * 1024;
const auto COMMAND_READING_MAX = std::chrono::seconds(3);

std::string WithoutLineEnd(std::string s)
{
    s.erase(s.find_last_not_of("\r\n") + 1);
    return s;
}

} // namespace

void CDevicePump::RunCommand(const std::string& sCommand, std::function<void(const COMMAND_RESULT&)> fnDone,
                             std::function<bool()> fnWanted)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStop) {
            m_commands.push_back({[this, sCommand, fnDone] {
                                      int nCode;
                                      const COMMAND_RESULT result = Execute(sCommand, &nCode);
                                      Answered(nCode);
                                      fnDone(result);
                                  },
                                  [fnDone](const std::string& sWhy) {
                                      COMMAND_RESULT result;
                                      result.sProblem = sWhy;
                                      fnDone(result);
                                  },
                                  std::move(fnWanted)});
            m_changed.notify_all();
            return;
        }
    }
    COMMAND_RESULT result;
    result.sProblem = "the server is stopping";
    fnDone(result);
}

void CDevicePump::Exchange(std::function<int(kevu_device*)> fnCall, std::function<void(int)> fnDone)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStop) {
            m_commands.push_back({[this, fnCall, fnDone] {
                                      const int nCode = fnCall(m_pDevice);
                                      Answered(nCode);
                                      fnDone(nCode);
                                  },
                                  [fnDone](const std::string&) { fnDone(KEVU_ERROR_CLOSED); }, nullptr});
            m_changed.notify_all();
            return;
        }
    }
    fnDone(KEVU_ERROR_CLOSED);
}

bool CDevicePump::RunCommandNow(const std::string& sCommand, COMMAND_RESULT* pResult)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!TakeFreeTurn())
            return false;
    }
    std::unique_lock<std::mutex> turn(m_turn, std::adopt_lock);
    int nCode;
    *pResult = Execute(sCommand, &nCode);
    TakeResultWithTurn(nCode, [this, nCode] { Answered(nCode); });
    return true;
}

bool CDevicePump::TakeFreeTurn()
{
    // Commands, and the pump's thread once it wants the turn back, go first.
    if (m_bStop || m_pDevice == nullptr || m_bPumpAwaitsTurn || !m_commands.empty() || !m_turn.try_lock())
        return false;
    // A device lost or silent is the pump's thread's to watch over.
    if (m_bLost || m_bSilent) {
        m_turn.unlock();
        return false;
    }
    return true;
}

void CDevicePump::TakeResultWithTurn(int nCode, std::function<void()> fnTake)
{
    // An answer tells the pump's state no more than when it came (the device is neither lost nor
    // silent while a program has the turn); what else a result tells, the pump's thread takes up
    // and says, before any program has the turn again.
    if (nCode == KEVU_OK) {
        fnTake();
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back({std::move(fnTake), [](const std::string&) {}, nullptr});
    m_changed.notify_all();
}

void CDevicePump::TakeTurnBack(std::unique_lock<std::mutex>* pLock, std::unique_lock<std::mutex>* pTurn)
{
    m_bPumpAwaitsTurn = true;
    pLock->unlock();
    pTurn->lock();
    pLock->lock();
    m_bPumpAwaitsTurn = false;
}

void CDevicePump::CarryOutCommands()
{
    for (;;) {
        PENDING_COMMAND command;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_commands.empty() || m_pDevice == nullptr)
                return;
            command = std::move(m_commands.front());
            m_commands.pop_front();
        }
        if (command.fnWanted && !command.fnWanted())
            command.fnFail("withdrawn");
        else
            command.fnRun();
    }
}

void CDevicePump::FailCommands(const std::string& sWhy)
{
    std::deque<PENDING_COMMAND> commands;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        commands.swap(m_commands);
    }
    for (PENDING_COMMAND& command : commands)
        command.fnFail(sWhy);
}

COMMAND_RESULT CDevicePump::Execute(const std::string& sCommand, int* pnCode)
{
    COMMAND_RESULT result;
    kevu_purge(m_pDevice);
    // A value query's replies end with the line after its own echo: it needs no marker.
    const bool bValueQuery = sCommand.compare(0, sizeof VALUE_QUERY - 1, VALUE_QUERY) == 0;
    bool bEchoed = false;
    int nCode = kevu_send(m_pDevice, sCommand.c_str());
    if (nCode == KEVU_OK && !bValueQuery)
        nCode = kevu_send(m_pDevice, MARKER_QUERY);
    const Clock::time_point tReadUntil = Clock::now() + COMMAND_READING_MAX;
    bool bEnded = false;
    size_t cbKept = 0;
    char achReply[CCH_REPLY];
    while (nCode == KEVU_OK && Clock::now() < tReadUntil) {
        nCode = kevu_receive_text(m_pDevice, achReply, sizeof achReply);
        if (nCode != KEVU_OK)
            break;
        const std::string sReply = WithoutLineEnd(achReply);
        // The interpreter echoes every command; the query itself, a value query, is sent alone.
        if (!bValueQuery && sReply == MARKER_QUERY) {
            // The query's own answer follows its echo.
            nCode = kevu_receive_text(m_pDevice, achReply, sizeof achReply);
            bEnded = nCode == KEVU_OK;
            break;
        }
        if (result.asReplies.size() < MAX_REPLIES && cbKept + sReply.size() <= CB_REPLIES_MAX) {
            cbKept += sReply.size();
            result.asReplies.push_back(sReply);
            result.sSent += achReply;
            // A longer string came in pieces: only its last ends in a NUL.
            if (std::strlen(achReply) < sizeof achReply - 1)
                result.sSent.push_back('\0');
        } else {
            ++result.cDropped;
        }
        if (bEchoed) {
            bEnded = true;
            break;
        }
        bEchoed = bValueQuery && sReply.compare(0, sCommand.size(), sCommand) == 0;
    }
    // A device that does not echo the query ends the replies by a window with nothing.
    const bool bQuietEnd = nCode == KEVU_ERROR_TIMEOUT && !result.asReplies.empty();
    if (nCode != KEVU_OK && !bQuietEnd)
        result.sProblem = kevu_error_text(nCode);
    else if (!bEnded && nCode == KEVU_OK)
        result.sProblem = "the device went on sending replies; those after " +
                          std::to_string(COMMAND_READING_MAX.count()) + " s were not read";
    // Replies that ended by a quiet window are the device answering.
    *pnCode = bQuietEnd ? KEVU_OK : nCode;
    return result;
}
