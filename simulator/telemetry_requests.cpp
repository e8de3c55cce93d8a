#include "simulator/telemetry_requests.h"

const BYTE DEVICE_GREETING[CB_GREETING] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0', 2, 60, 1, 0};

static const int MS_ARRAY_NUMBER = 1000;

bool ReceiveTelemetryRequest(CLIENT_LINK* pLink, ARRIVED_REQUEST* pRequest)
{
    if (ReceiveFromClient(pLink, &pRequest->bCommand, 1) != 1)
        return false;
    pRequest->bArray = 0;
    pRequest->bArrayNumber =
        pRequest->bCommand == TELEMETRY_ARRAY && ReceiveAll(pLink->hClient, &pRequest->bArray, 1, MS_ARRAY_NUMBER);
    return true;
}

bool IsKnownRequest(const ARRIVED_REQUEST& request)
{
    const BYTE bCommand = request.bCommand;
    return bCommand == TELEMETRY_HELLO || bCommand == TELEMETRY_LARGE_IMAGE || bCommand == TELEMETRY_COLOR_DATA ||
           bCommand == TELEMETRY_RAW_BLOCK || (bCommand == TELEMETRY_ARRAY && request.bArrayNumber);
}

bool SendTelemetryReply(CLIENT_LINK* pLink, BYTE* pbReply, int cbPayload)
{
    const DWORD dwLength = static_cast<DWORD>(cbPayload);
    for (int i = 0; i < CB_REPLY_LENGTH; ++i)
        pbReply[i] = static_cast<BYTE>(dwLength >> (8 * i));
    return SendToLink(pLink, pbReply, CB_REPLY_LENGTH + cbPayload);
}
