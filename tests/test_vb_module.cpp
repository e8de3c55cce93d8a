// The Visual Basic module VBKEVU.bas against the export list the DLL is built from and the C
// header: a Declare that names a wrong alias, pushes the wrong number of bytes or passes an
// argument the wrong way fails only at run time in a Visual Basic program, far from its cause.
#include "tests/test_vb_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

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
    {"HDC", true, "Long", nullptr},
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

std::string Describe(const VbDeclare& declare)
{
    return "Declare " + declare.strName + " (line " + std::to_string(declare.iLine) + ")";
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

    const CFunction* FindFunction(const std::string& strName) const
    {
        for (const CFunction& function : m_functions)
            if (function.strName == strName)
                return &function;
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
        ADD_FAILURE() << "not a Declare statement: " << strError;
}

TEST_F(VbModule, EveryDeclareBindsToAnExportOfTheDll)
{
    for (const VbDeclare& declare : m_module.declares) {
        SCOPED_TRACE(Describe(declare));
        EXPECT_TRUE(SameIgnoringCase("VBKEVU.dll", declare.strLib)) << declare.strLib;
        EXPECT_TRUE(std::find(m_exports.begin(), m_exports.end(), declare.strAlias) != m_exports.end())
            << "alias \"" << declare.strAlias << "\" is not exported";
        // Programs call the functions by the names that C callers use.
        EXPECT_EQ(UndecoratedName(declare.strAlias), declare.strName);
    }
}

TEST_F(VbModule, EveryExportHasExactlyOneDeclare)
{
    std::map<std::string, int> declaresOf;
    for (const VbDeclare& declare : m_module.declares)
        ++declaresOf[declare.strAlias];
    for (const std::string& strExport : m_exports)
        EXPECT_EQ(1, declaresOf[strExport]) << strExport;
}

TEST_F(VbModule, ArgumentsFillTheDecoratedByteCount)
{
    for (const VbDeclare& declare : m_module.declares) {
        SCOPED_TRACE(Describe(declare));
        int cbArguments = 0;
        for (const VbArgument& arg : declare.args) {
            const int cb = VbArgumentBytes(arg);
            EXPECT_GT(cb, 0) << arg.strName << " As " << arg.strType;
            cbArguments += cb;
        }
        // stdcall: the callee removes exactly this many bytes; a mismatch corrupts the caller's stack.
        EXPECT_EQ(DecoratedArgumentBytes(declare.strAlias), cbArguments);
    }
}

TEST_F(VbModule, ResultsAndArgumentsMatchTheCHeader)
{
    for (const VbDeclare& declare : m_module.declares) {
        SCOPED_TRACE(Describe(declare));
        const CFunction* pFunction = FindFunction(declare.strName);
        ASSERT_NE(nullptr, pFunction) << "not in the C header";
        if (pFunction->strResultType == "void") {
            EXPECT_FALSE(declare.bFunction) << "a function without result is a Sub";
        } else {
            EXPECT_EQ("KEVU_BOOL", pFunction->strResultType);
            EXPECT_TRUE(declare.bFunction);
            // The result is 16 bits: a Long would take the undefined upper half of the register too.
            EXPECT_TRUE(SameIgnoringCase("Integer", declare.strResultType) ||
                        SameIgnoringCase("Boolean", declare.strResultType))
                << "As " << declare.strResultType;
        }
        ASSERT_EQ(pFunction->parameterTypes.size(), declare.args.size());
        for (size_t iArg = 0; iArg < declare.args.size(); ++iArg) {
            const VbArgument& arg = declare.args[iArg];
            EXPECT_TRUE(PassesAsTheHeaderTakesIt(declare.strName, pFunction->parameterTypes[iArg], arg))
                << (arg.bByVal ? "ByVal " : "ByRef ") << arg.strName << (arg.bArray ? "()" : "") << " As "
                << arg.strType << " for the C parameter " << pFunction->parameterTypes[iArg];
        }
    }
}

} // namespace
