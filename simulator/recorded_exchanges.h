// A recording cut into the exchanges that a replay answers with: each telemetry reply beside the
// request it answered, and the reply strings of each Rcode command beside its text.
//
// Telemetry replies follow the protocol's framing (the greeting, then a length word and its
// payload). An Rcode command's replies are the strings from its echo (a string that begins with
// the command's text) up to the next command's echo; strings that come with no echo go to the
// command being answered, or to the oldest one still waiting.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <string>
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

struct RECORDED_EXCHANGES {
    // By TelemetryKey, each in recorded order.
    std::map<unsigned int, std::vector<RECORDED_REPLY>> mapTelemetry;
    // By command text, each in recorded order.
    std::map<std::string, std::vector<RECORDED_REPLY>> mapRcode;
    long cRecords;
    // Telemetry connections whose replies stopped following the framing, from there on not cut.
    int cUnframed;
};

// A telemetry request's command byte, and for an array read its array number.
unsigned int TelemetryKey(BYTE bCommand, BYTE bArray);

// Reads and cuts the recording. False, with the place and the cause in *psError, for a file that
// cannot be read; one that ends within a record gives the whole records before it, with the
// place and cause of the cut in *psCut.
bool ReadRecordedExchanges(const char* szPath, RECORDED_EXCHANGES* pExchanges, std::string* psError,
                           std::string* psCut);
