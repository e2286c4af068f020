// ZipBuilder.h: builds ZIP archives byte by byte in tests, with any field overridable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void Put16(std::string& str, uint32_t uValue);
void Put32(std::string& str, uint32_t uValue);
// Overwrites nWidth (2 or 4) bytes at uOffset, little-endian.
void Poke(std::string& str, size_t uOffset, uint32_t uValue, int nWidth);
uint32_t Peek32(const std::string& str, size_t uOffset);
// Raw Deflate (no zlib header or trailer) of strData.
std::string RawDeflate(const std::string& strData, int nLevel = 6);
uint32_t Crc32(const std::string& strData);

// Where the records of the last Build landed, as offsets in the built string.
struct ZipLayout {
    std::vector<size_t> vecLocal;     // each entry's local header
    std::vector<size_t> vecData;      // each entry's data
    std::vector<size_t> vecCentral;   // each entry's central header
    size_t uCentralStart = 0;
    size_t uEndRecord = 0;
};

// Entries are added in order; the setters after an entry change that (the last) entry. Offsets
// written into the records are archive-relative, so Prepend makes an archive behind other data.
class ZipBuilder {
public:
    ZipBuilder& Stored(const std::string& strName, const std::string& strData);
    ZipBuilder& Deflated(const std::string& strName, const std::string& strData, int nLevel = 6);
    // An entry with the given method and already-encoded data; sizes and CRC from strPlain.
    ZipBuilder& Raw(const std::string& strName, uint32_t uMethod, const std::string& strEncoded,
                    const std::string& strPlain);
    // A stored empty entry; the name should end with a separator.
    ZipBuilder& Directory(const std::string& strName);

    ZipBuilder& Flags(uint32_t uFlags);               // both headers
    ZipBuilder& DosTime(uint32_t uDosDateTime);       // time low, date high
    ZipBuilder& Attributes(uint32_t uExternal);
    ZipBuilder& LocalExtra(const std::string& strExtra);
    ZipBuilder& CentralExtra(const std::string& strExtra);
    ZipBuilder& EntryComment(const std::string& strComment);
    // Sets bit 3, zeroes CRC and sizes in the local header and writes a signed descriptor after the data.
    ZipBuilder& Descriptor();
    // Overrides nWidth bytes at uField of the last entry's local or central header after building.
    ZipBuilder& PatchLocal(size_t uField, uint32_t uValue, int nWidth);
    ZipBuilder& PatchCentral(size_t uField, uint32_t uValue, int nWidth);

    ZipBuilder& Comment(const std::string& strComment);
    ZipBuilder& Prepend(const std::string& strData);
    ZipBuilder& PatchEnd(size_t uField, uint32_t uValue, int nWidth);

    std::string Build(ZipLayout* pLayout = nullptr) const;

private:
    struct Patch {
        size_t uField;
        uint32_t uValue;
        int nWidth;
    };
    struct Entry {
        std::string strName;
        std::string strData;
        uint32_t uMethod = 0;
        uint32_t uFlags = 0;
        uint32_t uDosDateTime = 0x58210000;   // 2024-01-01 00:00:00
        uint32_t uCrc = 0;
        uint32_t uCompressedSize = 0;
        uint32_t uUncompressedSize = 0;
        uint32_t uExternal = 0x20;
        std::string strLocalExtra;
        std::string strCentralExtra;
        std::string strComment;
        bool bDescriptor = false;
        std::vector<Patch> vecLocalPatches;
        std::vector<Patch> vecCentralPatches;
    };
    Entry& Last();

    std::vector<Entry> m_vecEntries;
    std::string m_strComment;
    std::string m_strPrefix;
    std::vector<Patch> m_vecEndPatches;
};
