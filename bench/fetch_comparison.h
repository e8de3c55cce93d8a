// A whole camera fetch beside the bytes it moves: KEVU_GetLargeImage against the simulated device
// over loopback, and a bare exchange of the same bytes with the same device on a plain socket.
// Shared by both benchmark drivers.
#pragma once

// Times both call by call and prints their median and mean and the ratios; false, with the
// reason printed, when the device cannot be started or reached.
bool CompareFetchWithBareExchange();
