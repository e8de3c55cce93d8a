/*
 * Reads the export and import tables of a PE image, either from the bytes of a file or from a
 * loaded module. The constructor checks the headers and keeps a pointer to them only if they all
 * pass; the table queries use that pointer unchecked, so ask IsValid first. Addresses in the
 * tables are relative to the loaded image: OffsetOf turns them into offsets in the buffer, and At
 * and StringAt keep reads inside it.
 */
#include "tests/win32/pe_image.h"

// The largest size_t, which no offset in a buffer can reach.
static const size_t NO_OFFSET = static_cast<size_t>(-1);
// The machine of the images this program can load: its own.
static const WORD THIS_MACHINE = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;

CPeImage::CPeImage(const BYTE* pb, size_t cb, bool bMapped) : m_pb(pb), m_cb(cb), m_bMapped(bMapped), m_pHeaders(NULL)
{
    if (pb == NULL || cb < sizeof(IMAGE_DOS_HEADER))
        return;
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pb);
    // e_lfanew is signed, so a negative value is refused before the cast would make it huge.
    if (pDos->e_magic != IMAGE_DOS_SIGNATURE || pDos->e_lfanew < 0 ||
        static_cast<size_t>(pDos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > cb)
        return;
    const IMAGE_NT_HEADERS* pHeaders = reinterpret_cast<const IMAGE_NT_HEADERS*>(pb + pDos->e_lfanew);
    // The section table follows the optional header, whose size is taken from the file header and
    // not from the struct.
    const size_t ibSections = static_cast<size_t>(pDos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                              pHeaders->FileHeader.SizeOfOptionalHeader;
    // The machine and magic must match this program because IMAGE_NT_HEADERS has a different
    // layout for 32 and 64 bits.
    if (pHeaders->Signature != IMAGE_NT_SIGNATURE || pHeaders->FileHeader.Machine != THIS_MACHINE ||
        pHeaders->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC ||
        ibSections + pHeaders->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > cb)
        return;
    m_pHeaders = pHeaders;
}

CPeImage CPeImage::OfFile(const std::vector<BYTE>& file)
{
    return CPeImage(file.data(), file.size(), false);
}

CPeImage CPeImage::OfModule(HMODULE hModule)
{
    const BYTE* pb = reinterpret_cast<const BYTE*>(hModule);
    // The image's size stands in its own headers, so a first look is limited to 4096 bytes. A null
    // module gets size 0 and comes out invalid.
    const CPeImage headersOnly(pb, pb == NULL ? 0 : 4096, true);
    if (!headersOnly.IsValid())
        return headersOnly;
    return CPeImage(pb, headersOnly.m_pHeaders->OptionalHeader.SizeOfImage, true);
}

size_t CPeImage::OffsetOf(DWORD rva) const
{
    // A loaded image is laid out by relative address already. In a file, sections lie elsewhere:
    // with VirtualAddress 0x1000 and PointerToRawData 0x400, address 0x1010 is at offset 0x410.
    if (m_bMapped)
        return rva < m_cb ? rva : NO_OFFSET;
    const IMAGE_SECTION_HEADER* pSection = IMAGE_FIRST_SECTION(m_pHeaders);
    for (WORD i = 0; i < m_pHeaders->FileHeader.NumberOfSections; ++i, ++pSection)
        if (rva >= pSection->VirtualAddress && rva - pSection->VirtualAddress < pSection->SizeOfRawData)
            return pSection->PointerToRawData + (rva - pSection->VirtualAddress);
    return NO_OFFSET;
}

template <typename T>
const T* CPeImage::At(DWORD rva, size_t count) const
{
    const size_t ib = OffsetOf(rva);
    // Dividing the room left avoids the overflow that count * sizeof(T) could have. With 10 bytes
    // left, two DWORDs fit and three give NULL.
    if (ib == NO_OFFSET || ib > m_cb || count > (m_cb - ib) / sizeof(T))
        return NULL;
    return reinterpret_cast<const T*>(m_pb + ib);
}

std::string CPeImage::StringAt(DWORD rva) const
{
    const size_t ib = OffsetOf(rva);
    std::string s;
    // Stops at the zero byte or at the end of the buffer; an address without an offset gives an
    // empty string.
    for (size_t i = ib; ib != NO_OFFSET && i < m_cb && m_pb[i] != 0; ++i)
        s += static_cast<char>(m_pb[i]);
    return s;
}

const IMAGE_DATA_DIRECTORY& CPeImage::Directory(int iDirectory) const
{
    return m_pHeaders->OptionalHeader.DataDirectory[iDirectory];
}

const IMAGE_EXPORT_DIRECTORY* CPeImage::ExportDirectory() const
{
    const IMAGE_DATA_DIRECTORY& directory = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    return directory.Size == 0 ? NULL : At<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
}

std::string CPeImage::ExportedDllName() const
{
    const IMAGE_EXPORT_DIRECTORY* pExports = ExportDirectory();
    return pExports == NULL ? std::string() : StringAt(pExports->Name);
}

DWORD CPeImage::ExportedFunctionCount() const
{
    const IMAGE_EXPORT_DIRECTORY* pExports = ExportDirectory();
    // Counts the slots of the address table, which include functions exported by ordinal only, so
    // it can exceed the number of NamedExports.
    return pExports == NULL ? 0 : pExports->NumberOfFunctions;
}

std::vector<PeExport> CPeImage::NamedExports() const
{
    std::vector<PeExport> exports;
    const IMAGE_EXPORT_DIRECTORY* pExports = ExportDirectory();
    if (pExports == NULL)
        return exports;
    // The two arrays run in parallel: entry i of the second belongs to name i.
    const DWORD* pNames = At<DWORD>(pExports->AddressOfNames, pExports->NumberOfNames);
    const WORD* pIndices = At<WORD>(pExports->AddressOfNameOrdinals, pExports->NumberOfNames);
    if (pNames == NULL || pIndices == NULL)
        return exports;
    for (DWORD i = 0; i < pExports->NumberOfNames; ++i)
        exports.push_back(PeExport{StringAt(pNames[i]), static_cast<WORD>(pExports->Base + pIndices[i])});
    return exports;
}

std::vector<std::string> CPeImage::ImportedDlls() const
{
    std::vector<std::string> dlls;
    const IMAGE_DATA_DIRECTORY& directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (directory.Size == 0)
        return dlls;
    // The list has no count and ends at a descriptor whose Name is zero. At returns NULL past the
    // buffer, which ends the loop if that descriptor is absent.
    for (DWORD rva = directory.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR* pImport = At<IMAGE_IMPORT_DESCRIPTOR>(rva);
        if (pImport == NULL || pImport->Name == 0)
            break;
        dlls.push_back(StringAt(pImport->Name));
    }
    return dlls;
}
