// The Visual Basic module VBKEVU.bas against the export list the DLL is built from and the C
// header: a Declare that names a wrong alias, pushes the wrong number of bytes or passes an
// argument the wrong way fails only at run time in a Visual Basic program, far from its cause.
#include "tests/test_files.h"
#include "tests/test_vb_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <regex>

namespace {

// Visual Basic compares names without regard to case, and so does Windows for file names.
bool SameIgnoringCase(const std::string& strA, const std::string& strB)
{
    return strA.size() == strB.size() &&
           std::equal(strA.begin(), strA.end(), strB.begin(), [](char chA, char chB) {
               return std::tolower(static_cast<unsigned char>(chA)) == std::tolower(static_cast<unsigned char>(chB));
           });
}

// How Visual Basic may pass each C parameter type of the header.
const struct {
    const char* szCType;
    bool bByVal;
    const char* szVbType;
    const char* szOnlyFor; // null: any function
} theArgumentForms[] = {
    {"const unsigned char*", false, "Byte", nullptr}, // the first element of a Byte array
    {"unsigned char*", false, "Byte", nullptr},
    {"void*", false, "Byte", nullptr},
    {"const char*", true, "String", nullptr},         // Visual Basic passes an ANSI copy
    {"char*", true, "String", nullptr},               // ... and copies it back after the call
    {"int", true, "Long", nullptr},
    {"int", true, "Integer", "KEVU_Connect"},         // its flag is read from the low 16 bits only
    {"HDC", true, "Long", nullptr},                   // where handles are 32 bits
    {"HDC", true, "LongPtr", nullptr},                // VBA7: as wide as a pointer
};

bool PassesAsTheHeaderTakesIt(const std::string& strFunction, const std::string& strCType, const VbArgument& arg)
{
    if (arg.bArray)
        return false; // a SAFEARRAY descriptor, not the bytes
    for (const auto& form : theArgumentForms)
        if (strCType == form.szCType && arg.bByVal == form.bByVal && SameIgnoringCase(arg.strType, form.szVbType) &&
            (form.szOnlyFor == nullptr || strFunction == form.szOnlyFor))
            return true;
    return false;
}

// The flag of KEVU_Connect is an int of which the library reads the low 16 bits: an Integer
// narrower than the int is what the library expects.
bool ReadsOnlyTheLow16Bits(const std::string& strFunction, const VbArgument& arg)
{
    return strFunction == "KEVU_Connect" && SameIgnoringCase(arg.strType, "Integer");
}

// The functions of the system that the module declares besides the library's.
struct SystemFunction {
    const char* szLib;
    CFunction function;
};

const SystemFunction theSystemFunctions[] = {
    {"kernel32", {"HMODULE", "LoadLibraryA", {"const char*"}}},
};

const CFunction* FindSystemFunction(const VbDeclare& declare)
{
    for (const SystemFunction& system : theSystemFunctions)
        if (SameIgnoringCase(system.szLib, declare.strLib) && system.function.strName == declare.strAlias)
            return &system.function;
    return nullptr;
}

bool IsOfTheLibrary(const VbDeclare& declare)
{
    return SameIgnoringCase("VBKEVU.dll", declare.strLib);
}

std::string Describe(const VbDeclare& declare)
{
    return "Declare " + declare.strName + " (line " + std::to_string(declare.iLine) + ")";
}

std::string Describe(const VbArgument& arg)
{
    return std::string(arg.bByVal ? "ByVal " : "ByRef ") + arg.strName + (arg.bArray ? "()" : "") + " As " +
           arg.strType;
}

class VbModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ReadVbModule(KEVU_VB_MODULE, &m_module)) << "cannot read " << KEVU_VB_MODULE;
        m_exports = ReadDefExports(KEVU_DEF_FILE);
        ASSERT_FALSE(m_exports.empty()) << "no exports read from " << KEVU_DEF_FILE;
        m_functions = ReadCHeaderFunctions(KEVU_C_HEADER);
        ASSERT_FALSE(m_functions.empty()) << "no functions read from " << KEVU_C_HEADER;
        ASSERT_FALSE(m_module.declares.empty());
    }

    // What the declared function takes and gives: the C header's, or the system's.
    const CFunction* FindFunction(const VbDeclare& declare) const
    {
        if (!IsOfTheLibrary(declare))
            return FindSystemFunction(declare);
        for (const CFunction& function : m_functions)
            if (function.strName == declare.strName)
                return &function;
        return nullptr;
    }

    const VbProcedure* FindProcedure(const std::string& strName) const
    {
        for (const VbProcedure& procedure : m_module.procedures)
            if (SameIgnoringCase(procedure.strName, strName))
                return &procedure;
        return nullptr;
    }

    ::VbModule m_module;
    std::vector<std::string> m_exports;
    std::vector<CFunction> m_functions;
};

TEST_F(VbModule, ReadsAsTheIdeWritesIt)
{
    EXPECT_TRUE(m_module.bCrlf) << "Visual Basic 5 and 6 read only CR LF line ends";
    for (const std::string& strError : m_module.errors)
        ADD_FAILURE() << "not a Declare statement, or a stray directive: " << strError;
}

TEST_F(VbModule, EveryDeclareBindsToAnExportOfTheDllOrToTheSystem)
{
    for (const VbDeclare& declare : m_module.declares) {
        SCOPED_TRACE(Describe(declare));
        if (!IsOfTheLibrary(declare)) {
            EXPECT_NE(nullptr, FindSystemFunction(declare)) << declare.strLib << " " << declare.strAlias;
            continue;
        }
        EXPECT_TRUE(std::find(m_exports.begin(), m_exports.end(), declare.strAlias) != m_exports.end())
            << "alias \"" << declare.strAlias << "\" is not exported";
        // Programs call the functions by the names that C callers use.
        EXPECT_EQ(UndecoratedName(declare.strAlias), declare.strName);
    }
}

TEST_F(VbModule, EveryVisualBasicSeesEveryExportOnce)
{
    for (const VbDialect& dialect : THE_VB_DIALECTS) {
        SCOPED_TRACE(dialect.szName);
        std::map<std::string, int> declaresOf;
        for (const VbDeclare& declare : m_module.declares)
            if (SeenBy(declare, dialect) && IsOfTheLibrary(declare))
                ++declaresOf[declare.strAlias];
        for (const std::string& strExport : m_exports)
            EXPECT_EQ(1, declaresOf[strExport]) << strExport;
    }
}

TEST_F(VbModule, ArgumentsFillTheDecoratedByteCountWherePointersAre32Bits)
{
    for (const VbDialect& dialect : THE_VB_DIALECTS) {
        if (dialect.cbPointer != 4)
            continue;
        SCOPED_TRACE(dialect.szName);
        for (const VbDeclare& declare : m_module.declares) {
            if (!SeenBy(declare, dialect) || !IsOfTheLibrary(declare))
                continue;
            SCOPED_TRACE(Describe(declare));
            int cbArguments = 0;
            for (const VbArgument& arg : declare.args) {
                const int cb = VbArgumentBytes(arg, dialect.cbPointer);
                EXPECT_GT(cb, 0) << Describe(arg);
                cbArguments += (cb + 3) / 4 * 4; // each argument fills whole 32-bit stack slots
            }
            // stdcall: the callee removes exactly this many bytes; a mismatch corrupts the caller's stack.
            EXPECT_EQ(DecoratedArgumentBytes(declare.strAlias), cbArguments);
        }
    }
}

TEST_F(VbModule, EveryVisualBasicPassesArgumentsAndResultsAtTheirWidths)
{
    for (const VbDialect& dialect : THE_VB_DIALECTS) {
        SCOPED_TRACE(dialect.szName);
        const bool bVba7 = dialect.branch == VB_VBA7;
        for (const VbDeclare& declare : m_module.declares) {
            if (!SeenBy(declare, dialect))
                continue;
            SCOPED_TRACE(Describe(declare));
            // VBA7 refuses a Declare without PtrSafe; Visual Basic before it knows neither the
            // word nor LongPtr.
            EXPECT_EQ(bVba7, declare.bPtrSafe);
            const CFunction* pFunction = FindFunction(declare);
            ASSERT_NE(nullptr, pFunction) << "not in the C header, nor a function of the system";
            if (pFunction->strResultType == "void") {
                EXPECT_FALSE(declare.bFunction) << "a function without result is a Sub";
            } else {
                EXPECT_TRUE(declare.bFunction);
                EXPECT_TRUE(bVba7 || !SameIgnoringCase("LongPtr", declare.strResultType));
                // A wider result would take the undefined upper part of the register too.
                EXPECT_EQ(CTypeBytes(pFunction->strResultType, dialect.cbPointer),
                          VbResultBytes(declare.strResultType, dialect.cbPointer))
                    << "As " << declare.strResultType << " for " << pFunction->strResultType;
            }
            ASSERT_EQ(pFunction->parameterTypes.size(), declare.args.size());
            for (size_t iArg = 0; iArg < declare.args.size(); ++iArg) {
                const VbArgument& arg = declare.args[iArg];
                const std::string& strCType = pFunction->parameterTypes[iArg];
                SCOPED_TRACE(Describe(arg) + " for the C parameter " + strCType);
                EXPECT_TRUE(PassesAsTheHeaderTakesIt(pFunction->strName, strCType, arg));
                EXPECT_TRUE(bVba7 || !SameIgnoringCase("LongPtr", arg.strType));
                // A pointer or handle cut to 32 bits misses; a value wider than the parameter
                // would be read only in part.
                if (!ReadsOnlyTheLow16Bits(pFunction->strName, arg)) {
                    EXPECT_EQ(CTypeBytes(strCType, dialect.cbPointer), VbArgumentBytes(arg, dialect.cbPointer));
                }
            }
        }
    }
}

// A caller's buffer whose size the library fixes: what a Visual Basic caller can get wrong.
bool TakesACallersBuffer(const CFunction& function)
{
    for (const std::string& strType : function.parameterTypes)
        if (strType == "char*" || strType == "unsigned char*" || strType == "const unsigned char*" ||
            strType == "void*")
            return true;
    return false;
}

TEST_F(VbModule, EveryExportThatTakesABufferHasAWrapperThatMakesIt)
{
    for (const CFunction& function : m_functions) {
        if (!TakesACallersBuffer(function))
            continue;
        SCOPED_TRACE(function.strName);
        // KEVU_GetValue is wrapped by KevuGetValue, and so on.
        const VbProcedure* pWrapper = FindProcedure("Kevu" + function.strName.substr(std::strlen("KEVU_")));
        ASSERT_NE(nullptr, pWrapper) << "no wrapper";
        EXPECT_TRUE(pWrapper->bPublic);
        EXPECT_NE(std::string::npos, pWrapper->strBody.find(function.strName + "(")) << "it does not call the export";
        // Its buffer is the wrapper's own, or checked or allocated by it.
        static const std::regex reMakesBuffer(R"((\bString\s*\*|\bReDim\b|\bHasBytes\(|\bDim\s+\w+\s*\())", std::regex::icase);
        EXPECT_TRUE(std::regex_search(pWrapper->strBody, reMakesBuffer)) << pWrapper->strBody;
    }
    const VbProcedure* pGetValue = FindProcedure("KevuGetValue");
    ASSERT_NE(nullptr, pGetValue);
    EXPECT_NE(std::string::npos, pGetValue->strBody.find("Err.Raise")) << "a value that did not come is an error";
}

std::string FileText(const char* szPath)
{
    const std::vector<BYTE> vb = FileBytes(szPath);
    return std::string(vb.begin(), vb.end());
}

// The VB6 sample project as the IDE opens it: CR LF line ends, its module this one by the path it
// names, and a form that calls only what the module offers, the wrappers in place of every
// export that fills a caller's buffer.
TEST_F(VbModule, TheVb6SampleCallsOnlyTheModulesSafeFunctions)
{
    const std::string strProject = FileText(KEVU_VB6_PROJECT);
    ASSERT_FALSE(strProject.empty()) << "cannot read " << KEVU_VB6_PROJECT;
    EXPECT_EQ(std::string::npos, std::regex_replace(strProject, std::regex("\r\n"), "").find('\n'))
        << "the project has lines without CR LF";
    std::smatch module;
    ASSERT_TRUE(std::regex_search(strProject, module, std::regex("\r\nModule=VBKEVU; ([^\r]+)\r\n")));
    std::string strModulePath = module[1];
    std::replace(strModulePath.begin(), strModulePath.end(), '\\', '/');
    std::string strProjectDir = KEVU_VB6_PROJECT;
    strProjectDir.erase(strProjectDir.rfind('/') + 1);
    EXPECT_EQ(FileText(KEVU_VB_MODULE), FileText((strProjectDir + strModulePath).c_str()))
        << "the project's module " << strModulePath << " is not VBKEVU.bas";

    ::VbModule form;
    ASSERT_TRUE(ReadVbModule(KEVU_VB6_FORM, &form)) << "cannot read " << KEVU_VB6_FORM;
    EXPECT_TRUE(form.bCrlf) << "Visual Basic 6 reads only CR LF line ends";
    EXPECT_TRUE(form.errors.empty());
    int cCalls = 0;
    static const std::regex reName(R"(\b(KEVU_\w+|Kevu\w+)\b)", std::regex::icase);
    for (const VbProcedure& procedure : form.procedures) {
        for (std::sregex_iterator it(procedure.strBody.begin(), procedure.strBody.end(), reName), end; it != end; ++it) {
            const std::string strName = (*it)[1];
            SCOPED_TRACE(procedure.strName + " calls " + strName);
            ++cCalls;
            const VbProcedure* pWrapper = FindProcedure(strName);
            if (pWrapper != nullptr) {
                EXPECT_TRUE(pWrapper->bPublic);
                continue;
            }
            const CFunction* pExport = nullptr;
            for (const CFunction& function : m_functions)
                if (SameIgnoringCase(function.strName, strName))
                    pExport = &function;
            ASSERT_NE(nullptr, pExport) << "neither a wrapper nor an export of the module";
            EXPECT_FALSE(TakesACallersBuffer(*pExport)) << "an export that fills a buffer: call its wrapper";
        }
    }
    EXPECT_GE(cCalls, 5) << "the form connects, reads a value, draws both pictures and disconnects";
}

} // namespace
