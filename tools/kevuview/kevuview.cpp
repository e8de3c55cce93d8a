// kevuview: a live view of a KEVU device, its camera picture beside its merged colour-detection
// map, fetched through kevu.h ten times a second on a thread of its own, so that the window
// answers (and closes at once) whatever the device does. Each picture is set on a memory device
// context at its own size; the window shows them scaled to its size, a label under each and the
// channel legend under the map. When the device goes away the viewer says so, and its handle
// connects again by itself until the device is back.
#include "kevu/kevu.h"
#include "pictures/pixel_order.h"
#include "pictures/whole_file.h"
#include "tools/picture_files/colour_legend.h"
#include "tools/common/numbers.h"
#include "tools/common/report.h"
#include "tools/kevuview/memory_picture.h"
#include "tools/kevuview/viewer_layout.h"
#include "tools/kevuview/window_capture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char VIEWER_NAME[] = "kevuview";
const char USAGE[] =
    "Usage: kevuview ADDRESS [--scale N] [--frames N] [--capture FILE.bmp]\n\n"
    "Shows the camera picture and the colour-detection map of the KEVU device at ADDRESS (four\n"
    "dotted-decimal numbers such as 192.168.0.10, or a host name), ten times a second, with the\n"
    "frame rate in the title bar.\n"
    "The pictures follow the window's size; when the device goes away, the viewer connects again\n"
    "by itself until it is back. Closing the window ends it at once.\n\n"
    "  --scale N          the pictures at N times their size at first (2 to 8; default 2)\n"
    "  --frames N         close after N ticks that showed both pictures\n"
    "  --capture FILE.bmp with --frames: save the window's pictures as it closes\n"
    "  --version          the viewer's version; --help (-h) this text";

// Told to the window by the fetching thread: new pictures are in theFetched.
const UINT WM_FETCHED = WM_APP + 1;
const DWORD TICK_MS = 100;
const DWORD RATE_PERIOD_MS = 1000;
// How often the window asks again that the call in progress end as it closes, since a call that
// begins after a cancel is not stopped by it.
const DWORD CANCEL_AGAIN_MS = 20;
const long SCALE_FIRST_MIN = 2;
const long SCALE_FIRST_MAX = 8;

const int EXIT_CONNECT_FAILED = 1;
const int EXIT_CAPTURE_FAILED = 3;
const int EXIT_NO_WINDOW = 4;

struct ViewerOptions {
    unsigned char abAddress[4];
    const char* szAddress;
    long nScale;
    long cFramesToShow; // 0: until closed
    const char* szCapture;
};

// What the fetching thread hands the window, under its lock: the last pictures, in the rows of a
// Windows bitmap, and how the last fetch went.
struct Fetched {
    CRITICAL_SECTION lock;
    unsigned char abCamera[KEVU_FRAME_BYTES];
    unsigned char abMap[KEVU_COLOR_PICTURE_BYTES];
    // The device answered the last fetch with a frame; and with its map after it.
    bool bFrame;
    bool bMap;
};

Fetched theFetched;

struct Viewer {
    ViewerOptions options;
    kevu_device* pDevice;
    HWND hwnd;
    // Set when the window closes; the fetching thread ends at it.
    HANDLE hStop;
    HANDLE hFetching;
    // The last pictures fetched, at their own size.
    CMemoryPicture camera;
    CMemoryPicture map;
    RGB_PICTURE legend;
    // Whether the last fetch brought a frame: the pictures held are the device's of now.
    bool bPicturesCurrent;
    long cFramesShown;
    // Camera frames since dwRateStart, for the rate in the title bar.
    long cRateFrames;
    DWORD dwRateStart;
    int nExitCode;
};

Viewer theViewer;

// The options into *pOptions; false, with why in *psWhy (empty for a bad command line, which the
// usage answers) and the exit status in *pnExit, when the viewer cannot start with them.
bool ParseOptions(int argc, char** argv, ViewerOptions* pOptions, std::string* psWhy, int* pnExit)
{
    *pnExit = EXIT_USAGE;
    pOptions->szAddress = NULL;
    pOptions->nScale = VIEW_SCALE_DEFAULT;
    pOptions->cFramesToShow = 0;
    pOptions->szCapture = NULL;
    for (int i = 1; i < argc; ++i) {
        const bool bValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--frames") == 0 && bValue) {
            if (!ParseWholeNumber(argv[++i], 1, 0x7FFFFFFF, &pOptions->cFramesToShow))
                return false;
        } else if (std::strcmp(argv[i], "--scale") == 0 && bValue) {
            if (!ParseWholeNumber(argv[++i], SCALE_FIRST_MIN, SCALE_FIRST_MAX, &pOptions->nScale))
                return false;
        } else if (std::strcmp(argv[i], "--capture") == 0 && bValue) {
            pOptions->szCapture = argv[++i];
        } else if (pOptions->szAddress == NULL && argv[i][0] != '-') {
            pOptions->szAddress = argv[i];
        } else {
            return false;
        }
    }
    // A capture is taken on the way out, so it needs a frame count.
    if (pOptions->szAddress == NULL || (pOptions->szCapture != NULL && pOptions->cFramesToShow <= 0))
        return false;
    const int code = kevu_resolve(pOptions->szAddress, pOptions->abAddress);
    if (code == KEVU_ERROR_HOST) {
        *pnExit = EXIT_CONNECT_FAILED;
        *psWhy = std::string("The host name ") + pOptions->szAddress + " is not known to the system's resolver.";
    } else if (code != KEVU_OK) {
        *psWhy = std::string(pOptions->szAddress) +
                 " is not an address: give four numbers from 0 to 255 (192.168.0.10) or a host name.";
    }
    return code == KEVU_OK;
}

// The capture's file can be written: its temporary file made now and removed, so that a folder that
// is not there is said at once rather than after the frames have been shown, and no file is left
// if the viewer never gets to the capture. False, with the system's reason, when not.
bool CaptureWritable(const char* szPath, std::string* psWhy)
{
    WHOLE_FILE whole;
    int nErrno = 0;
    if (!OpenWholeFile(szPath, &whole, &nErrno)) {
        *psWhy = std::string("Cannot write the capture ") + szPath + ": " + std::strerror(nErrno) + ".";
        return false;
    }
    CloseWholeFile(&whole, false, &nErrno);
    return true;
}

// The address first, so that a narrow title bar still shows which device and how it fares.
void ShowTitle(HWND hwnd, DWORD dwNow)
{
    char szTitle[96];
    if (theViewer.bPicturesCurrent) {
        const DWORD dwElapsed = dwNow - theViewer.dwRateStart;
        const long nTenths = static_cast<long>(theViewer.cRateFrames * 10000L / static_cast<long>(dwElapsed));
        std::snprintf(szTitle, sizeof szTitle, "%s %s - %ld.%ld frames/s", VIEWER_NAME, theViewer.options.szAddress,
                      nTenths / 10, nTenths % 10);
    } else {
        std::snprintf(szTitle, sizeof szTitle, "%s %s - no device, reconnecting", VIEWER_NAME,
                      theViewer.options.szAddress);
    }
    SetWindowTextA(hwnd, szTitle);
    theViewer.cRateFrames = 0;
    theViewer.dwRateStart = dwNow;
}

// The fetching thread: both pictures once a tick, each fetch waiting for the device here, up to
// 1 to 2 seconds a piece when it does not answer, while the window goes on answering. A lost
// connection is made again by the handle within the next fetches, which space their tries.
DWORD WINAPI FetchPictures(LPVOID)
{
    static unsigned char abCamera[KEVU_FRAME_BYTES];
    static unsigned char abCells[KEVU_COLOR_MAP_BYTES];
    static unsigned char abMap[KEVU_COLOR_PICTURE_BYTES];
    DWORD dwLastStart = GetTickCount() - TICK_MS;
    for (;;) {
        // A tick from the last fetch's start: ticks that fell due during a slow fetch are one.
        const DWORD dwGone = GetTickCount() - dwLastStart;
        if (WaitForSingleObject(theViewer.hStop, dwGone < TICK_MS ? TICK_MS - dwGone : 0) != WAIT_TIMEOUT)
            return 0;
        dwLastStart = GetTickCount();
        const bool bFrame = kevu_frame(theViewer.pDevice, abCamera, KEVU_LAYOUT_BGR_BOTTOM_UP) == KEVU_OK;
        const bool bMap = bFrame && kevu_color_map(theViewer.pDevice, abCells) == KEVU_OK &&
                          kevu_color_picture(abCells, abMap, KEVU_LAYOUT_BGR_BOTTOM_UP) == KEVU_OK;
        EnterCriticalSection(&theFetched.lock);
        theFetched.bFrame = bFrame;
        theFetched.bMap = bMap;
        if (bFrame)
            std::memcpy(theFetched.abCamera, abCamera, sizeof abCamera);
        if (bMap)
            std::memcpy(theFetched.abMap, abMap, sizeof abMap);
        LeaveCriticalSection(&theFetched.lock);
        PostMessageA(theViewer.hwnd, WM_FETCHED, 0, 0);
    }
}

// Ends the fetching thread at once, stopping the call it waits in.
void StopFetching()
{
    if (theViewer.hFetching == NULL)
        return;
    SetEvent(theViewer.hStop);
    do
        kevu_cancel(theViewer.pDevice);
    while (WaitForSingleObject(theViewer.hFetching, CANCEL_AGAIN_MS) == WAIT_TIMEOUT);
    CloseHandle(theViewer.hFetching);
    theViewer.hFetching = NULL;
}

// The pictures the fetching thread handed over, shown; the frames counted for the rate and for
// --frames.
void OnFetched(HWND hwnd)
{
    EnterCriticalSection(&theFetched.lock);
    const bool bFrame = theFetched.bFrame;
    const bool bMap = theFetched.bMap;
    if (bFrame)
        theViewer.camera.SetPixels(theFetched.abCamera);
    if (bMap)
        theViewer.map.SetPixels(theFetched.abMap);
    LeaveCriticalSection(&theFetched.lock);
    theViewer.bPicturesCurrent = bFrame;
    if (bFrame)
        ++theViewer.cRateFrames;
    InvalidateRect(hwnd, NULL, FALSE);
    UpdateWindow(hwnd);
    if (bMap)
        ++theViewer.cFramesShown;
    const DWORD dwNow = GetTickCount();
    if (dwNow - theViewer.dwRateStart >= RATE_PERIOD_MS)
        ShowTitle(hwnd, dwNow);
    if (theViewer.options.cFramesToShow > 0 && theViewer.cFramesShown >= theViewer.options.cFramesToShow) {
        StopFetching();
        if (theViewer.options.szCapture != NULL && !SaveClientArea(hwnd, theViewer.options.szCapture))
            theViewer.nExitCode = EXIT_CAPTURE_FAILED;
        DestroyWindow(hwnd);
    }
}

// A picture of the tools' layout (red, green, blue, top row first) stretched into the rectangle.
void DrawRgbPicture(HDC hdc, const VIEW_RECT& rc, const RGB_PICTURE& picture)
{
    const int cbRow = (3 * picture.cx + 3) / 4 * 4;
    std::vector<BYTE> vbBits(static_cast<size_t>(cbRow) * picture.cy);
    SwapRedAndBlue(picture.vbRgb.data(), 3L * picture.cx, vbBits.data(), cbRow, picture.cx, picture.cy, false);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = picture.cx;
    bmi.bmiHeader.biHeight = -picture.cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(hdc, rc.x, rc.y, rc.cx, rc.cy, 0, 0, picture.cx, picture.cy, vbBits.data(), &bmi, DIB_RGB_COLORS,
                  SRCCOPY);
}

// A picture fetched, its pixels as squares (no blending of neighbours), or black while there is
// none of now.
void DrawFetched(HDC hdc, const VIEW_RECT& rc, const CMemoryPicture& picture, int cx, int cy)
{
    if (theViewer.bPicturesCurrent) {
        StretchBlt(hdc, rc.x, rc.y, rc.cx, rc.cy, picture.Dc(), 0, 0, cx, cy, SRCCOPY);
        return;
    }
    RECT rcFill = {rc.x, rc.y, rc.x + rc.cx, rc.y + rc.cy};
    FillRect(hdc, &rcFill, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void DrawLabel(HDC hdc, const VIEW_RECT& rc, const char* szText)
{
    RECT rcText = {rc.x, rc.y, rc.x + rc.cx, rc.y + rc.cy};
    DrawTextA(hdc, szText, -1, &rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void Paint(HDC hdc, int cx, int cy)
{
    const VIEW_LAYOUT layout = ViewLayout(cx, cy);
    RECT rcClient = {0, 0, cx, cy};
    FillRect(hdc, &rcClient, GetSysColorBrush(COLOR_BTNFACE));
    SetStretchBltMode(hdc, COLORONCOLOR);
    DrawFetched(hdc, layout.camera, theViewer.camera, VIEW_CX_CAMERA, VIEW_CY_CAMERA);
    DrawFetched(hdc, layout.map, theViewer.map, VIEW_CX_MAP, VIEW_CY_MAP);
    DrawRgbPicture(hdc, layout.legend, theViewer.legend);
    HGDIOBJ hfontOld = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    const bool bCurrent = theViewer.bPicturesCurrent;
    DrawLabel(hdc, layout.cameraLabel, bCurrent ? "camera, 176 x 144" : "camera: no picture, reconnecting");
    DrawLabel(hdc, layout.mapLabel, bCurrent ? "colour detection, 88 x 72" : "colour detection: no map");
    SelectObject(hdc, hfontOld);
}

// Painted whole on a bitmap first, so that the window never shows a half-drawn state.
void OnPaint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC hdcBack = CreateCompatibleDC(hdc);
    HBITMAP hbmBack = CreateCompatibleBitmap(hdc, rc.right, rc.bottom);
    if (hdcBack != NULL && hbmBack != NULL) {
        HGDIOBJ hbmOld = SelectObject(hdcBack, hbmBack);
        Paint(hdcBack, rc.right, rc.bottom);
        BitBlt(hdc, 0, 0, rc.right, rc.bottom, hdcBack, 0, 0, SRCCOPY);
        SelectObject(hdcBack, hbmOld);
    } else {
        Paint(hdc, rc.right, rc.bottom);
    }
    if (hbmBack != NULL)
        DeleteObject(hbmBack);
    if (hdcBack != NULL)
        DeleteDC(hdcBack);
    EndPaint(hwnd, &ps);
}

// The window's size for a client area of the scale.
SIZE WindowSizeFor(double dScale, DWORD dwStyle)
{
    RECT rc = {0, 0, ViewClientWidth(dScale), ViewClientHeight(dScale)};
    AdjustWindowRect(&rc, dwStyle, FALSE);
    SIZE size = {rc.right - rc.left, rc.bottom - rc.top};
    return size;
}

const DWORD VIEWER_STYLE = WS_OVERLAPPEDWINDOW;

LRESULT CALLBACK ViewerWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_FETCHED:
        OnFetched(hwnd);
        return 0;
    case WM_PAINT:
        OnPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        InvalidateRect(hwnd, NULL, FALSE);
        return 0;
    case WM_GETMINMAXINFO: {
        const SIZE sizeMin = WindowSizeFor(VIEW_SCALE_MIN, VIEWER_STYLE);
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = sizeMin.cx;
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.y = sizeMin.cy;
        return 0;
    }
    case WM_DESTROY:
        StopFetching();
        PostQuitMessage(theViewer.nExitCode);
        return 0;
    default:
        return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    }
}

HWND CreateViewerWindow(HINSTANCE hInstance)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ViewerWindowProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = VIEWER_NAME;
    if (RegisterClassA(&wc) == 0)
        return NULL;
    const SIZE size = WindowSizeFor(theViewer.options.nScale, VIEWER_STYLE);
    char szTitle[64];
    std::snprintf(szTitle, sizeof szTitle, "%s %s", VIEWER_NAME, theViewer.options.szAddress);
    return CreateWindowA(VIEWER_NAME, szTitle, VIEWER_STYLE, CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, NULL, NULL,
                         hInstance, NULL);
}

// The memory device contexts the pictures are set on, and the legend in the colours kevu.h paints.
bool CreatePictures()
{
    if (!theViewer.camera.Create(VIEW_CX_CAMERA, VIEW_CY_CAMERA) || !theViewer.map.Create(VIEW_CX_MAP, VIEW_CY_MAP))
        return false;
    COLORREF acrColours[KEVU_COLOR_CHANNELS];
    ChannelColours(acrColours);
    theViewer.legend = ColourLegend(VIEW_CX_MAP, acrColours);
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    if (__argc == 2 && std::strcmp(__argv[1], "--version") == 0) {
        const std::string sVersion = std::string(VIEWER_NAME) + " " + ProjectVersion();
        MessageBoxA(NULL, sVersion.c_str(), VIEWER_NAME, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    std::string sWhy;
    int nExit;
    if (!ParseOptions(__argc, __argv, &theViewer.options, &sWhy, &nExit)) {
        const bool bAsked = __argc == 2 && IsHelpOption(__argv[1]);
        MessageBoxA(NULL, sWhy.empty() ? USAGE : sWhy.c_str(), VIEWER_NAME,
                    MB_OK | (sWhy.empty() ? MB_ICONINFORMATION : MB_ICONERROR));
        return bAsked ? 0 : nExit;
    }
    if (theViewer.options.szCapture != NULL && !CaptureWritable(theViewer.options.szCapture, &sWhy)) {
        MessageBoxA(NULL, sWhy.c_str(), VIEWER_NAME, MB_OK | MB_ICONERROR);
        return EXIT_CAPTURE_FAILED;
    }
    // The viewer needs only the telemetry channel.
    if (kevu_open_bytes(theViewer.options.abAddress, 0, &theViewer.pDevice, NULL) != KEVU_OK) {
        char szMessage[160];
        std::snprintf(szMessage, sizeof szMessage,
                      "Cannot connect to the KEVU device at %s: nothing answers there, it is busy with another "
                      "program, or it is not a KEVU device.",
                      theViewer.options.szAddress);
        MessageBoxA(NULL, szMessage, VIEWER_NAME, MB_OK | MB_ICONERROR);
        return EXIT_CONNECT_FAILED;
    }
    kevu_set_reconnect(theViewer.pDevice, 1);
    InitializeCriticalSection(&theFetched.lock);

    HWND hwnd = CreatePictures() ? CreateViewerWindow(hInstance) : NULL;
    theViewer.hStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (hwnd == NULL || theViewer.hStop == NULL) {
        kevu_close(theViewer.pDevice);
        MessageBoxA(NULL, "Cannot create the viewer's window.", VIEWER_NAME, MB_OK | MB_ICONERROR);
        return EXIT_NO_WINDOW;
    }
    theViewer.hwnd = hwnd;
    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);
    theViewer.dwRateStart = GetTickCount();
    theViewer.hFetching = CreateThread(NULL, 0, FetchPictures, NULL, 0, NULL);
    if (theViewer.hFetching == NULL) {
        theViewer.nExitCode = EXIT_NO_WINDOW;
        DestroyWindow(hwnd);
    }

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    kevu_close(theViewer.pDevice);
    return static_cast<int>(msg.wParam);
}
