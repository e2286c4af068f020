// Zip.h: the folder compressor, which packs every file below one folder into a new archive.
#pragma once

#include <string>
#include <vector>

class CZip {
public:
    CZip(const std::string& strSourceFolder, const std::string& strArchivePath);

    // Packs the folder tree into a new archive at the archive path, replacing any file there.
    // Entries are named by their path below the folder, each level after a '\' ("\sub\a.txt"),
    // and deflated at level 1. A file that cannot be opened is left out, and so is the archive
    // itself when it lies inside the folder. Raises CZipException* when the archive cannot be
    // created or written; the archive is then left without a central directory.
    void Compress();

    // Appends to vecList the relative names of the files below strDir, each strRelPrefix + '\' +
    // its name, depth first in the order of the directory search. Folder links are not entered.
    static void ListFiles(const std::string& strDir, const std::string& strRelPrefix,
                          std::vector<std::string>& vecList);

private:
    std::string m_strSourceFolder;
    std::string m_strArchivePath;
};
