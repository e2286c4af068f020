// ZipBuilder.cpp: builds ZIP archives byte by byte in tests, with any field overridable.
#include "support/ZipBuilder.h"

#include <stdexcept>

#include <zlib.h>

void Put16(std::string& str, uint32_t uValue) {
    str.push_back(static_cast<char>(uValue & 0xFF));
    str.push_back(static_cast<char>((uValue >> 8) & 0xFF));
}

void Put32(std::string& str, uint32_t uValue) {
    Put16(str, uValue & 0xFFFF);
    Put16(str, uValue >> 16);
}

void Put64(std::string& str, uint64_t uValue) {
    Put32(str, static_cast<uint32_t>(uValue));
    Put32(str, static_cast<uint32_t>(uValue >> 32));
}

void Poke(std::string& str, size_t uOffset, uint64_t uValue, int nWidth) {
    for (int i = 0; i < nWidth; ++i) str.at(uOffset + static_cast<size_t>(i)) = static_cast<char>((uValue >> (8 * i)) & 0xFF);
}

uint32_t Peek32(const std::string& str, size_t uOffset) {
    uint32_t uValue = 0;
    for (int i = 3; i >= 0; --i) uValue = uValue << 8 | static_cast<uint8_t>(str.at(uOffset + static_cast<size_t>(i)));
    return uValue;
}

std::string RawDeflate(const std::string& strData, int nLevel) {
    z_stream stream = z_stream();
    if (deflateInit2(&stream, nLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string strOut(deflateBound(&stream, static_cast<uLong>(strData.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strData.data()));
    stream.avail_in = static_cast<uInt>(strData.size());
    stream.next_out = reinterpret_cast<Bytef*>(&strOut[0]);
    stream.avail_out = static_cast<uInt>(strOut.size());
    int nStatus = deflate(&stream, Z_FINISH);
    strOut.resize(stream.total_out);
    deflateEnd(&stream);
    if (nStatus != Z_STREAM_END) throw std::runtime_error("deflate");
    return strOut;
}

uint32_t Crc32(const std::string& strData) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(strData.data()), static_cast<uInt>(strData.size())));
}

ZipBuilder::Entry& ZipBuilder::Last() {
    if (m_vecEntries.empty()) throw std::logic_error("no entry yet");
    return m_vecEntries.back();
}

ZipBuilder& ZipBuilder::Raw(const std::string& strName, uint32_t uMethod, const std::string& strEncoded,
                            const std::string& strPlain) {
    Entry entry;
    entry.strName = strName;
    entry.strData = strEncoded;
    entry.uMethod = uMethod;
    entry.uCrc = Crc32(strPlain);
    entry.uCompressedSize = static_cast<uint32_t>(strEncoded.size());
    entry.uUncompressedSize = static_cast<uint32_t>(strPlain.size());
    m_vecEntries.push_back(entry);
    return *this;
}

ZipBuilder& ZipBuilder::Stored(const std::string& strName, const std::string& strData) {
    return Raw(strName, 0, strData, strData);
}

ZipBuilder& ZipBuilder::Deflated(const std::string& strName, const std::string& strData, int nLevel) {
    return Raw(strName, 8, RawDeflate(strData, nLevel), strData);
}

ZipBuilder& ZipBuilder::Directory(const std::string& strName) {
    Stored(strName, "");
    Last().uExternal = 0x10;
    return *this;
}

ZipBuilder& ZipBuilder::Flags(uint32_t uFlags) { Last().uFlags = uFlags; return *this; }
ZipBuilder& ZipBuilder::DosTime(uint32_t uDosDateTime) { Last().uDosDateTime = uDosDateTime; return *this; }
ZipBuilder& ZipBuilder::Attributes(uint32_t uExternal) { Last().uExternal = uExternal; return *this; }
ZipBuilder& ZipBuilder::LocalExtra(const std::string& strExtra) { Last().strLocalExtra = strExtra; return *this; }
ZipBuilder& ZipBuilder::CentralExtra(const std::string& strExtra) { Last().strCentralExtra = strExtra; return *this; }
ZipBuilder& ZipBuilder::EntryComment(const std::string& strComment) { Last().strComment = strComment; return *this; }
ZipBuilder& ZipBuilder::Descriptor(bool bSigned, bool b64) {
    Last().bDescriptor = true;
    Last().bDescriptorSigned = bSigned;
    Last().bDescriptor64 = b64;
    Last().uFlags |= 0x0008;
    return *this;
}
ZipBuilder& ZipBuilder::Zip64() { Last().bZip64 = true; return *this; }
ZipBuilder& ZipBuilder::PatchLocal(size_t uField, uint64_t uValue, int nWidth) {
    Last().vecLocalPatches.push_back({uField, uValue, nWidth});
    return *this;
}
ZipBuilder& ZipBuilder::PatchCentral(size_t uField, uint64_t uValue, int nWidth) {
    Last().vecCentralPatches.push_back({uField, uValue, nWidth});
    return *this;
}
ZipBuilder& ZipBuilder::Comment(const std::string& strComment) { m_strComment = strComment; return *this; }
ZipBuilder& ZipBuilder::Prepend(const std::string& strData) { m_strPrefix = strData; return *this; }
ZipBuilder& ZipBuilder::PatchEnd(size_t uField, uint64_t uValue, int nWidth) {
    m_vecEndPatches.push_back({uField, uValue, nWidth});
    return *this;
}
ZipBuilder& ZipBuilder::Zip64End(bool bMarkShort) {
    m_bZip64End = true;
    m_bMarkShort = bMarkShort;
    return *this;
}
ZipBuilder& ZipBuilder::Zip64EndData(const std::string& strData) { m_strZip64EndData = strData; return *this; }
ZipBuilder& ZipBuilder::PatchZip64End(size_t uField, uint64_t uValue, int nWidth) {
    m_vecZip64EndPatches.push_back({uField, uValue, nWidth});
    return *this;
}
ZipBuilder& ZipBuilder::PatchLocator(size_t uField, uint64_t uValue, int nWidth) {
    m_vecLocatorPatches.push_back({uField, uValue, nWidth});
    return *this;
}

std::string ZipBuilder::Build(ZipLayout* pLayout) const {
    ZipLayout layout;
    std::string strOut = m_strPrefix;
    const size_t uBase = m_strPrefix.size();
    std::vector<size_t> vecRelative;
    for (const Entry& e : m_vecEntries) {
        const size_t uLocal = strOut.size();
        layout.vecLocal.push_back(uLocal);
        vecRelative.push_back(uLocal - uBase);
        Put32(strOut, 0x04034b50);
        Put16(strOut, 20);
        Put16(strOut, e.uFlags);
        Put16(strOut, e.uMethod);
        Put32(strOut, e.uDosDateTime);
        Put32(strOut, e.bDescriptor ? 0 : e.uCrc);
        Put32(strOut, e.bZip64 ? 0xFFFFFFFFu : e.bDescriptor ? 0 : e.uCompressedSize);
        Put32(strOut, e.bZip64 ? 0xFFFFFFFFu : e.bDescriptor ? 0 : e.uUncompressedSize);
        std::string strLocalExtra;
        if (e.bZip64) {
            Put16(strLocalExtra, 1);
            Put16(strLocalExtra, 16);
            Put64(strLocalExtra, e.bDescriptor ? 0 : e.uUncompressedSize);
            Put64(strLocalExtra, e.bDescriptor ? 0 : e.uCompressedSize);
        }
        strLocalExtra += e.strLocalExtra;
        Put16(strOut, static_cast<uint32_t>(e.strName.size()));
        Put16(strOut, static_cast<uint32_t>(strLocalExtra.size()));
        strOut += e.strName;
        strOut += strLocalExtra;
        layout.vecData.push_back(strOut.size());
        strOut += e.strData;
        if (e.bDescriptor) {
            if (e.bDescriptorSigned) Put32(strOut, 0x08074b50);
            Put32(strOut, e.uCrc);
            if (e.bDescriptor64) {
                Put64(strOut, e.uCompressedSize);
                Put64(strOut, e.uUncompressedSize);
            } else {
                Put32(strOut, e.uCompressedSize);
                Put32(strOut, e.uUncompressedSize);
            }
        }
        for (const Patch& p : e.vecLocalPatches) Poke(strOut, uLocal + p.uField, p.uValue, p.nWidth);
    }
    layout.uCentralStart = strOut.size();
    for (size_t i = 0; i < m_vecEntries.size(); ++i) {
        const Entry& e = m_vecEntries[i];
        const size_t uCentral = strOut.size();
        layout.vecCentral.push_back(uCentral);
        Put32(strOut, 0x02014b50);
        Put16(strOut, 20);
        Put16(strOut, 20);
        Put16(strOut, e.uFlags);
        Put16(strOut, e.uMethod);
        Put32(strOut, e.uDosDateTime);
        Put32(strOut, e.uCrc);
        Put32(strOut, e.bZip64 ? 0xFFFFFFFFu : e.uCompressedSize);
        Put32(strOut, e.bZip64 ? 0xFFFFFFFFu : e.uUncompressedSize);
        std::string strCentralExtra;
        if (e.bZip64) {
            Put16(strCentralExtra, 1);
            Put16(strCentralExtra, 24);
            Put64(strCentralExtra, e.uUncompressedSize);
            Put64(strCentralExtra, e.uCompressedSize);
            Put64(strCentralExtra, vecRelative[i]);
        }
        strCentralExtra += e.strCentralExtra;
        Put16(strOut, static_cast<uint32_t>(e.strName.size()));
        Put16(strOut, static_cast<uint32_t>(strCentralExtra.size()));
        Put16(strOut, static_cast<uint32_t>(e.strComment.size()));
        Put16(strOut, 0);
        Put16(strOut, 0);
        Put32(strOut, e.uExternal);
        Put32(strOut, e.bZip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(vecRelative[i]));
        strOut += e.strName;
        strOut += strCentralExtra;
        strOut += e.strComment;
        for (const Patch& p : e.vecCentralPatches) Poke(strOut, uCentral + p.uField, p.uValue, p.nWidth);
    }
    const size_t uCentralEnd = strOut.size();
    const bool bShort = m_bZip64End && m_bMarkShort;
    if (m_bZip64End) {
        layout.uZip64End = strOut.size();
        Put32(strOut, 0x06064b50);
        Put64(strOut, 44 + m_strZip64EndData.size());
        Put16(strOut, 45);
        Put16(strOut, 45);
        Put32(strOut, 0);
        Put32(strOut, 0);
        Put64(strOut, m_vecEntries.size());
        Put64(strOut, m_vecEntries.size());
        Put64(strOut, uCentralEnd - layout.uCentralStart);
        Put64(strOut, layout.uCentralStart - uBase);
        strOut += m_strZip64EndData;
        for (const Patch& p : m_vecZip64EndPatches) Poke(strOut, layout.uZip64End + p.uField, p.uValue, p.nWidth);
        layout.uLocator = strOut.size();
        Put32(strOut, 0x07064b50);
        Put32(strOut, 0);
        Put64(strOut, layout.uZip64End - uBase);
        Put32(strOut, 1);
        for (const Patch& p : m_vecLocatorPatches) Poke(strOut, layout.uLocator + p.uField, p.uValue, p.nWidth);
    }
    layout.uEndRecord = strOut.size();
    Put32(strOut, 0x06054b50);
    Put16(strOut, 0);
    Put16(strOut, 0);
    Put16(strOut, bShort ? 0xFFFF : static_cast<uint32_t>(m_vecEntries.size()));
    Put16(strOut, bShort ? 0xFFFF : static_cast<uint32_t>(m_vecEntries.size()));
    Put32(strOut, bShort ? 0xFFFFFFFFu : static_cast<uint32_t>(uCentralEnd - layout.uCentralStart));
    Put32(strOut, bShort ? 0xFFFFFFFFu : static_cast<uint32_t>(layout.uCentralStart - uBase));
    Put16(strOut, static_cast<uint32_t>(m_strComment.size()));
    strOut += m_strComment;
    for (const Patch& p : m_vecEndPatches) Poke(strOut, layout.uEndRecord + p.uField, p.uValue, p.nWidth);
    if (pLayout) *pLayout = layout;
    return strOut;
}
