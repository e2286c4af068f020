// EntryName.h: what an entry's central header names, as unpacking, testing and listing judge it.
#pragma once

#include <string>
#include <vector>

#include "FolderPack.h"

struct EntryInfo;
class CUnzipFile;

// The current entry's stored name, its central extra field and the name it is unpacked by; kept
// from entry to entry, so that their memory is taken once.
class CEntryName {
public:
    // Reads the current entry's central header into info, its tModified the exact time the
    // extra field holds where it holds one (ExtraModifiedTime), else the DOS time's; returns the
    // name it is unpacked by, in UTF-8: where file names are UTF-8 EntryNameAsUtf8's form, where
    // they are in the ANSI code page (Windows) EntryNameFromAnsiPlatform's.
    const std::string& Read(CUnzipFile& reader, EntryInfo& info);
    // The name Read returned last.
    const std::string& Name() const { return m_strName; }

private:
    std::string m_strStored;
    std::string m_strExtra;
    std::string m_strName;
};

// What an entry's name asks for: its levels below the destination, split at '\' and '/', without
// empty and "." levels, and whether it names a folder (its last level is empty or "."). False
// for an unsafe name: a ".." level, a leading double separator, a level the platform reserves.
bool SplitSafeName(const std::string& strName, std::vector<std::string>& vecLevels, bool& bFolder);

// The entry as the host sees it, named strName.
ZipInterface::ArchiveEntry DescribeEntry(const EntryInfo& info, const std::string& strName, bool bFolder);
