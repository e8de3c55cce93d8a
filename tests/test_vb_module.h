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

// Where a statement stands in the module's one "#If VBA7 Then ... #Else ... #End If".
enum VbBranch { VB_EVERY, VB_VBA7, VB_BEFORE_VBA7 };

struct VbDeclare {
    int iLine;        // first physical line, for messages
    VbBranch branch;
    bool bPtrSafe;
    bool bFunction;   // Function or Sub
    std::string strName;
    std::string strLib;
    std::string strAlias; // the name itself when no Alias is written
    std::vector<VbArgument> args;
    std::string strResultType;
};

// A Function or Sub of the module, with the code of its body.
struct VbProcedure {
    bool bPublic;
    std::string strName;
    std::string strBody; // its logical lines without comments, joined by '\n'
};

struct VbModule {
    bool bCrlf;       // every line ends in CR LF, as the Visual Basic IDE needs
    std::vector<VbDeclare> declares;
    std::vector<VbProcedure> procedures;
    std::vector<std::string> errors; // lines that mention Declare but do not read as one, stray #If
};

// The Visual Basics that read the module, each seeing the statements of its branch and the
// pointers of its bitness.
struct VbDialect {
    const char* szName;
    VbBranch branch;
    int cbPointer;
};

const VbDialect THE_VB_DIALECTS[] = {
    {"VB5, VB6, Office before 2010", VB_BEFORE_VBA7, 4},
    {"VBA7, 32-bit Office", VB_VBA7, 4},
    {"VBA7, 64-bit Office", VB_VBA7, 8},
};

inline bool SeenBy(const VbDeclare& declare, const VbDialect& dialect)
{
    return declare.branch == VB_EVERY || declare.branch == dialect.branch;
}

// False when the file cannot be read.
bool ReadVbModule(const char* szPath, VbModule* pModule);

// The width in bytes of the value that Visual Basic passes for the argument (an address for
// ByRef), or -1 for a type it cannot pass this way.
int VbArgumentBytes(const VbArgument& arg, int cbPointer);
// The width of a result type, or -1.
int VbResultBytes(const std::string& strType, int cbPointer);

// The exported names of a module-definition file, in file order; empty when it cannot be read.
std::vector<std::string> ReadDefExports(const char* szPath);

struct CFunction {
    std::string strResultType;
    std::string strName;
    std::vector<std::string> parameterTypes; // spaces normalised, e.g. "const unsigned char*"
};

// The KEVU_ functions that the C header declares; empty when it cannot be read.
std::vector<CFunction> ReadCHeaderFunctions(const char* szPath);
// The width of a C type of the header (a pointer, HDC, int, KEVU_BOOL), or -1.
int CTypeBytes(const std::string& strType, int cbPointer);

// 8 for "_KEVU_Connect@8"; -1 when the name is not decorated.
int DecoratedArgumentBytes(const std::string& strExport);
// "KEVU_Connect" for "_KEVU_Connect@8"; empty when the name is not decorated.
std::string UndecoratedName(const std::string& strExport);
