// EntryName.cpp: reading and judging an entry's name, and describing the entry to the host.
#include "reader/EntryName.h"

#include "foundation/EntryInfo.h"
#include "foundation/ExtraTime.h"
#include "foundation/NameEncoding.h"
#include "foundation/ZipFormat.h"
#include "foundation/Path.h"
#include "platform/Win32.h"
#include "reader/UnzipFile.h"

namespace {

// The DOS attributes of the external attributes' low byte.
constexpr uint32_t DOS_ATTRIBUTES = 0xFF;

}  // namespace

const std::string& CEntryName::Read(CUnzipFile& reader, EntryInfo& info) {
    uint64_t uLocalHeaderOffset = 0;
    reader.ReadEntryHeader(info, uLocalHeaderOffset, m_strStored, &m_strExtra);
    // The DOS time read above is local, and ambiguous in the hour a clock change repeats; an
    // instant the extra field holds is the time itself.
    const Time64 tExact = ExtraModifiedTime(m_strExtra);
    if (tExact != 0) info.tModified = tExact;
    // Decoded before anything looks at it: the rules judge the name that is made.
    if (PLATFORM_NAMES_ARE_UTF8)
        m_strName = EntryNameAsUtf8(m_strStored, m_strExtra, info.uVersionMadeBy, info.uFlags);
    else
        m_strName = EntryNameFromAnsiPlatform(m_strStored, m_strExtra, info.uVersionMadeBy, info.uFlags);
    return m_strName;
}

bool SplitSafeName(const std::string& strName, std::vector<std::string>& vecLevels, bool& bFolder) {
    vecLevels.clear();
    bFolder = !strName.empty() && IsPathSeparator(strName.back());
    // Network and device forms ("\\server\share", "\\?\C:\"); one leading separator is the
    // library's own naming and stays below the destination.
    if (strName.size() >= 2 && IsPathSeparator(strName[0]) && IsPathSeparator(strName[1])) return false;
    // Other tools separate levels with '/'. Empty and "." levels name the folder they are in, so
    // they are passed over; a name that ends in one names a folder.
    size_t uStart = 0;
    bFolder = true;
    for (size_t uPos = 0; uPos <= strName.size(); ++uPos) {
        if (uPos < strName.size() && !IsPathSeparator(strName[uPos])) continue;
        const std::string strLevel = strName.substr(uStart, uPos - uStart);
        uStart = uPos + 1;
        bFolder = strLevel.empty() || strLevel == ".";
        if (bFolder) continue;
        // The first level kept is the one a drive form would take effect in.
        if (strLevel == ".." || IsReservedNameLevel(strLevel.c_str(), vecLevels.empty())) {
            bFolder = !strName.empty() && IsPathSeparator(strName.back());
            return false;
        }
        vecLevels.push_back(strLevel);
    }
    return true;
}

ZipInterface::ArchiveEntry DescribeEntry(const EntryInfo& info, const std::string& strName, bool bFolder) {
    ZipInterface::ArchiveEntry entry = ZipInterface::ArchiveEntry();
    entry.strName = strName;
    entry.uSize = info.uUncompressedSize;
    entry.uCompressedSize = info.uCompressedSize;
    entry.uCrc32 = info.uCrc;
    entry.uMethod = info.uMethod;
    entry.tModified = info.tModified;
    entry.uAttributes = info.uExternalAttr & DOS_ATTRIBUTES;
    entry.bFolder = bFolder;
    entry.bEncrypted = (info.uFlags & ZIP_FLAG_ENCRYPTED) != 0;
    return entry;
}
