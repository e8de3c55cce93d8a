// How the tools read the Rcode interpreter's answers: a value query is answered with a number, a
// command it refuses with a reply string that begins with "ERROR".
#pragma once

#include <string>

// A whole decimal number, with at most one sign: a variable's value as the interpreter prints it.
bool IsNumberAnswer(const std::string& sAnswer);
// A reply string in which the interpreter refuses what it was sent.
bool IsErrorAnswer(const std::string& sReply);
// The message for a value query of sName answered with sAnswer, which is no number.
std::string NotAValue(const std::string& sName, const std::string& sAnswer);
// The text without the line end it may carry.
std::string StrippedLine(std::string s);
