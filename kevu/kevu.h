/*
 * kevu.h: control and watch KEVU devices (small robots with a camera) over TCP, from C, C++ or
 * any language that calls C.
 *
 *     kevu_device *robot;
 *     unsigned char pixels[KEVU_FRAME_BYTES];
 *     int code = kevu_open("192.168.0.10", 1, &robot, NULL);   (or a host name: "robot.local")
 *     if (code == KEVU_OK) {
 *         code = kevu_frame(robot, pixels, KEVU_LAYOUT_RGB);
 *         ...
 *         kevu_close(robot);
 *     }
 *     if (code != KEVU_OK)
 *         fprintf(stderr, "%s\n", kevu_error_text(code));
 *
 * The device: a telemetry server on TCP port 21001 (camera frames, colour-detection maps, raw
 * blocks, telemetry arrays) and an Rcode command interpreter on port 21002 (NUL-terminated text
 * commands and replies), both at one IPv4 address.
 *
 * Handles: each kevu_device owns its own two connections. Any number may be open at once; one
 * handle is used by one thread at a time, and different handles may be used on different threads
 * in parallel. The library starts no threads and keeps no files or settings.
 *
 * Results: every function that can fail returns KEVU_OK (0) or a negative KEVU_ERROR_... code that
 * names the cause; kevu_error_text gives a sentence for it. A failed exchange leaves the handle
 * open: try again, or close it.
 *
 * Waits: a connect lasts at most a window of 1 to 2 seconds (or the handle's timeout), also to an
 * address that drops what is sent to it; opening the Rcode channel takes the version query's round
 * trip, or some 500 ms more for an interpreter that needs a pause first (see kevu_open). Every wait
 * blocks in the system's wait (no spinning)
 * within a window of 1 to 2 seconds: each piece of a reply has a window of its own, and a value
 * query's echo and value share one. A frame, map or raw block fetch asks up to 11 times, 10 ms
 * apart, while the device has nothing ready, so it lasts at most 11 windows for the replies'
 * lengths (the first shared with the rest of an earlier reply, see "In step"), one for the
 * payload and the ten pauses: 24.1 s at the very worst, against a device that answers every piece
 * just before its window ends; an array read at most 4 s; a value query at most 4 s. kevu_set_timeout (or
 * kevu_open_timeout) gives every call of a handle one deadline for all of its waits instead.
 * kevu_receive_text_timeout waits for a reply string as long as it is told, and with the handle's
 * quiet gap (kevu_quiet_gap) collects a command's answer as fast as it comes.
 *
 * In step: TCP keeps order and the device answers each request once, so a handle always knows
 * which reply comes next. A reply that came too late for its call, or the rest of one that a
 * timeout cut off, is taken and thrown away before the next request goes out; if it does not come
 * within that call's window, the call fails with KEVU_ERROR_TIMEOUT and sends nothing, so an
 * earlier request's reply is never handed back as a later one's. A debt of which nothing arrives
 * for 30 seconds (or twice the handle's timeout, when that is longer) is past hope: the device is
 * taken to have dropped the request, and the connection that owes it is closed (TCP could still
 * deliver the old reply once a link is back), so its channel's calls fail with KEVU_ERROR_CLOSED
 * until the handle is opened again, or until it is connected again by itself (kevu_set_reconnect).
 *
 * Stopping: kevu_cancel, from another thread or a signal handler, stops the call waiting on a
 * handle within 50 ms; every wait, connect and pause of a call can be cut short so.
 *
 * Stack: no call uses more than 16 KiB of its caller's stack (buffers of that size or more belong
 * to the handle or the caller).
 *
 * Buffers belong to the caller, with the sizes given below; the library never writes past them
 * and keeps no pointer to them after the call. Texts are NUL-terminated bytes.
 *
 * On 32-bit Windows the functions are stdcall (so Visual Basic and VBA can declare them) and
 * exported from kevu.dll under their plain names; elsewhere they are plain C functions of kevu.dll
 * (64 bits) or libkevu.so.
 */
#ifndef KEVU_KEVU_H
#define KEVU_KEVU_H

#if defined(_WIN32)
#define KEVU_CALL __stdcall
/* The library exports through its .def files, under the plain names. */
#if defined(KEVU_BUILDING_LIBRARY)
#define KEVU_API
#else
#define KEVU_API __declspec(dllimport)
#endif
#else
#define KEVU_CALL
#define KEVU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The version of this header ---- */

/* This header's version, for a program to test when it is compiled; kevu_version gives the
 * library's own when it runs. KEVU_VERSION_NUMBER is 10200 for 1.2.0. */
#define KEVU_VERSION_MAJOR 1
#define KEVU_VERSION_MINOR 2
#define KEVU_VERSION_PATCH 0
#define KEVU_VERSION_NUMBER (KEVU_VERSION_MAJOR * 10000 + KEVU_VERSION_MINOR * 100 + KEVU_VERSION_PATCH)

/* ---- Sizes and layouts ---- */

/* The camera picture: 176 x 144 pixels, 3 bytes a pixel, no padding between rows. */
#define KEVU_FRAME_WIDTH 176
#define KEVU_FRAME_HEIGHT 144
#define KEVU_FRAME_BYTES 76032
/* The camera frame packet as the device sends it, before decoding. */
#define KEVU_FRAME_PACKET_BYTES 31700

/* The colour-detection map: 88 x 72 cells, one byte a cell, top row first; bit n of a cell is set
 * when detection channel n (0 to KEVU_COLOR_CHANNELS - 1, that is 0 to 7) sees its colour there. */
#define KEVU_COLOR_MAP_WIDTH 88
#define KEVU_COLOR_MAP_HEIGHT 72
#define KEVU_COLOR_MAP_BYTES 6336
#define KEVU_COLOR_CHANNELS 8
/* The merged colour picture: 88 x 72 pixels, 3 bytes a pixel. */
#define KEVU_COLOR_PICTURE_BYTES 19008

/* A raw block is 16 to 32000 bytes long. */
#define KEVU_RAW_BLOCK_BYTES 32000

/* Telemetry arrays are numbered 21 to 25; the name of each variable in one has at most 31
 * characters. */
#define KEVU_ARRAY_FIRST 21
#define KEVU_ARRAY_LAST 25
#define KEVU_ARRAY_NAME_MAX 31

/* A variable name in a value query: at most this many characters. */
#define KEVU_NAME_MAX 246

/* The Rcode interpreter's NL_Version must be at least this for its channel to open. */
#define KEVU_RCODE_VERSION_MIN 251

/* The longest timeout kevu_set_timeout takes, and the longest wait kevu_receive_text_timeout
 * takes, in milliseconds: a day. */
#define KEVU_TIMEOUT_MAX 86400000
/* The wait of kevu_receive_text_timeout that is the handle's own: the window of 1 to 2 seconds, or
 * the handle's timeout. */
#define KEVU_WAIT_WINDOW (-1)

/* The pixel layouts of pictures. */
/* Red, green, blue; the top row first: what PNG writers, numpy and browsers expect. */
#define KEVU_LAYOUT_RGB 0
/* Blue, green, red; the bottom row first: a Windows 24-bit device-independent bitmap's rows. */
#define KEVU_LAYOUT_BGR_BOTTOM_UP 1

/* ---- Results ---- */

/* The call did what it was asked. */
#define KEVU_OK 0
/* An argument is null, out of range, or does not fit (too long a name, too small a buffer). */
#define KEVU_ERROR_ARGUMENT (-1)
/* The address text is neither four dotted-decimal numbers from 0 to 255 (192.168.0.10) nor a host
 * name (labels of letters, digits, "-" and "_"): a text whose last label begins with a digit
 * ("127.1", "127.0.0.1x", "300.1.1.1") is read as a numeric address, and is one only when it is
 * exactly four such numbers. */
#define KEVU_ERROR_ADDRESS (-2)
/* The system's sockets did not start, or no socket could be made. */
#define KEVU_ERROR_SYSTEM (-3)
/* Nothing listens at the address: no device there, or not switched on. */
#define KEVU_ERROR_REFUSED (-4)
/* The address cannot be reached: the system gave up connecting, or the connect had no answer
 * within the window (or the handle's timeout). */
#define KEVU_ERROR_UNREACHABLE (-5)
/* The telemetry server's greeting is not a KEVU device's (or it serves another program). */
#define KEVU_ERROR_GREETING (-6)
/* The Rcode interpreter is too old: its NL_Version is 250 or less (kevu_open reports it). */
#define KEVU_ERROR_VERSION (-7)
/* No reply within the window of 1 to 2 seconds (or the handle's timeout); also when an earlier
 * reply the handle is owed has not come, and nothing was sent. */
#define KEVU_ERROR_TIMEOUT (-8)
/* The connection is closed: the device closed or reset it, or the library closed it when a reply
 * it owed never came (see "In step"). */
#define KEVU_ERROR_CLOSED (-9)
/* Another network error. */
#define KEVU_ERROR_NETWORK (-10)
/* A reply of a length the request does not accept. */
#define KEVU_ERROR_LENGTH (-11)
/* A camera frame packet without its magic word. */
#define KEVU_ERROR_FRAME (-12)
/* The device had nothing ready, eleven times. */
#define KEVU_ERROR_NOT_READY (-13)
/* The interpreter's reply is not the answer to the query (no echo of it, or no number). */
#define KEVU_ERROR_REPLY (-14)
/* The handle was opened without its Rcode channel. */
#define KEVU_ERROR_NO_RCODE (-15)
/* No memory for a new handle. */
#define KEVU_ERROR_MEMORY (-16)
/* The picture file could not be written; errno, of the C runtime the library uses (msvcrt.dll on
 * Windows), tells the system's reason, as after fopen. */
#define KEVU_ERROR_FILE (-17)
/* The address text is a host name that the system's resolver does not know, or knows no IPv4
 * address for. */
#define KEVU_ERROR_HOST (-18)
/* kevu_cancel stopped the call before it ended; nothing was sent after the cancel, and what the
 * call was owed stays owed, so the next call works as usual. */
#define KEVU_ERROR_CANCELLED (-19)
/* The Rcode interpreter refused the query: its answer, which begins with "ERROR" (such as "ERROR:
 * no variable NL_Foo"), is the text kevu_value_text stores, for a message to quote. */
#define KEVU_ERROR_RCODE (-20)

/* A sentence for a result code, such as "no reply came within the window"; never null. */
KEVU_API const char* KEVU_CALL kevu_error_text(int code);
/* The name of a result code's macro, such as "KEVU_ERROR_TIMEOUT", for logs and bindings;
 * "KEVU_ERROR_UNKNOWN" for a code that is none of them; never null. */
KEVU_API const char* KEVU_CALL kevu_error_name(int code);

/* The library's version, such as "1.2.0"; never null. */
KEVU_API const char* KEVU_CALL kevu_version(void);

/* ---- Opening and closing ---- */

/* A device's handle: made by kevu_open, freed by kevu_close; what it holds is the library's own. */
typedef struct kevu_device kevu_device;

/* The 4 bytes of an address text, the numbers in their written order: four dotted-decimal numbers
 * from 0 to 255 ("192.168.0.10") as they stand, or a host name ("robot.local", "localhost", a name
 * of the hosts file) as the system's resolver gives its first IPv4 address. KEVU_ERROR_ADDRESS for
 * a text that is neither (nothing is resolved then), KEVU_ERROR_HOST for a name the resolver does
 * not know; bytes is written only on success. A resolver that asks a name server waits as long as
 * the system lets it. */
KEVU_API int KEVU_CALL kevu_resolve(const char* address, unsigned char* bytes);

/* Opens the device at address, four dotted-decimal numbers or a host name as kevu_resolve reads it
 * (such as "192.168.0.10" or "robot.local"): connects to its
 * telemetry server and checks the greeting, then, when with_rcode is not 0, connects to its Rcode
 * interpreter and checks that its NL_Version is above 250. The version query goes out at once,
 * and the strings before its echo (what the interpreter sends of its own as a connection opens)
 * are skipped. An interpreter that gives no echo within 500 ms (or four times the TCP connect's
 * time on a slow link, at most 5 s), such as one that drops what it is sent in its first moments
 * or one whose greeting has no NUL and so glues itself to the echo, is asked again then, what it
 * sent thrown away, as VBKEVU's KEVU_Connect asks after its pause of 500 ms; an answer to the first
 * query that comes after all is read out, so that no later read takes it. On success *device is
 * the new handle; on failure it is null and nothing stays connected. rcode_version, when not null,
 * receives the NL_Version the interpreter reported, or 0 when it reported none (also on
 * KEVU_ERROR_VERSION, so that a message can name it). */
KEVU_API int KEVU_CALL kevu_open(const char* address, int with_rcode, kevu_device** device, int* rcode_version);
/* The same, with every call of the handle (this one's handshakes included, each channel's counted
 * from its start) given a deadline of milliseconds for all of its waits, as kevu_set_timeout sets
 * it; 0 keeps the windows of 1 to 2 seconds. */
KEVU_API int KEVU_CALL kevu_open_timeout(const char* address, int with_rcode, int milliseconds, kevu_device** device,
                                         int* rcode_version);
/* The same for the address as 4 bytes, the numbers of the dotted address in their written order. */
KEVU_API int KEVU_CALL kevu_open_bytes(const unsigned char* address, int with_rcode, kevu_device** device,
                                       int* rcode_version);
/* Connects the Rcode interpreter of a handle opened without it, with the version check and the
 * rcode_version of kevu_open: for a program that needs the interpreter only later, or that tells
 * which of the two connections failed. KEVU_ERROR_ARGUMENT for a null handle or one whose Rcode
 * channel is open; on failure the handle stays open with its telemetry channel alone. */
KEVU_API int KEVU_CALL kevu_open_rcode(kevu_device* device, int* rcode_version);
/* From the next call on, every call of the handle has milliseconds (1 to KEVU_TIMEOUT_MAX) from its start
 * for all of its waits: for links slower than the windows of 1 to 2 seconds serve (a VPN, a
 * congested access point, a round trip over a second). 0 gives each wait its window again. */
KEVU_API int KEVU_CALL kevu_set_timeout(kevu_device* device, int milliseconds);
/* With on not 0, the handle heals: the next call of a channel whose connection was lost (closed
 * or reset by the device, or closed for a reply owed past hope, see "In step"), or that is owed a
 * reply of which nothing has come for 5 seconds (or twice the handle's timeout, when longer; TCP
 * may take tens of seconds to send again what an outage lost), first connects it again within
 * the call's time (a window per wait, or the handle's timeout), checks the greeting
 * and NL_Version as kevu_open does, declares the telemetry arrays the handle declared again, and
 * then makes its exchange. Tries are spaced across calls, so that a program calling in a loop does
 * not hammer a device that is away: the first at once, then 0.5, 1 and 2 seconds after each
 * failed try, then every 4 seconds. A call whose next try is not due waits for it when it falls
 * within the call's time, and otherwise fails with KEVU_ERROR_CLOSED when its time is over; a call
 * whose try fails returns the try's cause. A call that loses its connection part-way fails with
 * that cause, and the next call connects again. Off (0) by default: a lost connection then fails
 * every call of its channel until the program opens the device again. */
KEVU_API int KEVU_CALL kevu_set_reconnect(kevu_device* device, int on);
/* How many times the handle's connections were made again, both channels counted; 0 for a handle
 * that never lost one, KEVU_ERROR_ARGUMENT for a null handle. */
KEVU_API int KEVU_CALL kevu_reconnects(kevu_device* device);
/* Stops the call in progress on the handle: it returns KEVU_ERROR_CANCELLED within 50 ms. A
 * handle with no call in progress is left as it is (a call that begins later is not stopped).
 * Safe from any thread and from a signal handler, while the handle is open. */
KEVU_API int KEVU_CALL kevu_cancel(kevu_device* device);
/* Closes both connections and frees the handle; a null handle is ignored. */
KEVU_API void KEVU_CALL kevu_close(kevu_device* device);

/* ---- Pictures ---- */

/* Fetches a camera frame and decodes it into pixels (KEVU_FRAME_BYTES) in the given layout. On
 * KEVU_ERROR_FRAME the picture decoded from the packet is stored all the same. The 16 leftmost
 * pixels of the picture's bottom row always come out black: the library clears them whatever the
 * packet holds there, as every KEVU client does, so that all show the same picture. */
KEVU_API int KEVU_CALL kevu_frame(kevu_device* device, unsigned char* pixels, int layout);
/* Fetches a camera frame packet (KEVU_FRAME_PACKET_BYTES) as the device sent it, undecoded: for a
 * program that hands it on to others. KEVU_ERROR_FRAME, with the packet stored all the same, when
 * it lacks the packet's magic word. */
KEVU_API int KEVU_CALL kevu_frame_packet(kevu_device* device, unsigned char* packet);
/* Decodes a camera frame packet into pixels (KEVU_FRAME_BYTES) in the given layout, as kevu_frame
 * does. */
KEVU_API int KEVU_CALL kevu_decode_frame(const unsigned char* packet, unsigned char* pixels, int layout);
/* Fetches the colour-detection map into map (KEVU_COLOR_MAP_BYTES). The first 16 cells of its
 * bottom row always come out 0, for the same reason as the camera picture's 16 black pixels. */
KEVU_API int KEVU_CALL kevu_color_map(kevu_device* device, unsigned char* map);
/* Draws a colour-detection map as the merged colour picture into pixels (KEVU_COLOR_PICTURE_BYTES)
 * in the given layout: each cell in the colour of its lowest-numbered channel, grey (192, 192, 192)
 * where none is set. Channels 0 to 7 are red (255, 0, 0), pink (255, 81, 146), black, black, violet
 * (135, 114, 255), green (151, 255, 54), brown (180, 121, 88) and black. */
KEVU_API int KEVU_CALL kevu_color_picture(const unsigned char* map, unsigned char* pixels, int layout);
/* Writes an RGB picture (KEVU_LAYOUT_RGB, width x height pixels, each side 1 to 8192) to a PNG
 * file at path, replacing one that is there. The file is saved whole or not at all: written under
 * a temporary name beside it (path with ".1.tmp" added) and renamed when whole, so that a failure
 * (a full disk) leaves no file and the one that was there as it was; a device (/dev/stdout) is
 * written into. On KEVU_ERROR_FILE errno tells why (strerror). */
KEVU_API int KEVU_CALL kevu_save_png(const char* path, const unsigned char* pixels, int width, int height);
/* Fetches a raw block into block (KEVU_RAW_BLOCK_BYTES); *length receives its length (16 to 32000). */
KEVU_API int KEVU_CALL kevu_raw_block(kevu_device* device, unsigned char* block, int* length);

/* ---- The Rcode interpreter (handles opened with with_rcode only) ---- */

/* Asks for a variable's value: sends "PRINT:%d:" and the name (at most KEVU_NAME_MAX characters)
 * and stores the line that follows the interpreter's echo of the query, without its line end, at
 * most size - 1 characters and a NUL, into text. Lines before the echo (late replies, lines the
 * interpreter sent of its own) are skipped; without the echo within the window the result is
 * KEVU_ERROR_TIMEOUT or KEVU_ERROR_CLOSED. An answer that begins with "ERROR" is the
 * interpreter's refusal, KEVU_ERROR_RCODE, never a value; text holds it all the same. */
KEVU_API int KEVU_CALL kevu_value_text(kevu_device* device, const char* name, char* text, int size);
/* The same query, its answer read as a number: *value receives its low 16 bits, signed, as the
 * interpreter's words are. An answer that is no number is KEVU_ERROR_REPLY. */
KEVU_API int KEVU_CALL kevu_variable(kevu_device* device, const char* name, int* value);
/* Sends an Rcode command: the text and its NUL, as it is. */
KEVU_API int KEVU_CALL kevu_send(kevu_device* device, const char* command);
/* Receives exactly size bytes of the interpreter's replies into buffer, NULs included. */
KEVU_API int KEVU_CALL kevu_receive(kevu_device* device, void* buffer, int size);
/* Receives one reply string: at most size - 1 characters and a NUL into text; the rest of a
 * longer one stays waiting for the next call. */
KEVU_API int KEVU_CALL kevu_receive_text(kevu_device* device, char* text, int size);
/* Receives one reply string as kevu_receive_text does, once one has begun within milliseconds (0
 * to KEVU_TIMEOUT_MAX, whatever the window or the handle's timeout: 0 takes only what has arrived;
 * KEVU_WAIT_WINDOW waits as kevu_receive_text does). When none has begun by then, the result is
 * KEVU_ERROR_TIMEOUT and nothing is taken: a string that comes later is the next call's. The rest
 * of a string that has begun has the time of any reply (a window, or the handle's timeout counted
 * from its beginning). kevu_cancel stops the wait as any other.
 *
 * A command's answer, its strings as fast as they come and no more:
 *
 *     code = kevu_send(robot, "PRINT:%d:NL_Battery");
 *     if (code == KEVU_OK)
 *         code = kevu_receive_text_timeout(robot, text, sizeof text, KEVU_WAIT_WINDOW);
 *     while (code == KEVU_OK) {
 *         puts(text);
 *         code = kevu_receive_text_timeout(robot, text, sizeof text, kevu_quiet_gap(robot));
 *     }
 *
 * A timeout after the first string is the answer's end. For a command whose answer comes later (a
 * movement that reports when it is done), give the first string that long instead of the window. */
KEVU_API int KEVU_CALL kevu_receive_text_timeout(kevu_device* device, char* text, int size, int milliseconds);
/* The handle's quiet gap, in milliseconds: once a reply string has come, the device's answer to a
 * command is over when this long passes without another. It is twice the longest of the
 * interpreter's recent answer times that the handle measured on its own exchanges (the version
 * check of the Rcode connect and the value queries: from a query to its echo, and from the echo to
 * the value), so that a slow link's gap is longer, and at least 50 ms, so that the steps of a
 * system's clock and a delayed acknowledgement of TCP do not end an answer early.
 * KEVU_ERROR_ARGUMENT for a null handle. */
KEVU_API int KEVU_CALL kevu_quiet_gap(kevu_device* device);
/* Throws away what has arrived on both connections and not been read. */
KEVU_API int KEVU_CALL kevu_purge(kevu_device* device);

/* ---- Telemetry arrays ---- */

/* Declares telemetry array number array (21 to 25) over count variables, names separated by ";"
 * (each at most 31 characters), so that kevu_read_array returns their values together. */
KEVU_API int KEVU_CALL kevu_define_array(kevu_device* device, int array, const char* names, int count);
/* Reads the count values of telemetry array number array into values, in the order declared. */
KEVU_API int KEVU_CALL kevu_read_array(kevu_device* device, int array, short* values, int count);

#ifdef __cplusplus
}
#endif

#endif
