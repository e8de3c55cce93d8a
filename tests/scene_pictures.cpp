/*
 * Renders one frame of a scene as an RGB picture, then passes it through the camera encoder or the
 * colour detector. Each call renders afresh into its own buffers, so the two functions share no
 * state.
 */
#include "tests/scene_pictures.h"

#include "kevuh25.h"

#include <algorithm>

std::vector<unsigned char> ScenePacket(const CScene& scene, unsigned int iFrame)
{
    std::vector<BYTE> vbRgb(CB_PICTURE);
    scene.Render(iFrame, vbRgb.data());
    std::vector<unsigned char> vbPacket(CB_LARGE_IMAGE);
    EncodeCameraFrame(vbPacket.data(), vbRgb.data());
    return vbPacket;
}

std::vector<unsigned char> SceneColorMap(const CScene& scene, unsigned int iFrame)
{
    std::vector<BYTE> vbRgb(CB_PICTURE);
    scene.Render(iFrame, vbRgb.data());
    std::vector<unsigned char> vbMap(CB_COLOR_DATA);
    DetectColors(vbMap.data(), vbRgb.data());
    // Comes after DetectColors, so that whatever it wrote in this range ends as 0.
    std::fill_n(vbMap.begin() + OFFSET_COLOR_DATA_CLEARED, CB_COLOR_DATA_CLEARED, 0);
    return vbMap;
}
