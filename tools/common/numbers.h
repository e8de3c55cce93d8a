// Numbers as a command line gives them.
#pragma once

#include <string>

// A whole number from nMin to nMax, written with digits only (a sign allowed); false for anything
// else.
bool ParseWholeNumber(const char* sz, long nMin, long nMax, long* pn);
// A number of seconds above 0 and at most dMax, such as 0.5.
bool ParseSeconds(const char* sz, double dMax, double* pd);
// What --timeout or --wait SECONDS asks for (above 0, up to kevu.h's longest timeout), as
// kevu_open_timeout and kevu_receive_text_timeout take it: milliseconds, at least 1; false for a
// text that is no such number.
bool ParseTimeoutOption(const std::string& sSeconds, int* pmsTimeout);
// The message for such an option (szOption with its dashes) that ParseTimeoutOption refused.
std::string BadSecondsOption(const char* szOption, const std::string& sSeconds);
// A count and its noun, singular for one: "1 record", "2 records".
std::string CountOf(long n, const std::string& sOne, const std::string& sMany);
