// The runs of in_step_client across a partition: each cuts the link through the drop command,
// mends it through the undrop command, and prints what the calls met.
#pragma once

#include <vector>

// A handle of a partition run: its device, that device's clock, and whether it reconnects.
struct HANDLED_DEVICE {
    const char* szAddress;
    long long msOffset;
    bool bReconnect;
};

// Each handle on a thread of its own, frames and values before, across and after one partition;
// 0 when every handle met what it should.
int Partition(int sPartition, const char* szDrop, const char* szUndrop, const std::vector<HANDLED_DEVICE>& vDevices);
// A program that opens the device, fetches a frame and a value and closes it again, each second,
// across a partition: how long its opens block, and when it is served again.
int Reopen(const char* szAddress, long long msOffset, int sPartition, const char* szDrop, const char* szUndrop);
// How soon kevu_cancel stops calls that wait across a partition, on a handle that reconnects.
int CancelLatency(const char* szAddress, int cCancels, const char* szDrop, const char* szUndrop);
