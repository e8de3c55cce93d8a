// Telemetry arrays: declared over the Rcode channel, read over the telemetry channel.
#include "kevuh25.h"
#include "kevuh25/link.h"

#include <cstdio>
#include <cstring>

// Declares arrays of interpreter variables with text commands on one channel, then fetches an
// array's values as one binary block with a two-byte request on the other. Both sides must agree
// on the byte count, since a read accepts only a reply of exactly the size asked for.
static const char theModuleName[] = "kevuh25";

bool CTelemetrySocket::ReadTelemetryArray(int iArray, void* pb, int cb)
{
    KEVU_ASSERT(iArray >= ARRAY_TELEM_FIRST && iArray <= ARRAY_TELEM_LAST);
    // This window covers taking an earlier reply and waiting for the length; ReceiveReply gives
    // the payload a window of its own.
    CReceiveWindow window(*this);
    const BYTE abRequest[2] = {TELEMETRY_ARRAY, static_cast<BYTE>(iArray & 0xFF)};
    if (!SendRequest(abRequest, sizeof abRequest, &window))
        return false;
    int cbReply = 0;
    const REPLY reply = ReceiveReply(pb, cb, cb, &cbReply, &window);
    if (reply == REPLY_NO_PAYLOAD)
        return false;
    // After a missing or unexpected length, what of the reply comes within the pause is taken.
    if (reply != REPLY_RECEIVED || cbReply != cb) {
        // Only an empty reply gets here as received; for a refused length ReceiveReply has already
        // set the failure.
        if (reply == REPLY_RECEIVED)
            Fail(FAILURE_LENGTH);
        Sleep(TELEMETRY_RETRY_PAUSE_MS);
        Purge();
        return false;
    }
    return true;
}


const int CCH_ARRAY_COMMAND = 64;

// A definition command that did not fit its buffer (cch from snprintf) is not sent.
bool CRcodeSocket::SendIfFits(const char* szCommand, int cch)
{
    // snprintf returns the length it needed: 63 characters fit with their NUL, 64 would be cut.
    if (cch < 0 || cch >= CCH_ARRAY_COMMAND)
        return Fail(FAILURE_ARGUMENT);
    return SendString(szCommand);
}

// True means that the commands were sent, not that the interpreter accepted them: what it answers
// is purged unchecked. A failure midway does not undo the commands already sent.
bool CRcodeSocket::DefineTelemetryArray(int iArray, const char* szNames, unsigned int sizeof_values)
{
    KEVU_ASSERT(sizeof_values % sizeof(rcword) == 0);
    const unsigned int count = sizeof_values / sizeof(rcword);
    KEVU_ASSERT(iArray >= ARRAY_TELEM_FIRST && iArray <= ARRAY_TELEM_LAST);

    char szVariable[CCH_QUERY];
    snprintf(szVariable, sizeof szVariable, "_telem_array%d", iArray);
    char szCommand[CCH_ARRAY_COMMAND];
    if (!SendIfFits(szCommand, snprintf(szCommand, sizeof szCommand, "SET %s %d", szVariable, iArray)) ||
        !SendIfFits(szCommand, snprintf(szCommand, sizeof szCommand, "NL_DIM %s %u", szVariable, count * 2)))
        return false;

    const char* pchCursor = szNames;
    for (unsigned int i = 0; i < count; ++i) {
        // Too few names fail, while names beyond count are ignored: with "A;B" and a count of 3,
        // the cursor is NULL at i = 2.
        if (pchCursor == NULL || *pchCursor == '\0')
            return Fail(FAILURE_ARGUMENT);
        const char* pchSeparator = strchr(pchCursor, ';');
        const size_t cchName = pchSeparator != NULL ? static_cast<size_t>(pchSeparator - pchCursor) : strlen(pchCursor);
        if (cchName >= CCH_ARRAY_NAME)
            return Fail(FAILURE_ARGUMENT);
        char szName[CCH_ARRAY_NAME];
        memcpy(szName, pchCursor, cchName);
        szName[cchName] = '\0';
        pchCursor = pchSeparator != NULL ? pchSeparator + 1 : NULL;
        if (!SendIfFits(szCommand,
                        snprintf(szCommand, sizeof szCommand, "NL_SETVARADDR %s %u %s", szVariable, i, szName)))
            return false;
        Purge();
    }
    Sleep(TELEMETRY_RETRY_PAUSE_MS);
    Purge();
    return true;
}
