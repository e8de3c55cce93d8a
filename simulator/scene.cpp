// What the simulated camera sees: a room in which a red ball rolls to and fro in front of a wall
// with coloured blocks and a pink flag, or a picture file scaled to the camera's size.
//
// The scene's colours lie near the detection colours, so that the colour-detection map shows each
// shape, and inside the range that 5-bit samples can show, so that the camera frame shows them
// faithfully. The picture has no symmetry: drawn upside down, mirrored or with red and blue
// swapped, it looks wrong at a glance.
#include "simulator/picture.h"

#include <cstring>

namespace {

struct COLOR {
    BYTE bRed, bGreen, bBlue;
};

const int Y_HORIZON = 88;
const COLOR WALL_TOP = {214, 212, 200};
const COLOR WALL_BOTTOM = {178, 176, 168};
const COLOR FLOOR_TOP = {118, 108, 98};
const COLOR FLOOR_BOTTOM = {88, 80, 72};

const COLOR BALL = {210, 20, 25};
// Between red and pink, so that its cells are detected by both channels.
const COLOR BALL_HIGHLIGHT = {240, 60, 90};
const COLOR GREEN_BLOCK = {150, 235, 60};
const COLOR VIOLET_BLOCK = {140, 115, 235};
const COLOR FLAG = {250, 85, 145};
const COLOR POLE = {60, 60, 60};
const COLOR STRIPE = {175, 118, 90};

const int Y_BALL = 106;
const int R_BALL = 14;
const int X_BALL_MIN = 20;
const int X_BALL_MAX = 156;
const int CX_BALL_STEP = 2;

// On a loaded picture only a small marker moves, along the bottom edge, so that a viewer can still
// tell that the frames are live.
const int Y_MARKER = CY_PICTURE - 5;
const int R_MARKER = 3;

void PutPixel(BYTE* pbRgb, int x, int y, COLOR color)
{
    if (x < 0 || x >= CX_PICTURE || y < 0 || y >= CY_PICTURE)
        return;
    BYTE* pb = pbRgb + 3 * (y * CX_PICTURE + x);
    pb[0] = color.bRed;
    pb[1] = color.bGreen;
    pb[2] = color.bBlue;
}

// Rows y0 to y1 - 1 fade from colorTop to colorBottom.
void FillGradient(BYTE* pbRgb, int y0, int y1, COLOR colorTop, COLOR colorBottom)
{
    for (int y = y0; y < y1; ++y) {
        const int nNum = y - y0, nDen = y1 - 1 - y0;
        const COLOR color = {
            static_cast<BYTE>(colorTop.bRed + (colorBottom.bRed - colorTop.bRed) * nNum / nDen),
            static_cast<BYTE>(colorTop.bGreen + (colorBottom.bGreen - colorTop.bGreen) * nNum / nDen),
            static_cast<BYTE>(colorTop.bBlue + (colorBottom.bBlue - colorTop.bBlue) * nNum / nDen),
        };
        for (int x = 0; x < CX_PICTURE; ++x)
            PutPixel(pbRgb, x, y, color);
    }
}

// The pixels from (x0, y0) up to, but not including, (x1, y1).
void FillRect(BYTE* pbRgb, int x0, int y0, int x1, int y1, COLOR color)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            PutPixel(pbRgb, x, y, color);
}

void FillDisc(BYTE* pbRgb, int xCentre, int yCentre, int r, COLOR color)
{
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r + r)
                PutPixel(pbRgb, xCentre + dx, yCentre + dy, color);
}

// Which side of the edge from (xa, ya) to (xb, yb) the point (x, y) lies on.
int EdgeSide(int xa, int ya, int xb, int yb, int x, int y)
{
    return (xb - xa) * (y - ya) - (yb - ya) * (x - xa);
}

// The pixels inside the triangle whose corners run clockwise on the screen.
void FillTriangle(BYTE* pbRgb, const int axCorners[3], const int ayCorners[3], COLOR color)
{
    for (int y = 0; y < CY_PICTURE; ++y)
        for (int x = 0; x < CX_PICTURE; ++x) {
            bool bInside = true;
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3;
                bInside = bInside && EdgeSide(axCorners[i], ayCorners[i], axCorners[j], ayCorners[j], x, y) >= 0;
            }
            if (bInside)
                PutPixel(pbRgb, x, y, color);
        }
}

// A band cyThick rows high that starts at row yLeft on the left and sinks one row every
// cxPerRow columns.
void FillSlantedBand(BYTE* pbRgb, int yLeft, int cyThick, int cxPerRow, COLOR color)
{
    for (int x = 0; x < CX_PICTURE; ++x) {
        const int yTop = yLeft + x / cxPerRow;
        for (int y = yTop; y < yTop + cyThick; ++y)
            PutPixel(pbRgb, x, y, color);
    }
}

void PaintRoom(BYTE* pbRgb)
{
    FillGradient(pbRgb, 0, Y_HORIZON, WALL_TOP, WALL_BOTTOM);
    FillGradient(pbRgb, Y_HORIZON, CY_PICTURE, FLOOR_TOP, FLOOR_BOTTOM);
    FillRect(pbRgb, 12, 16, 46, 46, GREEN_BLOCK);
    // An L: a long bar with an upright at its right end.
    FillRect(pbRgb, 118, 40, 164, 60, VIOLET_BLOCK);
    FillRect(pbRgb, 150, 14, 164, 40, VIOLET_BLOCK);
    FillRect(pbRgb, 74, 8, 77, 72, POLE);
    const int axFlag[3] = {77, 106, 77};
    const int ayFlag[3] = {10, 16, 34};
    FillTriangle(pbRgb, axFlag, ayFlag, FLAG);
    FillSlantedBand(pbRgb, 121, 6, 12, STRIPE);
}

void PaintBall(BYTE* pbRgb, int x)
{
    FillDisc(pbRgb, x, Y_BALL, R_BALL, BALL);
    FillDisc(pbRgb, x - 5, Y_BALL - 5, 4, BALL_HIGHLIGHT);
}

// The overlap of the spans [a0, a1) and [b0, b1).
long long Overlap(long long a0, long long a1, long long b0, long long b1)
{
    const long long nLow = a0 > b0 ? a0 : b0;
    const long long nHigh = a1 < b1 ? a1 : b1;
    return nHigh > nLow ? nHigh - nLow : 0;
}

// Scales a cxSource x cySource RGBA picture to the camera's size by area averaging, transparent
// parts over black. Measured in 1/176 of a source column, output column ox spans
// [ox * cxSource, (ox + 1) * cxSource) and source column sx spans [sx * 176, (sx + 1) * 176);
// rows likewise in 1/144 of a source row. Every weight is thus a whole number, and the weights of
// one output pixel add up to cxSource * cySource.
void ScaleToPicture(BYTE* pbRgb, const BYTE* pbRgba, int cxSource, int cySource)
{
    const unsigned long long nTotal = 255ULL * cxSource * cySource;
    for (int oy = 0; oy < CY_PICTURE; ++oy) {
        const long long y0 = static_cast<long long>(oy) * cySource, y1 = y0 + cySource;
        for (int ox = 0; ox < CX_PICTURE; ++ox) {
            const long long x0 = static_cast<long long>(ox) * cxSource, x1 = x0 + cxSource;
            unsigned long long anSum[3] = {0, 0, 0};
            for (long long sy = y0 / CY_PICTURE; sy <= (y1 - 1) / CY_PICTURE; ++sy) {
                const long long nWeightY = Overlap(sy * CY_PICTURE, (sy + 1) * CY_PICTURE, y0, y1);
                for (long long sx = x0 / CX_PICTURE; sx <= (x1 - 1) / CX_PICTURE; ++sx) {
                    const BYTE* pb = pbRgba + 4 * (sy * cxSource + sx);
                    const unsigned long long nWeight =
                        nWeightY * Overlap(sx * CX_PICTURE, (sx + 1) * CX_PICTURE, x0, x1) * pb[3];
                    for (int c = 0; c < 3; ++c)
                        anSum[c] += nWeight * pb[c];
                }
            }
            for (int c = 0; c < 3; ++c)
                *pbRgb++ = static_cast<BYTE>((anSum[c] + nTotal / 2) / nTotal);
        }
    }
}

} // namespace

CScene::CScene()
    : m_bHasImage(false), m_abImage()
{
}

bool CScene::LoadImageFile(const char* szPath, PICTURE_FILE_STATUS* pStatus)
{
    PICTURE_FILE_STATUS status;
    PICTURE_PIXELS pRgba;
    const bool bRead = ReadPictureFile(szPath, &pRgba, &status);
    if (pStatus != nullptr)
        *pStatus = status;
    if (!bRead)
        return false;
    ScaleToPicture(m_abImage, pRgba.get(), status.cx, status.cy);
    m_bHasImage = true;
    return true;
}

void CScene::Render(unsigned int iFrame, BYTE* pbRgb) const
{
    if (m_bHasImage) {
        memcpy(pbRgb, m_abImage, CB_PICTURE);
        FillDisc(pbRgb, PositionAt(iFrame), Y_MARKER, R_MARKER, BALL);
        return;
    }
    PaintRoom(pbRgb);
    PaintBall(pbRgb, PositionAt(iFrame));
}

int CScene::PositionAt(unsigned int iFrame) const
{
    // To and fro: out in cSteps frames, back in as many.
    const unsigned int cSteps = (X_BALL_MAX - X_BALL_MIN) / CX_BALL_STEP;
    const unsigned int iPhase = iFrame % (2 * cSteps);
    const unsigned int iStep = iPhase <= cSteps ? iPhase : 2 * cSteps - iPhase;
    return X_BALL_MIN + CX_BALL_STEP * static_cast<int>(iStep);
}
