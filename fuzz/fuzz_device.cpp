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
#include "fuzz/expectations.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/loopback_device.h"
#include "platform/posix/test_hooks.h"
#include "tests/reference_decoder.h"
#include "tests/memory_dc.h"
#include "tests/test_address.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// An operation byte is reduced modulo OP_COUNT, so whatever its value it picks one of these: 14 is
// OP_CONNECT_NOWHERE, 15 is OP_CONNECT again and 17 is OP_GET_LARGE_IMAGE. OP_COUNT has to stay
// last, and inserting or reordering codes changes what the inputs already collected mean.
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
    OP_PARSE_ADDRESS,
    OP_CONNECT_NOWHERE,
    OP_COUNT
};

// Parameters of the operations, chosen by bits of the operation's parameter byte.
const int CONNECT_FLAGS[4] = {0, 1, 0x10000, -1};
// The tables here have 4 or 8 entries so that a mask of 3 or 7 on the parameter byte cannot index
// past the end. A change of length needs a change of the mask in RunOperation.
const int RECEIVE_COUNTS[8] = {1, 2, 4, 20, 64, 255, 256, 1000};
const int NOTHING_COUNTS[4] = {0, -1, INT_MIN, 0};
// The last two numbers do not fit in a byte: 277 has the low byte 21 and INT_MIN the low byte 0,
// and ReadArray checks that this low byte is what the device gets.
const int ARRAY_NUMBERS[8] = {21, 22, 23, 24, 25, 20, INT_MIN, 256 + 21};
const int ARRAY_READ_SIZES[8] = {0, 2, 6, 16, 64, 256, 1000, 32000};
const unsigned int ARRAY_DEFINE_SIZES[8] = {0, 2, 4, 6, 7, 20, 64, 200};

const size_t CB_MAP = 6336;
// The cleared cells are bytes 6248 to 6263 of the 6336.
const size_t OFFSET_MAP_CLEARED = 6248;
const size_t CB_MAP_CLEARED = 16;
const size_t CB_VALUE = 256;
const size_t CB_RAW_BLOCK = 32000;
// The %d is sent to the interpreter as it stands and never formatted here; the request that the
// device received is compared with this very text.
const char VERSION_QUERY[] = "PRINT:%d:NL_Version";
const std::string VALUE_QUERY_PREFIX = "PRINT:%d:";

void IgnoreAssertion(const char*, const char*)
{
    // Operations on closed channels are part of the fuzzing: their precondition reports are expected.
}

bool IsVbBool(KEVU_BOOL r)
{
    // KEVU_BOOL can hold other numbers, so a C-style true of 1 fails here.
    return r == -1 || r == 0;
}

// A snapshot of which channels are open, compared before and after an operation to show that it
// left them alone.
struct Channels {
    bool bTelemetry;
    bool bRcode;
    bool operator==(const Channels& other) const { return bTelemetry == other.bTelemetry && bRcode == other.bRcode; }
};

Channels OpenChannels()
{
    // Asks the library's own two sockets, not the device, so it tells the client's view at this
    // moment.
    return Channels{theTelemetrySocket.IsOpen(), theRcodeSocket.IsOpen()};
}

// ---- The device context that the pictures are drawn on, larger than either picture ----

const int CX_DC = 200;
const int CY_DC = 160;
// What every pixel holds before a drawing, so that what was drawn, and where, shows.
const BYTE DC_FILL = 0x5A;

// One context serves all runs, so a drawing operation fills it with DC_FILL first; otherwise an
// earlier picture could pass for a new one.
CMemoryDc* thepDc;

// The picture is expected at the origin and DC_FILL everywhere else. A null picture of 0 by 0
// therefore asks whether nothing was drawn at all.
bool TheDcShows(const BYTE* pbPicture, int cx, int cy)
{
    return DcShows(thepDc->Handle(), CX_DC, CY_DC, DC_FILL, pbPicture, cx, cy);
}

// ---- The client's side of one run ----

class CFuzzClient {
public:
    // The map starts as 6336 zero bytes, so a render before the first fetch has defined contents
    // to draw. The device run is held by reference and must outlive the client.
    explicit CFuzzClient(CDeviceRun& device) : m_device(device), m_iText(0), m_vbMap(CB_MAP) {}

    // Connects first with the flag from the script, then plays the operations in their order.
    // Channels may still be open at the end; the caller disconnects.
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
    void ParseAddress();
    void ConnectNowhere();

    // The client's next text (a name or a command); a known variable once the texts run out.
    std::string NextText()
    {
        const std::vector<std::string>& vsTexts = m_device.Script().vsTexts;
        // Each text is used up by the call that takes it, so which text an operation gets depends
        // on the operations before it.
        return m_iText < vsTexts.size() ? vsTexts[m_iText++] : "NL_Version";
    }

    // The value query as the Rcode channel reads it (GetVariable, the Rcode connect): the echo
    // taken whole, however long (so that the value is the next string, never the echo's rest), and
    // at most 127 characters of value, only after a matching echo.
    void ExpectValueQuery() { m_device.Expect(RcodeDemand{RcodeDemand::STRINGS, INT_MAX, 127, 0}, 0); }
    // As KEVU_GetValue reads it: strings skipped up to the query's echo, then at most 254
    // characters of value.
    void ExpectValueLine() { m_device.Expect(RcodeDemand{RcodeDemand::ECHO_LINE, 0, 254, 0}, 0); }
    // A demand stays in force until the next one replaces it. The optional size tells the device
    // how long an array the client is about to read, with no Rcode answer wanted.
    void ExpectNothing(int cbArray = 0) { m_device.Expect(RcodeDemand{RcodeDemand::NONE, 0, 0, 0}, cbArray); }

    CDeviceRun& m_device;
    size_t m_iText;
    // The merged render draws whatever the last fetch left in the map buffer.
    std::vector<BYTE> m_vbMap;
};

// Runs one operation between two snapshots of the channels. The operation byte picks the method
// and bits of the parameter byte its arguments; the methods do the checks particular to their
// operation, and those common to nearly all of them follow the switch.
void CFuzzClient::RunOperation(const FuzzOperation& operation)
{
    const Channels before = OpenChannels();
    // Drops whatever was recorded before, so that the record an operation takes afterwards holds
    // its own traffic alone.
    m_device.TakeRecord();
    const int nCode = operation.bCode % OP_COUNT;
    const unsigned int bParameter = operation.bParameter;
    switch (nCode) {
    case OP_CONNECT:
        // Bit 0 disconnects first; without it the connect may meet channels that are already open.
        // Bits 1 and 2 pick the flag: parameter 5 disconnects, then connects with entry 2,
        // 0x10000, which asks for the telemetry channel alone.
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
    // Bits 0 to 2 pick the number and bits 3 to 5 the size: parameter 15 reads array 277 with 2
    // bytes.
    case OP_READ_ARRAY: ReadArray(ARRAY_NUMBERS[bParameter & 7], ARRAY_READ_SIZES[(bParameter >> 3) & 7]); break;
    // The bits are split as for a read, and bit 6 passes a null pointer in place of the names.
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
    case OP_DISCONNECT:
        KEVU_Disconnect();
        FUZZ_CHECK(!OpenChannels().bTelemetry && !OpenChannels().bRcode, "KEVU_Disconnect closes both channels");
        break;
    case OP_PARSE_ADDRESS: ParseAddress(); break;
    // OP_CONNECT_NOWHERE is the one code left for this branch, since the modulo keeps the code
    // below OP_COUNT.
    default: ConnectNowhere(); break;
    }
    // Withdraws the operation's demand, so that the next operation does not inherit it.
    ExpectNothing();
    if (nCode != OP_CONNECT && nCode != OP_DISCONNECT)
        FUZZ_CHECK(OpenChannels() == before, "only connect and disconnect open or close a channel");
}

// Follows the connect step by step: the greeting, then the flag, then the version query. Each
// early return ends the checks at the step where the connect had to stop, so the later checks may
// rely on the earlier steps having succeeded.
void CFuzzClient::Connect(int nFlag)
{
    // Has to come before the call, because the device answers while KEVU_Connect is still running.
    ExpectValueQuery();
    const KEVU_BOOL r = KEVU_Connect(TestAddress(), nFlag);
    const DeviceRecord record = m_device.TakeRecord();
    const Channels after = OpenChannels();
    FUZZ_CHECK(IsVbBool(r), "KEVU_Connect returns -1 or 0");
    const bool bGoodGreeting = IsGoodGreeting(m_device.Script().sGreeting);
    // Both directions are checked: a closed channel must mean that the greeting was cut short or
    // wrong, and an open one, further down, that it was whole and good.
    if (!after.bTelemetry) {
        FUZZ_CHECK(r == 0 && !after.bRcode, "a failed telemetry step leaves both channels closed");
        FUZZ_CHECK(!(record.bGreetingComplete && bGoodGreeting), "a whole good greeting opens the telemetry channel");
        FUZZ_CHECK(record.rcode.empty(), "the Rcode channel is connected only after the telemetry channel");
        return;
    }
    FUZZ_CHECK(record.bGreetingComplete && bGoodGreeting, "the telemetry channel opens only on a whole good greeting");
    FUZZ_CHECK(record.telemetry.empty(), "connecting sends no telemetry request but the greeting's");
    // The cast keeps the low 16 bits: 0x10000 becomes 0 and stops here, while 1 and -1 go on to
    // the Rcode channel.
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
    // Set only when AtoiValue returns true. For a value text whose number it does not give,
    // neither outcome is held against the library. The low 16 bits decide: 65787 counts as 251 and
    // opens the channel, 65546 counts as 10 and does not.
    long long llVersion;
    if (!exchange.bComplete || !exchange.bEchoMatches)
        FUZZ_CHECK(!after.bRcode, "the Rcode channel opens only on the version's echo and value");
    else if (AtoiValue(exchange.sValue, &llVersion))
        FUZZ_CHECK(after.bRcode == (LowWord(llVersion) > 250),
                   "the Rcode channel opens exactly when NL_Version is above 250");
}

void CFuzzClient::GetColorData()
{
    // Has to be asked before the fetch. With bytes already left over on the connection, the client
    // may read those as its reply, so the result can no longer be told from this exchange; the
    // checks on guards and return values still apply.
    const bool bStrayBytes = m_device.StrayBytes();
    CGuardedBuffer map(CB_MAP);
    const KEVU_BOOL r = KEVU_GetColorData(map.Data());
    const DeviceRecord record = m_device.TakeRecord();
    // Copied before the checks and the early return, so a failed or partial fetch also reaches the
    // next render.
    m_vbMap.assign(map.Data(), map.Data() + CB_MAP);
    FUZZ_CHECK(IsVbBool(r), "KEVU_GetColorData returns -1 or 0");
    FUZZ_CHECK(map.GuardsIntact(), "KEVU_GetColorData writes only the 6336 bytes of the map");
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x23, TELEMETRY_TRIES);
    if (bStrayBytes)
        return;
    // The two sizes are the least and the greatest length accepted; here they are equal, so one
    // byte more or less must make the call fail.
    FUZZ_CHECK((r == -1) == Delivered(pExchange, CB_MAP, CB_MAP),
               "KEVU_GetColorData is true exactly when a whole 6336-byte map arrived");
    if (r == -1) {
        // The check above has tied a true result to a delivered exchange, so there is a payload to
        // read here.
        std::string sExpected = pExchange->sPayload;
        // Sixteen bytes are replaced by sixteen, so the expected map keeps its length of 6336.
        sExpected.replace(OFFSET_MAP_CLEARED, CB_MAP_CLEARED, CB_MAP_CLEARED, '\0');
        FUZZ_CHECK(Holds(map, sExpected.data(), sExpected.size()),
                   "a true KEVU_GetColorData leaves the map as received, the 16 cells from offset 6248 cleared");
    } else {
        CheckReceivedInto(map, pExchange, false, "a failed KEVU_GetColorData writes only what arrived into the map");
    }
}

// Checks the result and the drawing separately: with a null handle a good frame still gives -1,
// but nothing may be drawn.
void CFuzzClient::GetLargeImage(bool bMemoryDc)
{
    const bool bStrayBytes = m_device.StrayBytes();
    thepDc->Fill(DC_FILL);
    const KEVU_BOOL r = KEVU_GetLargeImage(bMemoryDc ? thepDc->Handle() : NULL);
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(IsVbBool(r), "KEVU_GetLargeImage returns -1 or 0");
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x24, TELEMETRY_TRIES);
    if (bStrayBytes)
        return;
    const int cbFrame = static_cast<int>(CB_REFERENCE_FRAME);
    // The payload is looked at only after its length is known to be right. The count of 4 is given
    // because the second header byte is 0, which would end a C string after the first.
    const bool bFrame = Delivered(pExchange, cbFrame, cbFrame) &&
                        pExchange->sPayload.compare(0, 4, "\x10\x00\x01\x05", 4) == 0;
    FUZZ_CHECK((r == -1) == bFrame,
               "KEVU_GetLargeImage is true exactly when a whole 31700-byte frame beginning with 10 00 01 05 arrived");
    if (r == -1 && bMemoryDc) {
        std::vector<BYTE> vbPicture(CB_REFERENCE_BITMAP);
        ReferenceDecode(vbPicture.data(), reinterpret_cast<const BYTE*>(pExchange->sPayload.data()));
        FUZZ_CHECK(TheDcShows(vbPicture.data(), CX_REFERENCE_PICTURE, CY_REFERENCE_PICTURE),
                   "a true KEVU_GetLargeImage draws the frame's picture, unscaled, at the device context's origin");
    } else {
        FUZZ_CHECK(TheDcShows(nullptr, 0, 0),
                   "KEVU_GetLargeImage draws nothing unless it has a frame and a device context");
    }
}

void CFuzzClient::GetValue()
{
    const std::string sName = NextText();
    CGuardedBuffer value(CB_VALUE);
    ExpectValueLine();
    const KEVU_BOOL r = KEVU_GetValue(sName.c_str(), reinterpret_cast<char*>(value.Data()));
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(IsVbBool(r), "KEVU_GetValue returns -1 or 0");
    FUZZ_CHECK(value.GuardsIntact(), "KEVU_GetValue writes only the 256 bytes of the value buffer");
    FUZZ_CHECK(record.telemetry.empty(), "KEVU_GetValue sends nothing on the telemetry channel");
    // A name of 246 characters, the 9 of the prefix and a NUL make 256 bytes; one character more
    // must be refused before anything is sent.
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
    FUZZ_CHECK((r == -1) == (exchange.bComplete && exchange.bEchoMatches),
               "KEVU_GetValue is true exactly when its query's echo and a value arrived");
    if (r == -1) {
        // Without a carriage return, find gives npos and the whole value is kept. A value of "12",
        // a carriage return and "X" gives "12" followed by 254 spaces.
        std::string sExpected = exchange.sValue.substr(0, exchange.sValue.find('\r'));
        // The spaces run to the last byte, so no terminating NUL is expected in the buffer.
        sExpected.resize(CB_VALUE, ' ');
        FUZZ_CHECK(Holds(value, sExpected.data(), sExpected.size()),
                   "KEVU_GetValue hands back the value text up to its first carriage return, then spaces to 256 "
                   "bytes");
    }
}

void CFuzzClient::GetVariable()
{
    const std::string sName = NextText();
    ExpectValueQuery();
    // Calls the channel's own operation, not an export, so the result is a number and failure
    // shows as -1.
    const rcword nValue = theRcodeSocket.GetVariable(sName.c_str());
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(record.telemetry.empty(), "GetVariable sends nothing on the telemetry channel");
    // Here 54 characters, the 9 of the prefix and a NUL make 64 bytes.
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
    // Holds a number only after AtoiValue has returned true; a text it cannot judge is left
    // unchecked. A value of 65541 must come back as 5.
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
    // Returns before anything is sent, but the text has been used up all the same.
    if (IsDefinitionCommand(sCommand))
        return;
    const bool bRcodeOpen = OpenChannels().bRcode;
    CGuardedBuffer reply(static_cast<size_t>(cb));
    m_device.Expect(RcodeDemand{RcodeDemand::RAW, 0, 0, cb}, 0);
    // Clears replies left from earlier exchanges, which would otherwise be received as the answer
    // to this command. It has to come before the send, or it could discard the answer itself.
    KEVU_PurgeReply();
    const KEVU_BOOL rSent = KEVU_SendCommandString(sCommand.c_str());
    const KEVU_BOOL rReceived = KEVU_ReceiveRcodeReply(reply.Data(), cb);
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(IsVbBool(rSent) && IsVbBool(rReceived),
               "KEVU_SendCommandString and KEVU_ReceiveRcodeReply return -1 or 0");
    FUZZ_CHECK(reply.GuardsIntact(), "KEVU_ReceiveRcodeReply writes only the count of bytes asked for");
    FUZZ_CHECK(record.telemetry.empty() && record.rcode.size() <= 1,
               "a command exchange sends one command on the Rcode channel");
    // The receive is tried even after a failed send, so that both calls are seen to fail on a
    // closed channel.
    if (!bRcodeOpen)
        FUZZ_CHECK(rSent == 0 && rReceived == 0, "on a closed Rcode channel nothing is sent or received");
    if (record.rcode.empty()) {
        FUZZ_CHECK(rReceived == 0 && reply.Untouched(), "without an answer KEVU_ReceiveRcodeReply is false");
        return;
    }
    const RcodeExchange& exchange = record.rcode[0];
    FUZZ_CHECK(rSent == -1 && exchange.sRequest == sCommand, "KEVU_SendCommandString sends the text and its NUL");
    FUZZ_CHECK((rReceived == -1) == exchange.bComplete,
               "KEVU_ReceiveRcodeReply is true exactly when all the bytes asked for arrived");
    // On success all the bytes asked for are compared; on failure the buffer may hold just the
    // beginning of what the device sent.
    FUZZ_CHECK(rReceived == -1 ? Holds(reply, exchange.sSent.data(), reply.Size())
                               : HoldsPrefixOf(reply, exchange.sSent.data(), exchange.sSent.size()),
               "KEVU_ReceiveRcodeReply stores the bytes that arrived, in order, and nothing else");
}

// No demand is set and the state of the channel does not matter: the call must succeed on a closed
// channel too. The 16 bytes are there to show a stray write.
void CFuzzClient::ReceiveNothing(int cb)
{
    CGuardedBuffer buffer(16);
    const KEVU_BOOL r = KEVU_ReceiveRcodeReply(buffer.Data(), cb);
    FUZZ_CHECK(r == -1 && buffer.Untouched(),
               "KEVU_ReceiveRcodeReply of a count of 0 or less is true at once and stores nothing");
}

void CFuzzClient::GetRawBlock()
{
    const bool bStrayBytes = m_device.StrayBytes();
    CGuardedBuffer block(CB_RAW_BLOCK);
    const int cb = theTelemetrySocket.GetRawBlock(block.Data());
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(block.GuardsIntact(), "GetRawBlock writes only the 32000 bytes of the block buffer");
    // Stands before the early return, so the range holds even when stray bytes make the exact
    // length unpredictable.
    FUZZ_CHECK(cb == -1 || (cb >= 16 && cb <= static_cast<int>(CB_RAW_BLOCK)), "GetRawBlock gives -1 or 16 to 32000");
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x22, TELEMETRY_TRIES);
    if (bStrayBytes)
        return;
    const bool bDelivered = Delivered(pExchange, 16, static_cast<int>(CB_RAW_BLOCK));
    // The device chooses the length: 15 must give -1, while 16 and 32000 come back as they are.
    FUZZ_CHECK(cb == (bDelivered ? pExchange->nLength : -1),
               "GetRawBlock gives the length of a whole block of 16 to 32000 bytes, otherwise -1");
    CheckReceivedInto(block, pExchange, bDelivered, "GetRawBlock stores the block as it arrived, and nothing else");
}

void CFuzzClient::ReadArray(int iArray, int cb)
{
    const bool bStrayBytes = m_device.StrayBytes();
    CGuardedBuffer values(static_cast<size_t>(cb));
    // Tells the device the length about to be asked for, before the request can arrive.
    ExpectNothing(cb);
    const bool bRead = theTelemetrySocket.ReadTelemetryArray(iArray, values.Data(), cb);
    const DeviceRecord record = m_device.TakeRecord();
    FUZZ_CHECK(values.GuardsIntact(), "ReadTelemetryArray writes only the count of bytes asked for");
    // One request is allowed, where the other fetches may repeat theirs up to TELEMETRY_TRIES
    // times.
    const TelemetryExchange* pExchange = FetchExchanges(record, 0x36, 1);
    if (bStrayBytes)
        return;
    // The pointer is null when no request reached the device, on a closed channel for instance.
    // For array 277 the byte sent must be 21.
    if (pExchange != nullptr)
        FUZZ_CHECK(pExchange->bArray == (iArray & 0xFF),
                   "an array read sends 0x36 and the low byte of the array number");
    FUZZ_CHECK(bRead == Delivered(pExchange, cb, cb),
               "ReadTelemetryArray is true exactly when a whole reply of the length asked for arrived");
    CheckReceivedInto(values, pExchange, bRead,
                      "ReadTelemetryArray stores the contents as they arrived, and nothing else");
}

void CFuzzClient::DefineArray(int iArray, unsigned int cbValues, bool bNullNames)
{
    // A null list takes no text from the script, so the next operation gets it. An empty text is a
    // different case: it is passed as a valid pointer to an empty string.
    const std::string sNames = bNullNames ? std::string() : NextText();
    const bool bRcodeOpen = OpenChannels().bRcode;
    const bool bDefined = theRcodeSocket.DefineTelemetryArray(iArray, bNullNames ? NULL : sNames.c_str(), cbValues);
    const DeviceRecord record = m_device.TakeRecord();
    // On an open channel either result is accepted; what is checked then is that no other traffic
    // was caused.
    if (!bRcodeOpen)
        FUZZ_CHECK(!bDefined, "DefineTelemetryArray fails on a closed Rcode channel");
    FUZZ_CHECK(record.telemetry.empty() && record.rcode.empty(), "DefineTelemetryArray sends definition commands only");
}

// Draws from the client's own map buffer, so it works whether or not a channel is open.
void CFuzzClient::Render(bool bMemoryDc)
{
    thepDc->Fill(DC_FILL);
    const KEVU_BOOL r = KEVU_RenderMergedColorDetect(m_vbMap.data(), bMemoryDc ? thepDc->Handle() : NULL);
    FUZZ_CHECK(r == -1, "KEVU_RenderMergedColorDetect is always true");
    if (bMemoryDc)
        FUZZ_CHECK(TheDcShows(MergedPicture(m_vbMap.data()).data(), CX_MAP, CY_MAP),
                   "the merged picture shows each cell in the colour of its lowest-numbered channel, grey where none");
    else
        FUZZ_CHECK(TheDcShows(nullptr, 0, 0), "a handle that is no device context draws nothing");
}

// Only parsed: a client that connected to the address in the input could reach any host.
void CFuzzClient::ParseAddress()
{
    const std::string sText = NextText();
    CGuardedBuffer address(4);
    const bool bParsed = ParseDottedAddress(address.Data(), sText.c_str());
    FUZZ_CHECK(address.GuardsIntact(), "ParseDottedAddress writes only the 4 bytes of the address");
    if (!bParsed)
        FUZZ_CHECK(address.Untouched(), "a refused address text leaves the 4 bytes untouched");
    // The C runtime's scan is the reference where its %d is defined: for numbers of 9 digits or fewer.
    size_t cchDigits = 0;
    // The count starts again at each character that is no digit. The run is measured by length,
    // not value: "0000000001.2.3.4" has ten digits and is left out of the comparison although its
    // number is 1.
    for (char ch : sText) {
        cchDigits = ch >= '0' && ch <= '9' ? cchDigits + 1 : 0;
        if (cchDigits > 9)
            return;
    }
    int an[4];
    const bool bFour = std::sscanf(sText.c_str(), "%d.%d.%d.%d", &an[0], &an[1], &an[2], &an[3]) == 4;
    bool bInRange = bFour;
    // The numbers are looked at only if all four were read; otherwise some of them were never set.
    for (int i = 0; bFour && i < 4; ++i)
        bInRange = bInRange && an[i] >= 0 && an[i] <= 255;
    FUZZ_CHECK(bParsed == bInRange, "ParseDottedAddress takes four numbers of 0 to 255, each followed by its dot");
    for (int i = 0; bParsed && i < 4; ++i)
        FUZZ_CHECK(address[i] == an[i], "ParseDottedAddress stores the four numbers in their written order");
}

// A connect to a port of the fuzzer's own address where nothing listens.
void CFuzzClient::ConnectNowhere()
{
    const unsigned short PORT_NOWHERE = 21003;
    // A socket of its own, so the attempt cannot disturb the library's two channels, whose state
    // RunOperation compares afterwards.
    CClientSocket socket;
    FUZZ_CHECK(!socket.Connect(TestAddress(), PORT_NOWHERE) && !socket.IsOpen(),
               "a connect where nothing listens fails and leaves the socket closed");
}

} // namespace

// libFuzzer calls this once, before the first input. What is set up here lasts through all runs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetAssertionReport(IgnoreAssertion);
    // The fuzzed device answers each request as soon as it arrives: the library's pauses (500 ms
    // after the Rcode connect, 10 ms between telemetry tries) would only slow every run down.
    winapi_hooks::SkipSleeps(true);
    // Kept for the whole process, as the device is.
    thepDc = new CMemoryDc(CX_DC, CY_DC);
    // Without a listening device the connects would fail and the runs would test next to nothing,
    // so the process ends with a message.
    if (!StartLoopbackDevice()) {
        std::fprintf(stderr, "fuzz_device: the device cannot listen at %s\n", TestAddressText().c_str());
        std::abort();
    }
    return 0;
}

// Plays one input: the bytes become a script, the device is given the run, and the client then
// works through it against the real exports. The run must be handed over before the client
// connects, or the device would have no replies for it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, size_t cbData)
{
    // Shared, because the device's side uses the run while the client does.
    std::shared_ptr<CDeviceRun> pRun = std::make_shared<CDeviceRun>(ParseDeviceScript(pbData, cbData));
    PlayRun(pRun);
    CFuzzClient(*pRun).Run();
    // The channels belong to the process, not to the client object, so they have to be closed here
    // or the next input would start with them open.
    KEVU_Disconnect();
    FUZZ_CHECK(!OpenChannels().bTelemetry && !OpenChannels().bRcode, "KEVU_Disconnect closes both channels");
    // Waiting here keeps the device from still serving this input's connections when the next one
    // begins.
    FUZZ_CHECK(WaitUntilServed(&pRun), "after KEVU_Disconnect the device sees every connection closed");
    return 0;
}
