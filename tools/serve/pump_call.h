// A program's exchange with the device made on the pump's thread, and waited for on the program's
// own (a command is made on the program's own thread when the device is free): the connection's
// thread stays with its program, and a program that left before its answer came costs the pump
// nothing but the exchange.
#pragma once

#include "tools/serve/device_pump.h"

#include <functional>
#include <string>
#include <vector>

// Runs fnCall on the pump with the device and a buffer of its own, and waits up to msWait for its
// result: the call's code and what it put in the buffer (into *pvbOut), or KEVU_ERROR_TIMEOUT.
int CallOnPump(CDevicePump* pPump, const std::function<int(kevu_device*, std::vector<unsigned char>*)>& fnCall,
               int msWait, std::vector<unsigned char>* pvbOut);
// Carries out an Rcode command for a program and waits for its replies: at once on this thread when
// the device is free, or else up to msWaitForTurn for the pump to begin it, after which it is
// withdrawn unsent, and once begun up to msWait for its end. False when it was withdrawn or did
// not end in time.
bool CommandOnPump(CDevicePump* pPump, const std::string& sCommand, int msWaitForTurn, int msWait,
                   COMMAND_RESULT* pResult);
