// What the fuzzed client must show, worked out from what the device sent: the bytes of caller
// buffers, the numbers of value texts, the exchanges of a fetch, and the pictures on a device
// context.
#pragma once

#include "kevuh25.h"

#include "fuzz/device_run.h"
#include "tests/guarded_buffer.h"

#include <string>
#include <vector>

const int CX_MAP = 88;
const int CY_MAP = 72;
const int TELEMETRY_TRIES = 11;

// The buffer begins with the cb bytes pb and is untouched after them.
bool Holds(const CGuardedBuffer& buffer, const void* pb, size_t cb);
// The buffer holds some first bytes of pb (maybe none, at most cb) and is untouched after them:
// what a receive straight into the buffer leaves, however early it failed.
bool HoldsPrefixOf(const CGuardedBuffer& buffer, const void* pb, size_t cb);

// The merged colour-detection picture of a map as bottom-up bitmap bytes (88 x 72): each cell in
// the colour of its lowest-numbered channel, grey where no channel is set.
std::vector<BYTE> MergedPicture(const BYTE* pbMap);
// The device context (cxDc by cyDc, every byte bFill before the drawing) shows the bottom-up
// picture (cx by cy) at its origin and the fill everywhere else; with no picture, the fill alone.
bool DcShows(HDC hdc, int cxDc, int cyDc, BYTE bFill, const BYTE* pbPicture, int cx, int cy);

// The number that atoi reads from the text, when it fits an int (beyond, runtimes differ).
bool AtoiValue(const std::string& s, long long* pll);
rcword LowWord(long long ll);
bool IsGoodGreeting(const std::string& sGreeting);

// Checks the exchanges of one fetch (every request with the fetch's command, at most cTries of
// them, each but the last answered with an empty reply, and no giving up on empty replies before
// the last try) and returns the last one, or null when the device saw no request.
const TelemetryExchange* FetchExchanges(const DeviceRecord& record, unsigned char bCommand, int cTries);
// The last exchange delivered a whole reply with a length from nFirst to nLast.
bool Delivered(const TelemetryExchange* pExchange, int nFirst, int nLast);
// A reply received straight into the caller's buffer: all of it on success, else the part of the
// last reply's payload that had arrived, and nothing after a refused length.
void CheckReceivedInto(const CGuardedBuffer& buffer, const TelemetryExchange* pExchange, bool bSucceeded,
                       const char* szPromise);
