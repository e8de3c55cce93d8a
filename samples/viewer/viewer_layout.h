// Where the viewer puts its two pictures in its client area: side by side, a margin around each.
#pragma once

const int VIEW_CX_CAMERA = 176;
const int VIEW_CY_CAMERA = 144;
const int VIEW_CX_MAP = 88;
const int VIEW_CY_MAP = 72;
const int VIEW_MARGIN = 8;

const int VIEW_X_CAMERA = VIEW_MARGIN;
const int VIEW_Y_CAMERA = VIEW_MARGIN;
const int VIEW_X_MAP = VIEW_X_CAMERA + VIEW_CX_CAMERA + VIEW_MARGIN;
const int VIEW_Y_MAP = VIEW_MARGIN;
const int VIEW_CX_CLIENT = VIEW_X_MAP + VIEW_CX_MAP + VIEW_MARGIN;
const int VIEW_CY_CLIENT = VIEW_Y_CAMERA + VIEW_CY_CAMERA + VIEW_MARGIN;
