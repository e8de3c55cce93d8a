// Waiting for the user to stop a program that serves until it is told to: Ctrl-C, or on Linux
// also SIGTERM, and on Windows the console window's closing. One file per system implements it.
#pragma once

// Returns once the program has been asked to stop.
void WaitForInterrupt();
