// A handle of the C interface: its two channels, the control that stops its calls, and what it
// needs to connect them again.
#pragma once

#include "kevu/kevu.h"
#include "kevuh25.h"

// When a lost channel's next connect is due: at once after the loss, then 0.5, 1 and 2 s after
// each failed try, and every 4 s from then on, so that a program calling in a loop does not
// hammer a device that is away, and one that is back is found within 4 s.
class CReconnectSpacing {
public:
    CReconnectSpacing() : m_cFailures(0), m_dwLastTry(0) {}
    // Milliseconds until the next try is due; 0 when it is.
    DWORD MsUntilDue() const;
    // A try began at dwStart and failed.
    void Failed(DWORD dwStart);
    void Succeeded() { m_cFailures = 0; }

private:
    int m_cFailures;
    DWORD m_dwLastTry;
};

const int C_ARRAYS = ARRAY_TELEM_LAST - ARRAY_TELEM_FIRST + 1;

struct kevu_device {
    kevu_device();
    ~kevu_device();
    kevu_device(const kevu_device&) = delete;
    kevu_device& operator=(const kevu_device&) = delete;

    CTelemetrySocket telemetry;
    CRcodeSocket rcode;
    // The device's address, for an Rcode channel opened later and for connecting again.
    BYTE abAddress[4];
    // Both channels wait under it, so that kevu_cancel stops whichever call is waiting.
    CCallControl control;
    // The Rcode channel was opened: once lost it is lost, not absent.
    bool bRcodeOpened;
    bool bReconnect;
    CReconnectSpacing telemetrySpacing;
    CReconnectSpacing rcodeSpacing;
    int cReconnects;
    // The names and counts of the telemetry arrays declared, to declare again on a new Rcode
    // connection (a device that restarted has forgotten them); null where none was declared.
    char* apszArrayNames[C_ARRAYS];
    int acArrayValues[C_ARRAYS];
    // The camera frame packet of kevu_frame: kept here, not on the caller's stack, so that a call
    // needs little of the caller's stack.
    BYTE abFrame[CB_LARGE_IMAGE];
};

// One call of a handle (or of none): every wait counts from here when the handle has a timeout,
// and kevu_cancel stops the call until it ends.
class CHandleCall {
public:
    explicit CHandleCall(kevu_device* pDevice);
    ~CHandleCall();
    CHandleCall(const CHandleCall&) = delete;
    CHandleCall& operator=(const CHandleCall&) = delete;

private:
    kevu_device* const m_pDevice;
};

// KEVU_OK when the channel can make its exchange: open, or, on a handle that heals, still
// connected as far as what has arrived shows (closed or reset by the device, abandoned for a
// reply owed past hope, or owing one that is overdue, it is connected again within the call);
// else why not.
int TelemetryReady(kevu_device* pDevice);
int RcodeReady(kevu_device* pDevice);
// Connects the Rcode channel, checks the interpreter's version and declares the handle's arrays
// again; its own waits count from its start.
int ConnectRcode(kevu_device* pDevice, int* rcode_version);
// Remembers a telemetry array's declaration for a new Rcode connection; false when out of memory.
bool RememberArray(kevu_device* pDevice, int iArray, const char* szNames, int count);
