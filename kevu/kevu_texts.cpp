// The C interface's texts: a sentence for each result, and the library's version.
#include "kevu/kevu.h"
#include "kevu/kevu_internal.h"

int ResultOfFailure(CHANNEL_FAILURE eFailure)
{
    // There is no default, so a compiler that warns of unhandled enumerators will point out a
    // newly added cause. Until it has a case, it comes out as KEVU_ERROR_NETWORK.
    switch (eFailure) {
    case FAILURE_STARTUP:
    case FAILURE_SOCKET: return KEVU_ERROR_SYSTEM;
    case FAILURE_REFUSED: return KEVU_ERROR_REFUSED;
    case FAILURE_UNREACHABLE: return KEVU_ERROR_UNREACHABLE;
    case FAILURE_GREETING: return KEVU_ERROR_GREETING;
    case FAILURE_VERSION: return KEVU_ERROR_VERSION;
    case FAILURE_TIMEOUT: return KEVU_ERROR_TIMEOUT;
    case FAILURE_CLOSED: return KEVU_ERROR_CLOSED;
    case FAILURE_LENGTH: return KEVU_ERROR_LENGTH;
    case FAILURE_FRAME: return KEVU_ERROR_FRAME;
    case FAILURE_NOT_READY: return KEVU_ERROR_NOT_READY;
    case FAILURE_REPLY: return KEVU_ERROR_REPLY;
    case FAILURE_ARGUMENT: return KEVU_ERROR_ARGUMENT;
    case FAILURE_ADDRESS: return KEVU_ERROR_ADDRESS;
    case FAILURE_CANCELLED: return KEVU_ERROR_CANCELLED;
    // A failure is never reported as success, whatever its cause.
    case FAILURE_NONE:
    case FAILURE_NETWORK: break;
    }
    // Reached by the two causes that break above, and by any value without a case.
    return KEVU_ERROR_NETWORK;
}

// The sentences are string literals: they last as long as the library is loaded, and the caller
// must neither change nor free them. An unknown code gets a sentence too, so the result is never
// NULL.
extern "C" const char* KEVU_CALL kevu_error_text(int code)
{
    switch (code) {
    case KEVU_OK: return "success";
    case KEVU_ERROR_ARGUMENT: return "an argument is missing, out of range or too long";
    case KEVU_ERROR_ADDRESS:
        // This is for text that is malformed; a well-formed name that cannot be resolved gets
        // KEVU_ERROR_HOST instead.
        return "the address is neither four dotted-decimal numbers from 0 to 255, such as 192.168.0.10, nor a host name";
    case KEVU_ERROR_SYSTEM: return "the system's sockets could not be used";
    case KEVU_ERROR_REFUSED: return "nothing listens at the device's address";
    case KEVU_ERROR_UNREACHABLE: return "the device's address cannot be reached";
    case KEVU_ERROR_GREETING:
        return "the telemetry server did not greet as a KEVU device does (it may be serving another program)";
    // The number is written out by hand and does not follow KEVU_RCODE_VERSION_MIN: a change there
    // needs one here.
    case KEVU_ERROR_VERSION: return "the device's Rcode interpreter is too old: NL_Version 251 or later is needed";
    // Names both limits because only the code is passed in, not the handle, so it cannot tell
    // which one applied.
    case KEVU_ERROR_TIMEOUT: return "no reply came within the window of 1 to 2 seconds (or the timeout set for the handle)";
    case KEVU_ERROR_CLOSED:
        // A reconnecting handle also returns this when its next try is not due within the call.
        return "the connection is closed: the device closed it, or it was given up when an owed reply never came";
    case KEVU_ERROR_NETWORK: return "the network failed";
    case KEVU_ERROR_LENGTH: return "the device's reply has a length the request does not accept";
    // From kevu_frame this comes with pixels that were drawn all the same.
    case KEVU_ERROR_FRAME: return "the camera frame lacks its magic word";
    case KEVU_ERROR_NOT_READY: return "the device had nothing ready after 11 tries";
    // kevu_variable also returns this when the answer is text that does not read as a word.
    case KEVU_ERROR_REPLY: return "the Rcode interpreter's reply is not the answer to the query";
    case KEVU_ERROR_NO_RCODE: return "the device was opened without its Rcode channel";
    case KEVU_ERROR_MEMORY: return "out of memory";
    // After kevu_save_png, errno holds the system's reason.
    case KEVU_ERROR_FILE: return "the picture file could not be written";
    case KEVU_ERROR_HOST: return "the host name is not known to the system's resolver, or has no IPv4 address";
    case KEVU_ERROR_CANCELLED: return "the call was cancelled";
    case KEVU_ERROR_RCODE: return "the Rcode interpreter refused the query";
    default: return "unknown result code";
    }
}

// Gives the constant's own spelling, for logs and bindings. A new result code needs a case both
// here and in kevu_error_text, or it is shown as unknown.
extern "C" const char* KEVU_CALL kevu_error_name(int code)
{
    switch (code) {
    case KEVU_OK: return "KEVU_OK";
    case KEVU_ERROR_ARGUMENT: return "KEVU_ERROR_ARGUMENT";
    case KEVU_ERROR_ADDRESS: return "KEVU_ERROR_ADDRESS";
    case KEVU_ERROR_SYSTEM: return "KEVU_ERROR_SYSTEM";
    case KEVU_ERROR_REFUSED: return "KEVU_ERROR_REFUSED";
    case KEVU_ERROR_UNREACHABLE: return "KEVU_ERROR_UNREACHABLE";
    case KEVU_ERROR_GREETING: return "KEVU_ERROR_GREETING";
    case KEVU_ERROR_VERSION: return "KEVU_ERROR_VERSION";
    case KEVU_ERROR_TIMEOUT: return "KEVU_ERROR_TIMEOUT";
    case KEVU_ERROR_CLOSED: return "KEVU_ERROR_CLOSED";
    case KEVU_ERROR_NETWORK: return "KEVU_ERROR_NETWORK";
    case KEVU_ERROR_LENGTH: return "KEVU_ERROR_LENGTH";
    case KEVU_ERROR_FRAME: return "KEVU_ERROR_FRAME";
    case KEVU_ERROR_NOT_READY: return "KEVU_ERROR_NOT_READY";
    case KEVU_ERROR_REPLY: return "KEVU_ERROR_REPLY";
    case KEVU_ERROR_NO_RCODE: return "KEVU_ERROR_NO_RCODE";
    case KEVU_ERROR_MEMORY: return "KEVU_ERROR_MEMORY";
    case KEVU_ERROR_FILE: return "KEVU_ERROR_FILE";
    case KEVU_ERROR_HOST: return "KEVU_ERROR_HOST";
    case KEVU_ERROR_CANCELLED: return "KEVU_ERROR_CANCELLED";
    case KEVU_ERROR_RCODE: return "KEVU_ERROR_RCODE";
    // A fallback for numbers without a case, so that this too never returns NULL.
    default: return "KEVU_ERROR_UNKNOWN";
    }
}

extern "C" const char* KEVU_CALL kevu_version(void)
{
    // The text is built into the library, so a program learns the version it runs with, even if it
    // was compiled against another header.
    return KEVU_VERSION_TEXT;
}
