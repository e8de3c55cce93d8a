// Everything kevusim says when the simulated device cannot start, or is started in a way that
// should give its user pause; the rest of kevusim states no failure of its own.
#pragma once

#include "simulator/device.h"

#include <string>

// Why the picture file was not taken.
std::string PictureRefused(const char* szPath, const PICTURE_FILE_STATUS& status);
// Why a port could not be listened on at the address.
std::string CannotListen(const char* szAddress, unsigned short nPort, int nSocketError);
// The warning printed before serving at 0.0.0.0, every interface of the machine.
std::string ServingEveryInterface();
// A line of what kevusim did of its own accord (a replay's notes, a client dropped), on standard
// output: "kevusim: " and the line.
void SayWhatKevusimDid(const std::string& sLine);
