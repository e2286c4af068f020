// ArchiveCheck.h: listing an archive's entries and testing them, through the extractor's walk and
// with nothing written.
#pragma once

#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/Reporter.h"

class CArchiveCheck {
public:
    // pObserver, null for none, follows the work and may cancel it. With uThreads above 1, Test
    // reads the entries on that many worker threads and reports them on the calling thread, in
    // the archive's order, with the verdict one thread gives; List reads on the calling thread.
    CArchiveCheck(std::string strZipFile, ZipInterface::CFolderPackObserver* pObserver = nullptr,
                  unsigned uThreads = 1);

    // Every entry, in the archive's order, named as the extractor names it. The local header of
    // every entry the extractor would open, folders included, is checked as it checks it; no
    // data is read. Raises CZipException* where the extractor would for those records. With
    // pstrComment, also the archive's comment, as stored.
    void List(std::vector<ZipInterface::ArchiveEntry>& vecEntries, std::string* pstrComment = nullptr);
    // Reads every entry that the extractor would open to its end and checks its CRC-32; entries
    // with unsafe names are left out and reported, as the extractor leaves them. Raises
    // CZipException* at the first fault the extractor would raise for, and on a cancel.
    void Test();

private:
    std::string m_strZipFile;
    CReporter m_reporter;
    unsigned m_uThreads;
};
