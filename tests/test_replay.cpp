// A session of the library against the simulated device, recorded through the relay and replayed
// by the simulated device: the same calls get the same bytes (frames, maps, blocks, values,
// arrays), at the end of a kind the replay starts again or holds the last, a recording cut short
// replays its whole records, and what it cannot answer the simulator answers, saying so once.
#include "kevuh25.h"
#include "recording/format.h"
#include "recording/writer.h"
#include "relay/relay.h"
#include "simulator/device.h"
#include "simulator/replay.h"
#include "tests/test_files.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> BYTES;

const int C_FRAMES = 3;
const int C_MAPS = 2;
const int C_ARRAY_READS = 2;
const int I_ARRAY = 21;
const int CB_ARRAY = 4;

// What the calls of a session got.
struct SESSION {
    std::vector<BYTES> vFrames;
    std::vector<BYTES> vMaps;
    BYTES vbBlock;
    rcword nTicks;
    std::string sSetReplies;
    std::vector<BYTES> vArrays;
};

// Each call of the session once, in this order, against the device at pbAddress.
void RunSession(const BYTE* pbAddress, SESSION* pSession)
{
    CTelemetrySocket telemetry;
    CRcodeSocket rcode;
    ASSERT_TRUE(telemetry.Connect(pbAddress));
    ASSERT_TRUE(rcode.Connect(pbAddress));
    for (int i = 0; i < C_FRAMES; ++i) {
        BYTES vb(CB_LARGE_IMAGE);
        EXPECT_TRUE(telemetry.GetLargeImage(vb.data())) << "frame " << i;
        pSession->vFrames.push_back(vb);
    }
    pSession->nTicks = rcode.GetVariable("NL_Frame");
    for (int i = 0; i < C_MAPS; ++i) {
        BYTES vb(CB_COLOR_DATA);
        EXPECT_TRUE(telemetry.GetColorData(vb.data())) << "map " << i;
        pSession->vMaps.push_back(vb);
    }
    pSession->vbBlock.assign(CB_RAW_BLOCK_MAX, 0);
    const int cbBlock = telemetry.GetRawBlock(pSession->vbBlock.data());
    EXPECT_GE(cbBlock, CB_RAW_BLOCK_MIN);
    pSession->vbBlock.resize(cbBlock > 0 ? static_cast<size_t>(cbBlock) : 0);
    rcode.Purge();
    EXPECT_TRUE(rcode.SendString("SET replay_value 43"));
    char achEcho[128], achAnswer[128];
    EXPECT_TRUE(rcode.ReceiveString(achEcho, sizeof achEcho) && rcode.ReceiveString(achAnswer, sizeof achAnswer));
    pSession->sSetReplies = std::string(achEcho) + "|" + achAnswer;
    EXPECT_TRUE(rcode.DefineTelemetryArray(I_ARRAY, "NL_Frame;replay_value", CB_ARRAY));
    // The interpreter answers in turn: once it has answered a query of the array's variable, it
    // has taken the declaration, however busy the machine, and the reads below find the array.
    char achArray[128];
    EXPECT_TRUE(rcode.QueryValue(("_telem_array" + std::to_string(I_ARRAY)).c_str(), achArray, sizeof achArray, true));
    for (int i = 0; i < C_ARRAY_READS; ++i) {
        BYTES vb(CB_ARRAY);
        EXPECT_TRUE(telemetry.ReadTelemetryArray(I_ARRAY, vb.data(), CB_ARRAY)) << "array read " << i;
        pSession->vArrays.push_back(vb);
    }
}

void ExpectSameSession(const SESSION& recorded, const SESSION& replayed, const char* szRow)
{
    EXPECT_TRUE(recorded.vFrames == replayed.vFrames) << szRow;
    EXPECT_TRUE(recorded.vMaps == replayed.vMaps) << szRow;
    EXPECT_TRUE(recorded.vbBlock == replayed.vbBlock) << szRow;
    EXPECT_EQ(recorded.nTicks, replayed.nTicks) << szRow;
    EXPECT_EQ(recorded.sSetReplies, replayed.sSetReplies) << szRow;
    EXPECT_TRUE(recorded.vArrays == replayed.vArrays) << szRow;
}

// What the replay said on its log.
std::mutex theLogLock;
std::vector<std::string> theLog;

void Log(const std::string& sLine)
{
    std::lock_guard<std::mutex> lock(theLogLock);
    theLog.push_back(sLine);
}

int LinesSaying(const std::string& sText)
{
    std::lock_guard<std::mutex> lock(theLogLock);
    int c = 0;
    for (const std::string& sLine : theLog)
        c += sLine.find(sText) != std::string::npos ? 1 : 0;
    return c;
}

// Records into szPath what fnSession does through the relay to the simulated device at the
// test's address; fnSession is given the relay's address.
template <class FNSESSION>
void RecordThroughRelay(const char* szPath, FNSESSION fnSession)
{
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    CRecordingWriter writer;
    ASSERT_TRUE(writer.Open(szPath, TestAddress()));
    CRelay relay;
    ASSERT_TRUE(relay.Start(RelayTestAddress(), TestAddress(), &writer));
    fnSession(RelayTestAddress());
    relay.Stop();
    ASSERT_TRUE(writer.Close());
    device.Stop();
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override
    {
        theLog.clear();
        RecordThroughRelay(m_file.Path(), [this](const BYTE* pbRelay) { RunSession(pbRelay, &m_recorded); });
        // The device's pictures move: a replay that was the device again would not match.
        ASSERT_EQ(static_cast<size_t>(C_FRAMES), m_recorded.vFrames.size());
        ASSERT_FALSE(m_recorded.vFrames[0] == m_recorded.vFrames[1]);
    }

    // The simulated device at the test's address replays pszPath.
    bool StartReplay(const char* szPath, const REPLAY_OPTIONS& options)
    {
        std::string sError;
        m_pReplay = LoadReplay(szPath, options, Log, &sError);
        EXPECT_EQ("", sError);
        return m_pReplay != nullptr && m_device.Start(TestAddress(), nullptr, m_pReplay.get());
    }

    void StopReplay()
    {
        m_device.Stop();
        m_pReplay.reset();
    }

    const CTempFile m_file{"replay.kevurec"};
    SESSION m_recorded;
    std::unique_ptr<CReplay> m_pReplay;
    CSimulatedDevice m_device;
};

struct REPLAY_ROW {
    const char* szName;
    REPLAY_OPTIONS options;
    // The frame the replay answers with once the recorded ones have all been sent.
    int iFrameAfterTheEnd;
};

TEST_F(Replay, TheSameCallsGetTheSameBytesAndAtTheEndTheFirstAgainOrTheLast)
{
    const REPLAY_ROW aRows[] = {
        {"as fast as asked", {false, false}, 0},
        {"holding the last", {true, false}, C_FRAMES - 1},
        {"at the recorded pace", {false, true}, 0},
    };
    for (const REPLAY_ROW& row : aRows) {
        ASSERT_TRUE(StartReplay(m_file.Path(), row.options)) << row.szName;
        SESSION replayed;
        RunSession(TestAddress(), &replayed);
        ExpectSameSession(m_recorded, replayed, row.szName);

        CTelemetrySocket telemetry;
        ASSERT_TRUE(telemetry.Connect(TestAddress())) << row.szName;
        BYTES vbFrame(CB_LARGE_IMAGE);
        EXPECT_TRUE(telemetry.GetLargeImage(vbFrame.data())) << row.szName;
        EXPECT_TRUE(vbFrame == m_recorded.vFrames[static_cast<size_t>(row.iFrameAfterTheEnd)]) << row.szName;
        telemetry.Close();
        StopReplay();
    }
}

TEST_F(Replay, WhatTheRecordingCannotAnswerTheSimulatorAnswersSayingSoOnce)
{
    ASSERT_TRUE(StartReplay(m_file.Path(), REPLAY_OPTIONS{false, false}));
    CRcodeSocket rcode;
    ASSERT_TRUE(rcode.Connect(TestAddress()));
    EXPECT_NE(-1, rcode.GetVariable("NL_Battery"));
    EXPECT_NE(-1, rcode.GetVariable("NL_Battery"));
    EXPECT_EQ(m_recorded.nTicks, rcode.GetVariable("NL_Frame"));
    EXPECT_EQ(1, LinesSaying("the recording has no reply to the Rcode command \"PRINT:%d:NL_Battery\""));
    EXPECT_EQ(0, LinesSaying("NL_Ticks"));
    StopReplay();
}

TEST_F(Replay, AValueQueryGetsTheValueRecordedBesideTheFramesServedSoFar)
{
    // Frames with a query of the device's frame count after each: the replay answers each query
    // with the value recorded after the frame it has reached, however often it is asked there.
    const CTempFile file("values.kevurec");
    std::vector<rcword> vFrameNumbers;
    RecordThroughRelay(file.Path(), [&vFrameNumbers](const BYTE* pbRelay) {
        CTelemetrySocket telemetry;
        CRcodeSocket rcode;
        ASSERT_TRUE(telemetry.Connect(pbRelay) && rcode.Connect(pbRelay));
        BYTES vbFrame(CB_LARGE_IMAGE);
        for (int i = 0; i < C_FRAMES; ++i) {
            EXPECT_TRUE(telemetry.GetLargeImage(vbFrame.data()));
            vFrameNumbers.push_back(rcode.GetVariable("NL_Frame"));
        }
    });
    ASSERT_EQ(static_cast<size_t>(C_FRAMES), vFrameNumbers.size());
    ASSERT_NE(vFrameNumbers[0], vFrameNumbers[C_FRAMES - 1]) << "the device counts its frames";

    ASSERT_TRUE(StartReplay(file.Path(), REPLAY_OPTIONS{true, false}));
    CTelemetrySocket telemetry;
    CRcodeSocket rcode;
    ASSERT_TRUE(telemetry.Connect(TestAddress()) && rcode.Connect(TestAddress()));
    BYTES vbFrame(CB_LARGE_IMAGE);
    for (int i = 0; i < C_FRAMES; ++i) {
        EXPECT_TRUE(telemetry.GetLargeImage(vbFrame.data()));
        EXPECT_EQ(vFrameNumbers[static_cast<size_t>(i)], rcode.GetVariable("NL_Frame")) << "after frame " << i;
        EXPECT_EQ(vFrameNumbers[static_cast<size_t>(i)], rcode.GetVariable("NL_Frame")) << "again after frame " << i;
    }
    telemetry.Close();
    rcode.Close();
    StopReplay();
}

// Where the record in which the device's telemetry bytes reach cbReached begins, and its stored
// length, read from the file as docs/recording.md lays it out.
bool FindRecordReaching(const BYTES& vbFile, std::uint64_t cbReached, size_t* pibRecord, size_t* pcbStored)
{
    const int iFromDevice = CHANNEL_TELEMETRY | (FROM_DEVICE << 1);
    std::uint64_t cbSoFar = 0;
    for (size_t ib = 24; ib + 32 <= vbFile.size();) {
        const size_t cbStored = static_cast<size_t>(GetLittleEndian(&vbFile[ib + 16], 4));
        if (vbFile[ib] == RECORD_DATA && vbFile[ib + 1] == iFromDevice) {
            cbSoFar += GetLittleEndian(&vbFile[ib + 12], 4);
            if (cbSoFar >= cbReached) {
                *pibRecord = ib;
                *pcbStored = cbStored;
                return true;
            }
        }
        ib += 32 + cbStored;
    }
    return false;
}

TEST_F(Replay, ARecordingCutShortReplaysItsWholeRecords)
{
    // Cut in the middle of the record that completes the last frame: the greeting, the device's
    // first "not ready" answer and the frames came before it.
    BYTES vbFile = FileBytes(m_file.Path());
    size_t ibRecord = 0, cbStored = 0;
    ASSERT_TRUE(FindRecordReaching(vbFile, CB_GREETING + CB_REPLY_LENGTH +
                                               C_FRAMES * static_cast<std::uint64_t>(CB_REPLY_LENGTH + CB_LARGE_IMAGE),
                                   &ibRecord, &cbStored));
    vbFile.resize(ibRecord + 32 + cbStored / 2);
    const CTempFile cut("cut.kevurec");
    ASSERT_TRUE(WriteFileBytes(cut.Path(), vbFile));

    ASSERT_TRUE(StartReplay(cut.Path(), REPLAY_OPTIONS{false, false}));
    EXPECT_EQ(1, LinesSaying("is cut short (record "));
    CTelemetrySocket telemetry;
    ASSERT_TRUE(telemetry.Connect(TestAddress()));
    const int aiExpected[] = {0, 1, 0};
    for (const int iExpected : aiExpected) {
        BYTES vbFrame(CB_LARGE_IMAGE);
        EXPECT_TRUE(telemetry.GetLargeImage(vbFrame.data()));
        EXPECT_TRUE(vbFrame == m_recorded.vFrames[static_cast<size_t>(iExpected)]) << "recorded frame " << iExpected;
    }
    BYTES vbMap(CB_COLOR_DATA);
    EXPECT_TRUE(telemetry.GetColorData(vbMap.data())) << "the simulator's own map";
    EXPECT_EQ(1, LinesSaying("the recording has no reply to colour-detection map requests"));
    telemetry.Close();
    StopReplay();
}

TEST_F(Replay, AFileThatIsNoRecordingIsRefusedWithThePlaceAndTheCause)
{
    const CTempFile foreign("foreign.kevurec");
    ASSERT_TRUE(WriteFileBytes(foreign.Path(), BYTES(100, 'x')));
    std::string sError;
    EXPECT_EQ(nullptr, LoadReplay(foreign.Path(), REPLAY_OPTIONS{false, false}, Log, &sError));
    EXPECT_EQ("byte 0: no KEVU recording (it does not begin with the recording's magic bytes)", sError);
    // A file cut within its header holds no recording: refused, as kevudump refuses it.
    BYTES vbCut = FileBytes(m_file.Path());
    vbCut.resize(20);
    const CTempFile cut("cut_header.kevurec");
    ASSERT_TRUE(WriteFileBytes(cut.Path(), vbCut));
    EXPECT_EQ(nullptr, LoadReplay(cut.Path(), REPLAY_OPTIONS{false, false}, Log, &sError));
    EXPECT_EQ("byte 20: the file ends within its 24-byte header", sError);
}

// A recording of one Rcode connection whose program sent all of sCommands at once, and the
// device's replies to them after.
void WriteRcodeRecording(const char* szPath, const std::string& sCommands, const std::string& sReplies)
{
    CRecordingWriter writer;
    ASSERT_TRUE(writer.Open(szPath, TestAddress()));
    writer.Add(RECORD_OPEN, CHANNEL_RCODE, TO_DEVICE);
    for (const auto& stream : {std::make_pair(TO_DEVICE, &sCommands), std::make_pair(FROM_DEVICE, &sReplies)})
        for (size_t ib = 0; ib < stream.second->size(); ib += CB_RECORD_MAX)
            writer.Add(RECORD_DATA, CHANNEL_RCODE, stream.first,
                       reinterpret_cast<const BYTE*>(stream.second->data()) + ib,
                       static_cast<int>(std::min(stream.second->size() - ib, static_cast<size_t>(CB_RECORD_MAX))));
    writer.Add(RECORD_CLOSE, CHANNEL_RCODE, TO_DEVICE);
    ASSERT_TRUE(writer.Close());
}

std::string Strings(std::initializer_list<const char*> aszStrings)
{
    std::string s;
    for (const char* sz : aszStrings)
        s += std::string(sz) + '\0';
    return s;
}

TEST(ReplayOfCommandsSentAtOnce, EachCommandGetsTheRepliesFromItsEchoToTheNext)
{
    theLog.clear();
    // A command the device did not echo, one whose text begins another's, and many more sent in
    // the same breath, each answered in words of its own.
    std::string sCommands = Strings({"SKIPPED", "SET a 1", "SET a 12", "PRINT:%d:a"});
    std::string sReplies = Strings({"SET a 1\r\n", "OK\r\n", "SET a 12\r\n", "OK\r\n", "PRINT:%d:a\r\n", "12\r\n"});
    const int cMore = 3000;
    for (int i = 0; i < cMore; ++i) {
        const std::string sText = "SET v" + std::to_string(i) + " 1";
        sCommands += sText + '\0';
        sReplies += sText + "\r\n" + '\0' + "DONE " + std::to_string(i) + "\r\n" + '\0';
    }
    const CTempFile file("at_once.kevurec");
    WriteRcodeRecording(file.Path(), sCommands, sReplies);
    std::string sError;
    const std::unique_ptr<CReplay> pReplay = LoadReplay(file.Path(), REPLAY_OPTIONS{false, false}, Log, &sError);
    ASSERT_NE(nullptr, pReplay) << sError;
    EXPECT_EQ(1, LinesSaying("replies to " + std::to_string(cMore + 4) + " Rcode command texts"));
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr, pReplay.get()));
    CRcodeSocket rcode;
    ASSERT_TRUE(rcode.Connect(TestAddress()));
    struct EXCHANGE {
        std::string sCommand;
        std::vector<std::string> vsReplies;
    };
    const EXCHANGE aExchanges[] = {
        {"SET a 12", {"SET a 12\r\n", "OK\r\n"}},
        {"SET a 1", {"SET a 1\r\n", "OK\r\n"}},
        {"PRINT:%d:a", {"PRINT:%d:a\r\n", "12\r\n"}},
        {"SET v0 1", {"SET v0 1\r\n", "DONE 0\r\n"}},
        {"SET v1234 1", {"SET v1234 1\r\n", "DONE 1234\r\n"}},
        {"SET v2999 1", {"SET v2999 1\r\n", "DONE 2999\r\n"}},
        // Answered with nothing, as it was: the next command's replies come next.
        {"SKIPPED", {}},
        {"SET v7 1", {"SET v7 1\r\n", "DONE 7\r\n"}},
    };
    for (const EXCHANGE& exchange : aExchanges) {
        ASSERT_TRUE(rcode.SendString(exchange.sCommand.c_str()));
        for (const std::string& sExpected : exchange.vsReplies) {
            char sz[128];
            EXPECT_TRUE(rcode.ReceiveString(sz, sizeof sz)) << exchange.sCommand;
            EXPECT_EQ(sExpected, sz) << exchange.sCommand;
        }
    }
    rcode.Close();
    device.Stop();
}

} // namespace
