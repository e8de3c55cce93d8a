// kevu.h, through the shared kevu library as a program links it, against the simulated device in
// this process (directly, or through kevu serve standing in for it: see device_under_test.h): the
// handle's every exchange, with the results a program sees.
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "tests/device_under_test.h"
#include "tests/scene_pictures.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class KevuEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Start(nullptr));
        int nVersion = 0;
        ASSERT_EQ(KEVU_OK, kevu_open_bytes(TestAddress(), 1, &m_p, &nVersion));
        EXPECT_EQ(260, nVersion);
    }
    void TearDown() override { kevu_close(m_p); }

    // A value as kevu_value_text gives it, or the result's name when it fails.
    std::string Value(const char* szName)
    {
        char sz[64];
        const int nResult = kevu_value_text(m_p, szName, sz, sizeof sz);
        return nResult == KEVU_OK ? sz : kevu_error_name(nResult);
    }

    // A command's answer: its strings, as fast as they come.
    std::vector<std::string> Answer(const char* szCommand)
    {
        std::vector<std::string> vs;
        if (kevu_send(m_p, szCommand) != KEVU_OK)
            return {"(not sent)"};
        char sz[128];
        for (int nResult = kevu_receive_text_timeout(m_p, sz, sizeof sz, KEVU_WAIT_WINDOW); nResult == KEVU_OK;
             nResult = kevu_receive_text_timeout(m_p, sz, sizeof sz, kevu_quiet_gap(m_p)))
            vs.push_back(sz);
        return vs;
    }

    CDeviceUnderTest m_device;
    kevu_device* m_p = nullptr;
};

// The pixels of the scene's frame iFrame in the device's own bottom-up layout.
std::vector<unsigned char> PictureOf(const CScene& scene, unsigned int iFrame)
{
    std::vector<unsigned char> vbPixels(KEVU_FRAME_BYTES);
    EXPECT_EQ(KEVU_OK, kevu_decode_frame(ScenePacket(scene, iFrame).data(), vbPixels.data(), KEVU_LAYOUT_BGR_BOTTOM_UP));
    return vbPixels;
}

TEST_F(KevuEndToEnd, ValuesAreReadAsTextAndAsNumbersAndARefusalIsTheInterpretersOwn)
{
    EXPECT_EQ("260", Value("NL_Version"));
    int mvBattery = 0;
    ASSERT_EQ(KEVU_OK, kevu_variable(m_p, "NL_Battery", &mvBattery));
    EXPECT_GE(mvBattery, 6000);
    EXPECT_LE(mvBattery, 8200);
    const int nTicksBefore = std::atoi(Value("NL_Ticks").c_str());
    Sleep(300);
    EXPECT_GT(std::atoi(Value("NL_Ticks").c_str()), nTicksBefore) << "tenths of a second since the start";

    char sz[64];
    EXPECT_EQ(KEVU_ERROR_RCODE, kevu_value_text(m_p, "k_none", sz, sizeof sz));
    EXPECT_STREQ("ERROR: no variable k_none", sz);
    EXPECT_EQ("260", Value("NL_Version")) << "the refusal leaves the channel in step";
}

TEST_F(KevuEndToEnd, ACommandsAnswerComesWholeAndItsEffectIsSeen)
{
    EXPECT_EQ((std::vector<std::string>{"SET k_value -1234\r\n", "OK\r\n"}), Answer("SET k_value -1234"));
    EXPECT_EQ("-1234", Value("k_value"));
    EXPECT_EQ((std::vector<std::string>{"PRINT:%d:k_none\r\n", "ERROR: no variable k_none\r\n"}),
              Answer("PRINT:%d:k_none"));
}

TEST_F(KevuEndToEnd, FramesAndColourMapsShowTheScene)
{
    const CScene scene;
    std::vector<unsigned char> vbMap(KEVU_COLOR_MAP_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_color_map(m_p, vbMap.data()));
    EXPECT_EQ(SceneColorMap(scene, 0), vbMap) << "before any frame the map is that of frame 0";

    std::vector<unsigned char> vbPixels(KEVU_FRAME_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_frame(m_p, vbPixels.data(), KEVU_LAYOUT_BGR_BOTTOM_UP));
    EXPECT_EQ(PictureOf(scene, 1), vbPixels);
    ASSERT_EQ(KEVU_OK, kevu_color_map(m_p, vbMap.data()));
    EXPECT_EQ(SceneColorMap(scene, 1), vbMap) << "the map is that of the frame last taken";

    // A packet as it came, decoded by the caller, is the next frame.
    std::vector<unsigned char> vbPacket(KEVU_FRAME_PACKET_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_frame_packet(m_p, vbPacket.data()));
    ASSERT_EQ(KEVU_OK, kevu_decode_frame(vbPacket.data(), vbPixels.data(), KEVU_LAYOUT_BGR_BOTTOM_UP));
    ASSERT_NE(scene.PositionAt(1), scene.PositionAt(2));
    EXPECT_EQ(PictureOf(scene, 2), vbPixels) << "each fetch takes a new frame";
    EXPECT_EQ("2", Value("NL_Frame"));
    EXPECT_EQ(std::to_string(scene.PositionAt(2)), Value("NL_BallX"));
}

TEST_F(KevuEndToEnd, ArraysCarryTheirVariablesUnderTheProgramsNumbers)
{
    ASSERT_EQ((std::vector<std::string>{"SET k_a -5\r\n", "OK\r\n"}), Answer("SET k_a -5"));
    ASSERT_EQ(KEVU_OK, kevu_define_array(m_p, 21, "NL_Version;k_a", 2));
    ASSERT_EQ(KEVU_OK, kevu_define_array(m_p, 25, "k_a;NL_Version;NL_Frame", 3));
    // The interpreter and the telemetry server are two threads of the device: once a query after
    // the declarations is answered, they have been carried out.
    ASSERT_EQ("-5", Value("k_a"));
    short anValues[3] = {};
    ASSERT_EQ(KEVU_OK, kevu_read_array(m_p, 21, anValues, 2));
    EXPECT_EQ(260, anValues[0]);
    EXPECT_EQ(-5, anValues[1]);
    ASSERT_EQ(KEVU_OK, kevu_read_array(m_p, 25, anValues, 3));
    EXPECT_EQ(-5, anValues[0]);
    EXPECT_EQ(260, anValues[1]);
    EXPECT_EQ(0, anValues[2]) << "no frame taken yet";
    EXPECT_NE(KEVU_OK, kevu_read_array(m_p, 23, anValues, 1)) << "no array carries 23";
}

TEST_F(KevuEndToEnd, ARawBlockIsTheDevicesStatusBlockWhole)
{
    // The simulated device's block: "STAT", its version and count as words, then each variable's
    // name in 32 bytes and its value as a word.
    std::vector<unsigned char> vbBlock(KEVU_RAW_BLOCK_BYTES);
    int cb = 0;
    ASSERT_EQ(KEVU_OK, kevu_raw_block(m_p, vbBlock.data(), &cb));
    ASSERT_GE(cb, 8);
    EXPECT_EQ("STAT", std::string(vbBlock.begin(), vbBlock.begin() + 4));
    const int cEntries = vbBlock[6] | vbBlock[7] << 8;
    EXPECT_EQ(8 + 34 * cEntries, cb);
    bool bVersionSeen = false;
    for (int i = 0; i < cEntries; ++i) {
        const unsigned char* pbEntry = &vbBlock[8 + 34 * static_cast<size_t>(i)];
        if (std::string(reinterpret_cast<const char*>(pbEntry)) == "NL_Version")
            bVersionSeen = (pbEntry[32] | pbEntry[33] << 8) == 260;
    }
    EXPECT_TRUE(bVersionSeen) << "NL_Version is 260 in the block";
}

TEST_F(KevuEndToEnd, TheNextProgramIsServedAfterTheFirstCloses)
{
    for (int iProgram = 0; iProgram < 3; ++iProgram) {
        kevu_close(m_p);
        m_p = nullptr;
        ASSERT_EQ(KEVU_OK, kevu_open_bytes(TestAddress(), 1, &m_p, nullptr)) << "program " << iProgram;
        EXPECT_EQ("260", Value("NL_Version"));
    }
}

} // namespace
