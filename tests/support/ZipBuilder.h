// ZipBuilder.h: builds ZIP archives byte by byte in tests, with any field overridable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void Put16(std::string& str, uint32_t uValue);
void Put32(std::string& str, uint32_t uValue);
void Put64(std::string& str, uint64_t uValue);
// Overwrites nWidth (2, 4 or 8) bytes at uOffset, little-endian.
void Poke(std::string& str, size_t uOffset, uint64_t uValue, int nWidth);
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
    size_t uZip64End = 0;   // with Zip64End: the ZIP64 end record and its locator
    size_t uLocator = 0;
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
    // Sets bit 3, zeroes CRC and sizes in the local header and writes a descriptor after the
    // data: with its signature or without, with 32- or 64-bit sizes.
    ZipBuilder& Descriptor(bool bSigned = true, bool b64 = false);
    // Moves the entry's sizes (and, in the central header, its local header's offset) into ZIP64
    // blocks placed first in both extra fields: central 0x0001 data is uncompressed size,
    // compressed size, offset (24 bytes, at kZip64CentralBlock past the name); local, both sizes.
    ZipBuilder& Zip64();
    // Overrides nWidth bytes at uField of the last entry's local or central header after building
    // (fields past the fixed header reach its name and extra field).
    ZipBuilder& PatchLocal(size_t uField, uint64_t uValue, int nWidth);
    ZipBuilder& PatchCentral(size_t uField, uint64_t uValue, int nWidth);

    ZipBuilder& Comment(const std::string& strComment);
    ZipBuilder& Prepend(const std::string& strData);
    ZipBuilder& PatchEnd(size_t uField, uint64_t uValue, int nWidth);
    // Writes a ZIP64 end record and locator before the end record; with bMarkShort the end
    // record's counts, size and offset say 0xFFFF and 0xFFFFFFFF, else they keep their values.
    ZipBuilder& Zip64End(bool bMarkShort = true);
    // Bytes of extensible data after the ZIP64 end record's fixed 56, counted in its size field.
    ZipBuilder& Zip64EndData(const std::string& strData);
    ZipBuilder& PatchZip64End(size_t uField, uint64_t uValue, int nWidth);
    ZipBuilder& PatchLocator(size_t uField, uint64_t uValue, int nWidth);

    std::string Build(ZipLayout* pLayout = nullptr) const;

private:
    struct Patch {
        size_t uField;
        uint64_t uValue;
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
        bool bDescriptorSigned = true;
        bool bDescriptor64 = false;
        bool bZip64 = false;
        std::vector<Patch> vecLocalPatches;
        std::vector<Patch> vecCentralPatches;
    };
    Entry& Last();

    std::vector<Entry> m_vecEntries;
    std::string m_strComment;
    std::string m_strPrefix;
    std::vector<Patch> m_vecEndPatches;
    bool m_bZip64End = false;
    bool m_bMarkShort = true;
    std::string m_strZip64EndData;
    std::vector<Patch> m_vecZip64EndPatches;
    std::vector<Patch> m_vecLocatorPatches;
};

// Where a Zip64() entry's central ZIP64 block data starts, counted from the end of its name.
const size_t kZip64CentralBlock = 4;
