// The verbs of kevu: what each takes after the device's address, and how it runs on a connected
// device. The command line runs one; kevu shell runs many on one connection.
#pragma once

#include <string>

struct KEVU_VERB {
    const char* szName;
    // What follows the address, for the usage messages.
    const char* szArguments;
    int cArgumentsMin;
    int cArgumentsMax;
    // Whether it needs the Rcode channel besides the telemetry channel.
    bool bRcode;
    // Checks the arguments before anything is connected; null when their count is all there is.
    bool (*pfnCheck)(int cArguments, char** apszArguments, std::string* psWhy);
    int (*pfnRun)(int cArguments, char** apszArguments);
};

// The verb of that name, or null.
const KEVU_VERB* FindVerb(const char* szName);
// True when the arguments suit the verb; otherwise false, and why not in *psWhy. In a shell the
// usage it gives leaves out kevu and the address.
bool CheckArguments(const KEVU_VERB& verb, int cArguments, char** apszArguments, bool bInShell, std::string* psWhy);
// The verbs in the order of the usage text, for a shell's help.
void PrintVerbs();

// "kevu: step: why" on standard error; returns the exit status of a failed step.
int KevuFailure(const char* szStep, const std::string& sWhy);

// The verbs, each in the file of its kind.
int RunVersion(int cArguments, char** apszArguments);
int RunGet(int cArguments, char** apszArguments);
int RunSend(int cArguments, char** apszArguments);
bool CheckColoursArguments(int cArguments, char** apszArguments, std::string* psWhy);
bool CheckSnapArguments(int cArguments, char** apszArguments, std::string* psWhy);
int RunColours(int cArguments, char** apszArguments);
int RunSnap(int cArguments, char** apszArguments);
int RunShell(int cArguments, char** apszArguments);
