// Numbers as a command line gives them.
#pragma once

// A whole number from nMin to nMax, written with digits only (a sign allowed); false for anything
// else.
bool ParseWholeNumber(const char* sz, long nMin, long nMax, long* pn);
// A number of seconds above 0 and at most dMax, such as 0.5.
bool ParseSeconds(const char* sz, double dMax, double* pd);
