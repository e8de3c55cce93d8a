// The KEVU device's protocol as both its sides see it: the ports, the telemetry commands, the sizes
// and layouts of what goes over the wire, the Rcode interpreter's word. The client (kevuh25), the
// simulated device and the recordings all take these facts from here and from nowhere else.
#pragma once

#include "platform/platform.h"

// The 16-bit word of the device's Rcode interpreter; variable values are signed 16-bit.
typedef short rcword;

const unsigned short TELEMETRY_PORT = 21001;
const unsigned short RCODE_PORT = 21002;

// ---- Telemetry: one-byte requests, replies of a 4-byte little-endian length and a payload ----

const BYTE TELEMETRY_HELLO = 0x20;
const BYTE TELEMETRY_LARGE_IMAGE = 0x24;
const BYTE TELEMETRY_COLOR_DATA = 0x23;
const BYTE TELEMETRY_RAW_BLOCK = 0x22;
// Followed by the array's number, in the same send.
const BYTE TELEMETRY_ARRAY = 0x36;

// The greeting the hello is answered with, without a length: the name, a NUL, the major version
// (exactly 2) and the minor (51 or more), two bytes more.
const int CB_GREETING = 12;
const char GREETING_NAME[8] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0'};
const BYTE GREETING_MAJOR = 2;
const BYTE GREETING_MINOR_MIN = 51;

const int CB_REPLY_LENGTH = 4;
const int CB_LARGE_IMAGE = 31700;
const int CB_COLOR_DATA = 6336;
const int CB_RAW_BLOCK_MIN = 16;
// No reply of the protocol is longer.
const int CB_RAW_BLOCK_MAX = 32000;

// ---- The camera frame packet: a header, then three planes of packed 5-bit samples ----

// Its first four bytes, little-endian.
const DWORD LARGE_IMAGE_MAGIC = 0x05010010;
const int CX_LARGE_IMAGE = 176;
const int CY_LARGE_IMAGE = 144;
const int OFFSET_Y_PLANE = 20;
const int OFFSET_U_PLANE = 15860;
const int OFFSET_V_PLANE = 23780;
const int CB_Y_PLANE = 15840;
// The colour-difference planes have half the luma's width.
const int CB_COLOR_PLANE = CB_Y_PLANE / 2;
const int CB_Y_ROW = CB_Y_PLANE / CY_LARGE_IMAGE;
const int CB_COLOR_ROW = CB_COLOR_PLANE / CY_LARGE_IMAGE;
static_assert(OFFSET_V_PLANE + CB_COLOR_PLANE == CB_LARGE_IMAGE, "the planes fill the packet");

// ---- The colour-detection map: a byte a cell, top row first, bit n for channel n ----

const int CX_COLOR_DATA = 88;
const int CY_COLOR_DATA = 72;
// The device detects colours on eight channels, one bit of a cell each.
const int CCOLOR_CHANNELS = 8;
static_assert(CX_COLOR_DATA * CY_COLOR_DATA == CB_COLOR_DATA, "the map is its cells");
// The cells of the map's bottom row that a fetch always clears.
const int OFFSET_COLOR_DATA_CLEARED = 6248;
const int CB_COLOR_DATA_CLEARED = 16;

// ---- Telemetry arrays and the Rcode interpreter ----

const int ARRAY_TELEM_FIRST = 21;
const int ARRAY_TELEM_LAST = 25;

// "NL_Version" must exceed this for the Rcode channel to be accepted.
const int RCODE_VERSION_MIN_REFUSED = 250;
