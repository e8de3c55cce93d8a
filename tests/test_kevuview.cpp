// The viewer end to end on a real window system (Wine on a virtual X display): against the
// simulated device showing a picture file, its window must show the camera picture and the merged
// colour-detection map exactly as the library decodes and paints them, at twice their size or at
// the size its window is given, with a label under each and the channel legend, and its title bar
// the frame rate, whole even at its least size; when the device goes away and comes back, it must
// say so and show pictures again; closed while its fetch waits for a slow device, it must end at
// once; where nothing answers, it must say so in a message box and exit.
#include "VBKEVU/VBKEVU.h"
#include "kevuh25.h"
#include "pictures/picture_encoder.h"
#include "pictures/pixel_order.h"
#include "simulator/device.h"
#include "simulator/picture.h"
#include "tests/device_scripts.h"
#include "tests/memory_dc.h"
#include "tests/test_address.h"
#include "tools/picture_files/colour_legend.h"
#include "tools/kevuview/viewer_layout.h"
#include "tools/kevuview/window_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

const char PICTURE_FILE[] = "kevuview_picture.png";
const char CAPTURE_FILE[] = "kevuview_capture.bmp";
// The capture again, for a person to look at.
const char CAPTURE_PNG_FILE[] = "kevuview_capture.png";
const char RESIZED_CAPTURE_FILE[] = "kevuview_resized.bmp";
const char RESIZED_CAPTURE_PNG_FILE[] = "kevuview_resized.png";
const char RECONNECTING_CAPTURE_FILE[] = "kevuview_reconnecting.bmp";
const char RECONNECTING_CAPTURE_PNG_FILE[] = "kevuview_reconnecting.png";
// More than one of the viewer's ticks.
const DWORD TICK_WAIT_MS = 150;
const int FRAMES_BEFORE_CAPTURE = 5;
const DWORD VIEWER_RUN_MS = 120000;
const DWORD WINDOW_WAIT_MS = 60000;
// Far less than the rest of a fetch that the closing window would otherwise wait for, far more
// than a stopped fetch and the process's end take on a busy machine.
const DWORD CLOSE_WAIT_MS = 5000;
// More than the device's marker takes to come back to where it started.
const unsigned int FRAMES_SEARCHED = 1000;

// A picture as the tests compare them: top row first, 3 bytes a pixel in the order blue, green, red.
struct Picture {
    int cx = 0;
    int cy = 0;
    std::vector<BYTE> bgr;
    const BYTE* Pixel(int x, int y) const { return &bgr[3 * (static_cast<size_t>(y) * cx + x)]; }
};

// From a 24-bit bottom-up bitmap whose rows are padded to 4 bytes.
Picture FromBottomUp(int cx, int cy, const BYTE* pbBits)
{
    Picture picture;
    picture.cx = cx;
    picture.cy = cy;
    const int cbRow = (3 * cx + 3) / 4 * 4;
    for (int y = 0; y < cy; ++y) {
        const BYTE* pbRow = pbBits + static_cast<size_t>(cy - 1 - y) * cbRow;
        picture.bgr.insert(picture.bgr.end(), pbRow, pbRow + 3 * cx);
    }
    return picture;
}

// Each pixel as an nScale by nScale square.
Picture Scaled(const Picture& picture, int nScale)
{
    Picture scaled;
    scaled.cx = picture.cx * nScale;
    scaled.cy = picture.cy * nScale;
    for (int y = 0; y < scaled.cy; ++y)
        for (int x = 0; x < scaled.cx; ++x) {
            const BYTE* pb = picture.Pixel(x / nScale, y / nScale);
            scaled.bgr.insert(scaled.bgr.end(), pb, pb + 3);
        }
    return scaled;
}

bool ReadBmpFile(const char* szPath, Picture* pPicture)
{
    FILE* pFile = std::fopen(szPath, "rb");
    if (pFile == nullptr)
        return false;
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER header;
    std::vector<BYTE> bits;
    bool bRead = std::fread(&file, sizeof file, 1, pFile) == 1 && std::fread(&header, sizeof header, 1, pFile) == 1 &&
                 file.bfType == 0x4D42 && header.biBitCount == 24 && header.biCompression == BI_RGB &&
                 header.biWidth > 0 && header.biHeight > 0;
    if (bRead) {
        bits.resize(static_cast<size_t>((3 * header.biWidth + 3) / 4 * 4) * header.biHeight);
        bRead = std::fseek(pFile, static_cast<long>(file.bfOffBits), SEEK_SET) == 0 &&
                std::fread(bits.data(), bits.size(), 1, pFile) == 1;
    }
    std::fclose(pFile);
    if (bRead)
        *pPicture = FromBottomUp(header.biWidth, header.biHeight, bits.data());
    return bRead;
}

bool WritePngFile(const char* szPath, const Picture& picture)
{
    std::vector<BYTE> rgb(picture.bgr.size());
    SwapRedAndBlue(picture.bgr.data(), 3L * picture.cx, rgb.data(), 3L * picture.cx, picture.cx, picture.cy, false);
    int nErrno = 0;
    return SavePictureFile({rgb.data(), picture.cx, picture.cy, 3, FORMAT_PNG, 0}, szPath, &nErrno);
}

void FillRect(BYTE* pbRgb, int x0, int y0, int cx, int cy, BYTE bRed, BYTE bGreen, BYTE bBlue)
{
    for (int y = y0; y < y0 + cy; ++y)
        for (int x = x0; x < x0 + cx; ++x) {
            BYTE* pb = pbRgb + 3 * (y * CX_PICTURE + x);
            pb[0] = bRed;
            pb[1] = bGreen;
            pb[2] = bBlue;
        }
}

// A still camera picture without symmetry, so that a flipped, shifted or colour-swapped drawing
// shows: a red F at the top left, and patches in the colours of the detection channels.
void MakePicture(BYTE* pbRgb)
{
    FillRect(pbRgb, 0, 0, CX_PICTURE, CY_PICTURE, 40, 40, 60);
    FillRect(pbRgb, 10, 10, 12, 70, 255, 0, 0);
    FillRect(pbRgb, 22, 10, 40, 12, 255, 0, 0);
    FillRect(pbRgb, 22, 38, 26, 12, 255, 0, 0);
    FillRect(pbRgb, 100, 16, 50, 30, 151, 255, 54);
    FillRect(pbRgb, 120, 70, 30, 50, 135, 114, 255);
    FillRect(pbRgb, 20, 100, 60, 24, 180, 121, 88);
    FillRect(pbRgb, 90, 96, 20, 20, 255, 81, 146);
}

// What the library draws for the device's frame of the picture.
Picture ExpectedCamera(const BYTE* pbRgb)
{
    std::vector<BYTE> frame(CB_LARGE_IMAGE);
    EncodeCameraFrame(frame.data(), pbRgb);
    std::vector<BYTE> bitmap(CB_LARGE_IMAGE_BITMAP);
    DecodeLargeImage(bitmap.data(), frame.data());
    return FromBottomUp(CX_LARGE_IMAGE, CY_LARGE_IMAGE, bitmap.data());
}

// What the library draws for the device's map of the picture, painted on a memory device context.
Picture ExpectedMap(const BYTE* pbRgb)
{
    std::vector<BYTE> map(CB_COLOR_DATA);
    DetectColors(map.data(), pbRgb);
    // As KEVU_GetColorData hands the map over.
    std::memset(&map[OFFSET_COLOR_DATA_CLEARED], 0, CB_COLOR_DATA_CLEARED);

    CMemoryDc dc(CX_COLOR_DATA, CY_COLOR_DATA);
    KEVU_RenderMergedColorDetect(map.data(), dc.Handle());
    return FromBottomUp(CX_COLOR_DATA, CY_COLOR_DATA, dc.Bits());
}

// How many pixels of the capture from (x0, y0) differ from the expected picture; the first of them
// described in *pstrFirst.
int CountDiffering(const Picture& capture, int x0, int y0, const Picture& expected, std::string* pstrFirst)
{
    int cDiffering = 0;
    for (int y = 0; y < expected.cy; ++y)
        for (int x = 0; x < expected.cx; ++x) {
            const BYTE* pbGot = capture.Pixel(x0 + x, y0 + y);
            const BYTE* pbExpected = expected.Pixel(x, y);
            if (std::memcmp(pbGot, pbExpected, 3) == 0)
                continue;
            if (cDiffering++ == 0)
                *pstrFirst = "first at (" + std::to_string(x) + ", " + std::to_string(y) + "): blue, green, red " +
                             std::to_string(pbGot[0]) + ", " + std::to_string(pbGot[1]) + ", " +
                             std::to_string(pbGot[2]) + " instead of " + std::to_string(pbExpected[0]) + ", " +
                             std::to_string(pbExpected[1]) + ", " + std::to_string(pbExpected[2]);
        }
    return cDiffering;
}

// The capture must show, at (x0, y0), the library's drawing of one of the device's frames: the
// device moves a marker over the still picture, and which frame the viewer drew last is its own
// timing. Frames with the marker at the same place are the same picture and are compared once.
void ExpectSomeFrameShown(const Picture& capture, const VIEW_RECT& rc, int nScale, const CScene& scene,
                          Picture (*pfnExpected)(const BYTE* pbRgb), const char* szWhat)
{
    std::vector<BYTE> rgb(CB_PICTURE);
    std::set<int> positions;
    int cFewest = -1;
    std::string strNearest;
    for (unsigned int iFrame = 0; iFrame < FRAMES_SEARCHED && cFewest != 0; ++iFrame) {
        if (!positions.insert(scene.PositionAt(iFrame)).second)
            continue;
        scene.Render(iFrame, rgb.data());
        std::string strFirst;
        const Picture expected = Scaled(pfnExpected(rgb.data()), nScale);
        if (expected.cx != rc.cx || expected.cy != rc.cy) {
            ADD_FAILURE() << szWhat << " has room for " << rc.cx << " x " << rc.cy << ", not " << expected.cx << " x "
                          << expected.cy;
            return;
        }
        const int cDiffering = CountDiffering(capture, rc.x, rc.y, expected, &strFirst);
        if (cFewest < 0 || cDiffering < cFewest) {
            cFewest = cDiffering;
            strNearest = "frame " + std::to_string(iFrame) + " differs in " + std::to_string(cDiffering) +
                         " pixels, " + strFirst;
        }
    }
    EXPECT_EQ(0, cFewest) << szWhat << " is none of the device's frames; the nearest: " << strNearest;
}

// The viewer runs on a desktop of this test's own, made here, so that its windows go to this
// test's X display: the Wine processes of other tests, started without a display, may own the
// default desktop, and with it the choice of a graphics driver that has none.
const char* ViewerDesktop()
{
    static std::string strDesktop;
    if (strDesktop.empty()) {
        const std::string strName = "kevuview-" + std::to_string(GetCurrentProcessId());
        HDESK hDesktop = CreateDesktopA(strName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        // This thread looks for the viewer's windows there, and its own first window system call
        // starts the desktop with this process's display.
        if (hDesktop != nullptr && SetThreadDesktop(hDesktop) && GetDesktopWindow() != nullptr)
            strDesktop = strName;
    }
    return strDesktop.c_str();
}

class CViewerProcess {
public:
    // Starts kevuview.exe from beside this program with the arguments.
    bool Start(const std::string& strArguments)
    {
        char szPath[MAX_PATH];
        const DWORD cch = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
        std::string strDirectory(szPath, cch);
        strDirectory.erase(strDirectory.find_last_of("\\/") + 1);
        std::string strCommand = "\"" + strDirectory + "kevuview.exe\" " + strArguments;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string strDesktop = ViewerDesktop();
        if (strDesktop.empty())
            return false;
        si.lpDesktop = &strDesktop[0];
        return CreateProcessA(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi) != 0;
    }

    // The exit code, or -1 when it did not end in time; then it is ended.
    long WaitForExit(DWORD dwTimeoutMs)
    {
        DWORD dwExitCode = 0;
        if (WaitForSingleObject(m_pi.hProcess, dwTimeoutMs) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(m_pi.hProcess, &dwExitCode)) {
            TerminateProcess(m_pi.hProcess, 1);
            WaitForSingleObject(m_pi.hProcess, INFINITE);
            return -1;
        }
        return static_cast<long>(dwExitCode);
    }

    DWORD ProcessId() const { return m_pi.dwProcessId; }

    ~CViewerProcess()
    {
        if (m_pi.hProcess == nullptr)
            return;
        if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_pi.hProcess, 1);
        CloseHandle(m_pi.hThread);
        CloseHandle(m_pi.hProcess);
    }

private:
    PROCESS_INFORMATION m_pi = {};
};

struct WindowSearch {
    DWORD dwProcessId;
    const char* szClass;
    HWND hwnd;
};

BOOL CALLBACK FindWindowOfProcess(HWND hwnd, LPARAM lParam)
{
    WindowSearch* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hwnd, &dwProcessId);
    char szClass[32];
    if (dwProcessId != pSearch->dwProcessId || !IsWindowVisible(hwnd) ||
        GetClassNameA(hwnd, szClass, sizeof szClass) == 0 || std::strcmp(szClass, pSearch->szClass) != 0)
        return TRUE;
    pSearch->hwnd = hwnd;
    return FALSE;
}

// A visible top-level window of the class that the process shows, or null when none came in time.
HWND WaitForWindow(DWORD dwProcessId, const char* szClass, DWORD dwTimeoutMs)
{
    WindowSearch search = {dwProcessId, szClass, nullptr};
    for (DWORD dwWaited = 0; search.hwnd == nullptr && dwWaited < dwTimeoutMs; dwWaited += 100) {
        Sleep(100);
        EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    }
    return search.hwnd;
}

BOOL CALLBACK CollectText(HWND hwnd, LPARAM lParam)
{
    char szText[512];
    if (GetWindowTextA(hwnd, szText, sizeof szText) > 0)
        *reinterpret_cast<std::string*>(lParam) += std::string(szText) + "\n";
    return TRUE;
}

std::string WindowTitle(HWND hwnd)
{
    char szTitle[256] = "";
    GetWindowTextA(hwnd, szTitle, sizeof szTitle);
    return szTitle;
}

// The legend as the viewer should show it: the tools' legend in the colours the library paints.
Picture ExpectedLegend()
{
    COLORREF acrColours[KEVU_COLOR_CHANNELS];
    ChannelColours(acrColours);
    const RGB_PICTURE legend = ColourLegend(VIEW_CX_MAP, acrColours);
    Picture picture;
    picture.cx = legend.cx;
    picture.cy = legend.cy;
    picture.bgr.resize(legend.vbRgb.size());
    SwapRedAndBlue(legend.vbRgb.data(), 3L * legend.cx, picture.bgr.data(), 3L * legend.cx, legend.cx, legend.cy, false);
    return picture;
}

// Some pixels of the label's band differ from its background, the colour of its corner: its text.
void ExpectLabelWritten(const Picture& capture, const VIEW_RECT& rc, const char* szWhat)
{
    const BYTE* pbBackground = capture.Pixel(rc.x, rc.y);
    int cWritten = 0;
    for (int y = rc.y; y < rc.y + rc.cy; ++y)
        for (int x = rc.x; x < rc.x + rc.cx; ++x)
            cWritten += std::memcmp(capture.Pixel(x, y), pbBackground, 3) != 0;
    EXPECT_GT(cWritten, 20) << szWhat << " has no label written under it";
}

// The capture of a viewer that showed the picture file at nScale: both pictures, the labels and
// the legend where the layout puts them.
void ExpectViewAt(const char* szCapture, const char* szCapturePng, int nScale)
{
    Picture capture;
    ASSERT_TRUE(ReadBmpFile(szCapture, &capture)) << szCapture;
    WritePngFile(szCapturePng, capture);
    ASSERT_EQ(ViewClientWidth(nScale), capture.cx);
    ASSERT_EQ(ViewClientHeight(nScale), capture.cy);
    const VIEW_LAYOUT layout = ViewLayout(capture.cx, capture.cy);
    EXPECT_EQ(nScale, layout.dScale);
    // The pictures as the device makes them from the file, which is what it encodes.
    std::unique_ptr<CScene> pScene(new CScene);
    ASSERT_TRUE(pScene->LoadImageFile(PICTURE_FILE));
    ExpectSomeFrameShown(capture, layout.camera, nScale, *pScene, ExpectedCamera, "the camera picture");
    ExpectSomeFrameShown(capture, layout.map, nScale, *pScene, ExpectedMap, "the colour-detection map");
    std::string strFirst;
    EXPECT_EQ(0, CountDiffering(capture, layout.legend.x, layout.legend.y, Scaled(ExpectedLegend(), nScale), &strFirst))
        << "the legend: " << strFirst;
    ExpectLabelWritten(capture, layout.cameraLabel, "the camera picture");
    ExpectLabelWritten(capture, layout.mapLabel, "the colour-detection map");
}

void WritePictureFile()
{
    std::vector<BYTE> picture(CB_PICTURE);
    MakePicture(picture.data());
    int nErrno = 0;
    ASSERT_TRUE(SavePictureFile({picture.data(), CX_PICTURE, CY_PICTURE, 3, FORMAT_PNG, 0}, PICTURE_FILE, &nErrno));
}

TEST(Viewer, ShowsBothPicturesAtTwiceTheirSizeWithLabelsAndTheLegend)
{
    WritePictureFile();
    std::remove(CAPTURE_FILE);
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), PICTURE_FILE)) << TestAddressText();
    CViewerProcess viewer;
    ASSERT_TRUE(viewer.Start(TestAddressText() + " --frames " + std::to_string(FRAMES_BEFORE_CAPTURE) +
                             " --capture " + CAPTURE_FILE));
    EXPECT_EQ(0, viewer.WaitForExit(VIEWER_RUN_MS));
    device.Stop();
    ExpectViewAt(CAPTURE_FILE, CAPTURE_PNG_FILE, VIEW_SCALE_DEFAULT);
}

TEST(Viewer, ResizesThePicturesWithItsWindow)
{
    WritePictureFile();
    std::remove(RESIZED_CAPTURE_FILE);
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), PICTURE_FILE)) << TestAddressText();
    CViewerProcess viewer;
    // Long enough for the window to be resized and drawn again at its new size.
    ASSERT_TRUE(viewer.Start(TestAddressText() + " --frames 40 --capture " + RESIZED_CAPTURE_FILE));
    HWND hwndViewer = WaitForWindow(viewer.ProcessId(), "kevuview", WINDOW_WAIT_MS);
    ASSERT_NE(nullptr, hwndViewer) << "no viewer window";
    const int nScale = 3;
    RECT rc = {0, 0, ViewClientWidth(nScale), ViewClientHeight(nScale)};
    AdjustWindowRect(&rc, static_cast<DWORD>(GetWindowLongA(hwndViewer, GWL_STYLE)), FALSE);
    ASSERT_TRUE(SetWindowPos(hwndViewer, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(0, viewer.WaitForExit(VIEWER_RUN_MS));
    device.Stop();
    ExpectViewAt(RESIZED_CAPTURE_FILE, RESIZED_CAPTURE_PNG_FILE, nScale);
}

// The title's rate of frames, or -1 when it shows none.
double RateInTitle(HWND hwnd)
{
    const std::regex reRate("kevuview " + std::regex_replace(TestAddressText(), std::regex("\\."), "\\.") +
                            " - ([0-9]+\\.[0-9]) frames/s");
    const std::string strTitle = WindowTitle(hwnd);
    std::smatch match;
    return std::regex_match(strTitle, match, reRate) ? std::stod(match.str(1)) : -1;
}

// Waits until the title says what the predicate looks for; false when it did not in time.
bool WaitForTitle(HWND hwnd, bool (*pfnShows)(HWND hwnd))
{
    for (DWORD dwWaited = 0; dwWaited < WINDOW_WAIT_MS && IsWindow(hwnd); dwWaited += 50) {
        if (pfnShows(hwnd))
            return true;
        Sleep(50);
    }
    return false;
}

bool ShowsFrames(HWND hwnd)
{
    return RateInTitle(hwnd) > 0;
}

bool ShowsReconnecting(HWND hwnd)
{
    return WindowTitle(hwnd) == "kevuview " + TestAddressText() + " - no device, reconnecting";
}

TEST(Viewer, ShowsItsFrameRateInTheTitleBar)
{
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr)) << TestAddressText();
    CViewerProcess viewer;
    // Long enough for the rate of a whole second at ten frames a second.
    ASSERT_TRUE(viewer.Start(TestAddressText() + " --frames 30"));
    HWND hwndViewer = WaitForWindow(viewer.ProcessId(), "kevuview", WINDOW_WAIT_MS);
    ASSERT_NE(nullptr, hwndViewer) << "no viewer window";
    // The title shows the rate of each second past; one in which frames came shows more than 0.
    EXPECT_TRUE(WaitForTitle(hwndViewer, ShowsFrames)) << "last title: " << WindowTitle(hwndViewer);
    EXPECT_EQ(0, viewer.WaitForExit(VIEWER_RUN_MS));
}

// Whether the title's text fits its bar beside the window's icon and its three buttons.
bool TitleFits(HWND hwnd)
{
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return false;
    HFONT hfont = CreateFontIndirectA(&metrics.lfCaptionFont);
    HDC hdc = GetDC(nullptr);
    HGDIOBJ hfontOld = SelectObject(hdc, hfont);
    const std::string strTitle = WindowTitle(hwnd);
    SIZE size = {};
    GetTextExtentPoint32A(hdc, strTitle.c_str(), static_cast<int>(strTitle.size()), &size);
    SelectObject(hdc, hfontOld);
    ReleaseDC(nullptr, hdc);
    DeleteObject(hfont);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    const int cxBar = rc.right - rc.left - 2 * GetSystemMetrics(SM_CXFRAME) - GetSystemMetrics(SM_CXSMICON) -
                      3 * GetSystemMetrics(SM_CXSIZE);
    return size.cx > 0 && size.cx <= cxBar;
}

TEST(Viewer, ConnectsAgainWhenTheDeviceComesBack)
{
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr)) << TestAddressText();
    CViewerProcess viewer;
    ASSERT_TRUE(viewer.Start(TestAddressText()));
    HWND hwndViewer = WaitForWindow(viewer.ProcessId(), "kevuview", WINDOW_WAIT_MS);
    ASSERT_NE(nullptr, hwndViewer) << "no viewer window";
    ASSERT_TRUE(WaitForTitle(hwndViewer, ShowsFrames)) << "last title: " << WindowTitle(hwndViewer);

    device.Stop();
    EXPECT_TRUE(WaitForTitle(hwndViewer, ShowsReconnecting)) << "last title: " << WindowTitle(hwndViewer);
    // Meanwhile the window shows no stale frame: the camera's place is black, its label says why.
    Sleep(2 * TICK_WAIT_MS);
    ASSERT_TRUE(SaveClientArea(hwndViewer, RECONNECTING_CAPTURE_FILE));
    Picture capture;
    ASSERT_TRUE(ReadBmpFile(RECONNECTING_CAPTURE_FILE, &capture));
    WritePngFile(RECONNECTING_CAPTURE_PNG_FILE, capture);
    const VIEW_LAYOUT layout = ViewLayout(capture.cx, capture.cy);
    Picture black;
    black.cx = layout.camera.cx;
    black.cy = layout.camera.cy;
    black.bgr.assign(3 * static_cast<size_t>(black.cx) * black.cy, 0);
    std::string strFirst;
    EXPECT_EQ(0, CountDiffering(capture, layout.camera.x, layout.camera.y, black, &strFirst))
        << "a frame stays shown: " << strFirst;
    ExpectLabelWritten(capture, layout.cameraLabel, "the camera's place");
    // Made as small as it goes, the window still shows the whole of this, its longest title.
    SetWindowPos(hwndViewer, nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(TICK_WAIT_MS);
    EXPECT_TRUE(TitleFits(hwndViewer)) << WindowTitle(hwndViewer);
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    EXPECT_TRUE(WaitForTitle(hwndViewer, ShowsFrames)) << "last title: " << WindowTitle(hwndViewer);

    PostMessageA(hwndViewer, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, viewer.WaitForExit(VIEWER_RUN_MS));
}

TEST(Viewer, ClosesAtOnceWhileItsFetchWaitsForTheDevice)
{
    // A device that greets, then keeps each fetch of a frame of the viewer waiting some 10 s.
    CScriptedPeer device(TELEMETRY_PORT, NothingReadyInTimeScript());
    ASSERT_TRUE(device.IsListening()) << TestAddressText();
    CViewerProcess viewer;
    ASSERT_TRUE(viewer.Start(TestAddressText()));
    HWND hwndViewer = WaitForWindow(viewer.ProcessId(), "kevuview", WINDOW_WAIT_MS);
    ASSERT_NE(nullptr, hwndViewer) << "no viewer window";
    // The greeting's byte and two requests: nine asks of the first fetch, some 8 s, are still to come.
    for (DWORD dwWaited = 0; device.Received().size() < 3 && dwWaited < WINDOW_WAIT_MS; dwWaited += 100)
        Sleep(100);
    ASSERT_GE(device.Received().size(), 3u);
    PostMessageA(hwndViewer, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, viewer.WaitForExit(CLOSE_WAIT_MS));
}

struct VIEWER_REFUSAL {
    const char* szName;
    // After the address, or in its place when the address is left out.
    const char* szArguments;
    bool bAddress;
    const char* szSays;
    long nExit;
};

// What the viewer cannot do it says in a message box with the cause, and exits with its status.
TEST(Viewer, SaysWhyItCannotStartAndExits)
{
    const VIEWER_REFUSAL aRefusals[] = {
        {"nothing answers", "", true, "Cannot connect to the KEVU device at ", 1},
        // Before it shows a picture: the capture's folder is not there.
        {"capture into a missing folder", " --frames 1 --capture no_such_folder/capture.bmp", true,
         "Cannot write the capture no_such_folder/capture.bmp: No such file or directory.", 3},
        {"no address", "127.1", false,
         "127.1 is not an address: give four numbers from 0 to 255 (192.168.0.10) or a host name.", 2},
    };
    for (const VIEWER_REFUSAL& refusal : aRefusals) {
        SCOPED_TRACE(refusal.szName);
        CViewerProcess viewer;
        ASSERT_TRUE(viewer.Start((refusal.bAddress ? TestAddressText() : std::string()) + refusal.szArguments));
        // The dialog class of a message box.
        HWND hwndMessage = WaitForWindow(viewer.ProcessId(), "#32770", WINDOW_WAIT_MS);
        ASSERT_NE(nullptr, hwndMessage) << "no message box";
        std::string strText;
        EnumChildWindows(hwndMessage, CollectText, reinterpret_cast<LPARAM>(&strText));
        EXPECT_NE(std::string::npos, strText.find(refusal.szSays)) << strText;
        PostMessageA(hwndMessage, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(refusal.nExit, viewer.WaitForExit(VIEWER_RUN_MS));
    }
}

} // namespace
