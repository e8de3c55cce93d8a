// A raw command's answer collected as fast as it comes, beside the direct value query on the same
// kevu.h handle against the simulated device: what kevu send and a shell's line of Rcode text wait
// for once connected.
#pragma once

// Prints the rows; false, with the reason printed, when the device cannot be started or an
// exchange fails.
bool CompareReplyCollection();
