// Where the viewer puts its pictures in its client area: the camera picture at the left, the
// colour-detection map at its right, a label under each and the channel legend under the map's
// label, all scaled alike by a factor that follows the window's size.
#pragma once

#include <algorithm>

const int VIEW_CX_CAMERA = 176;
const int VIEW_CY_CAMERA = 144;
const int VIEW_CX_MAP = 88;
const int VIEW_CY_MAP = 72;
// The legend's squares: eight across the map's width.
const int VIEW_CY_LEGEND = VIEW_CX_MAP / 8;
const int VIEW_MARGIN = 8;
const int VIEW_CY_LABEL = 20;
const int VIEW_SCALE_DEFAULT = 2;
// Small enough to be of use, large enough for the title bar to show the address and the rate.
const double VIEW_SCALE_MIN = 1.5;

struct VIEW_RECT {
    int x, y, cx, cy;
};

struct VIEW_LAYOUT {
    double dScale;
    VIEW_RECT camera, cameraLabel, map, mapLabel, legend;
};

inline int ScaledLength(int n, double dScale)
{
    return static_cast<int>(n * dScale + 0.5);
}

// The client area's size for a scale.
inline int ViewClientWidth(double dScale)
{
    return 3 * VIEW_MARGIN + ScaledLength(VIEW_CX_CAMERA + VIEW_CX_MAP, dScale);
}

inline int ViewClientHeight(double dScale)
{
    const int cyCameraColumn = ScaledLength(VIEW_CY_CAMERA, dScale) + VIEW_CY_LABEL;
    const int cyMapColumn = ScaledLength(VIEW_CY_MAP + VIEW_CY_LEGEND, dScale) + VIEW_CY_LABEL;
    return 2 * VIEW_MARGIN + std::max(cyCameraColumn, cyMapColumn);
}

// The largest scale that fits the client area, no smaller than the least.
inline double ViewScaleFor(int cxClient, int cyClient)
{
    const double dByWidth = static_cast<double>(cxClient - 3 * VIEW_MARGIN) / (VIEW_CX_CAMERA + VIEW_CX_MAP);
    const double dByHeight = static_cast<double>(cyClient - 2 * VIEW_MARGIN - VIEW_CY_LABEL) / VIEW_CY_CAMERA;
    return std::max(VIEW_SCALE_MIN, std::min(dByWidth, dByHeight));
}

inline VIEW_LAYOUT ViewLayout(int cxClient, int cyClient)
{
    VIEW_LAYOUT layout;
    const double d = layout.dScale = ViewScaleFor(cxClient, cyClient);
    layout.camera = {VIEW_MARGIN, VIEW_MARGIN, ScaledLength(VIEW_CX_CAMERA, d), ScaledLength(VIEW_CY_CAMERA, d)};
    layout.cameraLabel = {layout.camera.x, layout.camera.y + layout.camera.cy, layout.camera.cx, VIEW_CY_LABEL};
    layout.map = {layout.camera.x + layout.camera.cx + VIEW_MARGIN, VIEW_MARGIN, ScaledLength(VIEW_CX_MAP, d),
                  ScaledLength(VIEW_CY_MAP, d)};
    layout.mapLabel = {layout.map.x, layout.map.y + layout.map.cy, layout.map.cx, VIEW_CY_LABEL};
    layout.legend = {layout.map.x, layout.mapLabel.y + VIEW_CY_LABEL, layout.map.cx, ScaledLength(VIEW_CY_LEGEND, d)};
    return layout;
}
