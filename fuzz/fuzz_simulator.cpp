// Fuzzes the simulated device's two servers with whatever a client might send. The input's first
// byte picks the server (even: the telemetry server, odd: the Rcode interpreter); the rest is the
// client's whole stream, after which the client stops sending and reads to the end. The server
// runs on a thread of its own over a socket pair, in this process, under AddressSanitizer and
// UndefinedBehaviorSanitizer. Beyond not crashing, it must answer every request in order and in
// its framing: the telemetry server with the greeting or a reply of the length each command calls
// for, the interpreter with the echo and the answers of each command.
#include "fuzz/fuzz_check.h"
#include "fuzz/socket_pair.h"
#include "kevuh25.h"
#include "simulator/device_state.h"
#include "simulator/rcode_interpreter.h"
#include "simulator/rcode_server.h"
#include "simulator/telemetry_server.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

const BYTE GREETING[CB_GREETING] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0', 2, 60, 1, 0};
// One data request in this many, the first of the connection among them, finds nothing ready.
const unsigned int NOT_READY_EVERY = 8;
const char END_OF_LINE[] = "\r\n";
// The status block: "STAT", its layout and its count of entries, then 32 bytes of name and 2 of
// value per variable.
const int CB_STATUS_HEADER = 8;
const int CB_STATUS_ENTRY = 34;
// Each camera frame takes the device milliseconds to render and encode, and one is like another:
// an input that asks for more is not run.
const long C_FRAMES_MAX = 16;

// What the server sent for the client's stream: the stream is sent whole, then the client's side
// is shut for sending, and the server's replies are read until it closes.
std::string Exchange(PFNSERVECLIENT pfnServe, CDeviceState* pState, const std::string& sStream)
{
    int fdClient;
    int fdServer;
    FUZZ_CHECK(MakeSocketPair(&fdClient, &fdServer), "a socket pair for the exchange");
    const SOCKET hClient = static_cast<SOCKET>(fdClient);
    const SOCKET hServer = static_cast<SOCKET>(fdServer);
    // As the device's servers run their clients: non-blocking, so that a send never holds them.
    u_long ulNonBlocking = 1;
    ioctlsocket(hServer, FIONBIO, &ulNonBlocking);
    const std::atomic<bool> bStop(false);
    std::thread server([pfnServe, hServer, pState, &bStop] {
        BlockSignalsOfThread();
        CLIENT_LINK link = LinkOf(hServer, &bStop);
        pfnServe(&link, pState);
        CloseClient(hServer);
    });
    FUZZ_CHECK(SendAll(hClient, sStream.data(), static_cast<int>(sStream.size())), "the server takes the whole stream");
    shutdown(hClient, SD_SEND);
    std::string sReplies;
    FUZZ_CHECK(ReceiveToEnd(fdClient, &sReplies), "the server closes once the client has stopped sending");
    server.join();
    closesocket(hClient);
    return sReplies;
}

int LengthAt(const std::string& s, size_t i)
{
    DWORD dw = 0;
    for (int iByte = CB_REPLY_LENGTH - 1; iByte >= 0; --iByte)
        dw = dw << 8 | static_cast<BYTE>(s[i + static_cast<size_t>(iByte)]);
    return static_cast<int>(dw);
}

bool IsDataRequest(BYTE bCommand)
{
    return bCommand == TELEMETRY_LARGE_IMAGE || bCommand == TELEMETRY_COLOR_DATA || bCommand == TELEMETRY_RAW_BLOCK;
}

// The length of the reply to a data request that finds something ready. The status block's alone
// depends on the variables: its header and whole entries.
bool IsReadyLength(BYTE bCommand, int cb)
{
    if (bCommand == TELEMETRY_LARGE_IMAGE)
        return cb == CB_LARGE_IMAGE;
    if (bCommand == TELEMETRY_COLOR_DATA)
        return cb == CB_COLOR_DATA;
    return cb >= CB_RAW_BLOCK_MIN && cb <= CB_RAW_BLOCK_MAX && (cb - CB_STATUS_HEADER) % CB_STATUS_ENTRY == 0;
}

void CheckTelemetry(const std::string& sStream)
{
    // No telemetry request changes the device's variables: one device serves every input, with no
    // telemetry array ever. (Making one renders a picture, which takes as long as a frame.)
    static CDeviceState theDevice;
    const std::string sReplies = Exchange(ServeTelemetryClient, &theDevice, sStream);
    size_t iReply = 0;
    unsigned int cDataRequests = 0;
    for (size_t i = 0; i < sStream.size(); ++i) {
        const BYTE bCommand = static_cast<BYTE>(sStream[i]);
        if (bCommand == TELEMETRY_HELLO) {
            FUZZ_CHECK(sReplies.size() - iReply >= CB_GREETING &&
                           memcmp(sReplies.data() + iReply, GREETING, CB_GREETING) == 0,
                       "the greeting answers 0x20");
            iReply += CB_GREETING;
            continue;
        }
        FUZZ_CHECK(sReplies.size() - iReply >= CB_REPLY_LENGTH, "every other byte is answered with a length");
        const int cb = LengthAt(sReplies, iReply);
        iReply += CB_REPLY_LENGTH;
        if (IsDataRequest(bCommand)) {
            if (cDataRequests++ % NOT_READY_EVERY == 0)
                FUZZ_CHECK(cb == 0, "the first data request, and every 8th after it, finds nothing ready");
            else
                FUZZ_CHECK(IsReadyLength(bCommand, cb), "a data reply has the length of its command");
        } else {
            // A fresh device has no telemetry array, so even the array read that finds its number is empty.
            FUZZ_CHECK(cb == 0, "an unknown command, or a read of an array that is not there, gets length 0");
            if (bCommand == TELEMETRY_ARRAY)
                ++i;
        }
        FUZZ_CHECK(sReplies.size() - iReply >= static_cast<size_t>(cb), "the whole payload follows its length");
        iReply += static_cast<size_t>(cb);
    }
    FUZZ_CHECK(iReply == sReplies.size(), "nothing is sent that no request asked for");
}

// The next reply string of the interpreter, from *piReply on, without its NUL.
std::string NextString(const std::string& sReplies, size_t* piReply)
{
    const size_t iEnd = sReplies.find('\0', *piReply);
    FUZZ_CHECK(iEnd != std::string::npos, "every reply string ends in a NUL");
    const std::string s = sReplies.substr(*piReply, iEnd - *piReply);
    *piReply = iEnd + 1;
    FUZZ_CHECK(s.size() >= 2 && s.compare(s.size() - 2, 2, END_OF_LINE) == 0, "every reply string ends in \\r\\n");
    return s;
}

bool IsBlank(const std::string& sCommand)
{
    return sCommand.find_first_not_of(" \t") == std::string::npos;
}

// LIST answers with a string per variable and then "OK"; every other command with one string.
bool IsList(const std::string& sCommand)
{
    const size_t iStart = sCommand.find_first_not_of(" \t");
    const size_t iEnd = sCommand.find_last_not_of(" \t") + 1;
    std::string sWord = sCommand.substr(iStart, iEnd - iStart);
    for (char& ch : sWord)
        ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return sWord == "LIST";
}

void CheckRcode(const std::string& sStream)
{
    // A device of its own for each input, so that what one input SETs is not seen by the next.
    CDeviceState device;
    const std::string sReplies = Exchange(ServeRcodeClient, &device, sStream);
    std::string sRefusal;
    RefuseLongCommand(&sRefusal);
    sRefusal.pop_back();
    size_t iReply = 0;
    size_t iCommand = 0;
    // A command without its NUL at the end of the stream is dropped.
    for (size_t iNul; (iNul = sStream.find('\0', iCommand)) != std::string::npos; iCommand = iNul + 1) {
        const std::string sCommand = sStream.substr(iCommand, iNul - iCommand);
        if (sCommand.size() > CCH_RCODE_COMMAND_MAX) {
            FUZZ_CHECK(NextString(sReplies, &iReply) == sRefusal, "a command too long for the buffer is refused");
            continue;
        }
        if (IsBlank(sCommand))
            continue;
        FUZZ_CHECK(NextString(sReplies, &iReply) == sCommand + END_OF_LINE, "each command is echoed first");
        if (IsList(sCommand)) {
            while (NextString(sReplies, &iReply) != std::string("OK") + END_OF_LINE)
                FUZZ_CHECK(iReply < sReplies.size(), "LIST ends with OK");
        } else {
            NextString(sReplies, &iReply);
        }
    }
    FUZZ_CHECK(iReply == sReplies.size(), "nothing is sent that no command asked for");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData)
{
    if (cbData == 0)
        return 0;
    const std::string sStream(reinterpret_cast<const char*>(pbData) + 1, cbData - 1);
    if (pbData[0] % 2 != 0)
        CheckRcode(sStream);
    else if (std::count(sStream.begin(), sStream.end(), static_cast<char>(TELEMETRY_LARGE_IMAGE)) <= C_FRAMES_MAX)
        CheckTelemetry(sStream);
    return 0;
}
