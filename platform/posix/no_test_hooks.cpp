// The stand-in's test seam as the shipped libraries have it: every call made normally.
#include "platform/posix/test_seam.h"

bool winapi_seam::StartupRefused() { return false; }

void winapi_seam::Connected() {}

bool winapi_seam::SleepSkipped() { return false; }

unsigned long winapi_seam::MsTickCountAdvanced() { return 0; }

void winapi_seam::Called(CALL, long) {}
