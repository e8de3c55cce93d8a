// Fuzzes the library against a device whose every reply comes from the fuzz input (see
// device_script.h): the exports and the channels' own operations, over real loopback connections,
// under AddressSanitizer and UndefinedBehaviorSanitizer. Beyond not crashing, each operation is
// held to the library's promises: Boolean results of -1 or 0; results that follow from what the
// device sent; caller buffers written only within their sizes and only with what was received;
// pictures drawn as the reference decoder and the merged-map rule draw them; channels opened and
// closed only by connect and disconnect, and left as the exports' table says.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"

#include "fuzz/device_run.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/guarded_buffer.h"
#include "fuzz/loopback_device.h"
#include "fuzz/reference_decoder.h"
#include "tests/test_address.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum OperationCode {
    OP_CONNECT,
    OP_GET_COLOR_DATA,
    OP_GET_LARGE_IMAGE,
    OP_GET_VALUE,
    OP_GET_VARIABLE,
    OP_COMMAND_EXCHANGE,
    OP_RECEIVE_NOTHING,
    OP_GET_RAW_BLOCK,
    OP_READ_ARRAY,
    OP_DEFINE_ARRAY,
    OP_PURGE,
    OP_RENDER,
    OP_DISCONNECT,
    OP_COUNT
};

// Parameters of the operations, chosen by bits of the operation's parameter byte.
const int CONNECT_FLAGS[4] = {0, 1, 0x10000, -1};
const int RECEIVE_COUNTS[8] = {1, 2, 4, 20, 64, 255, 256, 1000};
const int NOTHING_COUNTS[4] = {0, -1, INT_MIN, 0};
const int ARRAY_NUMBERS[8] = {21, 22, 23, 24, 25, 20, 26, 256 + 21};
const int ARRAY_READ_SIZES[8] = {0, 2, 6, 16, 64, 256, 1000, 32000};
const unsigned int ARRAY_DEFINE_SIZES[8] = {0, 2, 4, 6, 7, 20, 64, 200};

const size_t CB_MAP = 6336;
const size_t OFFSET_MAP_CLEARED = 6248;
const size_t CB_MAP_CLEARED = 16;
const int CX_MAP = 88;
const int CY_MAP = 72;
const size_t CB_VALUE = 256;
const size_t CB_RAW_BLOCK = 32000;
const int TELEMETRY_TRIES = 11;
const char VERSION_QUERY[] = "PRINT:%d:NL_Version";
const std::string VALUE_QUERY_PREFIX = "PRINT:%d:";

// The colours of the eight detection channels (COLORREF, red in the low byte) and the grey of
// cells where none is detected.
const unsigned int CHANNEL_COLOURS[8] = {0x0000FF, 0x9251FF, 0x000000, 0x000000, 0xFF7287, 0x36FF97, 0x5879B4, 0x000000};
const unsigned int BACKGROUND_COLOUR = 0xC0C0C0;

void IgnoreAssertion(const char*, const char*)
{
    // Operations on closed channels are part of the fuzzing: their precondition reports are expected.
}

bool IsVbBool(KEVU_BOOL r)
{
    return r == -1 || r == 0;
}

struct Channels {
    bool bTelemetry;
    bool bRcode;
    bool operator==(const Channels& other) const { return bTelemetry == other.bTelemetry && bRcode == other.bRcode; }
};

Channels OpenChannels()
{
    return Channels{theTelemetrySocket.IsOpen(), theRcodeSocket.IsOpen()};
}

// ---- The device context that the pictures are drawn on: larger than either picture ----

const int CX_DC = 200;
const int CY_DC = 160;
const size_t CB_DC_ROW = CX_DC * 3;

HDC theDc;
BYTE* thepbDcBits;

void CreateMemoryDc()
{
    theDc = CreateCompatibleDC(NULL);
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = CX_DC;
    bmi.bmiHeader.biHeight = CY_DC;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pvBits = NULL;
    SelectObject(theDc, CreateDIBSection(theDc, &bmi, DIB_RGB_COLORS, &pvBits, NULL, 0));
    thepbDcBits = static_cast<BYTE*>(pvBits);
}

void FillDc()
{
    for (size_t i = 0; i < CB_DC_ROW * CY_DC; ++i)
        thepbDcBits[i] = CGuardedBuffer::Pattern(i);
}

// The device context shows the bottom-up picture (cx by cy) at its origin and its earlier pattern
// everywhere else; with no picture, the pattern alone.
bool DcShows(const BYTE* pbPicture, int cx, int cy)
{
    for (int y = 0; y < CY_DC; ++y) {
        for (int x = 0; x < CX_DC; ++x) {
            const size_t ib = static_cast<size_t>(CY_DC - 1 - y) * CB_DC_ROW + 3 * static_cast<size_t>(x);
            for (size_t i = 0; i < 3; ++i) {
                const BYTE bExpected = pbPicture != nullptr && x < cx && y < cy
                                           ? pbPicture[static_cast<size_t>(cy - 1 - y) * 3 * cx + 3 * x + i]
                                           : CGuardedBuffer::Pattern(ib + i);
                if (thepbDcBits[ib + i] != bExpected)
                    return false;
            }
        }
    }
    return true;
}

// The merged colour-detection picture as bottom-up bitmap bytes: each cell in the colour of its
// lowest-numbered channel, grey where no channel is set.
std::vector<BYTE> MergedPicture(const BYTE* pbMap)
{
    std::vector<BYTE> vb(static_cast<size_t>(CX_MAP) * CY_MAP * 3);
    for (int y = 0; y < CY_MAP; ++y) {
        for (int x = 0; x < CX_MAP; ++x) {
            const BYTE bCell = pbMap[y * CX_MAP + x];
            unsigned int rgb = BACKGROUND_COLOUR;
            for (int iChannel = 7; iChannel >= 0; --iChannel)
                if (bCell & (1 << iChannel))
                    rgb = CHANNEL_COLOURS[iChannel];
            BYTE* pb = &vb[(static_cast<size_t>(CY_MAP - 1 - y) * CX_MAP + x) * 3];
            pb[0] = static_cast<BYTE>(rgb >> 16);
            pb[1] = static_cast<BYTE>(rgb >> 8);
            pb[2] = static_cast<BYTE>(rgb);
        }
    }
    return vb;
}

// ---- What follows from what the device sent ----

// The number that atoi reads from the text, when it fits an int (beyond, runtimes differ).
bool AtoiValue(const std::string& s, long long* pll)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    const bool bNegative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    long long ll = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        ll = ll * 10 + (s[i] - '0');
        if (ll > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    ll = bNegative ? -ll : ll;
    if (ll > INT_MAX)
        return false;
    *pll = ll;
    return true;
}

rcword LowWord(long long ll)
{
    return static_cast<rcword>(static_cast<unsigned short>(static_cast<unsigned long long>(ll) & 0xFFFF));
}

bool IsGoodGreeting(const std::string& sGreeting)
{
    return sGreeting.compare(0, 8, std::string("Nimbrel", 8)) == 0 && sGreeting[8] == 2 &&
           static_cast<unsigned char>(sGreeting[9]) >= 51;
}

// Checks the exchanges of one fetch (every request with the fetch's command, at most cTries of
// them, each but the last answered with an empty reply, and no giving up on empty replies before
// the last try) and returns the last one, or null when the device saw no request.
const TelemetryExchange* FetchExchanges(const DeviceRecord& record, unsigned char bCommand, int cTries)
{
    const std::vector<TelemetryExchange>& exchanges = record.telemetry;
    FUZZ_CHECK(exchanges.size() <= static_cast<size_t>(cTries), "a fetch asks at most 11 times");
    FUZZ_CHECK(record.rcode.empty() && !record.bGreetingAsked, "a fetch uses the telemetry channel only");
    for (size_t i = 0; i < exchanges.size(); ++i) {
        FUZZ_CHECK(exchanges[i].bCommand == bCommand, "a fetch sends its own command byte");
        if (i + 1 < exchanges.size())
            FUZZ_CHECK(exchanges[i].bComplete && exchanges[i].nLength == 0, "a fetch asks again only after an empty reply");
    }
    if (exchanges.empty())
        return nullptr;
    const TelemetryExchange& last = exchanges.back();
    if (last.bComplete && last.nLength == 0)
        FUZZ_CHECK(exchanges.size() == static_cast<size_t>(cTries), "a fetch gives up on empty replies only after 11 tries");
    return &last;
}

// The last exchange delivered a whole reply with a length from nFirst to nLast.
bool Delivered(const TelemetryExchange* pExchange, int nFirst, int nLast)
{
    return pExchange != nullptr && pExchange->bComplete && pExchange->nLength >= nFirst && pExchange->nLength <= nLast;
}

// A reply received straight into the caller's buffer: all of it on success, else the part of the
// last reply's payload that had arrived, and nothing after a refused length.
void CheckReceivedInto(const CGuardedBuffer& buffer, const TelemetryExchange* pExchange, bool bSucceeded,
                       const char* szPromise)
{
    FUZZ_CHECK(buffer.GuardsIntact(), "a fetch writes only within the caller's buffer");
    if (bSucceeded)
        FUZZ_CHECK(buffer.Holds(pExchange->sPayload.data(), pExchange->sPayload.size()), szPromise);
    else if (pExchange != nullptr && pExchange->bAccepted)
        FUZZ_CHECK(buffer.HoldsPrefixOf(pExchange->sPayload.data(), pExchange->sPayload.size()), szPromise);
    else
        FUZZ_CHECK(buffer.IsUntouchedFrom(0), szPromise);
}

// ---- The client's side of one run ----

class CFuzzClient {
public:
    explicit CFuzzClient(CDeviceRun& device) : m_device(device), m_iText(0), m_map(CB_MAP) {}

    void Run()
    {
        Connect(m_device.Script().nConnectFlag);
        for (const FuzzOperation& operation : m_device.Script().operations)
            RunOperation(operation);
    }

private:
    void RunOperation(const FuzzOperation& operation);
    void Connect(int nFlag);
    void GetColorData();
    void GetLargeImage(bool bMemoryDc);
    void GetValue();
    void GetVariable();
    void CommandExchange(int cb);
    void ReceiveNothing(int cb);
    void GetRawBlock();
    void ReadArray(int iArray, int cb);
    void DefineArray(int iArray, unsigned int cbValues, bool bNullNames);
    void Render(bool bMemoryDc);

    // The client's next text (a name or a command); a known variable once the texts run out.
    std::string NextText()
    {
        const std::vector<std::string>& vsTexts = m_device.Script().vsTexts;
        return m_iText < vsTexts.size() ? vsTexts[m_iText++] : "NL_Version";
    }

    void Expect(RcodeDemand::Kind kind, int n, bool bCompareEcho = false)
    {
        m_device.Expect(RcodeDemand{kind, n, bCompareEcho, n}, 0);
    }

    CDeviceRun& m_device;
    size_t m_iText;
    // The map buffer; the merged render draws whatever the last fetch left in it.
    CGuardedBuffer m_map;
};

void CFuzzClient::RunOperation(const FuzzOperation& operation)
{
    const Channels before = OpenChannels();
    m_device.TakeRecord();
    const int nCode = operation.bCode % OP_COUNT;
    const unsigned int bParameter = operation.bParameter;
    switch (nCode) {
    case OP_CONNECT:
        if (bParameter & 1)
            KEVU_Disconnect();
        Connect(CONNECT_FLAGS[(bParameter >> 1) & 3]);
        break;
    case OP_GET_COLOR_DATA: GetColorData(); break;
    case OP_GET_LARGE_IMAGE: GetLargeImage((bParameter & 1) != 0); break;
    case OP_GET_VALUE: GetValue(); break;
    case OP_GET_VARIABLE: GetVariable(); break;
    case OP_COMMAND_EXCHANGE: CommandExchange(RECEIVE_COUNTS[bParameter & 7]); break;
    case OP_RECEIVE_NOTHING: ReceiveNothing(NOTHING_COUNTS[bParameter & 3]); break;
    case OP_GET_RAW_BLOCK: GetRawBlock(); break;
    case OP_READ_ARRAY: ReadArray(ARRAY_NUMBERS[bParameter & 7], ARRAY_READ_SIZES[(bParameter >> 3) & 7]); break;
    case OP_DEFINE_ARRAY:
        DefineArray(ARRAY_NUMBERS[bParameter & 7], ARRAY_DEFINE_SIZES[(bParameter >> 3) & 7], (bParameter & 0x40) != 0);
        break;
    case OP_PURGE: {
        KEVU_PurgeReply();
        const DeviceRecord record = m_device.TakeRecord();
        FUZZ_CHECK(record.telemetry.empty() && record.rcode.empty(), "KEVU_PurgeReply sends nothing");
        break;
    }
    case OP_RENDER: Render((bParameter & 1) != 0); break;
    default:
        KEVU_Disconnect();
        FUZZ_CHECK(!OpenChannels().bTelemetry && !OpenChannels().bRcode, "KEVU_Disconnect closes both channels");
        break;
    }
    m_device.Expect(RcodeDemand{RcodeDemand::NONE, 0, false, 0}, 0);
    if (nCode != OP_CONNECT && nCode != OP_DISCONNECT)
        FUZZ_CHECK(OpenChannels() == before, "only connect and disconnect open or close a channel");
}

void CFuzzClient::Connect(int nFlag)
{
    Expect(RcodeDemand::STRINGS, 127, true);
    const KEVU_BOOL r = KEVU_Connect(TestAddress(), nFlag);
    const DeviceRecord record = m_device.TakeRecord();
    const Channels after = OpenChannels();
    FUZZ_CHECK(IsVbBool(r), "KEVU_Connect returns -1 or 0");
    const bool bGoodGreeting = IsGoodGreeting(m_device.Script().sGreeting);
    if (!after.bTelemetry) {
        FUZZ_CHECK(r == 0 && !after.bRcode, "a failed telemetry step leaves both channels closed");
        FUZZ_CHECK(!(record.bGreetingComplete && bGoodGreeting), "a whole good greeting opens the telemetry channel");
        FUZZ_CHECK(record.rcode.empty(), "the Rcode channel is connected only after the telemetry channel");
        return;
    }
    FUZZ_CHECK(record.bGreetingComplete && bGoodGreeting, "the telemetry channel opens only on a whole good greeting");
    FUZZ_CHECK(record.telemetry.empty(), "connecting sends no telemetry request but the greeting's");
    if (static_cast<short>(nFlag) == 0) {
        FUZZ_CHECK(r == -1 && !after.bRcode, "a flag whose low 16 bits are 0 opens the telemetry channel only");
        FUZZ_CHECK(record.rcode.empty(), "a flag whose low 16 bits are 0 does not connect the Rcode channel");
        return;
    }
    FUZZ_CHECK(r == (after.bRcode ? -1 : 0), "KEVU_Connect is true exactly when both channels asked for are open");
    FUZZ_CHECK(record.rcode.size() <= 1, "the Rcode connect asks one value query");
    if (record.rcode.empty()) {
        FUZZ_CHECK(!after.bRcode, "the Rcode channel opens only on the version's answer");
        return;
    }
    const RcodeExchange& exchange = record.rcode[0];
    FUZZ_CHECK(exchange.sRequest == VERSION_QUERY, "the Rcode connect asks for NL_Version");
    long long llVersion;
    if (!exchange.bComplete || !exchange.bEchoMatches)
        FUZZ_CHECK(!after.bRcode, "the Rcode channel opens only on the version's echo and value");
    else if (AtoiValue(exchange.sValue, &llVersion))
        FUZZ_CHECK(after.bRcode == (LowWord(llVersion) > 250), "the Rcode channel opens exactly when NL_Version is above 250");
}

void CFuzzClient::GetColorData()
{
    m_map.Refill();
    const KEVU_BOOL r = KEVU_GetColorData(m_map.Body());
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(IsVbBool(r), "KEVU_GetColorData returns -1 or 0");
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x23, TELEMETRY_TRIES);
    FUZZ_CHECK((r == -1) == Delivered(pExchange, CB_MAP, CB_MAP),
               "KEVU_GetColorData is true exactly when a whole 6336-byte map arrived");
    if (r == -1) {
        std::string sExpected = pExchange->sPayload;
        sExpected.replace(OFFSET_MAP_CLEARED, CB_MAP_CLEARED, CB_MAP_CLEARED, '\0');
        FUZZ_CHECK(m_map.GuardsIntact() && m_map.Holds(sExpected.data(), sExpected.size()),
                   "a true KEVU_GetColorData leaves the map as received, the 16 cells from offset 6248 cleared");
    } else {
        CheckReceivedInto(m_map, pExchange, false, "a failed KEVU_GetColorData writes only what arrived into the map");
    }
}

void CFuzzClient::GetLargeImage(bool bMemoryDc)
{
    FillDc();
    const KEVU_BOOL r = KEVU_GetLargeImage(bMemoryDc ? theDc : NULL);
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(IsVbBool(r), "KEVU_GetLargeImage returns -1 or 0");
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x24, TELEMETRY_TRIES);
    const bool bFrame = Delivered(pExchange, static_cast<int>(CB_REFERENCE_FRAME), static_cast<int>(CB_REFERENCE_FRAME)) &&
                        pExchange->sPayload.compare(0, 4, "\x10\x00\x01\x05", 4) == 0;
    FUZZ_CHECK((r == -1) == bFrame,
               "KEVU_GetLargeImage is true exactly when a whole 31700-byte frame beginning with 10 00 01 05 arrived");
    if (r == -1 && bMemoryDc) {
        std::vector<BYTE> vbPicture(CB_REFERENCE_BITMAP);
        ReferenceDecode(vbPicture.data(), reinterpret_cast<const BYTE*>(pExchange->sPayload.data()));
        FUZZ_CHECK(DcShows(vbPicture.data(), CX_REFERENCE_PICTURE, CY_REFERENCE_PICTURE),
                   "a true KEVU_GetLargeImage draws the frame's picture, unscaled, at the device context's origin");
    } else {
        FUZZ_CHECK(DcShows(nullptr, 0, 0), "KEVU_GetLargeImage draws nothing unless it has a frame and a device context");
    }
}

void CFuzzClient::GetValue()
{
    const std::string sName = NextText();
    CGuardedBuffer value(CB_VALUE);
    Expect(RcodeDemand::STRINGS, 254);
    const KEVU_BOOL r = KEVU_GetValue(sName.c_str(), reinterpret_cast<char*>(value.Body()));
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(IsVbBool(r), "KEVU_GetValue returns -1 or 0");
    FUZZ_CHECK(value.GuardsIntact(), "KEVU_GetValue writes only the 256 bytes of the value buffer");
    FUZZ_CHECK(record.telemetry.empty(), "KEVU_GetValue sends nothing on the telemetry channel");
    if (sName.size() > 246) {
        FUZZ_CHECK(r == 0 && record.rcode.empty(), "KEVU_GetValue refuses a name over 246 characters unsent");
        return;
    }
    FUZZ_CHECK(record.rcode.size() <= 1, "KEVU_GetValue sends one query");
    if (record.rcode.empty()) {
        FUZZ_CHECK(r == 0, "KEVU_GetValue is false when no query reached the interpreter");
        return;
    }
    const RcodeExchange& exchange = record.rcode[0];
    FUZZ_CHECK(exchange.sRequest == VALUE_QUERY_PREFIX + sName, "the value query is PRINT:%d: and the name");
    FUZZ_CHECK((r == -1) == exchange.bComplete, "KEVU_GetValue is true exactly when both reply strings arrived");
    if (r == -1) {
        std::string sExpected = exchange.sValue.substr(0, exchange.sValue.find('\r'));
        sExpected.resize(CB_VALUE, ' ');
        FUZZ_CHECK(value.Holds(sExpected.data(), sExpected.size()),
                   "KEVU_GetValue hands back the value text up to its first carriage return, padded with spaces to 256 bytes");
    }
}

void CFuzzClient::GetVariable()
{
    const std::string sName = NextText();
    Expect(RcodeDemand::STRINGS, 127, true);
    const rcword nValue = theRcodeSocket.GetVariable(sName.c_str());
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(record.telemetry.empty(), "GetVariable sends nothing on the telemetry channel");
    if (sName.size() > 54) {
        FUZZ_CHECK(nValue == -1 && record.rcode.empty(), "GetVariable refuses a name over 54 characters unsent");
        return;
    }
    FUZZ_CHECK(record.rcode.size() <= 1, "GetVariable sends one query");
    if (record.rcode.empty()) {
        FUZZ_CHECK(nValue == -1, "GetVariable gives -1 when no query reached the interpreter");
        return;
    }
    const RcodeExchange& exchange = record.rcode[0];
    FUZZ_CHECK(exchange.sRequest == VALUE_QUERY_PREFIX + sName, "the value query is PRINT:%d: and the name");
    long long llValue;
    if (!exchange.bComplete || !exchange.bEchoMatches)
        FUZZ_CHECK(nValue == -1, "GetVariable gives -1 without the echo of its query and a value");
    else if (AtoiValue(exchange.sValue, &llValue))
        FUZZ_CHECK(nValue == LowWord(llValue), "GetVariable gives the low 16 bits of the value text's number");
}

void CFuzzClient::CommandExchange(int cb)
{
    // The device does not answer definition commands, so the client would wait for its reply.
    const std::string sCommand = NextText();
    if (IsDefinitionCommand(sCommand))
        return;
    const bool bRcodeOpen = OpenChannels().bRcode;
    CGuardedBuffer reply(static_cast<size_t>(cb));
    Expect(RcodeDemand::RAW, cb);
    KEVU_PurgeReply();
    const KEVU_BOOL rSent = KEVU_SendCommandString(sCommand.c_str());
    const KEVU_BOOL rReceived = KEVU_ReceiveRcodeReply(reply.Body(), cb);
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(IsVbBool(rSent) && IsVbBool(rReceived), "KEVU_SendCommandString and KEVU_ReceiveRcodeReply return -1 or 0");
    FUZZ_CHECK(reply.GuardsIntact(), "KEVU_ReceiveRcodeReply writes only the count of bytes asked for");
    FUZZ_CHECK(record.telemetry.empty() && record.rcode.size() <= 1, "a command exchange sends one command on the Rcode channel");
    if (!bRcodeOpen)
        FUZZ_CHECK(rSent == 0 && rReceived == 0, "on a closed Rcode channel nothing is sent or received");
    if (record.rcode.empty()) {
        FUZZ_CHECK(rReceived == 0 && reply.IsUntouchedFrom(0), "without an answer KEVU_ReceiveRcodeReply is false");
        return;
    }
    const RcodeExchange& exchange = record.rcode[0];
    FUZZ_CHECK(rSent == -1 && exchange.sRequest == sCommand, "KEVU_SendCommandString sends the text and its NUL");
    FUZZ_CHECK((rReceived == -1) == exchange.bComplete,
               "KEVU_ReceiveRcodeReply is true exactly when all the bytes asked for arrived");
    FUZZ_CHECK(rReceived == -1 ? reply.Holds(exchange.sSent.data(), reply.Size())
                               : reply.HoldsPrefixOf(exchange.sSent.data(), exchange.sSent.size()),
               "KEVU_ReceiveRcodeReply stores the bytes that arrived, in order, and nothing else");
}

void CFuzzClient::ReceiveNothing(int cb)
{
    CGuardedBuffer buffer(16);
    const KEVU_BOOL r = KEVU_ReceiveRcodeReply(buffer.Body(), cb);
    FUZZ_CHECK(r == -1 && buffer.GuardsIntact() && buffer.IsUntouchedFrom(0),
               "KEVU_ReceiveRcodeReply of a count of 0 or less is true at once and stores nothing");
}

void CFuzzClient::GetRawBlock()
{
    CGuardedBuffer block(CB_RAW_BLOCK);
    const int cb = theTelemetrySocket.GetRawBlock(block.Body());
    const DeviceRecord record = m_device.TakeRecord();
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x22, TELEMETRY_TRIES);
    const bool bDelivered = Delivered(pExchange, 16, static_cast<int>(CB_RAW_BLOCK));
    FUZZ_CHECK(cb == (bDelivered ? pExchange->nLength : -1),
               "GetRawBlock gives the length of a whole block of 16 to 32000 bytes, otherwise -1");
    CheckReceivedInto(block, pExchange, bDelivered, "GetRawBlock stores the block as it arrived, and nothing else");
}

void CFuzzClient::ReadArray(int iArray, int cb)
{
    CGuardedBuffer values(static_cast<size_t>(cb));
    m_device.Expect(RcodeDemand{RcodeDemand::NONE, 0, false, 0}, cb);
    const bool bRead = theTelemetrySocket.ReadTelemetryArray(iArray, values.Body(), cb);
    const DeviceRecord record = m_device.TakeRecord();
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x36, 1);
    if (pExchange != nullptr)
        FUZZ_CHECK(pExchange->bArray == (iArray & 0xFF), "an array read sends 0x36 and the low byte of the array number");
    FUZZ_CHECK(bRead == Delivered(pExchange, cb, cb),
               "ReadTelemetryArray is true exactly when a whole reply of the length asked for arrived");
    CheckReceivedInto(values, pExchange, bRead, "ReadTelemetryArray stores the contents as they arrived, and nothing else");
}

void CFuzzClient::DefineArray(int iArray, unsigned int cbValues, bool bNullNames)
{
    const std::string sNames = bNullNames ? std::string() : NextText();
    const bool bRcodeOpen = OpenChannels().bRcode;
    const bool bDefined = theRcodeSocket.DefineTelemetryArray(iArray, bNullNames ? NULL : sNames.c_str(), cbValues);
    const DeviceRecord record = m_device.TakeRecord();
    if (!bRcodeOpen)
        FUZZ_CHECK(!bDefined, "DefineTelemetryArray fails on a closed Rcode channel");
    FUZZ_CHECK(record.telemetry.empty() && record.rcode.empty(), "DefineTelemetryArray sends definition commands only");
}

void CFuzzClient::Render(bool bMemoryDc)
{
    FillDc();
    const KEVU_BOOL r = KEVU_RenderMergedColorDetect(m_map.Body(), bMemoryDc ? theDc : NULL);
    FUZZ_CHECK(r == -1, "KEVU_RenderMergedColorDetect is always true");
    if (bMemoryDc)
        FUZZ_CHECK(DcShows(MergedPicture(m_map.Body()).data(), CX_MAP, CY_MAP),
                   "the merged picture shows each cell in the colour of its lowest-numbered channel, grey where none");
    else
        FUZZ_CHECK(DcShows(nullptr, 0, 0), "a handle that is no device context draws nothing");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetAssertionReport(IgnoreAssertion);
    CreateMemoryDc();
    if (!StartLoopbackDevice()) {
        std::fprintf(stderr, "fuzz_device: the device cannot listen at %s\n", TestAddressText().c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, size_t cbData)
{
    std::shared_ptr<CDeviceRun> pRun = std::make_shared<CDeviceRun>(ParseDeviceScript(pbData, cbData));
    PlayRun(pRun);
    CFuzzClient(*pRun).Run();
    KEVU_Disconnect();
    FUZZ_CHECK(!OpenChannels().bTelemetry && !OpenChannels().bRcode, "KEVU_Disconnect closes both channels");
    FUZZ_CHECK(WaitUntilServed(&pRun), "after KEVU_Disconnect the device sees every connection closed");
    return 0;
}
