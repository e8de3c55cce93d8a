// What the simulated device sends of its scene: the camera frame packet of frame iFrame, and the
// colour map it detects in that frame as a program's library hands it over (its cleared cells 0).
#pragma once

#include "simulator/picture.h"

#include <vector>

std::vector<unsigned char> ScenePacket(const CScene& scene, unsigned int iFrame);
std::vector<unsigned char> SceneColorMap(const CScene& scene, unsigned int iFrame);
