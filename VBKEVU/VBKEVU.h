/*
 * VBKEVU: control and watch a KEVU device over TCP from Visual Basic, C or any stdcall caller.
 *
 * Usage: KEVU_Connect first, then any of the command and picture functions, KEVU_Disconnect last,
 * and also after a failed KEVU_Connect before connecting again. Every call runs on the caller's
 * thread and returns when its exchange is over: calls from several threads must be serialised by
 * the caller. The library starts no threads and keeps no files or settings.
 *
 *     unsigned char abAddress[4] = {192, 168, 0, 10};
 *     if (KEVU_Connect(abAddress, 1)) {
 *         char szValue[256];
 *         if (KEVU_GetValue("NL_Version", szValue)) ...     256 characters, space-padded, no NUL
 *         KEVU_GetLargeImage(hdc);                          the camera picture at hdc's origin
 *     }
 *     KEVU_Disconnect();
 *
 * The device: a telemetry server on TCP port 21001 (camera frames, colour-detection maps) and an
 * Rcode command interpreter on port 21002 (NUL-terminated text commands and replies), both at one
 * IPv4 address. The address is passed as 4 bytes, the numbers of the dotted address in their
 * written order.
 *
 * Results: KEVU_BOOL, -1 (0xFFFF) for true and 0 for false; only the low 16 bits are defined, so a
 * caller that reads the result as 32 bits must look at its low half only. Nothing is thrown,
 * shown or logged: the result is the only report.
 *
 * Waits: a connect to an address where nothing answers lasts as long as the system's connect;
 * connecting the Rcode channel pauses 500 ms; every reply is awaited for 1 to 2 seconds, and a
 * picture fetch asks up to 11 times, 10 ms apart, while the device has nothing ready.
 *
 * Pictures: 24 bits a pixel, drawn once, unscaled, with their top-left corner at the logical
 * origin of the device context passed in (SetDIBitsToDevice): the camera picture 176 x 144 pixels,
 * the merged colour-detection map 88 x 72. The library never creates or releases a device context.
 *
 * Buffers belong to the caller and have the fixed sizes given with each function; the library
 * never writes past them and keeps no pointer to them after the call.
 *
 * On Windows the functions are stdcall and exported as _KEVU_Connect@8 and so on, at ordinals 1
 * to 9 in alphabetical order; VBKEVU.bas declares them for Visual Basic. The 64-bit DLL exports
 * them under the same names at the same ordinals, so that one Declare serves both bitnesses;
 * there pointers and the device context are 64 bits wide, the result is still 16 bits, and the
 * import library offers the plain names (x64 has one calling convention, and decorates none). On Linux they are plain C
 * functions of libVBKEVU.so, and the device context is a memory device context of the library's
 * platform layer.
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

/** Connects to the device.
 *
 * pbAddress: 4 bytes, the device's IPv4 address in written order ({192, 168, 0, 10}).
 * nConnectRcode: only its low 16 bits are read (a Visual Basic Boolean or Integer passed by
 *     value); 0 opens the telemetry channel only, any other value the Rcode channel too.
 *
 * Returns -1 when every channel asked for is open and greeted: the telemetry server answered with
 * its greeting, and the Rcode interpreter reports an "NL_Version" above 250.
 * Returns 0 on failure. When the telemetry step fails (nothing listens, no greeting within the
 * receive window, a wrong greeting) both channels are closed; when the Rcode step fails the
 * telemetry channel stays open. Call KEVU_Disconnect before connecting again either way.
 * Channels still open from an earlier KEVU_Connect are closed first.
 */
KEVU_BOOL KEVUAPI KEVU_Connect(const unsigned char* pbAddress, int nConnectRcode);

/** Closes whichever channels are open. Never fails; with both closed it does nothing. */
void KEVUAPI KEVU_Disconnect(void);

/** Fetches the device's colour-detection map.
 *
 * pbMap: a buffer of at least 6336 bytes, written by the call: 72 rows of 88 cells, top row first,
 *     one byte a cell, bit i set where colour channel i (0 to 7) is detected. The first 16 cells of
 *     the bottom row are always 0.
 *
 * Returns -1 when the map was fetched.
 * Returns 0 on failure: the telemetry channel is not open, the send or the receive failed, the
 * reply did not come within the receive window, had a length other than 6336, or the device had
 * nothing ready eleven times. The buffer then holds no map to draw (perhaps part of a reply).
 * A failure leaves the channel open.
 */
KEVU_BOOL KEVUAPI KEVU_GetColorData(unsigned char* pbMap);

/** Fetches one camera frame, decodes it and draws it, 176 x 144 pixels, at the origin of hdc.
 *
 * hdc: the device context to draw on (a window's or a memory device context's).
 *
 * Returns -1 when a frame was fetched and handed to the drawing, whether or not Windows drew it
 * (a handle that is no device context draws nothing and still gives -1). Every call fetches a
 * fresh frame; the bottom row of the picture begins with 16 black pixels.
 * Returns 0 when no frame was fetched, for the causes given with KEVU_GetColorData or a packet
 * that is no camera frame; hdc is then untouched and the channel stays open.
 */
KEVU_BOOL KEVUAPI KEVU_GetLargeImage(HDC hdc);

/** Asks the Rcode interpreter for the value of a variable.
 *
 * szName: the variable's name, NUL-terminated, at most 246 characters.
 * szValue: a buffer of at least 256 bytes. On success all 256 are written: the value text as the
 *     interpreter printed it (up to a carriage return), then spaces, and no NUL: the form of a
 *     Visual Basic String * 256. Copy at most 256 characters out of it, or trim the spaces.
 *
 * Returns -1 when the value arrived.
 * Returns 0 when the Rcode channel is not open, the name is longer than 246 characters, the send
 * failed, or the echo of the command or the value did not arrive within its receive window. On a
 * failed receive szValue holds whatever had arrived, neither terminated nor padded.
 * Waiting replies on both channels are thrown away first; a failure leaves the channels open.
 */
KEVU_BOOL KEVUAPI KEVU_GetValue(const char* szName, char* szValue);

/** Throws away the input waiting on each open channel, telemetry first, then Rcode. Never fails. */
void KEVUAPI KEVU_PurgeReply(void);

/** Receives exactly cb raw bytes of reply from the Rcode channel.
 *
 * pb: a buffer of at least cb bytes; NUL bytes are stored like any other, no terminator is added.
 * cb: the byte count; 0 or less reads nothing.
 *
 * Returns -1 when all cb bytes arrived within one receive window of 1 to 2 seconds from the call,
 * or at once when cb is 0 or less.
 * Returns 0 when the Rcode channel is not open, the device closed the connection, the receive
 * failed or the window ran out; the bytes received so far are in pb. The channel stays open.
 */
KEVU_BOOL KEVUAPI KEVU_ReceiveRcodeReply(void* pb, int cb);

/** Draws a colour-detection map as one 88 x 72 picture at the origin of hdc.
 *
 * pbMap: 6336 bytes as KEVU_GetColorData fills them; only read.
 * hdc: the device context to draw on. The device is not asked: a map may be drawn any number of
 *     times, and this works without a connection.
 *
 * Each pixel shows the colour of the lowest-numbered channel set in its cell, or grey (192, 192,
 * 192) where none is: channel 0 red (255, 0, 0), 1 pink (255, 81, 146), 2 and 3 black, 4 violet
 * (135, 114, 255), 5 green (151, 255, 54), 6 brown (180, 121, 88), 7 black.
 *
 * Returns -1 always, also when Windows refuses the drawing (a handle that is no device context).
 */
KEVU_BOOL KEVUAPI KEVU_RenderMergedColorDetect(const unsigned char* pbMap, HDC hdc);

/** Sends one Rcode command text, with its NUL, on the Rcode channel.
 *
 * szCommand: the command, NUL-terminated. Waiting replies are not thrown away first and no reply
 *     is read: use KEVU_PurgeReply before and KEVU_ReceiveRcodeReply after, as KEVU_GetValue does.
 *
 * Returns -1 when the text was handed to the socket.
 * Returns 0 when the Rcode channel is not open or the send failed; the channel stays open.
 */
KEVU_BOOL KEVUAPI KEVU_SendCommandString(const char* szCommand);

#ifdef __cplusplus
}
#endif

#endif
