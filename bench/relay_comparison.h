// What the relay of kevu record adds to each exchange: a camera fetch and a value query through
// the relay beside the same calls straight to the simulated device, and the size of a recording
// of 1000 camera frames. Shared by both benchmark drivers.
#pragma once

// Prints the medians and means, the differences, and the recording's size; false, with the
// reason printed, when the device or the relay cannot be started or reached.
bool CompareRelayWithDirectFetch();
