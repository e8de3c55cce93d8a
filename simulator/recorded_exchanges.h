// A recording cut into the exchanges that a replay answers with, read from the file as the replay
// needs them, so that what is held in memory does not grow with the file: each telemetry reply
// beside the request it answered, and the reply strings of each Rcode command beside its text.
//
// Telemetry replies follow the protocol's framing (the greeting, then a length word and its
// payload). An Rcode command's replies are the strings from its echo (a string that begins with
// the command's text) up to the next command's echo; strings that come with no echo go to the
// command being answered, or to the oldest one still waiting.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Where a piece of a reply began within it, and when it came.
struct RECORDED_PIECE {
    std::uint32_t cbOffset;
    std::uint64_t usTime;
};

struct RECORDED_REPLY {
    std::vector<BYTE> vbBytes;
    std::vector<RECORDED_PIECE> vPieces;
    // When the request or command was sent.
    std::uint64_t usAsked;
    // Its place in the recording: the index of the record that completed the telemetry reply, or
    // the Rcode command.
    long iPlace;
    // For a telemetry reply: how far into the recording the replay has got once it has been
    // served: to just before the connection's next request, so that the Rcode exchanges between
    // the two belong to it.
    long iReached;
};

// What one pass over a whole recording finds: what the replay can answer, and what the log says.
struct RECORDING_SUMMARY {
    long cRecords;
    // The replies of each kind of telemetry request, by TelemetryKey.
    std::map<unsigned int, long> mapTelemetryReplies;
    // Each Rcode command text, with the place of its first command.
    std::map<std::string, long> mapRcodeFirstPlace;
    // Telemetry connections whose replies stopped following the framing, from there on not cut.
    int cUnframed;
};

// A telemetry request's command byte, and for an array read its array number.
unsigned int TelemetryKey(BYTE bCommand, BYTE bArray);

// Reads the recording once to its end. False, with the place and the cause in *psError, for a file
// that cannot be read; one that ends within a record is summed up to its last whole record, with
// the place and cause of the cut in *psCut.
bool SummarizeRecording(const char* szPath, RECORDING_SUMMARY* pSummary, std::string* psError, std::string* psCut);

class CRecordingCursor;

// The telemetry replies of one kind, in recorded order, read from the file as they are asked for.
class CTelemetryReplies {
public:
    CTelemetryReplies(const std::string& sPath, unsigned int nKey);
    ~CTelemetryReplies();
    CTelemetryReplies(const CTelemetryReplies&) = delete;
    CTelemetryReplies& operator=(const CTelemetryReplies&) = delete;

    // The next reply of the kind; false after its last.
    bool Next(RECORDED_REPLY* pReply);
    // Back to the first.
    void Rewind();

private:
    const std::string m_sPath;
    const unsigned int m_nKey;
    std::unique_ptr<CRecordingCursor> m_pCursor;
    // Replies of the kind not yet handed over; the first ones may still wait to learn how far
    // they reach.
    std::deque<RECORDED_REPLY> m_queue;
    size_t m_cReaching;
};

// The Rcode commands' replies, read forward through the recording as the replay reaches them.
class CRcodeReplies {
public:
    explicit CRcodeReplies(const std::string& sPath);
    ~CRcodeReplies();
    CRcodeReplies(const CRcodeReplies&) = delete;
    CRcodeReplies& operator=(const CRcodeReplies&) = delete;

    // Reads on until every command at a place up to iPlace has all its replies; *pvDone receives
    // each command that is whole, its text and its replies, in the order they were cut.
    void ReadThrough(long iPlace, std::vector<std::pair<std::string, RECORDED_REPLY>>* pvDone);

private:
    std::unique_ptr<CRecordingCursor> m_pCursor;
};
