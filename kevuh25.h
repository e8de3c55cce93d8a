// The KEVU device link and camera frame decoding.
//
// CClientSocket is the TCP client both device channels stand on: connected in blocking mode (or,
// for a socket under a call control, within a window), then non-blocking for the rest of its life,
// every wait a blocking wait on the caller's thread.
// CTelemetrySocket talks to the telemetry server (one-byte requests, length-prefixed replies) and
// CRcodeSocket to the Rcode interpreter (NUL-terminated texts both ways). Nothing here throws,
// allocates for data or closes a channel on a failed exchange, except one whose owed reply is past
// hope (see "The two channels"); results are Booleans or counts.
#pragma once

#include "platform/platform.h"
#include "protocol/protocol.h"

#include <atomic>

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

// ---- What the client makes of the protocol ----

// The decoded camera picture and the drawn colour map: 24-bit bitmaps, bottom row first.
const int CB_COLOR_PICTURE = CX_COLOR_DATA * CY_COLOR_DATA * 3;
const int CB_LARGE_IMAGE_BITMAP = CX_LARGE_IMAGE * CY_LARGE_IMAGE * 3;

// The value query of the C interface and the exports: "PRINT:%d:" and a name of up to 246
// characters, and its NUL.
const int CCH_VALUE_QUERY = 256;
// A telemetry array's variable name and its NUL.
const int CCH_ARRAY_NAME = 32;

// ---- Why an operation failed ----

// The cause of a channel's last failure, for callers that report it; the Booleans and counts that
// the operations return are the same whatever the cause.
enum CHANNEL_FAILURE {
    FAILURE_NONE,
    FAILURE_STARTUP,     // Windows Sockets did not start
    FAILURE_SOCKET,      // no socket could be made
    FAILURE_REFUSED,     // nothing listens at the address and port
    FAILURE_UNREACHABLE, // the address cannot be reached, or the connect had no answer in time
    FAILURE_GREETING,    // the telemetry server's greeting is not the one of a KEVU device
    FAILURE_VERSION,     // the Rcode interpreter reports an "NL_Version" of 250 or less
    FAILURE_TIMEOUT,     // what was awaited did not come within the window
    FAILURE_CLOSED,      // the device closed the connection
    FAILURE_NETWORK,     // another error of Windows Sockets
    FAILURE_LENGTH,      // a telemetry reply of a length the request does not accept
    FAILURE_FRAME,       // a camera frame packet without its magic word
    FAILURE_NOT_READY,   // the device had nothing ready, eleven times
    FAILURE_REPLY,       // the interpreter's echo is not its query's
    FAILURE_ARGUMENT,    // a name or command does not fit its buffer, or the names run out
    FAILURE_ADDRESS,     // the text is no dotted-decimal IPv4 address
    FAILURE_CANCELLED,   // the call was cancelled through its call control
};

// ---- Stopping a call from another thread ----

// What a call shares with whoever may stop it (another thread, or a signal handler: the state is
// one lock-free word). Cancel stops only a call in progress; one that begins later runs as usual.
class CCallControl {
public:
    CCallControl() : m_nState(STATE_IDLE) {}
    void Begin() { m_nState.store(STATE_CALLING); }
    void End() { m_nState.store(STATE_IDLE); }
    void Cancel()
    {
        int nCalling = STATE_CALLING;
        m_nState.compare_exchange_strong(nCalling, STATE_CANCELLED);
    }
    bool IsCancelled() const { return m_nState.load() == STATE_CANCELLED; }

private:
    enum { STATE_IDLE, STATE_CALLING, STATE_CANCELLED };
    std::atomic<int> m_nState;
};

// ---- The client socket ----

class CClientSocket;
class CReplyReader;

// How long a wait may last. By default a window of its own: from its start (the first time nothing
// was waiting), whole replies have to arrive before a whole-second count has moved on by 2, that is
// within just over 1 to 2 seconds. For a socket whose calls have a deadline (SetCallTimeout), every
// window of a call ends at that deadline instead.
class CReceiveWindow {
public:
    explicit CReceiveWindow(const CClientSocket& socket);
    // Blocks in the system's wait until the socket can be read (or written), or the window is over;
    // false when it is over.
    bool Wait(SOCKET hSocket, bool bWritable);
    // Waits for a non-blocking connect to end: false when the window is over first, else
    // *pnError is 0 (connected) or the connect's error.
    bool WaitConnected(SOCKET hSocket, int* pnError);
    // Waits msPause milliseconds, or less when the window ends first: true when all of it passed.
    bool Pause(DWORD msPause);
    bool IsOver();
    // Why a wait returned false: the window's end, or the call's cancel.
    CHANNEL_FAILURE Failure() const;
    // For a window that counts from now, however fast the bytes come.
    void Start();
    // The next wait starts a window of its own.
    void Restart();
    // The window lasts msLength from its start instead, whatever the window or the call's
    // deadline would be: for a wait the caller chose.
    void SetLength(DWORD msLength);

private:
    enum WAIT_FOR { WAIT_READABLE, WAIT_WRITABLE, WAIT_CONNECTED };
    // The system's wait for what is asked, until the window ends; in slices short enough for a
    // cancel to be seen soon when the call has a control.
    bool WaitFor(WAIT_FOR eWait, SOCKET hSocket, int* pnError);
    // Starts the window if it has not started yet.
    int MsLeft();

    const CCallControl* const m_pControl;
    const DWORD m_msCallTimeout;
    const DWORD m_dwCallStart;
    bool m_bStarted;
    DWORD m_dwStart;
    int m_cQuickRetries;
    bool m_bChosenLength;
    DWORD m_msChosenLength;
};

class CClientSocket {
public:
    CClientSocket();
    ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Starts Windows Sockets on the first call that gets that far, then connects to the 4-byte
    // address and port and switches the socket to non-blocking. A connection the socket already
    // had is closed first. Under a call control the connect is made within a window, as any other
    // wait; without one it blocks as long as the system's connect.
    bool Connect(const BYTE* pbAddress, unsigned short nPort);
    void Close();
    bool IsOpen() const;
    // Takes the connection out of use, as Close does, but keeps it until the next connect has
    // reached the device and then resets it: a device that serves one client at a time and still
    // serves the old connection (its end never heard of across an outage) lets it go at once.
    void Abandon();
    // True when the device has closed or reset the connection, as far as what has arrived shows;
    // never waits.
    bool IsPeerGone();
    // True when nothing of what the channel is owed (as far as it knows: pass its own IsOwed) has
    // come for the overdue time, 5 s or twice the call timeout when that is longer, and nothing
    // waits unread. A handle that heals connects again then rather than wait: through an outage TCP
    // doubles its pauses between sending again what was lost, and once the link is back it may
    // not send it again for tens of seconds.
    bool IsOverdue(bool bOwed);
    // Throws away what had arrived when it began, in blocks; never waits.
    void Purge();
    // True only when every byte was handed to the socket within one window of 1 to 2 seconds.
    bool Send(const void* pb, int cb);
    bool SendByte(BYTE b);
    // Sends the characters and the terminating NUL.
    bool SendString(const char* sz);
    // True when exactly `cbReply` bytes arrived within one window of 1 to 2 seconds from the call.
    bool ReceiveExact(void* pb, int cbReply);
    // Stores at most `cch` - 1 characters and a NUL; a longer text is cut and its rest stays waiting.
    // Each piece of the text has a window of its own, as each byte would.
    bool ReceiveString(char* sz, int cch);

    // Why the last operation that failed did so; operations that succeed leave it as it was.
    CHANNEL_FAILURE Failure() const;

    // From the next BeginCall on, every wait of a call ends at msTimeout milliseconds from the
    // call's start, for links slower than the window serves; 0 gives each wait its window again.
    void SetCallTimeout(DWORD msTimeout);
    // The start of a call, from which its deadline counts.
    void BeginCall();
    // For the C interface's handles: every wait of a call can be cut short through the control,
    // and connects end within a window. Null (the default) is the exports' socket.
    void SetCallControl(const CCallControl* pControl);
    // The pause of a call, cut short by a cancel: true when all of it passed.
    bool Pause(DWORD msPause);

protected:
    // Records the cause and returns false.
    bool Fail(CHANNEL_FAILURE eFailure);
    // Receives into pch from offset *pcbGot until at least cbAtLeast bytes are there, asking for no
    // more than cbReply; *pcbGot counts what is stored, also when it fails.
    bool ReceiveAtLeast(char* pch, int* pcbGot, int cbAtLeast, int cbReply, CReceiveWindow* pWindow);
    bool ReceiveExactWithin(void* pb, int cbReply, CReceiveWindow* pWindow);
    // After a receive that brought nothing (its result n): waits for more within the window, and
    // true when the receive may be tried again.
    bool MayTryAgain(int n, CReceiveWindow* pWindow);
    // A debt of replies that nothing of has arrived for this long is past hope: the device is
    // taken to have dropped them, and the connection that owes them is abandoned, so that no reply
    // of it can be taken for a later request's.
    DWORD MsWriteOff() const;
    // False, with the cause recorded, when the call has been cancelled: nothing more is sent then.
    bool NotCancelled();
    // True when the wait that just failed was the end of a window and nothing of what is owed has
    // come for the write-off time.
    bool IsDebtPastHope() const;

    SOCKET m_hSocket;
    // The connection Abandon took out of use, reset once the next one is made.
    SOCKET m_hAbandoned;
    const CCallControl* m_pControl;
    CHANNEL_FAILURE m_eFailure;
    // When the last piece of what the channel is owed came, or the request that is owed went out.
    DWORD m_dwOwedSince;
    DWORD m_msCallTimeout;
    DWORD m_dwCallStart;

    friend class CReceiveWindow;
    friend class CReplyReader;
};

// ---- The two channels ----

// Each channel knows which reply comes next: TCP keeps order and the device answers each request
// once. What its own requests are still owed (a reply that came late, or the rest of one that a
// timeout cut off) it takes before its next exchange, within that exchange's window, and only then
// sends; if it does not come, the exchange fails rather than read an earlier request's reply as
// its own. A purge takes what has arrived of it and throws away everything else. A debt of which
// nothing has come for the write-off time is never forgotten on its connection (TCP may still
// deliver it after an outage): the channel abandons the connection and is closed from then on.

class CTelemetrySocket : public CClientSocket {
public:
    CTelemetrySocket();

    // Connects to port 21001 and checks the greeting; on failure the channel is closed.
    bool Connect(const BYTE* pbAddress);
    bool ConnectDotted(const char* szAddress);
    void Close();
    // Abandons the connection, and with it what it is owed.
    void Abandon();
    void Purge();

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

    // True while a reply to one of the channel's requests is still to come, whole or in part.
    bool IsOwed() const;

private:
    enum REPLY { REPLY_RECEIVED, REPLY_NO_LENGTH, REPLY_LENGTH_REFUSED, REPLY_NO_PAYLOAD };
    // Sends a request of the channel's own, once what earlier ones are owed has been taken.
    bool SendRequest(const void* pbRequest, int cbRequest, CReceiveWindow* pWindow);
    // The owed reply's length into *pcb, and when it is not 0 and lies from cbMin to cbMax its
    // payload into pbReply.
    REPLY ReceiveReply(void* pbReply, int cbMin, int cbMax, int* pcb, CReceiveWindow* pWindow);
    // Takes the owed reply and throws it away; with no window, only what has arrived of it.
    bool TakeOwed(CReceiveWindow* pWindow);
    // Counts the bytes of the owed reply that arrived; false when its length is no reply's.
    bool TookLength(int cbGot);
    void OweNothing();

    // The first piece of a reply, its length and what of its payload came with it: the channel's
    // own, so that a fetch needs little of its caller's stack.
    char m_achFirst[CB_REPLY_LENGTH + CB_RAW_BLOCK_MAX];
    // The owed reply: the part of its length received, then the payload bytes still to come.
    BYTE m_abOwedLength[CB_REPLY_LENGTH];
    int m_cbOwedLength;
    int m_cbOwedPayload;
    bool m_bOwed;
};

// How long the interpreter's answers take on the link: the last few round trips of the channel's
// own queries (from the query's send to its echo) and spacings of their strings (from the echo to
// the value), from which a quiet gap is chosen that its answers never straddle.
class CAnswerTimes {
public:
    CAnswerTimes();
    void Add(DWORD ms);
    // The largest of those kept; 0 while none is.
    DWORD MsLargest() const;

private:
    // A few, so that one slow exchange (across an outage) is soon forgotten.
    enum { C_KEPT = 8 };
    DWORD m_ams[C_KEPT];
    int m_iNext;
};

// How the Rcode channel's connect asks for the interpreter's version.
enum RCODE_CONNECT {
    // After a pause of 500 ms, whatever the interpreter sent during it thrown away: the exports'.
    RCODE_CONNECT_PAUSED,
    // At once, the strings before the query's echo skipped; when no echo has come within the
    // pause's length (longer on a slow link), the paused connect's purge and query follow on the
    // same connection: the handles'.
    RCODE_CONNECT_PROMPT,
};

class CRcodeSocket : public CClientSocket {
public:
    CRcodeSocket();

    // Connects to port 21002, asks for "NL_Version" as eConnect tells, and checks that it is above
    // 250; on failure the channel is closed. *pwVersion, when given, receives the version the
    // interpreter reported.
    bool Connect(const BYTE* pbAddress, rcword* pwVersion = NULL, RCODE_CONNECT eConnect = RCODE_CONNECT_PAUSED);
    bool ConnectDotted(const char* szAddress);
    void Close();
    // Abandons the connection, and with it what it is owed.
    void Abandon();
    void Purge();
    // The raw reads of the interpreter's replies, after what the channel's own queries are owed.
    bool ReceiveExact(void* pb, int cbReply);
    bool ReceiveString(char* sz, int cch);
    // As ReceiveString, once a string has begun within msWait milliseconds (whatever the window or
    // the call's deadline); when none has, nothing is taken, and one that comes later is the next
    // read's. The rest of a string that began has the time of any reply string.
    bool ReceiveStringWithin(char* sz, int cch, DWORD msWait);
    // The quiet gap after which a command's answer is over: twice the longest of the recent answer
    // times measured on the channel's queries, and never less than a floor.
    DWORD MsQuietGap() const;
    // The variable's value, or -1 on any failure (also for a name over 54 characters, unsent).
    rcword GetVariable(const char* szName);
    // Asks for a variable's value as text: sends "PRINT:%d:" and the name (at most 246
    // characters), and stores the value string, at most cchValue - 1 characters and a NUL, that
    // follows the interpreter's echo of the query. Strings before the echo (replies to commands
    // sent before it, or ones the interpreter sent of its own) are skipped within one receive
    // window; with bValueInWindow the value must arrive within that window too, else each piece of
    // it has a window of its own.
    bool QueryValue(const char* szName, char* szValue, int cchValue, bool bValueInWindow);
    // Declares telemetry array iArray over sizeof_values / 2 of the ";"-separated names.
    bool DefineTelemetryArray(int iArray, const char* szNames, unsigned int sizeof_values);

    // True while strings answering the channel's own queries are still to come.
    bool IsOwed() const;

private:
    // The version after the pause, what came during it thrown away: -1 on failure.
    rcword AskVersionAfterPause();
    // The version asked after a purge, its first string taken for the echo: -1 on failure.
    rcword AskVersionPurged();
    // The version asked at once, and asked again after a purge when no echo came in time (the
    // TCP connect having taken msConnect): -1 on failure.
    rcword AskVersionPromptly(DWORD msConnect);
    // The version query with the strings before its echo skipped, the echo within *pWindowEcho:
    // -1 on failure.
    rcword AskVersionSkipping(CReceiveWindow* pWindowEcho);
    // Takes a late answer to a version query, its echo and value, when one begins within msWait;
    // false only when the connection failed or the call was cancelled.
    bool TakeLateVersionAnswer(DWORD msWait);
    // QueryValue with the echo to come within *pWindowEcho, which starts at the send.
    bool QueryValueWithin(const char* szName, char* szValue, int cchValue, CReceiveWindow* pWindowEcho,
                          bool bValueInWindow);
    // A definition command that did not fit its buffer (cch from snprintf) is not sent.
    bool SendIfFits(const char* szCommand, int cch);
    // Sends a query of the channel's own, once what earlier ones are owed has been taken; it is
    // then owed cStrings strings, the first of them after its echo when bSkipToEcho.
    bool SendQuery(const char* szQuery, int cStrings, bool bSkipToEcho);
    // Takes owed strings until no more than cLeave are owed (and no echo is awaited); with no
    // window, only from what has arrived.
    bool TakeOwed(CReplyReader* pReader, CReceiveWindow* pWindow, int cLeave);
    bool SettleOwed(CReceiveWindow* pWindow);
    // Takes bytes of owed strings, stopping once no more than cLeave are owed: the count taken.
    int TakeOwedBytes(const char* pch, int cb, int cLeave);
    // One owed string read, at most cch - 1 characters of it stored; with bTakeRest the rest of a
    // longer one is taken too. What a timeout cut off stays owed.
    bool ReadOwedString(CReplyReader* pReader, char* sz, int cch, CReceiveWindow* pWindow, bool bTakeRest);
    void OweNothing();

    // The echo still awaited, empty when none: every string up to it is taken.
    char m_szOwedEcho[CCH_VALUE_QUERY];
    // The characters of the string being taken that match the awaited echo; -1 when it is no echo.
    int m_ichOwedEcho;
    // Strings owed after the echo (or, when none is awaited, from the next byte on).
    int m_cOwedStrings;
    // Kept across connections: the link stays what it was.
    CAnswerTimes m_answerTimes;
};

// Four numbers of 0 to 255 separated by dots into the 4-byte address; false leaves it untouched.
bool ParseDottedAddress(BYTE* pbAddress, const char* szText);

// Formats the value query "PRINT:%d:" and the name into szOut; false, with nothing written, when
// it would not fit cchOut characters and the NUL.
bool FormatValueQuery(char* szOut, int cchOut, const char* szName);

// A value text read as GetVariable reads it (atoi's way, cut to the 16-bit word) into *pwValue;
// false, leaving it untouched, when the text holds no number.
bool WordOfText(const char* szText, rcword* pwValue);

// ---- Camera frame decoding ----

// The 31700-byte camera frame packet into the 76032-byte bottom-up 24-bit bitmap.
void DecodeLargeImage(BYTE* pbBitmap, const BYTE* pbFrame);

