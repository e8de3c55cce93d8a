// Readers for the three descriptions of the library's boundary that must agree: the Visual Basic
// module's Declare statements, the export list the DLL is built from, and the C header.
#pragma once

#include <string>
#include <vector>

struct VbArgument {
    bool bByVal;      // Visual Basic passes ByRef when neither is written
    std::string strName;
    bool bArray;      // name() passes a SAFEARRAY, not the first element
    std::string strType;
};

struct VbDeclare {
    int iLine;        // first physical line, for messages
    bool bFunction;   // Function or Sub
    std::string strName;
    std::string strLib;
    std::string strAlias;
    std::vector<VbArgument> args;
    std::string strResultType;
};

struct VbModule {
    bool bCrlf;       // every line ends in CR LF, as the Visual Basic IDE needs
    std::vector<VbDeclare> declares;
    std::vector<std::string> errors; // lines that mention Declare but do not read as one
};

// False when the file cannot be read.
bool ReadVbModule(const char* szPath, VbModule* pModule);

// Bytes that Visual Basic pushes for the argument, or -1 for a type it cannot pass this way.
int VbArgumentBytes(const VbArgument& arg);

// The exported names of a module-definition file, in file order; empty when it cannot be read.
std::vector<std::string> ReadDefExports(const char* szPath);

struct CFunction {
    std::string strResultType;
    std::string strName;
    std::vector<std::string> parameterTypes; // spaces normalised, e.g. "const unsigned char*"
};

// The KEVU_ functions that the C header declares; empty when it cannot be read.
std::vector<CFunction> ReadCHeaderFunctions(const char* szPath);

// 8 for "_KEVU_Connect@8"; -1 when the name is not decorated.
int DecoratedArgumentBytes(const std::string& strExport);
// "KEVU_Connect" for "_KEVU_Connect@8"; empty when the name is not decorated.
std::string UndecoratedName(const std::string& strExport);
