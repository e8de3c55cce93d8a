// How much of a processor a call takes while it waits on a device that does not answer: the
// library blocks in the system's wait for the rest of its window, and spins nowhere.
#pragma once

// Prints the row; false, with the reason printed, when the silent device cannot be started.
bool MeasureWaiting();
