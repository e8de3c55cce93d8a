/*
 * Times each library exchange in turns with a bare client's version of the same request, both
 * against one canned peer. CompareExchanges starts the peer, connects the clients, registers the
 * exchanges in pairs with CInterleaved, and prints times and ratios once the peer has stopped.
 * RepeatExchange runs a single exchange by name, untimed. The name ties the two halves of a pair
 * together: as it stands it selects the library's call, and with "-bare" appended it selects the
 * floor.
 */
#include "bench/exchange_comparison.h"

#include "VBKEVU/VBKEVU.h"
#include "bench/bare_client.h"
#include "bench/canned_peer.h"
#include "bench/interleaved.h"
#include "bench/report.h"
#include "kevu/kevu.h"
#include "kevuh25.h"

#include <cstdio>
#include <functional>
#include <string>

// A loopback address of the benchmark's own (tests/addresses.txt): the device's ports are fixed.
static const BYTE theDeviceAddress[4] = {127, 196, 0, 1};
static const int C_WARM_UP = 50;
static const int C_ROUNDS = 1000;
static const double FETCH_TARGET_AT_MOST = 1.1;

namespace {

// Both clients connected to the running peer, and their exchanges by name.
class CClients {
public:
    CClients() : m_bLibrary(false), m_pDevice(nullptr) {}
    ~CClients()
    {
        if (m_bLibrary)
            KEVU_Disconnect();
        kevu_close(m_pDevice);
    }
    // The destructor disconnects and closes, so a copy would do both a second time. The functions
    // from Exchange also hold this object's address.
    CClients(const CClients&) = delete;
    CClients& operator=(const CClients&) = delete;

    bool Connect()
    {
        // The result is stored at once, so that the destructor still disconnects the library when
        // a later step here fails.
        m_bLibrary = KEVU_Connect(theDeviceAddress, 1) != 0;
        if (!m_bLibrary || !m_telemetry.Connect(theDeviceAddress) ||
            kevu_open_bytes(theDeviceAddress, 0, &m_pDevice, nullptr) != KEVU_OK) {
            printf("the library cannot connect to the canned peer\n");
            return false;
        }
        if (!m_bareTelemetry.Connect(theDeviceAddress, TELEMETRY_PORT) ||
            !m_bareRcode.Connect(theDeviceAddress, RCODE_PORT)) {
            printf("the bare client cannot connect to the canned peer\n");
            return false;
        }
        return true;
    }

    // The exchange of that name, or an empty function.
    std::function<bool()> Exchange(const std::string& strName)
    {
        // Every function returned below captures this, so it must not be called after the object
        // is gone. Making one needs no connection; calling it does. Each call overwrites the
        // buffer that the previous call of its kind filled.
        if (strName == "frame")
            return [this]() { return m_telemetry.GetLargeImage(m_abFrame); };
        if (strName == "kevu-frame")
            return [this]() { return kevu_frame(m_pDevice, m_abPixels, KEVU_LAYOUT_RGB) == KEVU_OK; };
        if (strName == "map")
            return [this]() { return KEVU_GetColorData(m_abMap) != 0; };
        if (strName == "value")
            return [this]() { return KEVU_GetValue(BENCH_VARIABLE, m_szValue) != 0; };
        // Both frame exchanges have the same floor: the packet fetched as it is, neither decoded
        // nor turned into RGB.
        if (strName == "frame-bare" || strName == "kevu-frame-bare")
            return [this]() { return m_bareTelemetry.Fetch(TELEMETRY_LARGE_IMAGE, m_abReply, CB_LARGE_IMAGE); };
        if (strName == "map-bare")
            return [this]() { return m_bareTelemetry.Fetch(TELEMETRY_COLOR_DATA, m_abReply, CB_COLOR_DATA); };
        if (strName == "value-bare")
            return [this]() { return m_bareRcode.QueryValue(); };
        // An empty std::function tests as false, which is how RepeatExchange recognises an unknown
        // name.
        return std::function<bool()>();
    }

private:
    bool m_bLibrary;
    kevu_device* m_pDevice;
    CTelemetrySocket m_telemetry;
    CBareClient m_bareTelemetry;
    CBareClient m_bareRcode;
    BYTE m_abFrame[CB_LARGE_IMAGE];
    BYTE m_abPixels[KEVU_FRAME_BYTES];
    BYTE m_abMap[CB_COLOR_DATA];
    char m_szValue[256];
    // Shared by the bare frame and map fetches, which run one after the other. It has room for the
    // length prefix and a camera frame.
    BYTE m_abReply[CB_REPLY_LENGTH + CB_LARGE_IMAGE];
};

// One group of printed rows. szName is the key for CClients::Exchange, szWhat and szLibrary form
// the labels, and dTarget goes to PrintRatio with the two times.
struct EXCHANGE {
    const char* szName;
    const char* szWhat;
    const char* szLibrary;
    double dTarget;
};

}  // namespace

// Prints the reason itself, so the callers only have to return false.
static bool StartPeer(CCannedPeer* pPeer, const BYTE* pbFrame, const BYTE* pbMap)
{
    if (pPeer->Start(theDeviceAddress, pbFrame, pbMap))
        return true;
    printf("cannot start the canned peer at %u.%u.%u.%u\n", theDeviceAddress[0], theDeviceAddress[1],
           theDeviceAddress[2], theDeviceAddress[3]);
    return false;
}

bool CompareExchanges(const BYTE* pbFrame, const BYTE* pbMap, double dValueQueryTarget)
{
    const int C_EXCHANGES = 4;
    const EXCHANGE aExchanges[C_EXCHANGES] = {
        {"frame", "camera frame", "CTelemetrySocket::GetLargeImage", FETCH_TARGET_AT_MOST},
        // Decoded and turned into RGB pixels besides: what a program of kevu.h waits for.
        {"kevu-frame", "camera frame in RGB", "kevu_frame", 0},
        {"map", "colour map", "KEVU_GetColorData", FETCH_TARGET_AT_MOST},
        {"value", "value query", "KEVU_GetValue", dValueQueryTarget},
    };
    CCannedPeer peer;
    if (!StartPeer(&peer, pbFrame, pbMap))
        return false;
    CInterleaved interleaved;
    int aiLibrary[C_EXCHANGES], aiBare[C_EXCHANGES];
    bool bTimed = false;
    {
        // This scope ends before peer.Stop(), so the clients close their connections while the
        // peer is still running. Afterwards the functions held by interleaved point to a destroyed
        // object: its recorded times may still be read, but Run must not be called again.
        CClients clients;
        if (clients.Connect()) {
            for (int i = 0; i < C_EXCHANGES; ++i) {
                // With 0 seconds per sample there is no batching: a sample is one exchange, which
                // gives 1000 timed samples for each after 50 warm-up runs.
                aiLibrary[i] = interleaved.Add(clients.Exchange(aExchanges[i].szName), 0);
                aiBare[i] = interleaved.Add(clients.Exchange(std::string(aExchanges[i].szName) + "-bare"), 0);
            }
            bTimed = interleaved.Run(C_WARM_UP, C_ROUNDS);
            if (!bTimed)
                printf("an exchange with the canned peer failed\n");
        }
    }
    peer.Stop();
    if (!bTimed)
        return false;
    for (int i = 0; i < C_EXCHANGES; ++i) {
        const EXCHANGE& e = aExchanges[i];
        const RUN_TIMES library = interleaved.Times(aiLibrary[i]), bare = interleaved.Times(aiBare[i]);
        PrintTime((std::string(e.szWhat) + ": " + e.szLibrary).c_str(), library);
        PrintTime((std::string(e.szWhat) + ": bare client, the floor").c_str(), bare);
        PrintRatio((std::string(e.szWhat) + ": library ÷ bare").c_str(), library, bare, e.dTarget);
    }
    return true;
}

bool RepeatExchange(const BYTE* pbFrame, const BYTE* pbMap, const char* szName, int cExchanges)
{
    CCannedPeer peer;
    if (!StartPeer(&peer, pbFrame, pbMap))
        return false;
    bool bDone = false;
    {
        CClients clients;
        // Looked up before connecting, so a mistyped name is reported without any connection being
        // opened.
        const std::function<bool()> fnExchange = clients.Exchange(szName);
        if (!fnExchange)
            printf("no exchange is called %s (there are: %s)\n", szName, EXCHANGE_NAMES);
        else if (clients.Connect()) {
            // Starts as true, so a count of 0 succeeds without an exchange; the first failure ends
            // the loop.
            bDone = true;
            for (int i = 0; i < cExchanges && bDone; ++i)
                bDone = fnExchange();
            if (!bDone)
                printf("an exchange with the canned peer failed\n");
        }
    }
    peer.Stop();
    return bDone;
}
