#include "tools/connect_failure.h"

// What both channels may meet before either protocol begins; empty for a cause of the protocols.
static std::string SystemFailure(const std::string& sWhere, CHANNEL_FAILURE eFailure)
{
    switch (eFailure) {
    case FAILURE_STARTUP:
        return "Windows Sockets did not start";
    case FAILURE_SOCKET:
        return "the system would give no socket";
    case FAILURE_REFUSED:
        return "nothing listens on " + sWhere;
    case FAILURE_UNREACHABLE:
        return sWhere + " cannot be reached (no route to it, or no answer to the connect)";
    case FAILURE_NETWORK:
        return "a network error on the connection to " + sWhere;
    default:
        return "";
    }
}

// The device serves one client at a time: the next is accepted by the system and waits.
static const char BUSY[] = "it may be busy serving another program, one client at a time";

std::string TelemetryConnectFailure(const char* szAddress, CHANNEL_FAILURE eFailure)
{
    const std::string sWhere = std::string("port 21001 at ") + szAddress;
    const std::string sSystem = SystemFailure(sWhere, eFailure);
    if (!sSystem.empty())
        return "no KEVU device answered at " + std::string(szAddress) + ": " + sSystem;
    switch (eFailure) {
    case FAILURE_TIMEOUT:
        return "the telemetry server on " + sWhere + " took the connection but sent no greeting: " + BUSY;
    case FAILURE_CLOSED:
        return "the telemetry server on " + sWhere + " took the connection and closed it without a greeting: " + BUSY;
    case FAILURE_GREETING:
        return "the server on " + sWhere + " does not greet as a KEVU telemetry server (release 2.51 or later)";
    default:
        return "the telemetry server on " + sWhere + " did not connect";
    }
}

std::string RcodeConnectFailure(const char* szAddress, CHANNEL_FAILURE eFailure, rcword wVersion)
{
    const std::string sWhere = std::string("port 21002 at ") + szAddress;
    if (eFailure == FAILURE_REFUSED)
        return "the telemetry server answers, but nothing listens on " + sWhere + ": the Rcode interpreter is closed";
    const std::string sSystem = SystemFailure(sWhere, eFailure);
    if (!sSystem.empty())
        return sSystem;
    switch (eFailure) {
    case FAILURE_VERSION:
        return "the Rcode interpreter at " + std::string(szAddress) + " is too old: its NL_Version is " +
               std::to_string(wVersion) + ", and the library needs more than " +
               std::to_string(RCODE_VERSION_MIN_REFUSED);
    case FAILURE_TIMEOUT:
        return "the Rcode interpreter on " + sWhere + " took the connection but did not answer the version query: " +
               BUSY;
    case FAILURE_CLOSED:
        return "the Rcode interpreter on " + sWhere + " closed the connection before answering the version query: " +
               BUSY;
    case FAILURE_REPLY:
        return "the program on " + sWhere + " answered the version query with something else than its echo";
    default:
        return "the Rcode interpreter on " + sWhere + " did not answer the version query";
    }
}
