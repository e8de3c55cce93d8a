/*
 * Turns the pump's callbacks into calls that block the caller up to a time limit. Unless a command
 * runs at once, the call makes a PUMP_ANSWER on the heap, which the pump's callback fills through
 * Deliver while the caller waits in WaitFor. Both sides own it by shared_ptr, so a late answer
 * never writes to a caller that has left.
 */
#include "tools/serve/pump_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Shared by the waiting thread and the pump's, which may finish after the waiting one gave up.
template <class RESULT> struct PUMP_ANSWER {
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    // The pump has begun it, or the waiting thread has given it up: whichever came first holds.
    bool bStarted = false;
    bool bWithdrawn = false;
    RESULT result;
};

template <class RESULT> bool WaitFor(PUMP_ANSWER<RESULT>* pAnswer, int msWait)
{
    // The predicate covers an answer that came before the wait began, and spurious wakeups.
    std::unique_lock<std::mutex> lock(pAnswer->mutex);
    return pAnswer->done.wait_for(lock, std::chrono::milliseconds(msWait), [&] { return pAnswer->bDone; });
}

template <class RESULT> void Deliver(PUMP_ANSWER<RESULT>* pAnswer, RESULT result)
{
    {
        std::lock_guard<std::mutex> lock(pAnswer->mutex);
        pAnswer->result = std::move(result);
        pAnswer->bDone = true;
    }
    pAnswer->done.notify_all();
}

struct CALL_RESULT {
    int nCode = KEVU_OK;
    std::vector<unsigned char> vbOut;
};

} // namespace

int CallOnPump(CDevicePump* pPump, const std::function<int(kevu_device*, std::vector<unsigned char>*)>& fnCall,
               int msWait, std::vector<unsigned char>* pvbOut)
{
    auto pAnswer = std::make_shared<PUMP_ANSWER<CALL_RESULT>>();
    // Owned by both callbacks: after a timeout the pump may still be filling it, so *pvbOut is
    // touched only once the answer is in.
    auto pvbBuffer = std::make_shared<std::vector<unsigned char>>();
    pPump->Exchange([fnCall, pvbBuffer](kevu_device* pDevice) { return fnCall(pDevice, pvbBuffer.get()); },
                    [pAnswer, pvbBuffer](int nCode) {
                        CALL_RESULT result;
                        result.nCode = nCode;
                        result.vbOut.swap(*pvbBuffer);
                        Deliver(pAnswer.get(), std::move(result));
                    });
    if (!WaitFor(pAnswer.get(), msWait))
        return KEVU_ERROR_TIMEOUT;
    std::lock_guard<std::mutex> lock(pAnswer->mutex);
    pvbOut->swap(pAnswer->result.vbOut);
    return pAnswer->result.nCode;
}

bool CommandOnPump(CDevicePump* pPump, const std::string& sCommand, int msWaitForTurn, int msWait,
                   COMMAND_RESULT* pResult)
{
    if (pPump->RunCommandNow(sCommand, pResult))
        return true;
    auto pAnswer = std::make_shared<PUMP_ANSWER<COMMAND_RESULT>>();
    pPump->RunCommand(
        sCommand, [pAnswer](const COMMAND_RESULT& result) { Deliver(pAnswer.get(), result); },
        [pAnswer] {
            std::lock_guard<std::mutex> lock(pAnswer->mutex);
            pAnswer->bStarted = !pAnswer->bWithdrawn;
            return pAnswer->bStarted;
        });
    if (!WaitFor(pAnswer.get(), msWaitForTurn)) {
        // WaitFor has let go of the mutex, so the pump may have begun meanwhile; the flags settle
        // it under the lock. With limits of 100 and 500 ms, a command begun at 90 ms gets up to
        // 500 ms more.
        std::unique_lock<std::mutex> lock(pAnswer->mutex);
        pAnswer->bWithdrawn = !pAnswer->bStarted;
        if (pAnswer->bWithdrawn)
            return false;
        // WaitFor locks this same mutex, so holding it here would deadlock.
        lock.unlock();
        if (!WaitFor(pAnswer.get(), msWait))
            return false;
    }
    std::lock_guard<std::mutex> lock(pAnswer->mutex);
    *pResult = pAnswer->result;
    return true;
}
