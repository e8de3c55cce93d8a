// The library against the simulated device, both in this process (directly, or through kevu serve
// standing in for it: see device_under_test.h): the exports as a program calls them, and the
// telemetry arrays through the channel classes.
#include "VBKEVU/VBKEVU.h"
#include "kevuh25.h"
#include "pictures/picture_encoder.h"
#include "tests/device_under_test.h"
#include "simulator/picture.h"
#include "tests/memory_dc.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const KEVU_BOOL VB_TRUE = -1;
const KEVU_BOOL VB_FALSE = 0;
const int CCH_VALUE = 256;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_device.Start(nullptr)); }
    void TearDown() override { KEVU_Disconnect(); }

    CDeviceUnderTest m_device;
};

// The value text of KEVU_GetValue without its padding, or "(failed)".
std::string ValueOf(const char* szName)
{
    char achValue[CCH_VALUE];
    if (KEVU_GetValue(szName, achValue) != VB_TRUE)
        return "(failed)";
    std::string sValue(achValue, CCH_VALUE);
    return sValue.erase(sValue.find_last_not_of(' ') + 1);
}

// The next NUL-terminated reply string of the Rcode channel, read through the export.
std::string NextReplyString()
{
    std::string s;
    char ch;
    while (KEVU_ReceiveRcodeReply(&ch, 1) == VB_TRUE && ch != '\0')
        s += ch;
    return s;
}

// The picture on a device context, as the COLORREFs of its pixels from the top row on.
std::vector<COLORREF> PixelsOf(const CMemoryDc& dc, int cx, int cy)
{
    std::vector<COLORREF> vPixels;
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            vPixels.push_back(GetPixel(dc.Handle(), x, y));
    return vPixels;
}

// What the library draws from the camera frame packet of this picture.
std::vector<COLORREF> DrawnFrameOf(const BYTE* pbRgb)
{
    std::vector<BYTE> vbFrame(CB_LARGE_IMAGE);
    EncodeCameraFrame(vbFrame.data(), pbRgb);
    std::vector<BYTE> vbBitmap(CB_LARGE_IMAGE_BITMAP);
    DecodeLargeImage(vbBitmap.data(), vbFrame.data());
    std::vector<COLORREF> vPixels;
    for (int y = 0; y < CY_LARGE_IMAGE; ++y)
        for (int x = 0; x < CX_LARGE_IMAGE; ++x) {
            const BYTE* pb = &vbBitmap[3 * (static_cast<size_t>(CY_LARGE_IMAGE - 1 - y) * CX_LARGE_IMAGE + x)];
            vPixels.push_back(RGB(pb[2], pb[1], pb[0]));
        }
    return vPixels;
}

// A camera frame fetched through the export, as drawn on a device context.
std::vector<COLORREF> FetchedFrame()
{
    CMemoryDc dc(CX_LARGE_IMAGE, CY_LARGE_IMAGE);
    EXPECT_TRUE(dc.IsReady());
    EXPECT_EQ(VB_TRUE, KEVU_GetLargeImage(dc.Handle()));
    return PixelsOf(dc, CX_LARGE_IMAGE, CY_LARGE_IMAGE);
}

// What the library draws of frame iFrame of the scene.
std::vector<COLORREF> PictureOf(const CScene& scene, unsigned int iFrame)
{
    std::vector<BYTE> vbRgb(CB_PICTURE);
    scene.Render(iFrame, vbRgb.data());
    return DrawnFrameOf(vbRgb.data());
}

TEST_F(EndToEnd, ConnectsTheTelemetryChannelAlone)
{
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 0));
    EXPECT_EQ(VB_FALSE, KEVU_SendCommandString("LIST")) << "the Rcode channel stays closed";
    BYTE abMap[CB_COLOR_DATA];
    EXPECT_EQ(VB_TRUE, KEVU_GetColorData(abMap));
}

TEST_F(EndToEnd, ConnectsBothChannelsAndReadsTheVersion)
{
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    EXPECT_EQ("260", ValueOf("NL_Version"));
}

TEST_F(EndToEnd, ReadsVariablesThatFollowTheClock)
{
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    const int nTicksBefore = std::atoi(ValueOf("NL_Ticks").c_str());
    Sleep(300);
    EXPECT_GT(std::atoi(ValueOf("NL_Ticks").c_str()), nTicksBefore) << "tenths of a second since the start";
    const int mvBattery = std::atoi(ValueOf("NL_Battery").c_str());
    EXPECT_GE(mvBattery, 6000);
    EXPECT_LE(mvBattery, 8200);
}

TEST_F(EndToEnd, SendsACommandAndReadsItsReplyStrings)
{
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    KEVU_PurgeReply();
    ASSERT_EQ(VB_TRUE, KEVU_SendCommandString("SET e2e_value -1234"));
    EXPECT_EQ("SET e2e_value -1234\r\n", NextReplyString());
    EXPECT_EQ("OK\r\n", NextReplyString());
    EXPECT_EQ("-1234", ValueOf("e2e_value"));

    KEVU_PurgeReply();
    ASSERT_EQ(VB_TRUE, KEVU_SendCommandString("PRINT:%d:e2e_none"));
    EXPECT_EQ("PRINT:%d:e2e_none\r\n", NextReplyString());
    EXPECT_EQ("ERROR: no variable e2e_none\r\n", NextReplyString());
}

TEST_F(EndToEnd, ColourMapAndCameraFrameShowTheScene)
{
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    const CScene scene;
    std::vector<BYTE> vbRgb(CB_PICTURE);
    std::vector<BYTE> vbExpected(CB_COLOR_DATA);
    std::vector<BYTE> vbMap(CB_COLOR_DATA);

    // Before any camera frame the map is that of frame 0; the first frame fetched is frame 1.
    scene.Render(0, vbRgb.data());
    DetectColors(vbExpected.data(), vbRgb.data());
    std::fill_n(vbExpected.begin() + OFFSET_COLOR_DATA_CLEARED, CB_COLOR_DATA_CLEARED, 0);
    ASSERT_EQ(VB_TRUE, KEVU_GetColorData(vbMap.data()));
    EXPECT_EQ(vbExpected, vbMap);

    EXPECT_EQ(PictureOf(scene, 1), FetchedFrame());
    scene.Render(1, vbRgb.data());
    DetectColors(vbExpected.data(), vbRgb.data());
    std::fill_n(vbExpected.begin() + OFFSET_COLOR_DATA_CLEARED, CB_COLOR_DATA_CLEARED, 0);
    ASSERT_EQ(VB_TRUE, KEVU_GetColorData(vbMap.data()));
    EXPECT_EQ(vbExpected, vbMap) << "the map is that of the frame last taken";

    ASSERT_NE(scene.PositionAt(1), scene.PositionAt(2));
    EXPECT_EQ(PictureOf(scene, 2), FetchedFrame()) << "each fetch takes a new frame";
    EXPECT_EQ("2", ValueOf("NL_Frame"));
    EXPECT_EQ(std::to_string(scene.PositionAt(2)), ValueOf("NL_BallX"));
}

TEST_F(EndToEnd, ServesTheNextClientAfterTheFirstLeaves)
{
    for (int iClient = 0; iClient < 3; ++iClient) {
        ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1)) << "client " << iClient;
        EXPECT_EQ("260", ValueOf("NL_Version"));
        KEVU_Disconnect();
    }
}

TEST_F(EndToEnd, TelemetryArraysCarryTheirVariables)
{
    CRcodeSocket rcode;
    CTelemetrySocket telemetry;
    ASSERT_TRUE(rcode.Connect(TestAddress()));
    ASSERT_TRUE(telemetry.Connect(TestAddress()));
    ASSERT_TRUE(rcode.SendString("SET e2e_a -5"));
    char szReply[128];
    ASSERT_TRUE(rcode.ReceiveString(szReply, sizeof szReply));
    ASSERT_TRUE(rcode.ReceiveString(szReply, sizeof szReply));
    ASSERT_STREQ("OK\r\n", szReply);

    ASSERT_TRUE(rcode.DefineTelemetryArray(23, "NL_Version;e2e_a;NL_Frame", 6));
    // The interpreter and the telemetry server are two threads of the device: once a query after
    // the definition is answered, the definition has been carried out. The query skips the
    // definition's own answers, which a busy machine may deliver after the definition's purge.
    char szValue[128];
    ASSERT_TRUE(rcode.QueryValue("e2e_a", szValue, sizeof szValue, true));
    ASSERT_EQ("-5", std::string(szValue).substr(0, 2));
    BYTE ab[6];
    ASSERT_TRUE(telemetry.ReadTelemetryArray(23, ab, sizeof ab));
    const BYTE abExpected[6] = {260 & 0xFF, 260 >> 8, 0xFB, 0xFF, 0, 0};
    EXPECT_EQ(0, memcmp(abExpected, ab, sizeof ab));

    EXPECT_FALSE(telemetry.ReadTelemetryArray(24, ab, sizeof ab)) << "no array carries 24";
}

// The camera shows a picture file in place of the scene.
TEST(EndToEndImage, TheCameraShowsThePictureFile)
{
    // Blue on the left, a red bar along the top: a flip or a red/blue swap shows.
    std::vector<BYTE> vbRgb(CB_PICTURE);
    for (int y = 0; y < CY_PICTURE; ++y)
        for (int x = 0; x < CX_PICTURE; ++x) {
            BYTE* pb = &vbRgb[3 * (static_cast<size_t>(y) * CX_PICTURE + x)];
            pb[0] = y < 20 ? 220 : 40;
            pb[1] = 60;
            pb[2] = x < 50 ? 220 : 40;
        }
    const std::string sPath = "end_to_end_" + TestAddressText() + ".png";
    int nErrno = 0;
    ASSERT_TRUE(SavePictureFile({vbRgb.data(), CX_PICTURE, CY_PICTURE, 3, FORMAT_PNG, 0}, sPath.c_str(), &nErrno))
        << std::strerror(nErrno);
    CScene scene;
    ASSERT_TRUE(scene.LoadImageFile(sPath.c_str()));

    CDeviceUnderTest device;
    ASSERT_TRUE(device.Start(sPath.c_str()));
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 0));
    EXPECT_EQ(PictureOf(scene, 1), FetchedFrame());
    KEVU_Disconnect();
    std::remove(sPath.c_str());
}

TEST(EndToEndImage, AFileThatIsNoPictureDoesNotStart)
{
    CDeviceUnderTest device;
    EXPECT_FALSE(device.Start("no_such_picture.png"));
    EXPECT_EQ(VB_FALSE, KEVU_Connect(TestAddress(), 0)) << "nothing serves";
    KEVU_Disconnect();
}

} // namespace
