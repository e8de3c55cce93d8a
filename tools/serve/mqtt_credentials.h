// The broker's user name and password, from a file of the user's own or from the environment:
// never from the command line, which every user of the machine can read.
#pragma once

#include <string>

// The file's first line is the user name, its second the password. It is refused when another
// user of the machine may read or change it, as ssh refuses a key that others can read.
bool ReadCredentialsFile(const std::string& sPath, std::string* psUser, std::string* psPassword, std::string* psWhy);
// From the environment variables named; a password without a user name is refused.
bool ReadCredentialsEnvironment(const char* szUserVariable, const char* szPasswordVariable, std::string* psUser,
                                std::string* psPassword, std::string* psWhy);
