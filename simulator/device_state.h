// What the simulated device's two servers share, behind one lock: the Rcode variables, the camera
// and the clock. The device's own variables follow the clock and the camera:
//
//     NL_Version     260, the firmware release (the telemetry greeting says 2.60)
//     NL_Ticks       tenths of a second since the device started, wrapping at 16 bits
//     NL_Battery     battery voltage in millivolts: slowly falling, lower while the motors run
//     NL_Frame       camera frames taken, wrapping at 16 bits
//     NL_BallX       where the scene's moving object is in the last frame, in pixels from the left
//     NL_MotorLeft, NL_MotorRight   motor speeds, -100 to 100, which a program SETs; 0 at start
//                    (a larger number runs the motor no faster)
#pragma once

#include "simulator/picture.h"
#include "simulator/variables.h"

#include <chrono>
#include <mutex>
#include <string>

const rcword DEVICE_VERSION = 260;

class CReplay;

class CDeviceState {
public:
    CDeviceState();
    CDeviceState(const CDeviceState&) = delete;
    CDeviceState& operator=(const CDeviceState&) = delete;

    // The camera shows this PNG or JPEG file from now on; false when it cannot be read.
    bool LoadImageFile(const char* szPath);

    // A recording that answers first, from now on; null for none.
    void SetReplay(CReplay* pReplay);
    CReplay* Replay() const;

    // The interpreter's replies to one command, NULs included (see rcode_interpreter.h), or those
    // of the recording being replayed.
    std::string ExecuteRcode(const std::string& sCommand);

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
