/* A C99 program for Windows that draws the device's pictures as a program without a window of its
 * own does (a VBA UserForm, say): on memory device contexts, through VBKEVU/VBKEVU.h and the DLL's
 * import library alone. It connects to a device, reads NL_Version, fetches the colour-detection
 * map and then a camera frame, draws both, saves what was drawn as BMP files, and compares it pixel
 * by pixel with PNG pictures of the same two fetches when it is given them. Then it hands the
 * camera bitmap to OLE as a picture object, as the README's UserForm does for an Image control,
 * and checks that the picture renders the same pixels.
 *
 * Usage: c_pictures ADDRESS CAMERA.bmp COLOURS.bmp [CAMERA.png COLOURS.png]
 * Exits 0 when every call succeeded and the pictures match. */
#include "pictures/picture_reading.h"
#include "tests/c_caller/caller.h"
#include "tests/c_caller/memory_picture.h"

#define COBJMACROS
#include <olectl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int SaveBmp(const MemoryPicture* pPicture, const char* szPath)
{
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    const DWORD cbBits = (DWORD)RowBytes(pPicture->cx) * pPicture->cy;
    FILE* pFile = fopen(szPath, "wb");
    int fWritten;
    if (pFile == NULL) {
        fprintf(stderr, "c_pictures: cannot write %s\n", szPath);
        return 0;
    }
    memset(&file, 0, sizeof file);
    memset(&info, 0, sizeof info);
    file.bfType = 0x4D42; /* "BM" */
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + cbBits;
    info.biSize = sizeof info;
    info.biWidth = pPicture->cx;
    info.biHeight = pPicture->cy;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    fWritten = fwrite(&file, sizeof file, 1, pFile) == 1 && fwrite(&info, sizeof info, 1, pFile) == 1 &&
               fwrite(pPicture->pbBits, cbBits, 1, pFile) == 1;
    return fclose(pFile) == 0 && fWritten;
}

/* Compares the drawn pixels with a PNG picture of the same size, top row first. */
static int SameAsPng(const MemoryPicture* pPicture, const char* szPath)
{
    int cx, cy, cChannels, x, y, cDifferent = 0;
    unsigned char* pbPng = stbi_load(szPath, &cx, &cy, &cChannels, 3);
    if (pbPng == NULL) {
        fprintf(stderr, "c_pictures: cannot read %s\n", szPath);
        return 0;
    }
    if (cx != pPicture->cx || cy != pPicture->cy) {
        fprintf(stderr, "c_pictures: %s is %d x %d, the drawing %d x %d\n", szPath, cx, cy, pPicture->cx,
                pPicture->cy);
        stbi_image_free(pbPng);
        return 0;
    }
    for (y = 0; y < cy; ++y) {
        for (x = 0; x < cx; ++x) {
            const unsigned char* pbWant = pbPng + ((size_t)y * cx + x) * 3;
            const unsigned char* pbGot = pPicture->pbBits + (size_t)(cy - 1 - y) * RowBytes(cx) + x * 3;
            if (pbGot[2] == pbWant[0] && pbGot[1] == pbWant[1] && pbGot[0] == pbWant[2])
                continue;
            if (cDifferent++ == 0)
                fprintf(stderr, "c_pictures: at (%d, %d) drew %d %d %d, %s has %d %d %d\n", x, y, pbGot[2], pbGot[1],
                        pbGot[0], szPath, pbWant[0], pbWant[1], pbWant[2]);
        }
    }
    stbi_image_free(pbPng);
    if (cDifferent != 0)
        fprintf(stderr, "c_pictures: %d pixels differ from %s\n", cDifferent, szPath);
    return cDifferent == 0;
}

/* What an Image control does with the bitmap the README's UserForm gives it: the bitmap, selected
 * into no device context, becomes an OLE picture object (OleCreatePictureIndirect, as IPicture),
 * which the control asks for IPictureDisp and renders. Compares the rendered pixels with the
 * bitmap's. */
static int RendersAsAPicture(MemoryPicture* pDrawn)
{
    PICTDESC desc;
    IPicture* pPicture = NULL;
    IPictureDisp* pPictureDisp = NULL;
    MemoryPicture rendered;
    OLE_XSIZE_HIMETRIC cxHimetric = 0;
    OLE_YSIZE_HIMETRIC cyHimetric = 0;
    int fSame = 0;
    memset(&rendered, 0, sizeof rendered);
    memset(&desc, 0, sizeof desc);
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = pDrawn->hBitmap;
    SelectObject(pDrawn->hdc, pDrawn->hOld);
    pDrawn->hOld = NULL;
    if (FAILED(OleCreatePictureIndirect(&desc, &IID_IPicture, FALSE, (void**)&pPicture))) {
        fprintf(stderr, "c_pictures: OleCreatePictureIndirect failed\n");
        return 0;
    }
    if (FAILED(IPicture_QueryInterface(pPicture, &IID_IPictureDisp, (void**)&pPictureDisp)))
        fprintf(stderr, "c_pictures: the picture has no IPictureDisp\n");
    else if (!OpenPicture(&rendered, pDrawn->cx, pDrawn->cy) || FAILED(IPicture_get_Width(pPicture, &cxHimetric)) ||
             FAILED(IPicture_get_Height(pPicture, &cyHimetric)) ||
             FAILED(IPicture_Render(pPicture, rendered.hdc, 0, 0, pDrawn->cx, pDrawn->cy, 0, cyHimetric, cxHimetric,
                                    -cyHimetric, NULL)))
        fprintf(stderr, "c_pictures: the picture does not render\n");
    else {
        GdiFlush();
        fSame = memcmp(rendered.pbBits, pDrawn->pbBits, (size_t)RowBytes(pDrawn->cx) * pDrawn->cy) == 0;
        if (!fSame)
            fprintf(stderr, "c_pictures: the picture renders other pixels than were drawn\n");
    }
    if (pPictureDisp != NULL)
        IPictureDisp_Release(pPictureDisp);
    IPicture_Release(pPicture);
    ClosePicture(&rendered);
    return fSame;
}

int main(int argc, char** argv)
{
    unsigned char abAddress[4];
    unsigned char abMap[6336];
    char szValue[257];
    MemoryPicture camera, colours;
    int nVersion;

    if ((argc != 4 && argc != 6) || !ParseAddress(abAddress, argv[1])) {
        fprintf(stderr, "c_pictures: usage: c_pictures ADDRESS CAMERA.bmp COLOURS.bmp [CAMERA.png COLOURS.png]\n");
        return 2;
    }
    CoInitialize(NULL);
    memset(&camera, 0, sizeof camera);
    memset(&colours, 0, sizeof colours);
    if (!OpenPicture(&camera, 176, 144) || !OpenPicture(&colours, 88, 72)) {
        fprintf(stderr, "c_pictures: cannot make the memory device contexts\n");
        return 1;
    }

    if (!Expect(KEVU_TRUE, KEVU_Connect(abAddress, 1), "KEVU_Connect"))
        return 1;
    /* 256 characters, the value padded with spaces and no NUL. */
    if (Expect(KEVU_TRUE, KEVU_GetValue("NL_Version", szValue), "KEVU_GetValue NL_Version")) {
        szValue[256] = '\0';
        nVersion = atoi(szValue);
        printf("NL_Version = %d\n", nVersion);
        if (nVersion <= 250) {
            fprintf(stderr, "c_pictures: NL_Version %d is too old for the library\n", nVersion);
            ++theFailures;
        }
    }
    /* The map first, then the frame: the order in which kevu colours and kevu snap take them
     * from a fresh device. */
    if (Expect(KEVU_TRUE, KEVU_GetColorData(abMap), "KEVU_GetColorData"))
        Expect(KEVU_TRUE, KEVU_RenderMergedColorDetect(abMap, colours.hdc), "KEVU_RenderMergedColorDetect");
    Expect(KEVU_TRUE, KEVU_GetLargeImage(camera.hdc), "KEVU_GetLargeImage");
    KEVU_Disconnect();
    GdiFlush();

    if (!SaveBmp(&camera, argv[2]) || !SaveBmp(&colours, argv[3]))
        ++theFailures;
    if (argc == 6 && (!SameAsPng(&camera, argv[4]) || !SameAsPng(&colours, argv[5])))
        ++theFailures;
    if (!RendersAsAPicture(&camera))
        ++theFailures;
    ClosePicture(&camera);
    ClosePicture(&colours);
    CoUninitialize();
    return theFailures == 0 ? 0 : 1;
}
