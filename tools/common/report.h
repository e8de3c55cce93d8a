// How the command-line tools report what went wrong: one line on standard error that names the
// tool and the step, and an exit status of 1 for a failed step or 2 for a bad command line.
#pragma once

#include <string>

const int EXIT_STEP_FAILED = 1;
const int EXIT_USAGE = 2;

// "tool: step: why"; returns EXIT_STEP_FAILED.
int ReportFailure(const char* szTool, const char* szStep, const std::string& sWhy);
// "tool: why", then a line that points at "tool --help"; returns EXIT_USAGE.
int ReportUsageError(const char* szTool, const std::string& sWhy);

// The project's version, such as "1.2.0".
const char* ProjectVersion();
// "--help", or its short form "-h".
bool IsHelpOption(const char* szArgument);
// True for "--version", after printing "tool VERSION" (the project's version) on standard output,
// and for a tool on the kevu library, the library's version that it runs with (kevu_version()).
bool PrintedVersion(const char* szTool, const char* szArgument, const char* szLibraryVersion = nullptr);
