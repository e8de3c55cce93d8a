// The KEVU device link and camera frame decoding.
//
// CClientSocket is the TCP client both device channels stand on: connected in blocking mode, then
// non-blocking for the rest of its life, every wait a polling loop on the caller's thread.
// CTelemetrySocket talks to the telemetry server (one-byte requests, length-prefixed replies) and
// CRcodeSocket to the Rcode interpreter (NUL-terminated texts both ways). Nothing here throws,
// allocates for data or closes a channel on a failed exchange; results are Booleans or counts.
#pragma once

#include "platform/platform.h"

// The 16-bit word of the device's Rcode interpreter; variable values are signed 16-bit.
typedef short rcword;

// ---- Assertions: diagnostics that report and let the operation go on ----

typedef void (*PFNASSERTIONREPORT)(const char* szExpression, const char* szModule);

// Reports a failed assertion through the current report function (the debugger on Windows,
// standard error elsewhere).
void ReportAssertion(const char* szExpression, const char* szModule);
// Replaces the report function, for tests; null restores the default. Returns the previous one.
PFNASSERTIONREPORT SetAssertionReport(PFNASSERTIONREPORT pfnReport);

// Each source file names its module in `theModuleName`. Release builds drop the test but keep the
// expression's names in use.
#ifdef NDEBUG
#define KEVU_ASSERT(expr) ((void)sizeof(!(expr)))
#else
#define KEVU_ASSERT(expr) ((expr) ? (void)0 : ReportAssertion(#expr, theModuleName))
#endif

// ---- The protocol's constants ----

const unsigned short TELEMETRY_PORT = 21001;
const unsigned short RCODE_PORT = 21002;

const BYTE TELEMETRY_HELLO = 0x20;
const BYTE TELEMETRY_LARGE_IMAGE = 0x24;
const BYTE TELEMETRY_COLOR_DATA = 0x23;
const BYTE TELEMETRY_RAW_BLOCK = 0x22;
const BYTE TELEMETRY_ARRAY = 0x36;

const int CB_GREETING = 12;
const int CB_REPLY_LENGTH = 4;
const int CB_LARGE_IMAGE = 31700;
const int CB_COLOR_DATA = 6336;
const int CB_RAW_BLOCK_MIN = 16;
const int CB_RAW_BLOCK_MAX = 32000;
const DWORD LARGE_IMAGE_MAGIC = 0x05010010;

const int CX_COLOR_DATA = 88;
const int CY_COLOR_DATA = 72;
// The cells of the map's bottom row that a fetch always clears.
const int OFFSET_COLOR_DATA_CLEARED = 6248;
const int CB_COLOR_DATA_CLEARED = 16;

const int CX_LARGE_IMAGE = 176;
const int CY_LARGE_IMAGE = 144;
const int CB_LARGE_IMAGE_BITMAP = CX_LARGE_IMAGE * CY_LARGE_IMAGE * 3;

const int ARRAY_TELEM_FIRST = 21;
const int ARRAY_TELEM_LAST = 25;

// "NL_Version" must exceed this for the Rcode channel to be accepted.
const int RCODE_VERSION_MIN_REFUSED = 250;

// ---- The client socket ----

class CClientSocket {
public:
    CClientSocket();
    ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Starts Windows Sockets on the first call that gets that far, then connects (blocking) to
    // the 4-byte address and port and switches the socket to non-blocking.
    bool Connect(const BYTE* pbAddress, unsigned short nPort);
    void Close();
    bool IsOpen() const;
    // Throws away whatever input has already arrived; never waits.
    void Purge();
    // True only when every byte was handed to the socket within one window of 1 to 2 seconds.
    bool Send(const void* pb, int cb);
    bool SendByte(BYTE b);
    // Sends the characters and the terminating NUL.
    bool SendString(const char* sz);
    // True when exactly `cbReply` bytes arrived within one window of 1 to 2 seconds from the call.
    bool ReceiveExact(void* pb, int cbReply);
    // Stores at most `cch` - 1 characters and a NUL; a longer text is cut and its rest stays waiting.
    bool ReceiveString(char* sz, int cch);

protected:
    SOCKET m_hSocket;
};

// ---- The two channels ----

class CTelemetrySocket : public CClientSocket {
public:
    // Connects to port 21001 and checks the greeting; on failure the channel is closed.
    bool Connect(const BYTE* pbAddress);
    bool ConnectDotted(const char* szAddress);

    // One exchange: the payload length (cbMin to cbMax) received into pbReply, 0 when the device
    // has nothing ready, -1 on failure.
    int Request(BYTE bCommand, void* pbReply, int cbMin, int cbMax);
    // A reply of exactly cbExpected bytes, asking at most 11 times while the device answers 0.
    bool RequestWithRetry(BYTE bCommand, void* pbReply, int cbExpected);
    bool GetLargeImage(BYTE* pbFrame);
    bool GetColorData(BYTE* pbMap);
    // A block of 16 to 32000 bytes into pb (at least 32000 bytes); its length, or -1.
    int GetRawBlock(BYTE* pb);
    // The contents of telemetry array iArray, exactly cb bytes.
    bool ReadTelemetryArray(int iArray, void* pb, int cb);
};

class CRcodeSocket : public CClientSocket {
public:
    // Connects to port 21002, pauses 500 ms and checks that "NL_Version" is above 250; on failure
    // the channel is closed.
    bool Connect(const BYTE* pbAddress);
    bool ConnectDotted(const char* szAddress);
    // The variable's value, or -1 on any failure (also for a name over 54 characters, unsent).
    rcword GetVariable(const char* szName);
    // Declares telemetry array iArray over sizeof_values / 2 of the ";"-separated names.
    bool DefineTelemetryArray(int iArray, const char* szNames, unsigned int sizeof_values);
};

// Four numbers of 0 to 255 separated by dots into the 4-byte address; false leaves it untouched.
bool ParseDottedAddress(BYTE* pbAddress, const char* szText);

// Formats the value query "PRINT:%d:" and the name into szOut; false, with nothing written, when
// it would not fit cchOut characters and the NUL.
bool FormatValueQuery(char* szOut, int cchOut, const char* szName);

// ---- Camera frame decoding ----

// The 31700-byte camera frame packet into the 76032-byte bottom-up 24-bit bitmap.
void DecodeLargeImage(BYTE* pbBitmap, const BYTE* pbFrame);
// One packed plane of 5-bit samples into 25344 sample bytes (each sample times 8), every sample
// written twice for the half-width colour planes.
void UnpackPlane(BYTE* pbOut, const BYTE* pbIn, bool bDouble);
void ConvertYuvToBgr(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU);
BYTE ClampToByte(int n);
