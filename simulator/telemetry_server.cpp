#include "simulator/telemetry_server.h"

#include "simulator/device_state.h"
#include "simulator/replay.h"

#include <vector>

static const BYTE theGreeting[CB_GREETING] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0', 2, 60, 1, 0};
// One data request in this many, the first of each connection among them, finds nothing ready.
static const unsigned int NOT_READY_EVERY = 8;
// The array number travels with its command; this long is waited for it if it lags.
static const int MS_ARRAY_NUMBER = 1000;

// The payload of one data request into pbPayload: its length.
static int FetchData(BYTE bCommand, CDeviceState* pState, BYTE* pbPayload)
{
    if (bCommand == TELEMETRY_LARGE_IMAGE) {
        pState->TakeCameraFrame(pbPayload);
        return CB_LARGE_IMAGE;
    }
    if (bCommand == TELEMETRY_COLOR_DATA) {
        pState->DetectColorsOfFrame(pbPayload);
        return CB_COLOR_DATA;
    }
    return pState->ReadStatusBlock(pbPayload);
}

// The requests of the protocol, which count as the client's doing something.
static bool IsKnownRequest(BYTE bCommand, bool bArrayNumber)
{
    return bCommand == TELEMETRY_HELLO || bCommand == TELEMETRY_LARGE_IMAGE || bCommand == TELEMETRY_COLOR_DATA ||
           bCommand == TELEMETRY_RAW_BLOCK || (bCommand == TELEMETRY_ARRAY && bArrayNumber);
}

void ServeTelemetryClient(CLIENT_LINK* pLink, CDeviceState* pState)
{
    const SOCKET hClient = pLink->hClient;
    std::vector<BYTE> vbReply(CB_REPLY_LENGTH + CB_RAW_BLOCK_MAX);
    BYTE* pbPayload = vbReply.data() + CB_REPLY_LENGTH;
    unsigned int cDataRequests = 0;
    BYTE bCommand;
    while (ReceiveFromClient(pLink, &bCommand, 1) == 1) {
        BYTE bArray = 0;
        const bool bArrayNumber = bCommand == TELEMETRY_ARRAY && ReceiveAll(hClient, &bArray, 1, MS_ARRAY_NUMBER);
        if (IsKnownRequest(bCommand, bArrayNumber))
            NoteRequest(pLink);
        bool bSent;
        if ((bCommand != TELEMETRY_ARRAY || bArrayNumber) && pState->Replay() != nullptr &&
            pState->Replay()->AnswerTelemetry(pLink, bCommand, bArray, &bSent)) {
            if (!bSent)
                return;
            continue;
        }
        if (bCommand == TELEMETRY_HELLO) {
            if (!SendToLink(pLink, theGreeting, CB_GREETING))
                return;
            continue;
        }
        int cbPayload = 0;
        if (bCommand == TELEMETRY_LARGE_IMAGE || bCommand == TELEMETRY_COLOR_DATA || bCommand == TELEMETRY_RAW_BLOCK) {
            if (cDataRequests++ % NOT_READY_EVERY != 0)
                cbPayload = FetchData(bCommand, pState, pbPayload);
        } else if (bArrayNumber) {
            const int cb = pState->ReadTelemetryArray(bArray, pbPayload, CB_RAW_BLOCK_MAX);
            cbPayload = cb > 0 ? cb : 0;
        }
        const DWORD dwLength = static_cast<DWORD>(cbPayload);
        for (int i = 0; i < CB_REPLY_LENGTH; ++i)
            vbReply[static_cast<size_t>(i)] = static_cast<BYTE>(dwLength >> (8 * i));
        if (!SendToLink(pLink, vbReply.data(), CB_REPLY_LENGTH + cbPayload))
            return;
    }
}
