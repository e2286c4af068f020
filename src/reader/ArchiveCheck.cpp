// ArchiveCheck.cpp: the extractor's walk over the entries, reading without writing.
#include "reader/ArchiveCheck.h"

#include <vector>

#include "foundation/EntryInfo.h"
#include "reader/UnZip.h"
#include "reader/UnzipFile.h"

using ZipInterface::LeftOutReason;

CArchiveCheck::CArchiveCheck(std::string strZipFile, ZipInterface::CFolderPackObserver* pObserver)
    : m_strZipFile(std::move(strZipFile)), m_reporter(pObserver, false, m_strZipFile) {}

void CArchiveCheck::List(std::vector<ZipInterface::ArchiveEntry>& vecEntries) {
    vecEntries.clear();
    CUnzipFile reader(m_strZipFile.c_str());
    EntryInfo info = EntryInfo();
    std::vector<std::string> vecLevels;
    reader.GoToFirstEntry();
    do {
        const std::string& strName = m_entryName.Read(reader, info);
        bool bFolder = false;
        // The extractor opens only the files it would write, and refuses the archive when one of
        // their local headers is bad.
        if (SplitSafeName(strName, vecLevels, bFolder) && !bFolder) {
            reader.OpenCurrentEntry();
            reader.CloseCurrentEntry();
        }
        vecEntries.push_back(DescribeEntry(info, strName, bFolder));
    } while (reader.GoToNextEntry());
    reader.CloseArchive();
}

void CArchiveCheck::Test() {
    CUnzipFile reader(m_strZipFile.c_str());
    if (m_reporter.IsOn()) {
        uint32_t uEntries = 0;
        uint64_t uBytes = 0;
        reader.SumEntries(uEntries, uBytes);
        m_reporter.Start(uBytes, uEntries);
    }
    std::vector<uint8_t> vecData(CUnZip::DATA_BUFFER_BYTES);
    EntryInfo info = EntryInfo();
    std::vector<std::string> vecLevels;
    reader.GoToFirstEntry();
    do {
        const std::string& strName = m_entryName.Read(reader, info);
        bool bFolder = false;
        if (!SplitSafeName(strName, vecLevels, bFolder)) {
            m_reporter.LeftOut(LeftOutReason::UnsafeName, strName, true, info.uUncompressedSize, 0);
            continue;
        }
        if (!bFolder) {
            reader.OpenCurrentEntry();
            int32_t nRead = 0;
            do {
                nRead = reader.ReadCurrentEntry(vecData.data(), static_cast<uint32_t>(vecData.size()));
                m_reporter.AddBytes(static_cast<uint64_t>(nRead));
            } while (nRead > 0);
            // Raises on a CRC-32 mismatch.
            reader.CloseCurrentEntry();
        }
        if (m_reporter.IsOn()) m_reporter.EntryDone(DescribeEntry(info, strName, bFolder));
    } while (reader.GoToNextEntry());
    reader.CloseArchive();
}
