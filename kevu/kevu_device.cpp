// The handles of the C interface: each owns its two channels, so that devices are independent of
// one another and of the nine exports.
#include "address/address_text.h"
#include "drawing/color_map.h"
#include "kevu/kevu.h"
#include "kevu/kevu_handle.h"
#include "kevu/kevu_internal.h"
#include "kevuh25.h"
#include "pictures/pixel_order.h"
#include "platform/resolve.h"

#include <cstring>
#include <new>

namespace {

// A value's text as the exports take it: at most 254 characters and a NUL.
const int CCH_VALUE_TEXT = 255;
// How the interpreter's answer begins when it refuses what it was asked.
const char RCODE_REFUSAL[] = "ERROR";

// A call's result from the Boolean of its channel operation.
int ResultOf(bool bDone, const CClientSocket& socket)
{
    // A failed operation whose socket names no cause still comes back as an error, because
    // ResultOfFailure turns FAILURE_NONE into KEVU_ERROR_NETWORK.
    return bDone ? KEVU_OK : ResultOfFailure(socket.Failure());
}

bool IsLayout(int layout)
{
    // Callers check this before they touch the pixels. PutInLayout relies on it, since it treats
    // whatever is not KEVU_LAYOUT_RGB as bottom-up and leaves it as drawn.
    return layout == KEVU_LAYOUT_RGB || layout == KEVU_LAYOUT_BGR_BOTTOM_UP;
}

// True when szNames holds count names separated by ";", each of 1 to 31 characters: a definition
// that the channel would refuse half-way is refused before anything is sent.
bool NamesFit(const char* szNames, int count)
{
    const char* pch = szNames;
    for (int i = 0; i < count; ++i) {
        const size_t cch = strcspn(pch, ";");
        // An empty name stops the check: "A;;B" with a count of 3 fails at its second name.
        if (cch == 0 || cch > KEVU_ARRAY_NAME_MAX)
            return false;
        pch += cch;
        // The separator is asked for only between names. With a count of 2, "A;B" passes, while
        // "A" meets its NUL here and is refused before anything beyond the NUL is read.
        if (i + 1 < count && *pch++ != ';')
            return false;
    }
    return true;
}

// A picture drawn as a bottom-up bitmap into the caller's pixels, put in their layout.
void PutInLayout(unsigned char* pixels, int layout, int cx, int cy)
{
    // Source and destination are the same buffer, with rows of 3 bytes a pixel and no padding, so
    // the caller needs no second one.
    if (layout == KEVU_LAYOUT_RGB)
        SwapRedAndBlue(pixels, 3L * cx, pixels, 3L * cx, cx, cy, true);
}

// A deadline is a tick count plus the timeout: the longest must stay well within the ticks' range.
static_assert(KEVU_TIMEOUT_MAX <= 0x7FFFFFFF / 2, "the longest timeout fits a tick count's half range");

} // namespace

// Makes the handle, connects telemetry and then, if asked, the Rcode channel. The caller's pointer
// is set only once all of that has succeeded; after a failure it stays NULL and the half-open
// handle is deleted here.
static int OpenBytes(const unsigned char* address, int with_rcode, int milliseconds, kevu_device** device,
                     int* rcode_version)
{
    // Cleared before any check, so that every early return leaves 0 here and not an old number.
    if (rcode_version != NULL)
        *rcode_version = 0;
    if (device == NULL)
        return KEVU_ERROR_ARGUMENT;
    *device = NULL;
    if (address == NULL || milliseconds < 0 || milliseconds > KEVU_TIMEOUT_MAX)
        return KEVU_ERROR_ARGUMENT;
    // With nothrow, a lack of memory becomes a result code; an exception must not cross the C
    // interface.
    kevu_device* pDevice = new (std::nothrow) kevu_device;
    if (pDevice == NULL)
        return KEVU_ERROR_MEMORY;
    // The handle keeps its own copy, because ConnectRcode and Reconnect use the address long after
    // the caller's buffer may be gone.
    memcpy(pDevice->abAddress, address, sizeof pDevice->abAddress);
    // Set before the first connect so that the handshakes run under it too. The result needs no
    // check: the same range was tested above.
    kevu_set_timeout(pDevice, milliseconds);
    // Each channel's handshake counts its waits from its own start.
    int nResult;
    {
        // The braces matter: the call's destructor uses the handle's control, so it must run
        // before the handle can be deleted below, and before the Rcode channel's call begins.
        CHandleCall call(pDevice);
        nResult = ResultOf(pDevice->telemetry.Connect(address), pDevice->telemetry);
    }
    // Skipped when telemetry failed, so the caller gets the first cause.
    if (nResult == KEVU_OK && with_rcode != 0) {
        CHandleCall call(pDevice);
        nResult = ConnectRcode(pDevice, rcode_version);
    }
    if (nResult != KEVU_OK) {
        delete pDevice;
        return nResult;
    }
    *device = pDevice;
    return KEVU_OK;
}

// Turns the text into four bytes and hands them to OpenBytes. It clears the outputs itself because
// a bad address returns before OpenBytes runs. The name is looked up before a handle exists, so
// the milliseconds do not bound that step and kevu_cancel cannot reach it.
static int OpenText(const char* address, int with_rcode, int milliseconds, kevu_device** device, int* rcode_version)
{
    if (rcode_version != NULL)
        *rcode_version = 0;
    if (device != NULL)
        *device = NULL;
    if (address == NULL)
        return KEVU_ERROR_ARGUMENT;
    BYTE abAddress[4];
    const int nResult = kevu_resolve(address, abAddress);
    if (nResult != KEVU_OK)
        return nResult;
    return OpenBytes(abAddress, with_rcode, milliseconds, device, rcode_version);
}

extern "C" int KEVU_CALL kevu_open_bytes(const unsigned char* address, int with_rcode, kevu_device** device,
                                         int* rcode_version)
{
    return OpenBytes(address, with_rcode, 0, device, rcode_version);
}

extern "C" int KEVU_CALL kevu_open(const char* address, int with_rcode, kevu_device** device, int* rcode_version)
{
    return OpenText(address, with_rcode, 0, device, rcode_version);
}

extern "C" int KEVU_CALL kevu_open_timeout(const char* address, int with_rcode, int milliseconds, kevu_device** device,
                                           int* rcode_version)
{
    return OpenText(address, with_rcode, milliseconds, device, rcode_version);
}

extern "C" int KEVU_CALL kevu_open_rcode(kevu_device* device, int* rcode_version)
{
    if (rcode_version != NULL)
        *rcode_version = 0;
    // Only an Rcode channel that is open is refused. One that has closed may be opened again here,
    // which is how a handle without reconnecting gets it back, with its arrays declared anew by
    // ConnectRcode.
    if (device == NULL || device->rcode.IsOpen())
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    return ConnectRcode(device, rcode_version);
}

extern "C" int KEVU_CALL kevu_set_timeout(kevu_device* device, int milliseconds)
{
    // Negative numbers must be stopped here: the casts to an unsigned DWORD below would turn them
    // into huge timeouts.
    if (device == NULL || milliseconds < 0 || milliseconds > KEVU_TIMEOUT_MAX)
        return KEVU_ERROR_ARGUMENT;
    device->telemetry.SetCallTimeout(static_cast<DWORD>(milliseconds));
    device->rcode.SetCallTimeout(static_cast<DWORD>(milliseconds));
    return KEVU_OK;
}

extern "C" int KEVU_CALL kevu_set_reconnect(kevu_device* device, int on)
{
    if (device == NULL)
        return KEVU_ERROR_ARGUMENT;
    device->bReconnect = on != 0;
    return KEVU_OK;
}

extern "C" int KEVU_CALL kevu_reconnects(kevu_device* device)
{
    // Counts what Reconnect brought back, on both channels together. Connections made by the open
    // calls are not counted.
    return device == NULL ? KEVU_ERROR_ARGUMENT : device->cReconnects;
}

extern "C" int KEVU_CALL kevu_cancel(kevu_device* device)
{
    if (device == NULL)
        return KEVU_ERROR_ARGUMENT;
    // No CHandleCall is made here: the aim is to stop a call already waiting under this control,
    // not to begin another.
    device->control.Cancel();
    return KEVU_OK;
}

extern "C" int KEVU_CALL kevu_resolve(const char* address, unsigned char* bytes)
{
    if (address == NULL || bytes == NULL)
        return KEVU_ERROR_ARGUMENT;
    // Numeric text is settled first: if it does not parse, the result is KEVU_ERROR_ADDRESS and it
    // is not tried as a host name. KEVU_ERROR_HOST is thus left for well-formed names that gave no
    // address.
    if (IsNumericAddressText(address))
        return ParseFourNumbers(address, bytes) ? KEVU_OK : KEVU_ERROR_ADDRESS;
    if (!IsHostNameText(address))
        return KEVU_ERROR_ADDRESS;
    return ResolveIpv4Name(address, bytes) ? KEVU_OK : KEVU_ERROR_HOST;
}

extern "C" void KEVU_CALL kevu_close(kevu_device* device)
{
    // What has arrived unread is taken first: a socket closed with unread input is reset, and a
    // reset lost on the way leaves the device serving a connection nobody reads.
    if (device != NULL && device->telemetry.IsOpen())
        device->telemetry.Purge();
    if (device != NULL && device->rcode.IsOpen())
        device->rcode.Purge();
    // Deleting NULL does nothing, so a null handle may be closed.
    delete device;
}

// ---- Telemetry ----

extern "C" int KEVU_CALL kevu_frame(kevu_device* device, unsigned char* pixels, int layout)
{
    if (device == NULL || pixels == NULL || !IsLayout(layout))
        return KEVU_ERROR_ARGUMENT;
    // The call begins before TelemetryReady, here and in the calls below, so that kevu_cancel can
    // also stop a reconnect made inside it.
    CHandleCall call(device);
    int nResult = TelemetryReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    // The packet goes into the handle's buffer first, so a failed receive leaves the caller's
    // pixels as they were.
    nResult = ResultOf(device->telemetry.GetLargeImage(device->abFrame), device->telemetry);
    // A packet without its magic word is decoded all the same, as the export draws it.
    if (nResult != KEVU_OK && nResult != KEVU_ERROR_FRAME)
        return nResult;
    // The arguments were checked above, so the decoder's result is not needed. What is returned is
    // the receive's result: KEVU_ERROR_FRAME therefore comes with a drawn picture.
    kevu_decode_frame(device->abFrame, pixels, layout);
    return nResult;
}

extern "C" int KEVU_CALL kevu_frame_packet(kevu_device* device, unsigned char* packet)
{
    if (device == NULL || packet == NULL)
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    const int nResult = TelemetryReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    // Received straight into the caller's buffer, which must hold KEVU_FRAME_PACKET_BYTES. The
    // packet can be drawn later by kevu_decode_frame, which needs no handle.
    return ResultOf(device->telemetry.GetLargeImage(packet), device->telemetry);
}

extern "C" int KEVU_CALL kevu_decode_frame(const unsigned char* packet, unsigned char* pixels, int layout)
{
    if (packet == NULL || pixels == NULL || !IsLayout(layout))
        return KEVU_ERROR_ARGUMENT;
    DecodeLargeImage(pixels, packet);
    PutInLayout(pixels, layout, CX_LARGE_IMAGE, CY_LARGE_IMAGE);
    return KEVU_OK;
}

extern "C" int KEVU_CALL kevu_color_map(kevu_device* device, unsigned char* map)
{
    if (device == NULL || map == NULL)
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    const int nResult = TelemetryReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    return ResultOf(device->telemetry.GetColorData(map), device->telemetry);
}

extern "C" int KEVU_CALL kevu_color_picture(const unsigned char* map, unsigned char* pixels, int layout)
{
    if (map == NULL || pixels == NULL || !IsLayout(layout))
        return KEVU_ERROR_ARGUMENT;
    RenderMergedColorMap(map, pixels);
    PutInLayout(pixels, layout, CX_COLOR_DATA, CY_COLOR_DATA);
    return KEVU_OK;
}

extern "C" int KEVU_CALL kevu_raw_block(kevu_device* device, unsigned char* block, int* length)
{
    if (device == NULL || block == NULL || length == NULL)
        return KEVU_ERROR_ARGUMENT;
    *length = 0;
    CHandleCall call(device);
    const int nResult = TelemetryReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    // The return value is a length, and only a positive one is success. With 0 or less, the
    // caller's length stays 0 and the socket's failure decides the result.
    const int cb = device->telemetry.GetRawBlock(block);
    *length = cb > 0 ? cb : 0;
    return ResultOf(cb > 0, device->telemetry);
}

extern "C" int KEVU_CALL kevu_read_array(kevu_device* device, int array, short* values, int count)
{
    // Each value takes two bytes, so the count may be at most half the largest block. The same
    // bound keeps 2 * count from overflowing.
    if (device == NULL || values == NULL || array < ARRAY_TELEM_FIRST || array > ARRAY_TELEM_LAST || count <= 0 ||
        count > CB_RAW_BLOCK_MAX / 2)
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    const int nResult = TelemetryReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    // The caller's array doubles as the receive buffer: count shorts are exactly the 2 * count
    // bytes asked for.
    BYTE* pb = reinterpret_cast<BYTE*>(values);
    if (!device->telemetry.ReadTelemetryArray(array, pb, 2 * count))
        return ResultOfFailure(device->telemetry.Failure());
    // The device's words are little-endian: each is read as bytes before its place is written.
    for (int i = 0; i < count; ++i) {
        // Bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF give 0xFFFF, which is stored as -1. Value i
        // lies exactly over bytes 2i and 2i + 1, so writing it spoils no byte still to be read.
        const unsigned int w = pb[2 * i] | (static_cast<unsigned int>(pb[2 * i + 1]) << 8);
        values[i] = static_cast<short>(w);
    }
    return KEVU_OK;
}

// ---- The Rcode interpreter ----

extern "C" int KEVU_CALL kevu_value_text(kevu_device* device, const char* name, char* text, int size)
{
    if (device == NULL || name == NULL || text == NULL || size <= 0)
        return KEVU_ERROR_ARGUMENT;
    // Emptied before the channel is tried, so that a failure from here on leaves an empty string
    // and not old text.
    text[0] = '\0';
    CHandleCall call(device);
    const int nResult = RcodeReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    if (!device->rcode.QueryValue(name, text, size, true)) {
        text[0] = '\0';
        return ResultOfFailure(device->rcode.Failure());
    }
    // The value without its line end.
    text[strcspn(text, "\r\n")] = '\0';
    // Compares the first 5 characters only, leaving out the constant's NUL, so a refusal with more
    // words after it is still recognised. The text is kept, and the caller can read what the
    // interpreter said.
    return strncmp(text, RCODE_REFUSAL, sizeof RCODE_REFUSAL - 1) == 0 ? KEVU_ERROR_RCODE : KEVU_OK;
}

extern "C" int KEVU_CALL kevu_variable(kevu_device* device, const char* name, int* value)
{
    if (value == NULL)
        return KEVU_ERROR_ARGUMENT;
    char szText[CCH_VALUE_TEXT];
    // The device and name are checked in there. The caller's value is written only at the very
    // end, so it is unchanged after any error.
    const int nResult = kevu_value_text(device, name, szText, sizeof szText);
    if (nResult != KEVU_OK)
        return nResult;
    rcword wValue;
    if (!WordOfText(szText, &wValue))
        return KEVU_ERROR_REPLY;
    *value = wValue;
    return KEVU_OK;
}

extern "C" int KEVU_CALL kevu_send(kevu_device* device, const char* command)
{
    if (device == NULL || command == NULL)
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    const int nResult = RcodeReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    // Only sends. An answer, if the command has one, is left for the receive calls to fetch.
    return ResultOf(device->rcode.SendString(command), device->rcode);
}

extern "C" int KEVU_CALL kevu_receive(kevu_device* device, void* buffer, int size)
{
    // A null buffer is accepted only with a size of 0. Such a call still goes through RcodeReady
    // and so reports a closed channel.
    if (device == NULL || size < 0 || (buffer == NULL && size > 0))
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    const int nResult = RcodeReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    return ResultOf(device->rcode.ReceiveExact(buffer, size), device->rcode);
}

extern "C" int KEVU_CALL kevu_receive_text(kevu_device* device, char* text, int size)
{
    if (device == NULL || text == NULL || size <= 0)
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    const int nResult = RcodeReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    return ResultOf(device->rcode.ReceiveString(text, size), device->rcode);
}

extern "C" int KEVU_CALL kevu_receive_text_timeout(kevu_device* device, char* text, int size, int milliseconds)
{
    if (device == NULL || text == NULL || size <= 0 || milliseconds < KEVU_WAIT_WINDOW ||
        milliseconds > KEVU_TIMEOUT_MAX)
        return KEVU_ERROR_ARGUMENT;
    // Handed over before a CHandleCall is made here, because kevu_receive_text makes its own, and
    // two would begin and end the same control twice.
    if (milliseconds == KEVU_WAIT_WINDOW)
        return kevu_receive_text(device, text, size);
    CHandleCall call(device);
    const int nResult = RcodeReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    return ResultOf(device->rcode.ReceiveStringWithin(text, size, static_cast<DWORD>(milliseconds)), device->rcode);
}

extern "C" int KEVU_CALL kevu_quiet_gap(kevu_device* device)
{
    return device == NULL ? KEVU_ERROR_ARGUMENT : static_cast<int>(device->rcode.MsQuietGap());
}

extern "C" int KEVU_CALL kevu_purge(kevu_device* device)
{
    if (device == NULL)
        return KEVU_ERROR_ARGUMENT;
    // Purging does not go through TelemetryReady or RcodeReady, so it never reconnects. A closed
    // channel is skipped, and the result is KEVU_OK even when both are closed.
    if (device->telemetry.IsOpen())
        device->telemetry.Purge();
    if (device->rcode.IsOpen())
        device->rcode.Purge();
    return KEVU_OK;
}

extern "C" int KEVU_CALL kevu_define_array(kevu_device* device, int array, const char* names, int count)
{
    if (device == NULL || names == NULL || array < ARRAY_TELEM_FIRST || array > ARRAY_TELEM_LAST || count <= 0 ||
        count > CB_RAW_BLOCK_MAX / 2)
        return KEVU_ERROR_ARGUMENT;
    if (!NamesFit(names, count))
        return KEVU_ERROR_ARGUMENT;
    CHandleCall call(device);
    const int nResult = RcodeReady(device);
    if (nResult != KEVU_OK)
        return nResult;
    // The size is given in bytes, two for each value: 3 names make 6.
    if (!device->rcode.DefineTelemetryArray(array, names, 2u * static_cast<unsigned int>(count)))
        return ResultOfFailure(device->rcode.Failure());
    // Remembered only after the channel took the definition, so a reconnect does not repeat one
    // that failed. KEVU_ERROR_MEMORY here means that the definition was made but could not be kept
    // for a later connection.
    return RememberArray(device, array, names, count) ? KEVU_OK : KEVU_ERROR_MEMORY;
}
