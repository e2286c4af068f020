// Zip.h: the folder compressor, which packs every folder and file below one folder into a new archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/FileTime.h"
#include "platform/Win32.h"

class CReporter;

// One name of a folder listing, with what the directory search told of it.
struct ListedName {
    std::string strName;    // relative: '/' between levels, no leading separator; a folder's ends in '/'
    uint32_t uAttributes;   // the search's attribute word
    Time64 tModified;       // the search's last-write time; 0 when it cannot be converted
    uint64_t uSize;         // the search's size; 0 for a folder
};

class CZip {
public:
    // pObserver, null for none, follows the work and may cancel it.
    CZip(const std::string& strSourceFolder, const std::string& strArchivePath,
         ZipInterface::CFolderPackObserver* pObserver = nullptr);

    // The Deflate level of the entries Compress writes: 1 (the default) to 9, or 0 to store every
    // file; values outside 0-9 are taken as the nearest. At every level a file whose Deflate data
    // would not be smaller than it is stored (see CZipFile::EndEntryOrStore).
    void SetLevel(int nLevel);

    // Packs the folder tree into a new archive at the archive path, replacing any file there.
    // Entries are named by their path below the folder, with '/' between levels ("sub/a.txt").
    // Every folder below gets a stored, empty entry of its own ("sub/"), written before anything
    // inside it, with its time and attributes, so that empty folders are kept too. Files are
    // deflated at the level set (SetLevel). Every file is opened beneath the folder's handle, a link to a file
    // followed only where the listing met one. A file that cannot be opened is left out, and so
    // is the archive itself when it lies inside the folder; a folder found to have become a link
    // since the listing is left out as a FolderLink, with all that was listed below it. Each is
    // reported, as ListFiles reports what it leaves out. Raises CZipException* when the archive cannot be created or written, when a
    // source cannot be read, when a file grew to 4 GiB since the listing gave it a smaller size
    // (its local header has no room for the sizes then), and on a cancel; no archive is then left.
    void Compress();

    // Appends to vecList the folders and files of the folder strRelFolder ('/' between levels, ""
    // for the root itself) below the folder hRoot is open on, depth first in the order of the
    // directory search, each folder where the search meets it and before what it holds. Every
    // folder is listed beneath the root (FindFirstFileBeneathA), so a level swapped for a link
    // meanwhile is met as one. Names are strRelFolder + '/' + the search's name (the name alone for
    // the root), with a '/' after a folder's. Folder links are not entered and not listed, nor
    // names holding '\'; those, and folders whose listing fails, are reported to pReporter (null
    // for none) by their path: strRootPath joined with the name. Every other name is first put to
    // pReporter's Consider (the listing's size, time and attributes): one it skips is not listed,
    // a folder it skips is not searched, and a folder link it skips is not reported.
    static void ListFiles(HANDLE hRoot, const std::string& strRootPath, const std::string& strRelFolder,
                          std::vector<ListedName>& vecList, CReporter* pReporter = nullptr);

private:
    std::string m_strSourceFolder;
    std::string m_strArchivePath;
    ZipInterface::CFolderPackObserver* m_pObserver;
    int m_nLevel;
};
