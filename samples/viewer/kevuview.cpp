// kevuview: a live view of a KEVU device, its camera picture beside its merged colour-detection
// map, drawn through VBKEVU.dll as a Visual Basic form with two picture boxes and a timer draws
// them: each tick fetches a picture and draws it on a child window's own device context.
//
//   kevuview ADDRESS [--frames N] [--capture FILE.bmp]
//
// --frames N closes the viewer after N ticks that drew both pictures; --capture FILE.bmp saves the
// client area, as the window shows it, just before.
#include "VBKEVU/VBKEVU.h"
#include "samples/viewer/viewer_layout.h"
#include "samples/viewer/window_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char VIEWER_NAME[] = "kevuview";
const char PICTURE_CLASS[] = "KevuPicture";

const int CB_MAP = VIEW_CX_MAP * VIEW_CY_MAP;

const UINT TIMER_ID = 1;
const UINT TICK_MS = 100;
const DWORD RATE_PERIOD_MS = 1000;

const int EXIT_CONNECT_FAILED = 1;
const int EXIT_USAGE = 2;
const int EXIT_CAPTURE_FAILED = 3;
const int EXIT_NO_WINDOW = 4;

struct ViewerOptions {
    unsigned char abAddress[4];
    const char* szAddress;
    long cFramesToShow; // 0: until closed
    const char* szCapture;
};

struct Viewer {
    ViewerOptions options;
    HWND hwndCamera;
    HWND hwndMap;
    unsigned char abMap[CB_MAP];
    long cFramesShown;
    // Camera frames since dwRateStart, for the rate in the title bar.
    long cRateFrames;
    DWORD dwRateStart;
    int nExitCode;
};

Viewer theViewer;

bool ParseAddress(unsigned char* pbAddress, const char* szText)
{
    unsigned int anPart[4];
    char chExtra;
    if (std::sscanf(szText, "%u.%u.%u.%u%c", &anPart[0], &anPart[1], &anPart[2], &anPart[3], &chExtra) != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (anPart[i] > 255)
            return false;
        pbAddress[i] = static_cast<unsigned char>(anPart[i]);
    }
    return true;
}

bool ParseOptions(int argc, char** argv, ViewerOptions* pOptions)
{
    pOptions->szAddress = NULL;
    pOptions->cFramesToShow = 0;
    pOptions->szCapture = NULL;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* pchEnd;
            pOptions->cFramesToShow = std::strtol(argv[++i], &pchEnd, 10);
            if (*pchEnd != '\0' || pOptions->cFramesToShow <= 0)
                return false;
        } else if (std::strcmp(argv[i], "--capture") == 0 && i + 1 < argc) {
            pOptions->szCapture = argv[++i];
        } else if (pOptions->szAddress == NULL && ParseAddress(pOptions->abAddress, argv[i])) {
            pOptions->szAddress = argv[i];
        } else {
            return false;
        }
    }
    // A capture is taken on the way out, so it needs a frame count.
    return pOptions->szAddress != NULL && (pOptions->szCapture == NULL || pOptions->cFramesToShow > 0);
}

void ShowFrameRate(HWND hwnd, DWORD dwNow)
{
    const DWORD dwElapsed = dwNow - theViewer.dwRateStart;
    const long nTenths = static_cast<long>(theViewer.cRateFrames * 10000L / static_cast<long>(dwElapsed));
    char szTitle[96];
    std::snprintf(szTitle, sizeof szTitle, "%s %s - %ld.%ld frames/s", VIEWER_NAME, theViewer.options.szAddress,
                  nTenths / 10, nTenths % 10);
    SetWindowTextA(hwnd, szTitle);
    theViewer.cRateFrames = 0;
    theViewer.dwRateStart = dwNow;
}

// One tick: fetch and draw both pictures. Each fetch waits for the device on this thread, up to
// 1 to 2 seconds when it does not answer; ticks that fall due meanwhile are merged into one.
bool DrawPictures()
{
    HDC hdcCamera = GetDC(theViewer.hwndCamera);
    const bool bCamera = KEVU_GetLargeImage(hdcCamera) != 0;
    ReleaseDC(theViewer.hwndCamera, hdcCamera);
    if (bCamera)
        ++theViewer.cRateFrames;

    const bool bMap = KEVU_GetColorData(theViewer.abMap) != 0;
    if (bMap) {
        HDC hdcMap = GetDC(theViewer.hwndMap);
        KEVU_RenderMergedColorDetect(theViewer.abMap, hdcMap);
        ReleaseDC(theViewer.hwndMap, hdcMap);
    }
    return bCamera && bMap;
}

void OnTimer(HWND hwnd)
{
    if (DrawPictures())
        ++theViewer.cFramesShown;
    const DWORD dwNow = GetTickCount();
    if (dwNow - theViewer.dwRateStart >= RATE_PERIOD_MS)
        ShowFrameRate(hwnd, dwNow);
    if (theViewer.options.cFramesToShow > 0 && theViewer.cFramesShown >= theViewer.options.cFramesToShow) {
        KillTimer(hwnd, TIMER_ID);
        if (theViewer.options.szCapture != NULL && !SaveClientArea(hwnd, theViewer.options.szCapture))
            theViewer.nExitCode = EXIT_CAPTURE_FAILED;
        DestroyWindow(hwnd);
    }
}

LRESULT CALLBACK ViewerWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_TIMER:
        OnTimer(hwnd);
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd, TIMER_ID);
        PostQuitMessage(theViewer.nExitCode);
        return 0;
    default:
        return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    }
}

// A picture box: a child window of its own, so that the library's drawing at the origin of its
// device context lands in it. Black until the first picture; a repaint clears it until the next tick.
HWND CreatePictureWindow(HWND hwndParent, int x, int y, int cx, int cy)
{
    return CreateWindowA(PICTURE_CLASS, NULL, WS_CHILD | WS_VISIBLE, x, y, cx, cy, hwndParent, NULL,
                         GetModuleHandleA(NULL), NULL);
}

bool RegisterClasses(HINSTANCE hInstance)
{
    WNDCLASSA wcViewer = {};
    wcViewer.lpfnWndProc = ViewerWindowProc;
    wcViewer.hInstance = hInstance;
    wcViewer.hCursor = LoadCursor(NULL, IDC_ARROW);
    wcViewer.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wcViewer.lpszClassName = VIEWER_NAME;

    WNDCLASSA wcPicture = {};
    wcPicture.lpfnWndProc = DefWindowProcA;
    wcPicture.hInstance = hInstance;
    wcPicture.hCursor = LoadCursor(NULL, IDC_ARROW);
    wcPicture.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wcPicture.lpszClassName = PICTURE_CLASS;
    return RegisterClassA(&wcViewer) != 0 && RegisterClassA(&wcPicture) != 0;
}

HWND CreateViewerWindow(HINSTANCE hInstance)
{
    const DWORD dwStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT rc = {0, 0, VIEW_CX_CLIENT, VIEW_CY_CLIENT};
    AdjustWindowRect(&rc, dwStyle, FALSE);
    char szTitle[64];
    std::snprintf(szTitle, sizeof szTitle, "%s %s", VIEWER_NAME, theViewer.options.szAddress);
    HWND hwnd = CreateWindowA(VIEWER_NAME, szTitle, dwStyle, CW_USEDEFAULT, CW_USEDEFAULT, rc.right - rc.left,
                              rc.bottom - rc.top, NULL, NULL, hInstance, NULL);
    if (hwnd == NULL)
        return NULL;
    theViewer.hwndCamera = CreatePictureWindow(hwnd, VIEW_X_CAMERA, VIEW_Y_CAMERA, VIEW_CX_CAMERA, VIEW_CY_CAMERA);
    theViewer.hwndMap = CreatePictureWindow(hwnd, VIEW_X_MAP, VIEW_Y_MAP, VIEW_CX_MAP, VIEW_CY_MAP);
    return hwnd;
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    if (!ParseOptions(__argc, __argv, &theViewer.options)) {
        MessageBoxA(NULL, "Usage: kevuview ADDRESS [--frames N] [--capture FILE.bmp]\n\n"
                          "ADDRESS is the KEVU device's IPv4 address, for example 192.168.0.10.",
                    VIEWER_NAME, MB_OK | MB_ICONINFORMATION);
        return EXIT_USAGE;
    }
    // The viewer needs only the telemetry channel.
    if (!KEVU_Connect(theViewer.options.abAddress, 0)) {
        KEVU_Disconnect();
        char szMessage[160];
        std::snprintf(szMessage, sizeof szMessage,
                      "Cannot connect to the KEVU device at %s: nothing answers there, or it is not a KEVU "
                      "device.",
                      theViewer.options.szAddress);
        MessageBoxA(NULL, szMessage, VIEWER_NAME, MB_OK | MB_ICONERROR);
        return EXIT_CONNECT_FAILED;
    }

    HWND hwnd = NULL;
    if (RegisterClasses(hInstance))
        hwnd = CreateViewerWindow(hInstance);
    if (hwnd == NULL) {
        KEVU_Disconnect();
        MessageBoxA(NULL, "Cannot create the viewer's window.", VIEWER_NAME, MB_OK | MB_ICONERROR);
        return EXIT_NO_WINDOW;
    }
    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);
    theViewer.dwRateStart = GetTickCount();
    SetTimer(hwnd, TIMER_ID, TICK_MS, NULL);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KEVU_Disconnect();
    return static_cast<int>(msg.wParam);
}
