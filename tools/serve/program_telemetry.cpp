#include "tools/serve/program_links.h"

#include "simulator/telemetry_requests.h"
#include "tools/serve/pump_call.h"

#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The payload of a frame or map request into pbPayload: its length, 0 (nothing ready, which the
// library asks again for) when the device gave none.
int FetchFreshFor(const FRONT_PLACE& place, FRESH_KIND eKind, Clock::time_point tArrived, BYTE* pbPayload)
{
    std::shared_ptr<const std::vector<unsigned char>> pvbData;
    const int nCode = place.pPump->FetchFresh(eKind, tArrived, place.msTelemetryWait, &pvbData);
    // A packet without its magic word is what the device sent: the program judges it.
    if ((nCode != KEVU_OK && nCode != KEVU_ERROR_FRAME) || pvbData == nullptr)
        return 0;
    std::memcpy(pbPayload, pvbData->data(), pvbData->size());
    return static_cast<int>(pvbData->size());
}

int FetchRawBlock(const FRONT_PLACE& place, BYTE* pbPayload)
{
    std::vector<unsigned char> vbBlock;
    const int nCode = CallOnPump(
        place.pPump,
        [](kevu_device* pDevice, std::vector<unsigned char>* pvb) {
            pvb->resize(KEVU_RAW_BLOCK_BYTES);
            int cb = 0;
            const int n = kevu_raw_block(pDevice, pvb->data(), &cb);
            pvb->resize(static_cast<size_t>(cb));
            return n;
        },
        place.msTelemetryWait, &vbBlock);
    if (nCode != KEVU_OK)
        return 0;
    std::memcpy(pbPayload, vbBlock.data(), vbBlock.size());
    return static_cast<int>(vbBlock.size());
}

// The values of the program's array iNumber, two bytes each, least significant first, as the
// device sends them; 0 bytes when it has no such array or the device did not answer.
int ReadArray(const FRONT_PLACE& place, CProgram* pProgram, int iNumber, BYTE* pbPayload)
{
    int iArray = 0;
    int cValues = 0;
    if (!pProgram->Arrays().Find(iNumber, &iArray, &cValues) || cValues == 0)
        return 0;
    std::vector<unsigned char> vbValues;
    const int nCode = CallOnPump(
        place.pPump,
        [iArray, cValues](kevu_device* pDevice, std::vector<unsigned char>* pvb) {
            std::vector<short> anValues(static_cast<size_t>(cValues));
            const int n = kevu_read_array(pDevice, iArray, anValues.data(), cValues);
            for (short nValue : anValues) {
                pvb->push_back(static_cast<unsigned char>(nValue & 0xFF));
                pvb->push_back(static_cast<unsigned char>((nValue >> 8) & 0xFF));
            }
            return n;
        },
        place.msTelemetryWait, &vbValues);
    if (nCode != KEVU_OK)
        return 0;
    std::memcpy(pbPayload, vbValues.data(), vbValues.size());
    return static_cast<int>(vbValues.size());
}

} // namespace

void ServeProgramTelemetry(CLIENT_LINK* pLink, const std::shared_ptr<CProgram>& pProgram, CProgramList* pList,
                           const FRONT_PLACE& place)
{
    std::vector<BYTE> vbReply(CB_REPLY_LENGTH + CB_RAW_BLOCK_MAX);
    BYTE* pbPayload = vbReply.data() + CB_REPLY_LENGTH;
    ARRIVED_REQUEST request;
    while (ReceiveTelemetryRequest(pLink, &request)) {
        const Clock::time_point tArrived = Clock::now();
        if (IsKnownRequest(request))
            NoteRequest(pLink);
        const BYTE abRequest[2] = {request.bCommand, request.bArray};
        const int cbRequest = request.bArrayNumber ? 2 : 1;
        bool bSent;
        if (request.bCommand == TELEMETRY_HELLO) {
            // Greeted only while the device is there: a program that opens it when it is away
            // fails to open, as at the device itself.
            if (!place.pPump->WaitConnected(place.msTelemetryWait))
                continue;
            pList->TakeGreetingTurn(pProgram, place.msTelemetryWait / 2);
            bSent = SendToLink(pLink, DEVICE_GREETING, CB_GREETING);
            if (bSent && place.pRecording != nullptr)
                place.pRecording->AddExchange(CHANNEL_TELEMETRY, abRequest, cbRequest, DEVICE_GREETING, CB_GREETING);
        } else {
            int cbPayload = 0;
            if (request.bCommand == TELEMETRY_LARGE_IMAGE)
                cbPayload = FetchFreshFor(place, FRESH_FRAME_PACKET, tArrived, pbPayload);
            else if (request.bCommand == TELEMETRY_COLOR_DATA)
                cbPayload = FetchFreshFor(place, FRESH_COLOR_MAP, tArrived, pbPayload);
            else if (request.bCommand == TELEMETRY_RAW_BLOCK)
                cbPayload = FetchRawBlock(place, pbPayload);
            else if (request.bArrayNumber)
                cbPayload = ReadArray(place, pProgram.get(), request.bArray, pbPayload);
            bSent = SendTelemetryReply(pLink, vbReply.data(), cbPayload);
            if (bSent && place.pRecording != nullptr)
                place.pRecording->AddExchange(CHANNEL_TELEMETRY, abRequest, cbRequest, vbReply.data(),
                                              CB_REPLY_LENGTH + cbPayload);
        }
        if (!bSent)
            return;
        pProgram->NoteExchange();
    }
}
