// ArchiveView.h: a small, strict decoder of the archives the writer produces, for tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Little-endian fields of a byte string at an offset.
uint32_t Le16(const std::string& strBytes, size_t uOffset);
uint32_t Le32(const std::string& strBytes, size_t uOffset);

struct ViewEntry {
    std::string strName;
    uint32_t uFlags = 0;
    uint32_t uMethod = 0;
    uint32_t uDosDateTime = 0;
    uint32_t uCrc = 0;
    uint32_t uCompressedSize = 0;
    uint32_t uUncompressedSize = 0;
    uint32_t uExternalAttr = 0;
    uint32_t uLocalOffset = 0;
    std::string strLocalExtra;
    std::string strCentralExtra;
    std::string strData;   // the stored or inflated bytes
};

// Decodes an archive that ends in an end record without comment. Each check that fails adds a
// line to vecProblems: signatures, local header equal to central header, sizes, CRC-32, the
// layout without gaps, methods other than stored (0) and deflated (8). The entries are those of
// the central directory, in its order.
struct ArchiveView {
    explicit ArchiveView(const std::string& strBytes);
    std::vector<ViewEntry> vecEntries;
    std::vector<std::string> vecProblems;
    std::vector<std::string> Names() const;
};
