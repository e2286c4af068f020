// UnZip.h: the folder extractor, which unpacks one archive below one destination folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct EntryInfo;
class CUnzipFile;

class CUnZip {
public:
    static constexpr uint32_t DATA_BUFFER_BYTES = 65536;
    static constexpr uint32_t NAME_BUFFER_BYTES = 260;
    static constexpr uint32_t NAME_SIZE = 256;   // stored names of up to 255 bytes
    static constexpr size_t DIR_MEMORY_ENTRIES = 4096;

    // Creates the destination folder (one level) unless a plain file has its name.
    CUnZip(std::string strZipFile, std::string strDestFolder);

    // Writes every entry below the destination folder. Raises CZipException* at the first failure
    // of the archive or of a write; entries with unsafe names, and files that cannot be created,
    // are skipped without an error.
    void Extract();

private:
    void ExtractEntry(CUnzipFile& reader, EntryInfo& info, char* pszName, uint8_t* pData);
    void CreateIntermediateDirs(const std::string& strName);
    static bool IsDirectory(const std::string& strPath);
    // False when the joined path could lead outside the destination: a '..' or dots-only
    // component, a drive or network form, or an existing link that points outside.
    // bExistingFile tells that the name's last level is already a plain file.
    bool IsSafeName(const std::string& strName, bool& bExistingFile);
    // True when the existing link at strPath leads to the destination or below it.
    bool LinkStaysInside(const std::string& strPath);

    std::string m_strZipFile;
    std::string m_strDestFolder;
    // The name's folder levels, split at '\\' and '/', without empty and "." levels.
    static std::vector<std::string> SplitName(const std::string& strName);
    void RememberDir(const std::string& strPath, bool bCreated);

    std::string m_strDestFinal;   // the destination with its links resolved, once needed
    bool m_bDestCreated;          // the constructor made the destination: it held nothing before
    // Folders below the destination known to be plain folders (or links that stay inside),
    // true for those this run created: they hold only what the run put there, and it makes no links.
    std::unordered_map<std::string, bool> m_mapDirs;
};
