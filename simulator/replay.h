// The simulated device's replay of a recording: its servers answer from what a real device sent.
// Telemetry requests get the recorded replies to the same request in recorded order, each kind
// (the greeting, camera frames, colour maps, blocks, each telemetry array) in its own order,
// starting again from the first at the end or holding the last. An Rcode command gets the
// recorded replies to the same text: the most recent before the point the replay has reached
// (how far its telemetry replies have come), or the first one if there is none before it. What
// the recording has no reply for is left to the simulator, and said once on the log. The file is
// read as the replay goes, each kind by a reader of its own: what is held is the reply being
// served of each kind and the latest replies of the Rcode commands, whatever the file's size.
#pragma once

#include "simulator/device_server.h"
#include "simulator/recorded_exchanges.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct REPLAY_OPTIONS {
    // At the end of a kind of reply, repeat its last one instead of starting again.
    bool bHoldLast;
    // Keep the recorded pace: each reply no sooner after its request, nor after the one before of
    // its kind, than it came in the recording, and in the pieces it came in.
    bool bRealtime;
};

typedef void (*PFNREPLAYLOG)(const std::string& sLine);

class CReplay {
public:
    CReplay(const std::string& sPath, const RECORDING_SUMMARY& summary, const REPLAY_OPTIONS& options,
            PFNREPLAYLOG pfnLog);
    CReplay(const CReplay&) = delete;
    CReplay& operator=(const CReplay&) = delete;

    // Sends the recorded reply to the request; false when the recording has none, for the
    // simulator to answer. *pbSent is false when the client has gone or the server is stopping.
    bool AnswerTelemetry(CLIENT_LINK* pLink, BYTE bCommand, BYTE bArray, bool* pbSent);
    // The recorded replies to the command, NULs included, into *psReplies; false when the
    // recording has none, for the simulator to answer.
    bool AnswerRcode(const std::string& sCommand, std::string* psReplies);

private:
    struct PLAYED_KIND {
        std::unique_ptr<CTelemetryReplies> pReplies;
        // The reply served last, which --hold repeats at the end.
        RECORDED_REPLY reply;
        bool bPlayed;
        std::chrono::steady_clock::time_point tLastSent;
        std::uint64_t usLastRecorded;
    };

    // Says once on the log that the recording cannot answer this.
    void SayUnanswered(const std::string& sWhat);
    // The kind's next reply into its reply; false when the recording yields none.
    bool Advance(PLAYED_KIND* pPlayed);
    // Takes in the Rcode commands' replies up to the place the replay has reached.
    void ReachRcode();

    const std::string m_sPath;
    const RECORDING_SUMMARY m_summary;
    const REPLAY_OPTIONS m_options;
    const PFNREPLAYLOG m_pfnLog;
    std::mutex m_lock;
    std::map<unsigned int, PLAYED_KIND> m_mapPlayed;
    CRcodeReplies m_rcode;
    // Each command text's most recent replies up to the place reached, and those read beyond it.
    std::map<std::string, RECORDED_REPLY> m_mapRcodeLatest;
    std::vector<std::pair<std::string, RECORDED_REPLY>> m_vRcodeAhead;
    long m_iReached;
    std::set<std::string> m_setSaid;
};

// What a recording holds, in a line: how many replies of each kind.
std::string DescribeRecording(const RECORDING_SUMMARY& summary);

// The replay of the recording in szPath, having said on the log what it holds and, for a file
// that ends within a record, where and why; null, with the place and cause in *psError, for a
// file that cannot be replayed.
std::unique_ptr<CReplay> LoadReplay(const char* szPath, const REPLAY_OPTIONS& options, PFNREPLAYLOG pfnLog,
                                    std::string* psError);
