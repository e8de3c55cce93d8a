// Each test process gets a loopback address of its own, so that tests run in parallel although
// the device's ports are fixed.
#pragma once

#include "platform/platform.h"

#include <string>

// 127.x.y.z made from the process id: 4 bytes in written order.
const BYTE* TestAddress();
std::string TestAddressText();
