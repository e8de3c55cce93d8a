/*
 * VBKEVU: control and watch a KEVU device over TCP from Visual Basic, C or any stdcall caller.
 *
 * Usage: KEVU_Connect first (with the device's IPv4 address as 4 bytes, in written order), then any
 * of the command and picture functions, KEVU_Disconnect last, and also after a failed KEVU_Connect
 * before connecting again. Every call runs on the caller's thread and returns when its exchange is
 * over: calls from several threads must be serialised by the caller.
 *
 * Results: a 16-bit Boolean, -1 (0xFFFF) for true and 0 for false; only the low 16 bits count.
 * Waits: a connect to an address where nothing answers lasts as long as the system's connect does;
 * connecting the Rcode channel pauses 500 ms; any reply gives up after 1 to 2 seconds.
 * Pictures are 24-bit, drawn unscaled with their top-left corner at the device context's origin.
 *
 * On Windows the functions are stdcall and exported as _KEVU_Connect@8 and so on; on Linux they
 * are plain C functions of the shared library, and the device context is a memory device context
 * of the library's platform layer.
 */
#ifndef VBKEVU_VBKEVU_H
#define VBKEVU_VBKEVU_H

#if defined(_WIN32)
#include <windows.h>
#define KEVUAPI __stdcall
#else
#define KEVUAPI
typedef struct HDC__* HDC;
#endif

/* -1 true, 0 false. */
typedef short KEVU_BOOL;

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the telemetry channel and, when nConnectRcode (read as 16 bits) is non-zero, the Rcode
 * channel, both to pbAddress (4 bytes). True when every channel asked for is open and greeted.
 * False at the telemetry step leaves both closed; at the Rcode step, the telemetry channel open.
 * Channels still open from before are closed first. */
KEVU_BOOL KEVUAPI KEVU_Connect(const unsigned char* pbAddress, int nConnectRcode);

/* Closes whichever channels are open. */
void KEVUAPI KEVU_Disconnect(void);

/* Fetches the 88 x 72 colour-detection map, one byte a cell (bit i: colour channel i), top row
 * first, into pbMap (6336 bytes). False on any failure; the buffer then holds no map to draw. */
KEVU_BOOL KEVUAPI KEVU_GetColorData(unsigned char* pbMap);

/* Fetches, decodes and draws one 176 x 144 camera frame on hdc. False when no frame was fetched
 * (the device context is then untouched). */
KEVU_BOOL KEVUAPI KEVU_GetLargeImage(HDC hdc);

/* Asks the Rcode interpreter for a variable's value: szValue (256 bytes) receives the value text
 * padded with spaces to 256 characters, with no NUL. False when the Rcode channel is closed, the
 * name is over 246 characters, or the exchange fails. */
KEVU_BOOL KEVUAPI KEVU_GetValue(const char* szName, char* szValue);

/* Throws away the waiting input of each open channel. */
void KEVUAPI KEVU_PurgeReply(void);

/* Receives exactly cb raw bytes from the Rcode channel into pb (no terminator added). True when
 * all arrived within 1 to 2 seconds; a count of 0 or less gives true at once. */
KEVU_BOOL KEVUAPI KEVU_ReceiveRcodeReply(void* pb, int cb);

/* Draws the map (6336 bytes) as one 88 x 72 picture on hdc: each cell in the colour of its
 * lowest-numbered channel, grey (192, 192, 192) where none is set. Always true. */
KEVU_BOOL KEVUAPI KEVU_RenderMergedColorDetect(const unsigned char* pbMap, HDC hdc);

/* Sends one Rcode command text, with its NUL. False when the Rcode channel is closed or the send
 * fails. It reads no reply. */
KEVU_BOOL KEVUAPI KEVU_SendCommandString(const char* szCommand);

#ifdef __cplusplus
}
#endif

#endif
