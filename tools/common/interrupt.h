// Stopping the tools from the keyboard. A program that serves until it is told to waits for
// Ctrl-C, or on Linux also SIGTERM, and on Windows the console window's closing. A tool that
// calls a device has Ctrl-C stop the call in progress at once (kevu_cancel), and ends by itself
// with EXIT_INTERRUPTED once the pictures it was writing are whole, rather than being killed
// part-way through a file. One file per system implements it.
#pragma once

#include "kevu/kevu.h"

// What a shell reports for a program that Ctrl-C ended.
const int EXIT_INTERRUPTED = 130;

// Returns once the program has been asked to stop: true for Ctrl-C, false for SIGTERM or the
// console window's closing.
bool WaitForInterrupt();

// From now on Ctrl-C stops the call in progress on pDevice, which stays open until the program
// ends, and is remembered instead of ending the program.
void CancelOnInterrupt(kevu_device* pDevice);
// Whether Ctrl-C came since CancelOnInterrupt.
bool Interrupted();
// Waits dSeconds, or less when Ctrl-C comes; false when it came.
bool PauseUnlessInterrupted(double dSeconds);
