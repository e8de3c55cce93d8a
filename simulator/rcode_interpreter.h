// The simulated device's Rcode command language. Every command is answered with its echo (the
// command text and "\r\n") and then its answer, each a string ending in "\r\n" and a NUL:
//
//     PRINT:<format>:<name>               the value, formatted with one %d, %i, %u, %x, %X or %o
//                                         (flags and a width allowed), then "\r\n"
//     SET <name> <value>                  "OK"; makes the variable if needed (-32768 to 65535)
//     NL_DIM <name> <bytes>               "OK"; the variable becomes a telemetry array of
//                                         bytes / 2 elements (0 to 128 bytes, even)
//     NL_SETVARADDR <name> <index> <var>  "OK"; element index of the array reads variable var
//     LIST                                one string "name = value" per variable, then "OK"
//
// Keywords may be written in any case; names are matched exactly. Whatever cannot be done is
// answered with "ERROR: " and the reason in place of the answer. An empty command is ignored.
#pragma once

#include "simulator/variables.h"

#include <string>
#include <vector>

// The longest command the interpreter's buffer holds, without its NUL.
const size_t CCH_RCODE_COMMAND_MAX = 255;

// Carries out one command and appends its replies, NULs included, to psReplies. True for a command
// of the language above, whatever it answers; false for an empty or an unknown one.
bool ExecuteRcodeCommand(CVariableTable* pVariables, const std::string& sCommand, std::string* psReplies);
// A command as a person is told of it: its form, and what it answers.
struct RCODE_COMMAND_FORM {
    const char* szForm;
    const char* szAnswer;
};
// The commands that ExecuteRcodeCommand knows, from the table it runs them by.
std::vector<RCODE_COMMAND_FORM> RcodeCommandForms();
// Appends the answer to a command that did not fit the buffer: a single error string, no echo.
void RefuseLongCommand(std::string* psReplies);
// Appends a command's echo and its one answer, or its echo and the refusal with its reason, as the
// interpreter sends them: for a server that answers a command of its own accord.
void AppendEchoAndAnswer(std::string* psReplies, const std::string& sCommand, const std::string& sAnswer);
void AppendEchoAndRefusal(std::string* psReplies, const std::string& sCommand, const std::string& sReason);
