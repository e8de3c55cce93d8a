#include "simulator/telemetry_server.h"

#include "simulator/device_state.h"
#include "simulator/replay.h"
#include "simulator/telemetry_requests.h"

#include <vector>

// One data request in this many, the first of each connection among them, finds nothing ready.
static const unsigned int NOT_READY_EVERY = 8;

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

void ServeTelemetryClient(CLIENT_LINK* pLink, CDeviceState* pState)
{
    std::vector<BYTE> vbReply(CB_REPLY_LENGTH + CB_RAW_BLOCK_MAX);
    BYTE* pbPayload = vbReply.data() + CB_REPLY_LENGTH;
    unsigned int cDataRequests = 0;
    ARRIVED_REQUEST request;
    while (ReceiveTelemetryRequest(pLink, &request)) {
        const BYTE bCommand = request.bCommand;
        if (IsKnownRequest(request))
            NoteRequest(pLink);
        bool bSent;
        if ((bCommand != TELEMETRY_ARRAY || request.bArrayNumber) && pState->Replay() != nullptr &&
            pState->Replay()->AnswerTelemetry(pLink, bCommand, request.bArray, &bSent)) {
            if (!bSent)
                return;
            continue;
        }
        if (bCommand == TELEMETRY_HELLO) {
            if (!SendToLink(pLink, DEVICE_GREETING, CB_GREETING))
                return;
            continue;
        }
        int cbPayload = 0;
        if (bCommand == TELEMETRY_LARGE_IMAGE || bCommand == TELEMETRY_COLOR_DATA || bCommand == TELEMETRY_RAW_BLOCK) {
            if (cDataRequests++ % NOT_READY_EVERY != 0)
                cbPayload = FetchData(bCommand, pState, pbPayload);
        } else if (request.bArrayNumber) {
            const int cb = pState->ReadTelemetryArray(request.bArray, pbPayload, CB_RAW_BLOCK_MAX);
            cbPayload = cb > 0 ? cb : 0;
        }
        if (!SendTelemetryReply(pLink, vbReply.data(), cbPayload))
            return;
    }
}
