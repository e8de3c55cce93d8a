// The stand-in for the Windows interfaces that the library, its tools and its tests use, written
// from what they need of each call. Names, types and values are those of the Windows headers.
// Everything lives in namespace winapi so that the implementation files can include the system's
// own socket headers beside it; the using-directive at the end makes the names global as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define KEVU_EXPORT __attribute__((visibility("default")))

// A device context is declared as the library's C header declares it, outside the namespace.
typedef struct HDC__* HDC;

namespace winapi {

typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned short u_short;
typedef unsigned long u_long;
typedef void* LPVOID;
typedef void* HANDLE;
typedef DWORD COLORREF;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HGDIOBJ__* HGDIOBJ;
typedef HGDIOBJ HBITMAP;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---- Windows Sockets 1.1 ----

typedef unsigned int SOCKET;
constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(~0u);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr int TCP_NODELAY = 1;
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 4;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_ERROR = 0x1007;
constexpr long FIONBIO = 0x8004667EL;
constexpr long FIONREAD = 0x4004667FL;
constexpr int MSG_PEEK = 0x2;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// The error codes that the errno values of the system map to.
enum {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSASYSNOTREADY = 10091,
};

struct in_addr {
    DWORD s_addr;
};

// The 16-byte IPv4 address of Windows Sockets.
struct sockaddr_in {
    short sin_family;
    u_short sin_port;
    struct in_addr sin_addr;
    char sin_zero[8];
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

// SO_LINGER's value: on with 0 seconds makes closesocket reset the connection.
struct linger {
    u_short l_onoff;
    u_short l_linger;
};

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();
SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const struct sockaddr* name, int namelen);
int bind(SOCKET s, const struct sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
// Only SO_ERROR: the error a non-blocking connect ended with, 0 when it connected.
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);

inline u_short htons(u_short hostshort)
{
    const unsigned char ab[2] = {static_cast<unsigned char>(hostshort >> 8),
                                 static_cast<unsigned char>(hostshort & 0xFF)};
    u_short result;
    __builtin_memcpy(&result, ab, 2);
    return result;
}

// ---- Kernel and USER ----

void Sleep(DWORD dwMilliseconds);
// Milliseconds since an arbitrary start, wrapping after 49.7 days, as Windows counts them.
DWORD GetTickCount();
DWORD GetCurrentProcessId();
// Bounded as Windows bounds it: at most 1024 characters and the NUL are written.
int wsprintfA(char* lpOut, const char* lpFmt, ...) __attribute__((format(printf, 2, 3)));
// Goes to standard error here; on Windows to the debugger.
void OutputDebugStringA(const char* lpOutputString);

// ---- GDI: memory device contexts holding device-independent bitmaps ----

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

inline COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline BYTE GetRValue(COLORREF rgb) { return static_cast<BYTE>(rgb); }
inline BYTE GetGValue(COLORREF rgb) { return static_cast<BYTE>(rgb >> 8); }
inline BYTE GetBValue(COLORREF rgb) { return static_cast<BYTE>(rgb >> 16); }

HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// 24- and 32-bit uncompressed bitmaps, bottom-up (positive height) or top-down (negative).
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD offset);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL GdiFlush();
// Draws a 24-bit uncompressed bitmap onto the bitmap selected into a memory device context.
// A handle that is no live device context draws nothing and returns 0.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                      UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse);

} // namespace winapi

using namespace winapi;
