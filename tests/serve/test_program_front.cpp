// kevu serve's front for programs, against the simulated device behind it: many programs at once
// through kevu.h, each given its own replies (frames fetched after it asked, its own values and
// command replies, its own array numbers); the device's five arrays shared out and refused when
// taken; a program that floods, one that says nothing and one that vanishes, beside one that
// works; programs of one machine opened at once; the device lost and back; the programs listed;
// a recording of them replayed.
#include "kevu/kevu.h"
#include "protocol/protocol.h"
#include "listener/listener.h"
#include "simulator/device.h"
#include "simulator/picture.h"
#include "simulator/replay.h"
#include "tests/scene_pictures.h"
#include "tests/test_files.h"
#include "tests/test_address.h"
#include "tools/serve/program_front.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Short, so that the tests of dropping see it; generous beside what a busy machine takes for a
// working program's exchange.
const int MS_IDLE = 3000;

class ProgramFront : public ::testing::Test {
protected:
    ProgramFront() : m_msIdle(30000) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_device.Start(RelayTestAddress(), nullptr));
        PUMP_SETTINGS settings;
        settings.sAddress = RelayTestAddressText();
        settings.asWatched = {"NL_Ticks"};
        m_pPump.reset(new CDevicePump(settings));
        FRONT_SETTINGS front;
        std::memcpy(front.abAddress, TestAddress(), sizeof front.abAddress);
        front.msIdle = m_msIdle;
        if (m_pRecording)
            front.pRecording = m_pRecording.get();
        m_pFront.reset(new CProgramFront(m_pPump.get(), front));
        std::string sWhy;
        ASSERT_TRUE(m_pFront->Start(&sWhy)) << sWhy;
        m_pPump->Start();
    }
    void TearDown() override
    {
        StopFront();
        m_device.Stop();
    }
    void StopFront()
    {
        if (m_pPump)
            m_pPump->Stop();
        m_pFront.reset();
        m_pPump.reset();
    }

    // True once the front lists no program.
    bool NoProgramWithin(std::chrono::milliseconds wait)
    {
        for (auto tEnd = Clock::now() + wait; Clock::now() < tEnd; Sleep(50))
            if (m_pFront->Programs().empty())
                return true;
        return false;
    }

    int m_msIdle;
    // Set before SetUp for a front that records.
    std::unique_ptr<CFrontRecording> m_pRecording;
    CSimulatedDevice m_device;
    std::unique_ptr<CDevicePump> m_pPump;
    std::unique_ptr<CProgramFront> m_pFront;
};

// A program's handle on the front, both channels.
struct PROGRAM_HANDLE {
    PROGRAM_HANDLE()
    {
        int nVersion = 0;
        nOpened = kevu_open(TestAddressText().c_str(), 1, &p, &nVersion);
        if (nOpened == KEVU_OK && nVersion != 260)
            nOpened = KEVU_ERROR_VERSION;
    }
    ~PROGRAM_HANDLE() { kevu_close(p); }
    PROGRAM_HANDLE(const PROGRAM_HANDLE&) = delete;
    PROGRAM_HANDLE& operator=(const PROGRAM_HANDLE&) = delete;

    kevu_device* p = nullptr;
    int nOpened;
};

int ValueOf(kevu_device* p, const std::string& sName)
{
    int nValue = -99999;
    const int nCode = kevu_variable(p, sName.c_str(), &nValue);
    return nCode == KEVU_OK ? nValue : nCode - 100000;
}

// The reply strings of a command sent as it is, up to and including "OK" or an error.
std::vector<std::string> RepliesOf(kevu_device* p, const std::string& sCommand)
{
    std::vector<std::string> asReplies;
    int nCode = kevu_send(p, sCommand.c_str());
    char ach[256];
    while (nCode == KEVU_OK && asReplies.size() < 2 && (nCode = kevu_receive_text(p, ach, sizeof ach)) == KEVU_OK)
        asReplies.push_back(ach);
    if (nCode != KEVU_OK)
        asReplies.push_back(kevu_error_name(nCode));
    return asReplies;
}

// What one program found wrong, empty when nothing.
std::string RunProgram(int iProgram, kevu_device* p)
{
    const std::string sMine = "prog_" + std::to_string(iProgram);
    const std::vector<std::string> asSet = RepliesOf(p, "SET " + sMine + " " + std::to_string(7 * iProgram));
    if (asSet != std::vector<std::string>{"SET " + sMine + " " + std::to_string(7 * iProgram) + "\r\n", "OK\r\n"})
        return "the replies of its own SET: " + std::to_string(asSet.size()) + (asSet.empty() ? "" : " " + asSet[0]);
    // Clashing numbers: every program declares 22, over one of two lists, and 23 over a third.
    const bool bEven = iProgram % 2 == 0;
    const int cValues22 = bEven ? 2 : 3;
    if (kevu_define_array(p, 22, bEven ? "NL_Version;NL_Battery" : "NL_Battery;NL_Version;NL_Version", cValues22) !=
            KEVU_OK ||
        kevu_define_array(p, 23, "NL_Version", 1) != KEVU_OK)
        return "declaring its arrays";
    const CScene scene;
    for (int iRound = 0; iRound < 5; ++iRound) {
        if (ValueOf(p, sMine) != 7 * iProgram)
            return "its own variable's value";
        if (ValueOf(p, "NL_Version") != 260)
            return "NL_Version";
        short anValues[3] = {0, 0, 0};
        if (kevu_read_array(p, 22, anValues, cValues22) != KEVU_OK || anValues[bEven ? 0 : 1] != 260 ||
            anValues[bEven ? 1 : 0] < 6000 || (!bEven && anValues[2] != 260))
            return "its array 22";
        if (kevu_read_array(p, 23, anValues, 1) != KEVU_OK || anValues[0] != 260)
            return "its array 23";
        std::vector<unsigned char> vbMap(KEVU_COLOR_MAP_BYTES);
        if (kevu_color_map(p, vbMap.data()) != KEVU_OK)
            return "a colour map";
        // The frame was taken after the request came: after the frame count read before it.
        const int iBefore = ValueOf(p, "NL_Frame");
        std::vector<unsigned char> vbPacket(KEVU_FRAME_PACKET_BYTES);
        if (kevu_frame_packet(p, vbPacket.data()) != KEVU_OK)
            return "a frame";
        const int iAfter = ValueOf(p, "NL_Frame");
        bool bFound = false;
        for (int iFrame = iBefore + 1; iFrame <= iAfter && !bFound; ++iFrame)
            bFound = vbPacket == ScenePacket(scene, static_cast<unsigned int>(iFrame));
        if (!bFound)
            return "a frame taken after it asked (between frames " + std::to_string(iBefore) + " and " +
                   std::to_string(iAfter) + ")";
    }
    return std::string();
}

// Programs opened one after the other, as people start them, then all at work together.
void RunPrograms(int cPrograms)
{
    std::vector<std::unique_ptr<PROGRAM_HANDLE>> handles;
    for (int i = 0; i < cPrograms; ++i) {
        handles.emplace_back(new PROGRAM_HANDLE);
        ASSERT_EQ(KEVU_OK, handles.back()->nOpened) << "program " << i << ": " << kevu_error_text(handles.back()->nOpened);
    }
    std::vector<std::string> asFound(static_cast<size_t>(cPrograms));
    std::vector<std::thread> threads;
    for (int i = 0; i < cPrograms; ++i)
        threads.emplace_back([&, i] { asFound[static_cast<size_t>(i)] = RunProgram(i, handles[static_cast<size_t>(i)]->p); });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < cPrograms; ++i)
        EXPECT_EQ("", asFound[static_cast<size_t>(i)]) << "program " << i;
}

TEST_F(ProgramFront, TwoProgramsAtOnceEachGetTheirOwnReplies)
{
    RunPrograms(2);
}

TEST_F(ProgramFront, TenProgramsAtOnceEachGetTheirOwnReplies)
{
    RunPrograms(10);
}

// Programs of one machine that open at the same moment: each program's two connections are its own,
// which its array of a number another declares over another list shows.
TEST_F(ProgramFront, ProgramsOpenedAtOnceKeepTheirOwnArrays)
{
    for (int iRound = 0; iRound < 3; ++iRound) {
        std::string asFound[4];
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&asFound, i] {
                PROGRAM_HANDLE program;
                const int cValues = 1 + i;
                short anValues[4] = {0, 0, 0, 0};
                if (program.nOpened != KEVU_OK)
                    asFound[i] = std::string("opening: ") + kevu_error_text(program.nOpened);
                else if (kevu_define_array(program.p, 25, "NL_Version;NL_Version;NL_Version;NL_Version", cValues) !=
                             KEVU_OK ||
                         kevu_read_array(program.p, 25, anValues, cValues) != KEVU_OK || anValues[cValues - 1] != 260)
                    asFound[i] = "its array of " + std::to_string(cValues) + " values";
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ("", asFound[i]) << "round " << iRound << ", program " << i;
    }
}

TEST_F(ProgramFront, ADeclarationIsRefusedWhenAllFiveArraysCarryOtherLists)
{
    // The page's watched variables hold one; four programs' lists the others.
    std::vector<std::unique_ptr<PROGRAM_HANDLE>> handles;
    for (int i = 0; i < 5; ++i) {
        handles.emplace_back(new PROGRAM_HANDLE);
        ASSERT_EQ(KEVU_OK, handles.back()->nOpened);
    }
    const char* aszLists[5] = {"NL_Version", "NL_Frame", "NL_Battery", "NL_BallX", "NL_MotorLeft"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(KEVU_OK, kevu_define_array(handles[static_cast<size_t>(i)]->p, 21, aszLists[i], 1));
    kevu_device* pLast = handles[4]->p;
    // The library does not read the interpreter's answers to a declaration: the refusal shows in
    // the array's variable and in its reads.
    EXPECT_EQ(KEVU_OK, kevu_define_array(pLast, 21, aszLists[4], 1));
    char szAnswer[128];
    EXPECT_EQ(KEVU_ERROR_RCODE, kevu_value_text(pLast, "_telem_array21", szAnswer, sizeof szAnswer));
    EXPECT_NE(nullptr, std::strstr(szAnswer, "ERROR")) << szAnswer;
    short nValue = 0;
    EXPECT_NE(KEVU_OK, kevu_read_array(pLast, 21, &nValue, 1));
    // A program that declares a list another carries shares its array.
    EXPECT_EQ(KEVU_OK, kevu_define_array(pLast, 24, "NL_Version", 1));
    EXPECT_EQ(KEVU_OK, kevu_read_array(pLast, 24, &nValue, 1));
    EXPECT_EQ(260, nValue);
    EXPECT_EQ(KEVU_OK, kevu_read_array(handles[0]->p, 21, &nValue, 1));
    EXPECT_EQ(260, nValue) << "the first program's array 21 is its own";

    // Once a program has left, its array is free for another list.
    handles[1].reset();
    bool bTaken = false;
    for (auto tEnd = Clock::now() + std::chrono::seconds(10); !bTaken && Clock::now() < tEnd;) {
        ASSERT_EQ(KEVU_OK, kevu_define_array(pLast, 21, aszLists[4], 1));
        bTaken = kevu_read_array(pLast, 21, &nValue, 1) == KEVU_OK;
    }
    EXPECT_TRUE(bTaken);
    EXPECT_EQ(ValueOf(pLast, "NL_MotorLeft"), nValue);
}

// A connection of the system's own to a port of the front, for programs that misbehave: blocking,
// with nothing of the library's.
struct RAW_CONNECTION {
    explicit RAW_CONNECTION(unsigned short nPort) : hSocket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_port = htons(nPort);
        std::memcpy(&addr.sin_addr, TestAddress(), 4);
        bConnected = hSocket != INVALID_SOCKET &&
                     connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != SOCKET_ERROR;
    }
    ~RAW_CONNECTION() { Close(); }
    RAW_CONNECTION(const RAW_CONNECTION&) = delete;
    RAW_CONNECTION& operator=(const RAW_CONNECTION&) = delete;

    bool Send(const std::string& s) { return SendAll(hSocket, s.data(), static_cast<int>(s.size())); }
    void Close()
    {
        if (hSocket != INVALID_SOCKET)
            closesocket(hSocket);
        hSocket = INVALID_SOCKET;
    }
    // True once the front has closed the connection (and nothing it sent is left unread).
    bool ClosedWithin(std::chrono::milliseconds wait)
    {
        char ach[4096];
        for (auto tEnd = Clock::now() + wait; Clock::now() < tEnd;)
            if (ReceiveSome(hSocket, ach, sizeof ach, 50) == 0)
                return true;
        return false;
    }

    SOCKET hSocket;
    bool bConnected;
};

// A working program's exchanges while others misbehave: each answered.
std::string WorkAWhile(std::chrono::milliseconds span)
{
    PROGRAM_HANDLE program;
    if (program.nOpened != KEVU_OK)
        return std::string("opening: ") + kevu_error_text(program.nOpened);
    std::vector<unsigned char> vbFrame(KEVU_FRAME_BYTES);
    for (auto tEnd = Clock::now() + span; Clock::now() < tEnd;) {
        if (ValueOf(program.p, "NL_Version") != 260)
            return "a value query";
        const int nCode = kevu_frame(program.p, vbFrame.data(), KEVU_LAYOUT_RGB);
        if (nCode != KEVU_OK)
            return std::string("a frame: ") + kevu_error_text(nCode);
    }
    return std::string();
}

// With a short idle time, to see programs dropped.
class MisbehavingPrograms : public ProgramFront {
protected:
    MisbehavingPrograms() { m_msIdle = MS_IDLE; }
};

// A program that asks as fast as it can, and reads what it is sent: it waits its turn, as the
// others do.
TEST_F(MisbehavingPrograms, AFloodingProgramHoldsNobodyUp)
{
    RAW_CONNECTION telemetry(TELEMETRY_PORT);
    RAW_CONNECTION rcode(RCODE_PORT);
    ASSERT_TRUE(telemetry.bConnected && rcode.bConnected);
    std::string sQueries;
    for (int i = 0; i < 100; ++i)
        sQueries += std::string("PRINT:%d:NL_Ticks") + '\0';
    const std::string sFrames(100, static_cast<char>(TELEMETRY_LARGE_IMAGE));
    std::atomic<bool> bStop(false);
    std::atomic<long> cbRead[2] = {{0}, {0}};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        RAW_CONNECTION* pConnection = i == 0 ? &telemetry : &rcode;
        const std::string* psRequests = i == 0 ? &sFrames : &sQueries;
        threads.emplace_back([&bStop, pConnection, psRequests] {
            while (!bStop && pConnection->Send(*psRequests))
                ;
        });
        threads.emplace_back([&bStop, &cbRead, pConnection, i] {
            char ach[65536];
            int cb;
            while (!bStop && (cb = ReceiveSome(pConnection->hSocket, ach, sizeof ach, 100)) != 0)
                cbRead[i] += cb > 0 ? cb : 0;
        });
    }
    EXPECT_EQ("", WorkAWhile(std::chrono::milliseconds(3000)));
    bStop = true;
    // Senders held by a full buffer end once their connections are shut; they are closed only
    // when no thread uses them.
    shutdown(telemetry.hSocket, SD_BOTH);
    shutdown(rcode.hSocket, SD_BOTH);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(cbRead[0], 10 * CB_LARGE_IMAGE) << "its frames came in turn";
    EXPECT_GT(cbRead[1], 1000) << "its values came in turn";
}

// A program that asks for frames and never reads them: once what it was sent fills the buffers
// between it and the front, the front's sends stall, and it is dropped after the idle time.
TEST_F(MisbehavingPrograms, AProgramThatNeverReadsHoldsNobodyUpAndIsDropped)
{
    RAW_CONNECTION telemetry(TELEMETRY_PORT);
    ASSERT_TRUE(telemetry.bConnected);
    const std::string sFrames(1000, static_cast<char>(TELEMETRY_LARGE_IMAGE));
    std::atomic<bool> bStop(false);
    std::thread flood([&] {
        while (!bStop && telemetry.Send(sFrames))
            ;
    });
    EXPECT_EQ("", WorkAWhile(std::chrono::milliseconds(3000)));
    EXPECT_TRUE(NoProgramWithin(std::chrono::seconds(60)));
    bStop = true;
    shutdown(telemetry.hSocket, SD_BOTH);
    flood.join();
}

TEST_F(MisbehavingPrograms, ASilentProgramIsDroppedAfterTheIdleTime)
{
    RAW_CONNECTION telemetry(TELEMETRY_PORT);
    RAW_CONNECTION rcode(RCODE_PORT);
    ASSERT_TRUE(telemetry.bConnected && rcode.bConnected);
    const auto tConnected = Clock::now();
    std::string sWorked = "not yet";
    std::thread worker([&] { sWorked = WorkAWhile(std::chrono::milliseconds(MS_IDLE)); });
    EXPECT_FALSE(telemetry.ClosedWithin(std::chrono::duration_cast<std::chrono::milliseconds>(
        tConnected + std::chrono::milliseconds(MS_IDLE / 2) - Clock::now())))
        << "kept within its idle time";
    EXPECT_TRUE(telemetry.ClosedWithin(std::chrono::milliseconds(6 * MS_IDLE)));
    EXPECT_TRUE(rcode.ClosedWithin(std::chrono::milliseconds(6 * MS_IDLE)));
    worker.join();
    EXPECT_EQ("", sWorked);
}

TEST_F(MisbehavingPrograms, AProgramThatLeavesMidExchangeCostsNobodyAReply)
{
    std::atomic<bool> bStop(false);
    // Programs that ask and leave before their answers come, again and again.
    std::thread vanishing([&] {
        while (!bStop) {
            RAW_CONNECTION telemetry(TELEMETRY_PORT);
            RAW_CONNECTION rcode(RCODE_PORT);
            telemetry.Send(std::string(1, static_cast<char>(TELEMETRY_LARGE_IMAGE)));
            rcode.Send(std::string("PRINT:%d:NL_Ticks") + '\0');
            // As often as programs come and go, not a flood of connections.
            Sleep(10);
        }
    });
    EXPECT_EQ("", WorkAWhile(std::chrono::milliseconds(2000)));
    bStop = true;
    vanishing.join();
    // All of them are gone from the list, the one that works too once it has closed.
    EXPECT_TRUE(NoProgramWithin(std::chrono::seconds(20)));
}

TEST_F(ProgramFront, TheDeviceLostAndBackIsFailedCallsThenTheDeviceAgain)
{
    PROGRAM_HANDLE program;
    ASSERT_EQ(KEVU_OK, program.nOpened);
    std::vector<unsigned char> vbFrame(KEVU_FRAME_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_frame(program.p, vbFrame.data(), KEVU_LAYOUT_RGB));
    m_device.Stop();
    EXPECT_NE(KEVU_OK, kevu_frame(program.p, vbFrame.data(), KEVU_LAYOUT_RGB));
    // The interpreter's own refusal, in step: no reply owed for the library to give up on.
    char szAnswer[256];
    EXPECT_EQ(KEVU_ERROR_RCODE, kevu_value_text(program.p, "NL_Version", szAnswer, sizeof szAnswer));
    EXPECT_EQ(0, std::strncmp(szAnswer, "ERROR: no answer from the device", 32)) << szAnswer;
    ASSERT_TRUE(m_device.Start(RelayTestAddress(), nullptr));
    // The program's own connections stay: it asks again, and the device answers once the pump
    // has it back.
    bool bBack = false;
    for (auto tEnd = Clock::now() + std::chrono::seconds(30); !bBack && Clock::now() < tEnd;)
        bBack = kevu_frame(program.p, vbFrame.data(), KEVU_LAYOUT_RGB) == KEVU_OK &&
                ValueOf(program.p, "NL_Version") == 260;
    EXPECT_TRUE(bBack);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(KEVU_OK, kevu_frame(program.p, vbFrame.data(), KEVU_LAYOUT_RGB)) << "and from then on";
        EXPECT_EQ(260, ValueOf(program.p, "NL_Version"));
    }
    EXPECT_EQ(0, kevu_reconnects(program.p)) << "the program's connections to the front were kept";
}

TEST_F(ProgramFront, ListsTheProgramsWithTheirAddressAndExchanges)
{
    const auto tBefore = std::chrono::system_clock::now();
    PROGRAM_HANDLE first;
    PROGRAM_HANDLE second;
    ASSERT_EQ(KEVU_OK, first.nOpened);
    ASSERT_EQ(KEVU_OK, second.nOpened);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(260, ValueOf(first.p, "NL_Version"));
    const std::vector<PROGRAM_SUMMARY> programs = m_pFront->Programs();
    ASSERT_EQ(2u, programs.size()) << "each program's two connections are one program";
    for (const PROGRAM_SUMMARY& program : programs) {
        EXPECT_EQ("127.", program.sAddress.substr(0, 4)) << "where a program on this machine comes from";
        EXPECT_GE(program.tSince, tBefore - std::chrono::seconds(1));
    }
    // The first asked five times more, besides the version its opening asked.
    EXPECT_GE(programs[0].dExchangesPerSecond, 5.0);
    EXPECT_LT(programs[1].dExchangesPerSecond, programs[0].dExchangesPerSecond);
}

// A front that records what passes, and the recording played by the simulated device.
class RecordedPrograms : public ProgramFront {
protected:
    RecordedPrograms()
    {
        m_pRecording.reset(new CFrontRecording);
        std::string sWhy;
        m_bOpened = m_pRecording->Open(m_file.Path(), RelayTestAddress(), &sWhy);
    }

    const CTempFile m_file{"front.kevurec"};
    bool m_bOpened;
};

void IgnoreReplayLog(const std::string&) {}

TEST_F(RecordedPrograms, EveryProgramsExchangesAreRecordedForAReplay)
{
    ASSERT_TRUE(m_bOpened);
    std::vector<std::vector<unsigned char>> avbFrames;
    short anRecorded[2][2];
    {
        PROGRAM_HANDLE programs[2];
        for (int i = 0; i < 2; ++i) {
            kevu_device* p = programs[i].p;
            ASSERT_EQ(KEVU_OK, programs[i].nOpened);
            const std::string sSet = "SET rec_" + std::to_string(i) + " " + std::to_string(100 + i);
            ASSERT_EQ(2u, RepliesOf(p, sSet).size());
            ASSERT_EQ(100 + i, ValueOf(p, "rec_" + std::to_string(i)));
            ASSERT_EQ(KEVU_OK, kevu_define_array(p, 22, i == 0 ? "NL_Version;NL_Ticks" : "NL_Ticks;NL_Version", 2));
            ASSERT_EQ(KEVU_OK, kevu_read_array(p, 22, anRecorded[i], 2));
            for (int iFrame = 0; iFrame < 2; ++iFrame) {
                avbFrames.emplace_back(KEVU_FRAME_BYTES);
                ASSERT_EQ(KEVU_OK, kevu_frame(p, avbFrames.back().data(), KEVU_LAYOUT_RGB));
            }
        }
    }
    StopFront();
    ASSERT_TRUE(m_pRecording->Close()) << m_pRecording->Failure();

    std::string sError;
    std::unique_ptr<CReplay> pReplay = LoadReplay(m_file.Path(), REPLAY_OPTIONS{true, false}, IgnoreReplayLog, &sError);
    ASSERT_NE(nullptr, pReplay) << sError;
    CSimulatedDevice replaying;
    ASSERT_TRUE(replaying.Start(TestAddress(), nullptr, pReplay.get()));
    PROGRAM_HANDLE program;
    ASSERT_EQ(KEVU_OK, program.nOpened);
    // The frames in the order the programs were answered, the values each was told.
    for (const std::vector<unsigned char>& vbRecorded : avbFrames) {
        std::vector<unsigned char> vbFrame(KEVU_FRAME_BYTES);
        ASSERT_EQ(KEVU_OK, kevu_frame(program.p, vbFrame.data(), KEVU_LAYOUT_RGB));
        EXPECT_EQ(vbRecorded, vbFrame);
    }
    EXPECT_EQ(100, ValueOf(program.p, "rec_0"));
    EXPECT_EQ(101, ValueOf(program.p, "rec_1"));
    short anValues[2];
    ASSERT_EQ(KEVU_OK, kevu_read_array(program.p, 22, anValues, 2));
    EXPECT_EQ(anRecorded[0][0], anValues[0]);
    EXPECT_EQ(anRecorded[0][1], anValues[1]);
    replaying.Stop();
}

} // namespace
