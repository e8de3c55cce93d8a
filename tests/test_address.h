// Each test process gets a loopback address of its own, so that tests run in parallel although
// the device's ports are fixed: the ranges of tests/addresses.txt, which every user of a loopback
// address keeps to.
#pragma once

#include "platform/platform.h"

#include <string>

// 127.x.y.z made from the process id: 4 bytes in written order.
const BYTE* TestAddress();
std::string TestAddressText();
// A second address of the process's own, for a relay between a test and its device: TestAddress
// with 128 added to x, which no process's TestAddress has (x stays below 64).
const BYTE* RelayTestAddress();
std::string RelayTestAddressText();
