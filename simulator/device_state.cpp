/*
 * Keeps the state that the telemetry and Rcode servers share and brings it up to date on demand
 * instead of on a timer. Commands, telemetry arrays and the status block each take the lock,
 * recompute the device's own variables from the clock, the frame number and the motor speeds, and
 * then read the table. Taking a camera frame renders the scene into a kept picture, which colour
 * detection reads later. A replay, when set, gets each command before the interpreter does.
 */
#include "simulator/device_state.h"

#include "simulator/rcode_interpreter.h"
#include "simulator/replay.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

// The device's own variables, by their place in the table below.
enum {
    VAR_VERSION,
    VAR_TICKS,
    VAR_BATTERY,
    VAR_FRAME,
    VAR_BALL_X,
    VAR_MOTOR_LEFT,
    VAR_MOTOR_RIGHT,
};

// The rows must stand in the order of the enum above, since NameOf indexes this table by it.
static const DEVICE_VARIABLE theOwnVariables[] = {
    {"NL_Version", true, "260, the firmware release (the telemetry greeting says 2.60)"},
    {"NL_Ticks", true, "tenths of a second since the device started, wrapping at 16 bits"},
    {"NL_Battery", true, "battery voltage in millivolts: slowly falling, lower while the motors run"},
    {"NL_Frame", true, "camera frames taken, wrapping at 16 bits"},
    {"NL_BallX", true, "where the scene's moving object is in the last frame, in pixels from the left"},
    {"NL_MotorLeft", false, "left motor speed, -100 to 100 (a larger number runs it no faster); 0 at start"},
    {"NL_MotorRight", false, "right motor speed, as NL_MotorLeft"},
};

static const char* NameOf(int iVariable)
{
    return theOwnVariables[iVariable].szName;
}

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

// Keeps the low 16 bits, so a count of 65537 reads as 1.
static rcword Word(unsigned long n)
{
    return static_cast<rcword>(static_cast<WORD>(n & 0xFFFF));
}

static void PutWord(BYTE* pb, WORD w)
{
    pb[0] = static_cast<BYTE>(w & 0xFF);
    pb[1] = static_cast<BYTE>(w >> 8);
}

// Frame 0 is rendered here so that a colour map asked for before the first camera frame has a
// picture to work on.
CDeviceState::CDeviceState() : m_tStart(std::chrono::steady_clock::now()), m_iFrame(0), m_pReplay(nullptr)
{
    m_variables.Define(NameOf(VAR_MOTOR_LEFT), 0);
    m_variables.Define(NameOf(VAR_MOTOR_RIGHT), 0);
    m_scene.Render(m_iFrame, m_abPicture);
}

bool CDeviceState::LoadImageFile(const char* szPath, PICTURE_FILE_STATUS* pStatus)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_scene.LoadImageFile(szPath, pStatus))
        return false;
    // Renders the current frame again without advancing it, so the kept picture shows the new
    // image at once.
    m_scene.Render(m_iFrame, m_abPicture);
    return true;
}

// The sign is dropped and the speed capped: -250 loads the battery like 100, and a missing
// variable counts as 0.
static long MotorLoad(const CVariableTable& variables, const char* szMotor)
{
    const CVariable* pMotor = variables.Find(szMotor);
    const long nSpeed = pMotor != nullptr ? std::labs(pMotor->nValue) : 0;
    return nSpeed < MOTOR_SPEED_MAX ? nSpeed : MOTOR_SPEED_MAX;
}

// The caller must hold m_lock; std::mutex is not recursive, so this cannot take it itself.
void CDeviceState::UpdateOwnVariables()
{
    const long long msUp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tStart).count();
    const long nTicks = static_cast<long>(msUp / 100);
    // After 60 s the level is 8200 - 15 = 8185 mV.
    long mvBattery = MV_BATTERY_FULL - static_cast<long>(msUp / 1000 / S_PER_MV_DRAINED);
    if (mvBattery < MV_BATTERY_EMPTY)
        mvBattery = MV_BATTERY_EMPTY;
    // A little ripple below the level, as a real reading has, from the tick count so that it is
    // the same in every run.
    mvBattery -= nTicks % 7;
    // Ripple and sag come off after the floor is applied, so with both motors at full speed the
    // reading can go down to 6800 - 6 - 400 = 6394 mV.
    mvBattery -= MV_SAG_PER_SPEED * (MotorLoad(m_variables, NameOf(VAR_MOTOR_LEFT)) + MotorLoad(m_variables, NameOf(VAR_MOTOR_RIGHT)));

    m_variables.SetOwn(NameOf(VAR_VERSION), DEVICE_VERSION);
    m_variables.SetOwn(NameOf(VAR_TICKS), Word(static_cast<unsigned long>(nTicks)));
    m_variables.SetOwn(NameOf(VAR_BATTERY), Word(static_cast<unsigned long>(mvBattery)));
    m_variables.SetOwn(NameOf(VAR_FRAME), Word(m_iFrame));
    m_variables.SetOwn(NameOf(VAR_BALL_X), Word(static_cast<unsigned long>(m_scene.PositionAt(m_iFrame))));
}

std::vector<DEVICE_VARIABLE> DeviceVariables()
{
    return std::vector<DEVICE_VARIABLE>(std::begin(theOwnVariables), std::end(theOwnVariables));
}

void CDeviceState::SetReplay(CReplay* pReplay)
{
    m_pReplay = pReplay;
}

CReplay* CDeviceState::Replay() const
{
    return m_pReplay;
}

bool CDeviceState::ExecuteRcode(const std::string& sCommand, std::string* psReplies)
{
    std::string sRecorded;
    // A command the recording answers never reaches the interpreter, so a SET among them leaves
    // m_variables as it was.
    if (m_pReplay != nullptr && m_pReplay->AnswerRcode(sCommand, &sRecorded)) {
        psReplies->append(sRecorded);
        return true;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    UpdateOwnVariables();
    return ExecuteRcodeCommand(&m_variables, sCommand, psReplies);
}

void CDeviceState::TakeCameraFrame(BYTE* pbFrame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_iFrame;
    m_scene.Render(m_iFrame, m_abPicture);
    EncodeCameraFrame(pbFrame, m_abPicture);
}

// Takes no new frame, so the map belongs to the picture last rendered.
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
    // In 32000 bytes this gives 31992 / 34 = 940 entries; further variables are left out.
    const size_t cEntriesMax = (CB_RAW_BLOCK_MAX - CB_STATUS_HEADER) / CB_STATUS_ENTRY;
    size_t cEntries = 0;
    BYTE* pbEntry = pb + CB_STATUS_HEADER;
    for (const auto& entry : m_variables.All()) {
        if (cEntries == cEntriesMax)
            break;
        memset(pbEntry, 0, CB_STATUS_NAME);
        // Copies at most 31 bytes, so the cleared field always ends in a NUL even when a longer
        // name is cut.
        memcpy(pbEntry, entry.first.data(), std::min(entry.first.size(), CB_STATUS_NAME - 1));
        PutWord(pbEntry + CB_STATUS_NAME, static_cast<WORD>(entry.second.nValue));
        pbEntry += CB_STATUS_ENTRY;
        ++cEntries;
    }
    // The header is filled in last because the count is known only after the loop.
    memcpy(pb, "STAT", 4);
    PutWord(pb + 4, 1);
    PutWord(pb + 6, static_cast<WORD>(cEntries));
    return static_cast<int>(CB_STATUS_HEADER + cEntries * CB_STATUS_ENTRY);
}
