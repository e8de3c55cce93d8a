#include "tools/common/connect_failure.h"

#include <cstdio>

// The device serves one client at a time: the next is accepted by the system and waits.
static const char BUSY[] = "it may be busy serving another program, one client at a time";
// A device that serves someone else keeps the next connection waiting; one closed unserved comes
// from a relay in front of it (kevu record) that cannot reach the device, or from a device stopping.
static const char CLOSED_UNSERVED[] =
    "a relay does so when it cannot reach the device behind it, and a device as it stops";

// What both channels may meet before either protocol begins; empty for a cause of the protocols.
static std::string SystemFailure(const std::string& sWhere, int code)
{
    switch (code) {
    case KEVU_ERROR_SYSTEM:
        return "the system's sockets could not be used";
    case KEVU_ERROR_REFUSED:
        return "nothing listens on " + sWhere;
    case KEVU_ERROR_UNREACHABLE:
        return sWhere + " cannot be reached (no route to it, or no answer to the connect)";
    case KEVU_ERROR_NETWORK:
        return "a network error on the connection to " + sWhere;
    default:
        return "";
    }
}

std::string TelemetryConnectFailure(const char* szAddress, int code)
{
    const std::string sWhere = std::string("port 21001 at ") + szAddress;
    const std::string sSystem = SystemFailure(sWhere, code);
    if (!sSystem.empty())
        return "no KEVU device answered at " + std::string(szAddress) + ": " + sSystem;
    switch (code) {
    case KEVU_ERROR_TIMEOUT:
        return "the telemetry server on " + sWhere + " took the connection but sent no greeting: " + BUSY;
    case KEVU_ERROR_CLOSED:
        return "the telemetry server on " + sWhere + " took the connection and closed it without a greeting: " +
               CLOSED_UNSERVED;
    case KEVU_ERROR_GREETING:
        return "the server on " + sWhere + " does not greet as a KEVU telemetry server (release 2.51 or later)";
    default:
        return "the telemetry server on " + sWhere + " did not connect: " + kevu_error_text(code);
    }
}

std::string RcodeConnectFailure(const char* szAddress, int code, int nVersion)
{
    const std::string sWhere = std::string("port 21002 at ") + szAddress;
    if (code == KEVU_ERROR_REFUSED)
        return "the telemetry server answers, but nothing listens on " + sWhere + ": the Rcode interpreter is closed";
    const std::string sSystem = SystemFailure(sWhere, code);
    if (!sSystem.empty())
        return sSystem;
    switch (code) {
    case KEVU_ERROR_VERSION:
        return "the Rcode interpreter at " + std::string(szAddress) + " is too old: its NL_Version is " +
               std::to_string(nVersion) + ", and the library needs more than " +
               std::to_string(KEVU_RCODE_VERSION_MIN - 1);
    case KEVU_ERROR_TIMEOUT:
        return "the Rcode interpreter on " + sWhere + " took the connection but did not answer the version query: " +
               BUSY;
    case KEVU_ERROR_CLOSED:
        return "the Rcode interpreter on " + sWhere + " closed the connection before answering the version query: " +
               CLOSED_UNSERVED;
    case KEVU_ERROR_REPLY:
        return "the program on " + sWhere + " did not answer the version query as an Rcode interpreter does";
    default:
        return "the Rcode interpreter on " + sWhere + " did not answer the version query: " + kevu_error_text(code);
    }
}

bool OpenDevice(const unsigned char* pbAddress, const char* szAddress, bool bRcode, int msTimeout,
                kevu_device** ppDevice, std::string* psStep, std::string* psWhy)
{
    char szDotted[16];
    std::snprintf(szDotted, sizeof szDotted, "%u.%u.%u.%u", pbAddress[0], pbAddress[1], pbAddress[2], pbAddress[3]);
    *psStep = "connect";
    int code = kevu_open_timeout(szDotted, 0, msTimeout, ppDevice, nullptr);
    if (code != KEVU_OK) {
        *psWhy = TelemetryConnectFailure(szAddress, code);
        return false;
    }
    int nVersion = 0;
    code = bRcode ? kevu_open_rcode(*ppDevice, &nVersion) : KEVU_OK;
    if (code != KEVU_OK) {
        kevu_close(*ppDevice);
        *ppDevice = nullptr;
        *psStep = "version check";
        *psWhy = RcodeConnectFailure(szAddress, code, nVersion);
        return false;
    }
    return true;
}
