// The verbs of kevu: what each takes after the device's address, and how it runs on a device
// opened through kevu.h. The command line runs one; kevu shell runs many on one handle.
#pragma once

#include "kevu/kevu.h"
#include "tools/common/command_line.h"

#include <string>

struct KEVU_VERB {
    const char* szName;
    // What follows the address, for the usage messages.
    const char* szArguments;
    int cArgumentsMin;
    int cArgumentsMax;
    // The options it takes, each with its dashes and a blank before it: " --scale --count".
    const char* szOptions;
    // Whether it needs the Rcode channel besides the telemetry channel.
    bool bRcode;
    // Checks the arguments before anything is connected; null when their count is all there is.
    bool (*pfnCheck)(const COMMAND_LINE& line, std::string* psWhy);
    // Runs on the open device; line.vsWords holds what follows the address.
    int (*pfnRun)(kevu_device* pDevice, const COMMAND_LINE& line);
};

// Every option of kevu's verbs, and --timeout, which the command line takes for every verb, for
// splitting a command line or a shell's line.
extern const OPTION_SPEC theKevuOptions[];
extern const size_t cKevuOptions;

// The verb of that name, or null.
const KEVU_VERB* FindVerb(const std::string& sName);
// True when the words after the address and the options suit the verb; otherwise false, and why
// not in *psWhy. In a shell the usage it gives leaves out kevu and the address.
bool CheckArguments(const KEVU_VERB& verb, const COMMAND_LINE& line, bool bInShell, std::string* psWhy);
// The verbs in the order of the usage text, for a shell's help (without shell itself).
void PrintShellVerbs();

// "kevu: step: why" on standard error; returns the exit status of a failed step. After Ctrl-C,
// nothing, and the status of a stopped tool.
int KevuFailure(const char* szStep, const std::string& sWhy);

// The verbs, each in the file of its kind.
int RunVersion(kevu_device* pDevice, const COMMAND_LINE& line);
int RunGet(kevu_device* pDevice, const COMMAND_LINE& line);
int RunSend(kevu_device* pDevice, const COMMAND_LINE& line);
bool CheckPictureArguments(const COMMAND_LINE& line, std::string* psWhy);
int RunColors(kevu_device* pDevice, const COMMAND_LINE& line);
int RunSnap(kevu_device* pDevice, const COMMAND_LINE& line);
int RunShell(kevu_device* pDevice, const COMMAND_LINE& line);
// kevu shell takes its lines' terminal before it connects: keys typed meanwhile are kept for its
// line editor, which shows them once, rather than shown by the terminal and again by the editor.
void TakeShellInput();
// Sends an Rcode text and prints its reply strings, the first awaited msWait milliseconds (or
// KEVU_WAIT_WINDOW) and the rest until the handle's quiet gap passes; what the shell does with a
// line that is no verb.
int SendAndPrintReplies(kevu_device* pDevice, const std::string& sText, int msWait);
// --wait SECONDS, of send and shell: the first reply string's wait. The check refuses a bad one
// before anything is connected; WaitOf gives it as SendAndPrintReplies takes it.
bool CheckWaitOption(const COMMAND_LINE& line, std::string* psWhy);
int WaitOf(const COMMAND_LINE& line);
