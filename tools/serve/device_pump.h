// The server's one connection to the device, on a thread of its own: it opens the device on a
// handle that heals (kevu_set_reconnect: a lost connection is made again by the library within
// the next calls, which space their tries), fetches the camera frame,
// the colour-detection map and the watched variables once per frame while someone watches, and
// makes of them a snapshot that every viewer shares. Console commands are queued to it and carried
// out between two frames, since a handle is used by one thread at a time; so are the exchanges of
// programs (see program_front.h), whose frames and maps are fetched for all that wait at once.
// While its thread waits with nothing to do, a program's frame, map or command is carried out on
// the program's own thread instead, with the device's turn that the pump's thread holds the rest
// of the time.
//
// A device that does not answer for a while (a radio link that drops out) keeps its connection:
// no reply yet is not a lost connection, and the pump goes on asking until the replies come again
// (or until the library gives the owed reply up and connects again). A channel that has lost its
// step is closed and opened anew.
#pragma once

#include "tools/serve/snapshot.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PUMP_SETTINGS {
    std::string sAddress;
    // Names of the Rcode variables read with every frame, through telemetry array ARRAY_WATCHED.
    std::vector<std::string> asWatched;
    // The most frames a second to fetch: a frame the browser cannot show before the next is wasted.
    int nMaxFramesPerSecond = 60;
    // Frames are fetched while a viewer has asked for one within this time, and not after.
    std::chrono::milliseconds idleAfter{3000};
    // Told, on the pump's thread, each time the device is lost, found, silent or answering again,
    // and when fetching stops or starts; a line for a person at the terminal. May be empty.
    std::function<void(const std::string&)> fnSay;
};

// What programs' requests may share: one fetch answers all that waited for it.
enum FRESH_KIND { FRESH_FRAME_PACKET, FRESH_COLOR_MAP, FRESH_KINDS };

struct COMMAND_RESULT {
    // Each reply string of the interpreter without its line end, the echo of the command first.
    std::vector<std::string> asReplies;
    // The same strings as they came, line ends and NULs included, for a program that reads them
    // as the device sends them.
    std::string sSent;
    // Replies that came but are not in asReplies, past the most one command keeps.
    size_t cDropped = 0;
    std::string sProblem;
};

class CDevicePump {
public:
    explicit CDevicePump(const PUMP_SETTINGS& settings);
    ~CDevicePump();
    CDevicePump(const CDevicePump&) = delete;
    CDevicePump& operator=(const CDevicePump&) = delete;

    void Start();
    // Ends the thread and closes the device, stopping the call in progress (kevu_cancel) rather
    // than waiting for a device that does not answer; commands still waiting fail.
    void Stop();

    // Called on the pump's thread after each new snapshot; set before Start, or to nothing.
    void SetPublished(std::function<void()> fnPublished);
    std::shared_ptr<const SNAPSHOT> Latest();
    // Waits up to msWait for a snapshot newer than iVersionSeen, then returns the latest all the same.
    std::shared_ptr<const SNAPSHOT> WaitForSnapshot(unsigned long long iVersionSeen, int msWait);
    // A viewer wants frames: they are fetched for idleAfter from now. False when none were being
    // fetched (the latest frame is old), true when they were.
    bool AskForFrames();
    // Sends sCommand to the interpreter as it is, and collects its replies: those that arrive
    // before the answer to a value query sent right after it, or within one receive window.
    // fnDone gets the result on the pump's thread, or at once on this one when stopping.
    // When fnWanted is given, it is asked on the pump's thread as the command's turn comes: a
    // command no longer wanted then is not sent, and fnDone gets the problem "withdrawn".
    void RunCommand(const std::string& sCommand, std::function<void(const COMMAND_RESULT&)> fnDone,
                    std::function<bool()> fnWanted = nullptr);
    // Carries sCommand out as RunCommand does, at once on this thread, when the pump's thread waits
    // with nothing queued and the device answers (see FetchFresh): true with its result. False,
    // nothing sent, when the device is not free so.
    bool RunCommandNow(const std::string& sCommand, COMMAND_RESULT* pResult);

    // Makes one exchange of a program with the device, in turn with the commands: fnCall gets the
    // handle on the pump's thread and returns its result, which fnDone then gets; when the device
    // is not connected or the server stops, fnDone gets KEVU_ERROR_CLOSED at once.
    void Exchange(std::function<int(kevu_device*)> fnCall, std::function<void(int)> fnDone);
    // What a program's frame or map request is answered with: the first fetch of its kind that
    // began after tArrived (whoever asked for it), which may serve many requests. Made at once on
    // this thread when the pump's is waiting with nothing to do (no viewer, no command, the device
    // answering) and the cap's spacing since the last fetch of its kind has passed; else waited
    // for up to msWait. The fetch's result (KEVU_ERROR_TIMEOUT when none came in time,
    // KEVU_ERROR_CLOSED when the device is not connected) and, when it answered, its bytes.
    int FetchFresh(FRESH_KIND eKind, std::chrono::steady_clock::time_point tArrived, int msWait,
                   std::shared_ptr<const std::vector<unsigned char>>* ppvbData);

    // Waits up to msWait for the device to be connected; false when it is not.
    bool WaitConnected(int msWait);

    const PUMP_SETTINGS& Settings() const { return m_settings; }

private:
    // Work for the pump's thread: run with the device, or failed with why not.
    struct PENDING_COMMAND {
        std::function<void()> fnRun;
        std::function<void(const std::string&)> fnFail;
        // Empty for work that is always wanted.
        std::function<bool()> fnWanted;
    };
    // The latest fetch of one kind for programs, and how many of them wait for the next.
    struct FRESH_FETCH {
        std::chrono::steady_clock::time_point tBegun;
        unsigned long long iFetch = 0;
        int nCode = KEVU_OK;
        std::shared_ptr<const std::vector<unsigned char>> pvbData;
        int cWaiting = 0;
        // When the latest of the waiting requests came: those that came before tBegun are served,
        // though their threads may not have woken to leave yet.
        std::chrono::steady_clock::time_point tLatestArrived;
    };

    void Run();
    bool OpenDevice();
    void WatchVariables();
    // False when the connection was lost or the device did not answer.
    bool FetchFrame();
    // Fetches a frame packet or a map, with the device's turn, and posts it for the programs that
    // wait; its result, and its bytes in *ppvbData.
    int FetchKind(FRESH_KIND eKind, std::shared_ptr<const std::vector<unsigned char>>* ppvbData);
    // What a fetch's result tells of the link, with the turn: false as FetchFrame. A frame
    // without its magic word, or none ready, for long is a channel out of step, closed.
    bool TakeFetchResult(FRESH_KIND eKind, int nCode);
    // Under m_mutex: whether a program's fetch of the kind may be made on its own thread now: no
    // viewer watches, and the cap's spacing since the last fetch of the kind has passed.
    bool MayFetchNow(FRESH_KIND eKind) const;
    // Under m_mutex: takes the device's turn for a program's exchange on its own thread, when the
    // pump's thread waits with nothing queued and the device answers; whether it did.
    bool TakeFreeTurn();
    // With a program's turn: fnTake takes up what an exchange's result nCode tells of the link,
    // here for an answer, or else queued to the pump's thread, which says what it tells.
    void TakeResultWithTurn(int nCode, std::function<void()> fnTake);
    // The pump's thread, having waited without the turn, takes it back ahead of programs' fetches.
    void TakeTurnBack(std::unique_lock<std::mutex>* pLock, std::unique_lock<std::mutex>* pTurn);
    // The least time between two fetches: the cap on frames a second.
    std::chrono::steady_clock::duration FetchSpacing() const;
    // What a call's result says of the link: true when the device answered (whatever it said);
    // false when it did not answer yet, the connection is lost (and being made again), or the
    // call was stopped.
    bool Answered(int nCode);
    void LoseDevice(const std::string& sWhy);
    void FindDeviceAgain();
    void CarryOutCommands();
    // Carries a command out with the turn; *pnCode, what it tells of the link (for Answered).
    COMMAND_RESULT Execute(const std::string& sCommand, int* pnCode);
    void FailCommands(const std::string& sWhy);
    void CloseDevice(const std::string& sWhy);
    // Sets the handle, under m_mutex, for Stop to cancel its call.
    void SetDevice(kevu_device* pDevice);
    bool WantsFrames();
    bool ProgramsWaitForFetches();
    // Whether a program waits for a fetch of this kind that is still to begin (under m_mutex).
    bool ProgramsWait(FRESH_KIND eKind) const
    {
        const FRESH_FETCH& fresh = m_afresh[eKind];
        return fresh.cWaiting > 0 && (fresh.iFetch == 0 || fresh.tLatestArrived > fresh.tBegun);
    }
    // A fetch for programs has ended: those that waited for one begun before tBegun get it.
    void PostFresh(FRESH_KIND eKind, std::chrono::steady_clock::time_point tBegun, int nCode,
                   const std::shared_ptr<const std::vector<unsigned char>>& pvbData);
    void Publish(const char* szState, const std::string& sDetail);
    void Say(const std::string& sLine);
    // Waits until tUntil, or less when stopped or given a command, without the device's turn
    // (*pTurn), which it takes back; false once stopped.
    bool Pause(std::chrono::steady_clock::time_point tUntil, std::unique_lock<std::mutex>* pTurn);

    const PUMP_SETTINGS m_settings;
    // Used with the device's turn; set by the pump thread alone (SetDevice), with the turn; Stop
    // cancels its call.
    kevu_device* m_pDevice;
    bool m_bWatching;
    std::thread m_thread;
    // Kept with the device's turn: when the device last answered, and since when it has not;
    // when it was lost; when a frame last came (or the device was opened, or answered again); the
    // next pause before opening it again; whether frames were being fetched; the handle's count of
    // connections made again when it was lost.
    std::chrono::steady_clock::time_point m_tLastAnswer, m_tSilentSince, m_tLostAt, m_tLastFrame;
    bool m_bSilent, m_bLost, m_bFetching;
    std::chrono::seconds m_reopenPause;
    int m_cReconnectsSeen;

    // The device's turn: whoever holds it uses the handle and the state kept with it. The pump's
    // thread holds it but while it waits; a program's fetch takes it then, by try_lock under
    // m_mutex only, so that neither lock is ever waited for with the other held.
    std::mutex m_turn;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bStop;
    // The pump's thread waits to take the turn back: no program's fetch takes it meanwhile.
    bool m_bPumpAwaitsTurn;
    // When a program's fetch on its own thread last began.
    std::chrono::steady_clock::time_point m_tProgramFetched;
    // The thread's loop is over: Stop stops cancelling.
    bool m_bEnded;
    std::chrono::steady_clock::time_point m_tLastAsked;
    std::function<void()> m_fnPublished;
    std::shared_ptr<const SNAPSHOT> m_pSnapshot;
    // The frame fields of the next snapshot, kept by the pump thread alone.
    SNAPSHOT m_next;
    std::deque<std::chrono::steady_clock::time_point> m_atFrames;
    std::deque<PENDING_COMMAND> m_commands;
    FRESH_FETCH m_afresh[FRESH_KINDS];
};
