// What the simulated device's two servers share, behind one lock: the Rcode variables, the camera
// and the clock. The device's own variables follow the clock and the camera, or are the motors
// that a program SETs (DeviceVariables lists them).
#pragma once

#include "simulator/picture.h"
#include "simulator/variables.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

const rcword DEVICE_VERSION = 260;

// One of the variables the device has from the start: its name, whether commands may change it,
// and what it holds.
struct DEVICE_VARIABLE {
    const char* szName;
    bool bReadOnly;
    const char* szMeaning;
};
std::vector<DEVICE_VARIABLE> DeviceVariables();

class CReplay;

class CDeviceState {
public:
    CDeviceState();
    CDeviceState(const CDeviceState&) = delete;
    CDeviceState& operator=(const CDeviceState&) = delete;

    // The camera shows this PNG or JPEG file from now on; false, and why in *pStatus, when it is
    // not taken.
    bool LoadImageFile(const char* szPath, PICTURE_FILE_STATUS* pStatus);

    // A recording that answers first, from now on; null for none.
    void SetReplay(CReplay* pReplay);
    CReplay* Replay() const;

    // The interpreter's replies to one command, NULs included (see rcode_interpreter.h), or those
    // of the recording being replayed, appended to *psReplies. True when the device knows the
    // command: one of the interpreter's language, or one the recording answers.
    bool ExecuteRcode(const std::string& sCommand, std::string* psReplies);

    // Takes the next camera frame and encodes it into the 31700-byte packet.
    void TakeCameraFrame(BYTE* pbFrame);
    // The 6336-byte colour-detection map of the frame last taken.
    void DetectColorsOfFrame(BYTE* pbMap);
    // The values of telemetry array iArray (see CVariableTable::ReadArray): bytes, or -1.
    int ReadTelemetryArray(int iArray, BYTE* pb, int cbMax);
    // The status block into pb (32000 bytes): "STAT", a 16-bit layout number (1) and a 16-bit count
    // of entries, then per variable, in name order and as many as fit, its name in 32 bytes padded
    // with NULs and its 16-bit value; every number least significant byte first. Its length.
    int ReadStatusBlock(BYTE* pb);

private:
    void UpdateOwnVariables();

    std::mutex m_lock;
    const std::chrono::steady_clock::time_point m_tStart;
    CVariableTable m_variables;
    CScene m_scene;
    unsigned int m_iFrame;
    BYTE m_abPicture[CB_PICTURE];
    CReplay* m_pReplay;
};
