// Files made new and renamed in one step, the same on both targets: what a file is saved whole
// through, written under a name of its own before it takes the name it is saved under.
#pragma once

#include <cstdio>

// A file made at szPath and opened to write bytes, only when there is none of that name: two
// writers never share it. NULL, errno the system's reason, when it cannot be made.
FILE* OpenNewFile(const char* szPath);
// True when szPath names something that is there but no plain file: a device (/dev/stdout, NUL),
// a pipe or a folder.
bool IsOtherThanPlainFile(const char* szPath);
// Gives the file szFrom the name szTo in one step, replacing the file of that name if there is
// one. False, errno the system's reason, when it cannot.
bool RenameOver(const char* szFrom, const char* szTo);
