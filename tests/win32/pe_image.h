// The export and import tables of a PE image of this program's own machine (32-bit x86 or x64),
// read either from its file as built or from the module the loader mapped, with every address
// checked against the image's bounds.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

struct PeExport {
    std::string sName;
    WORD wOrdinal;
    bool operator==(const PeExport& other) const { return sName == other.sName && wOrdinal == other.wOrdinal; }
};

class CPeImage {
public:
    // The bytes of the file: addresses are found through its section table.
    static CPeImage OfFile(const std::vector<BYTE>& file);
    // A loaded module: addresses are offsets from its base.
    static CPeImage OfModule(HMODULE hModule);

    // True for a well-formed image of this program's machine.
    bool IsValid() const { return m_pHeaders != NULL; }
    // The file name recorded in the export directory.
    std::string ExportedDllName() const;
    // The named exports with their ordinals, in the order of the name table.
    std::vector<PeExport> NamedExports() const;
    // Every entry of the export address table, named or not.
    DWORD ExportedFunctionCount() const;
    // The DLLs named in the import directory, in its order.
    std::vector<std::string> ImportedDlls() const;
    const IMAGE_DATA_DIRECTORY& Directory(int iDirectory) const;

private:
    CPeImage(const BYTE* pb, size_t cb, bool bMapped);
    // The image's bytes at rva for count objects of T; null when they lie outside the image.
    template <typename T>
    const T* At(DWORD rva, size_t count = 1) const;
    std::string StringAt(DWORD rva) const;
    size_t OffsetOf(DWORD rva) const;
    const IMAGE_EXPORT_DIRECTORY* ExportDirectory() const;

    const BYTE* m_pb;
    size_t m_cb;
    bool m_bMapped;
    const IMAGE_NT_HEADERS* m_pHeaders;
};
