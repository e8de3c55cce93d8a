/* What a workbook does with the Windows zip's DLL, as the VBA guide tells it, done from C: it
 * loads VBKEVU.dll by its full path from a folder that is not the program's (KevuLoadLibrary),
 * sees the DLL of the other bitness refused, then finds each function as a Declare does, by the
 * DLL's name and the decorated alias, and connects, reads NL_Version into 256 characters, fetches
 * the colour-detection map and the camera picture and draws both on memory device contexts.
 *
 * Usage: office_caller DLL OTHER_BITNESS_DLL ADDRESS
 * Exits 0 when every step did what the guide says; each step's outcome is printed. */
#include "VBKEVU/VBKEVU.h"
#include "tests/c_caller/memory_picture.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

typedef KEVU_BOOL(KEVUAPI* CONNECT)(const unsigned char*, int);
typedef void(KEVUAPI* DISCONNECT)(void);
typedef KEVU_BOOL(KEVUAPI* GET_VALUE)(const char*, char*);
typedef KEVU_BOOL(KEVUAPI* GET_COLOR_DATA)(unsigned char*);
typedef KEVU_BOOL(KEVUAPI* RENDER)(const unsigned char*, HDC);
typedef KEVU_BOOL(KEVUAPI* GET_LARGE_IMAGE)(HDC);

static int theFailures;

static void Check(int bOk, const char* szWhat)
{
    printf("%s: %s\n", bOk ? "ok" : "FAILED", szWhat);
    if (!bOk)
        ++theFailures;
}

/* A function pointer of no particular type, which converts to any other. */
typedef void (*FUNCTION)(void);

/* A Declare's first call: the library by its Lib name, then the Alias. */
static FUNCTION Declared(const char* szAlias)
{
    FARPROC pfn = GetProcAddress(GetModuleHandleA("VBKEVU.dll"), szAlias);
    if (pfn == NULL) {
        printf("FAILED: no %s in VBKEVU.dll\n", szAlias);
        ++theFailures;
    }
    return (FUNCTION)pfn;
}

/* How many distinct colours (up to 16) a picture holds. */
static int DistinctColours(const MemoryPicture* pPicture)
{
    unsigned long aColours[16];
    int cColours = 0;
    int x, y, i;
    for (y = 0; y < pPicture->cy; ++y)
        for (x = 0; x < pPicture->cx; ++x) {
            const unsigned char* pb = pPicture->pbBits + (size_t)y * RowBytes(pPicture->cx) + (size_t)x * 3;
            unsigned long colour = (unsigned long)pb[0] | (unsigned long)pb[1] << 8 | (unsigned long)pb[2] << 16;
            for (i = 0; i < cColours && aColours[i] != colour; ++i) {
            }
            if (i == cColours && cColours < 16)
                aColours[cColours++] = colour;
        }
    return cColours;
}

int main(int argc, char** argv)
{
    unsigned char abAddress[4];
    unsigned int anAddress[4];
    static char szValue[256];
    static unsigned char abMap[6336];
    char szLoaded[MAX_PATH];
    HMODULE hLoaded;
    HMODULE hOther;
    MemoryPicture camera, map;
    CONNECT pfnConnect;
    DISCONNECT pfnDisconnect;
    GET_VALUE pfnGetValue;
    GET_COLOR_DATA pfnGetColorData;
    RENDER pfnRender;
    GET_LARGE_IMAGE pfnGetLargeImage;
    int i;

    if (argc != 4 || sscanf(argv[3], "%u.%u.%u.%u", &anAddress[0], &anAddress[1], &anAddress[2], &anAddress[3]) != 4) {
        fprintf(stderr, "usage: office_caller DLL OTHER_BITNESS_DLL ADDRESS\n");
        return 2;
    }
    for (i = 0; i < 4; ++i)
        abAddress[i] = (unsigned char)anAddress[i];

    /* KevuLoadLibrary: the DLL of the other bitness is refused as Windows refuses it. */
    hOther = LoadLibraryA(argv[2]);
    Check(hOther == NULL && GetLastError() == ERROR_BAD_EXE_FORMAT, "the DLL of the other bitness does not load");
    hLoaded = LoadLibraryA(argv[1]);
    Check(hLoaded != NULL, "VBKEVU.dll loads by its full path");
    if (hLoaded == NULL)
        return 1;
    /* ... and it is the module that the name "VBKEVU.dll" finds from now on. */
    GetModuleFileNameA(GetModuleHandleA("VBKEVU.dll"), szLoaded, sizeof szLoaded);
    printf("VBKEVU.dll is %s\n", szLoaded);
    Check(GetModuleHandleA("VBKEVU.dll") == hLoaded, "the name VBKEVU.dll finds the DLL loaded by its path");

    pfnConnect = (CONNECT)Declared("_KEVU_Connect@8");
    pfnDisconnect = (DISCONNECT)Declared("_KEVU_Disconnect@0");
    pfnGetValue = (GET_VALUE)Declared("_KEVU_GetValue@8");
    pfnGetColorData = (GET_COLOR_DATA)Declared("_KEVU_GetColorData@4");
    pfnRender = (RENDER)Declared("_KEVU_RenderMergedColorDetect@8");
    pfnGetLargeImage = (GET_LARGE_IMAGE)Declared("_KEVU_GetLargeImage@4");
    if (theFailures != 0)
        return 1;

    /* KevuConnect(Address, True), then KevuGetValue("NL_Version"). */
    Check(pfnConnect(abAddress, -1) == -1, "KEVU_Connect returns True");
    Check(pfnGetValue("NL_Version", szValue) == -1, "KEVU_GetValue returns True");
    printf("NL_Version = %.20s\n", szValue);
    Check(strncmp(szValue, "260", 3) == 0, "NL_Version is the simulated device's 260");

    Check(OpenPicture(&map, 88, 72), "a memory device context for the map");
    Check(pfnGetColorData(abMap) == -1 && pfnRender(abMap, map.hdc) == -1, "the colour-detection map is drawn");
    Check(DistinctColours(&map) >= 3, "the map shows the scene's channels");
    ClosePicture(&map);
    Check(OpenPicture(&camera, 176, 144), "a memory device context for the camera picture");
    Check(pfnGetLargeImage(camera.hdc) == -1, "the camera picture is drawn");
    Check(DistinctColours(&camera) >= 8, "the camera picture shows the scene");
    ClosePicture(&camera);
    pfnDisconnect();
    FreeLibrary(hLoaded);
    return theFailures == 0 ? 0 : 1;
}
