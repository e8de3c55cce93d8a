// Files of the tests: a path of the test process's own in the temporary directory,
// removed when the test ends, and the whole of a file as bytes.
#pragma once

#include "platform/platform.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

class CTempFile {
public:
    explicit CTempFile(const std::string& sName)
        : m_sPath((std::filesystem::temp_directory_path() /
                   ("kevu_" + std::to_string(GetCurrentProcessId()) + "_" + sName))
                      .string())
    {
    }
    ~CTempFile() { std::remove(m_sPath.c_str()); }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    const char* Path() const { return m_sPath.c_str(); }

private:
    std::string m_sPath;
};

inline std::vector<BYTE> FileBytes(const char* szPath)
{
    std::vector<BYTE> vb;
    std::FILE* pFile = std::fopen(szPath, "rb");
    if (pFile == nullptr)
        return vb;
    BYTE ab[4096];
    size_t cb;
    while ((cb = std::fread(ab, 1, sizeof ab, pFile)) > 0)
        vb.insert(vb.end(), ab, ab + cb);
    std::fclose(pFile);
    return vb;
}

inline bool WriteFileBytes(const char* szPath, const std::vector<BYTE>& vb)
{
    std::FILE* pFile = std::fopen(szPath, "wb");
    if (pFile == nullptr)
        return false;
    const bool bWritten = std::fwrite(vb.data(), 1, vb.size(), pFile) == vb.size();
    return std::fclose(pFile) == 0 && bWritten;
}
