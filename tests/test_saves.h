// What the tests of saved pictures share: a folder of the test's own, what it holds, and a
// picture to save.
#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A folder of the test process's own in the temporary directory, made empty and removed with
// everything in it when the test ends.
class CTestFolder {
public:
    CTestFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("kevu_saves_" + std::to_string(GetCurrentProcessId()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directory(m_path);
    }
    ~CTestFolder() { std::filesystem::remove_all(m_path); }
    CTestFolder(const CTestFolder&) = delete;
    CTestFolder& operator=(const CTestFolder&) = delete;

    std::string Path(const char* szName) const { return (m_path / szName).string(); }
    // The names of what the folder holds, in order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> vsNames;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            vsNames.push_back(entry.path().filename().string());
        std::sort(vsNames.begin(), vsNames.end());
        return vsNames;
    }

private:
    std::filesystem::path m_path;
};

inline void WriteText(const std::string& sPath, const std::string& sText)
{
    std::ofstream(sPath, std::ios::binary) << sText;
}

inline std::string ReadText(const std::string& sPath)
{
    std::ifstream file(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An RGB picture of cx x cy pixels that no encoder can make smaller: each byte from a fixed
// pseudo-random sequence.
inline std::vector<unsigned char> NoisePicture(int cx, int cy)
{
    std::vector<unsigned char> vb(static_cast<size_t>(cx) * cy * 3);
    unsigned int nState = 12345;
    for (unsigned char& b : vb) {
        nState = nState * 1103515245u + 12345u;
        b = static_cast<unsigned char>(nState >> 16);
    }
    return vb;
}
