/*
 * Holds the variables, the camera scene and the current picture for both servers, and runs the
 * requests that touch them under one mutex. No timer keeps the device's own variables current: an
 * interpreted Rcode command, an array read or a status block first recomputes them from the
 * uptime, the frame number and the motor speeds. The frame number advances when a camera frame is
 * taken, and the picture drawn then stays in m_abPicture for the colour map.
 */
#include "simulator/device_state.h"

#include "simulator/rcode_interpreter.h"
#include "simulator/replay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

static const char MOTOR_LEFT[] = "NL_MotorLeft";
static const char MOTOR_RIGHT[] = "NL_MotorRight";

// A full pack, its fall of 1 mV every 4 s down to the level where it stays, and the sag per unit
// of motor speed.
static const long MV_BATTERY_FULL = 8200;
static const long MV_BATTERY_EMPTY = 6800;
static const long S_PER_MV_DRAINED = 4;
static const long MV_SAG_PER_SPEED = 2;
static const long MOTOR_SPEED_MAX = 100;

static const size_t CB_STATUS_HEADER = 8;
static const size_t CB_STATUS_NAME = 32;
static const size_t CB_STATUS_ENTRY = CB_STATUS_NAME + 2;

// Keeps the low 16 bits, so a counter wraps: frame 65537 reads as 1.
static rcword Word(unsigned long n)
{
    return static_cast<rcword>(static_cast<WORD>(n & 0xFFFF));
}

static void PutWord(BYTE* pb, WORD w)
{
    pb[0] = static_cast<BYTE>(w & 0xFF);
    pb[1] = static_cast<BYTE>(w >> 8);
}

CDeviceState::CDeviceState() : m_tStart(std::chrono::steady_clock::now()), m_iFrame(0), m_pReplay(nullptr)
{
    m_variables.Define(MOTOR_LEFT, 0);
    m_variables.Define(MOTOR_RIGHT, 0);
    // Frame 0 is drawn now so that a colour map asked for before the first camera frame has a
    // picture.
    m_scene.Render(m_iFrame, m_abPicture);
}

bool CDeviceState::LoadImageFile(const char* szPath)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_scene.LoadImageFile(szPath))
        return false;
    m_scene.Render(m_iFrame, m_abPicture);
    return true;
}

// Both directions load the battery alike, and no more than full speed does: -150 counts as 100.
static long MotorLoad(const CVariableTable& variables, const char* szMotor)
{
    const CVariable* pMotor = variables.Find(szMotor);
    const long nSpeed = pMotor != nullptr ? std::labs(pMotor->nValue) : 0;
    return nSpeed < MOTOR_SPEED_MAX ? nSpeed : MOTOR_SPEED_MAX;
}

// The caller holds m_lock. After 60 s with the motors at 50 and -50 there are 600 ticks, and the
// battery is 8200 - 15 = 8185, less a ripple of 600 % 7 = 5, less a sag of 2 * (50 + 50) = 200:
// 7980 mV.
void CDeviceState::UpdateOwnVariables()
{
    const long long msUp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tStart).count();
    const long nTicks = static_cast<long>(msUp / 100);
    long mvBattery = MV_BATTERY_FULL - static_cast<long>(msUp / 1000 / S_PER_MV_DRAINED);
    // The floor comes before ripple and sag, so the reading can still drop to 6800 - 6 - 400 =
    // 6394.
    if (mvBattery < MV_BATTERY_EMPTY)
        mvBattery = MV_BATTERY_EMPTY;
    // A little ripple below the level, as a real reading has, from the tick count so that it is
    // the same in every run.
    mvBattery -= nTicks % 7;
    mvBattery -= MV_SAG_PER_SPEED * (MotorLoad(m_variables, MOTOR_LEFT) + MotorLoad(m_variables, MOTOR_RIGHT));

    m_variables.SetOwn("NL_Version", DEVICE_VERSION);
    m_variables.SetOwn("NL_Ticks", Word(static_cast<unsigned long>(nTicks)));
    m_variables.SetOwn("NL_Battery", Word(static_cast<unsigned long>(mvBattery)));
    m_variables.SetOwn("NL_Frame", Word(m_iFrame));
    m_variables.SetOwn("NL_BallX", Word(static_cast<unsigned long>(m_scene.PositionAt(m_iFrame))));
}

void CDeviceState::SetReplay(CReplay* pReplay)
{
    m_pReplay = pReplay;
}

CReplay* CDeviceState::Replay() const
{
    return m_pReplay;
}

std::string CDeviceState::ExecuteRcode(const std::string& sCommand)
{
    std::string sReplies;
    // A command that the recording answers never reaches the interpreter, so it changes no
    // variable.
    if (m_pReplay != nullptr && m_pReplay->AnswerRcode(sCommand, &sReplies))
        return sReplies;
    std::lock_guard<std::mutex> lock(m_lock);
    UpdateOwnVariables();
    ExecuteRcodeCommand(&m_variables, sCommand, &sReplies);
    return sReplies;
}

void CDeviceState::TakeCameraFrame(BYTE* pbFrame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_iFrame;
    m_scene.Render(m_iFrame, m_abPicture);
    EncodeCameraFrame(pbFrame, m_abPicture);
}

void CDeviceState::DetectColorsOfFrame(BYTE* pbMap)
{
    std::lock_guard<std::mutex> lock(m_lock);
    DetectColors(pbMap, m_abPicture);
}

int CDeviceState::ReadTelemetryArray(int iArray, BYTE* pb, int cbMax)
{
    std::lock_guard<std::mutex> lock(m_lock);
    UpdateOwnVariables();
    return m_variables.ReadArray(iArray, pb, cbMax);
}

int CDeviceState::ReadStatusBlock(BYTE* pb)
{
    std::lock_guard<std::mutex> lock(m_lock);
    UpdateOwnVariables();
    // For a block of 32000 bytes this is (32000 - 8) / 34 = 940 entries.
    const size_t cEntriesMax = (CB_RAW_BLOCK_MAX - CB_STATUS_HEADER) / CB_STATUS_ENTRY;
    size_t cEntries = 0;
    BYTE* pbEntry = pb + CB_STATUS_HEADER;
    for (const auto& entry : m_variables.All()) {
        if (cEntries == cEntriesMax)
            break;
        memset(pbEntry, 0, CB_STATUS_NAME);
        // At most 31 bytes are copied, so the cleared field keeps a NUL at its end.
        memcpy(pbEntry, entry.first.data(), std::min(entry.first.size(), CB_STATUS_NAME - 1));
        PutWord(pbEntry + CB_STATUS_NAME, static_cast<WORD>(entry.second.nValue));
        pbEntry += CB_STATUS_ENTRY;
        ++cEntries;
    }
    memcpy(pb, "STAT", 4);
    PutWord(pb + 4, 1);
    PutWord(pb + 6, static_cast<WORD>(cEntries));
    return static_cast<int>(CB_STATUS_HEADER + cEntries * CB_STATUS_ENTRY);
}
