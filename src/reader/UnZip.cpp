// UnZip.cpp: the folder extractor, which unpacks one archive below one destination folder.
#include "reader/UnZip.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/BaseFile.h"
#include "foundation/EntryInfo.h"
#include "foundation/FileTime.h"
#include "foundation/Path.h"
#include "foundation/PendingFile.h"
#include "platform/Win32.h"
#include "reader/EntryPipeline.h"
#include "reader/UnzipFile.h"

namespace {

// The attributes an entry brings to its file; the others describe the entry's kind or are not ours
// to set.
constexpr uint32_t RESTORED_ATTRIBUTES =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The pending file is written by this extraction alone.
constexpr uint32_t PENDING_FILE_FLAGS = BF_ACCESS_WRITE | BF_SHARE_NONE;

// An open that reads nothing and is in no one's way: enough to learn a file's identity.
constexpr uint32_t NO_DATA_ACCESS_FLAGS = 0x3 | BF_SHARE_READ_WRITE;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The version made by's high byte of a Unix host, whose external attributes carry the file's mode
// in their high 16 bits.
constexpr uint32_t UNIX_HOST = 3;
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_TYPE_REGULAR = 0100000;
constexpr uint32_t UNIX_EXECUTE_BITS = 0111;

// The execute bits an entry brings to its file: only from a Unix host and for a regular file (a
// link's mode says nothing of the file that holds its text here), and never the set-id or sticky
// bits: a set-id file would run with the rights of whoever unpacked it.
uint32_t ExecuteBitsOf(const EntryInfo& info) {
    if ((info.uVersionMadeBy >> 8) != UNIX_HOST) return 0;
    const uint32_t uMode = info.uExternalAttr >> 16;
    return (uMode & UNIX_TYPE_MASK) == UNIX_TYPE_REGULAR ? uMode & UNIX_EXECUTE_BITS : 0;
}

// True when a failed change of the execute bits says that the file system cannot hold them,
// rather than that the change failed: ERROR_NOT_SUPPORTED (ENOTSUP, EOPNOTSUPP), ERROR_GEN_FAILURE
// (ENOSYS, which the errno table knows no better word for) and ERROR_ACCESS_DENIED (EPERM: the
// file is the extraction's own, so only its file system can refuse it).
bool CannotHoldModes(DWORD dwError) {
    return dwError == ERROR_NOT_SUPPORTED || dwError == ERROR_GEN_FAILURE || dwError == ERROR_ACCESS_DENIED;
}

}  // namespace

using ZipInterface::LeftOutReason;

CUnZip::CUnZip(std::string strZipFile, std::string strDestFolder, ZipInterface::CFolderPackObserver* pObserver,
               unsigned uThreads)
    : m_strZipFile(std::move(strZipFile)), m_strDestFolder(std::move(strDestFolder)),
      m_reporter(pObserver, false, m_strZipFile), m_walk(m_strZipFile, m_reporter), m_archiveIdentity(),
      m_nArchiveIdentity(0), m_replacePolicy(ZipInterface::ReplacePolicy::Always), m_uThreads(uThreads),
      m_pPipeline(nullptr) {}

void CUnZip::ThrowFileError(const std::string& strEntry, const std::string& strRelative) const {
    RaiseZipError(false, ZE_ERRNO, m_strZipFile.c_str(), DestPath(strRelative).c_str(), nullptr, strEntry);
}

std::string CUnZip::DestPath(const std::string& strRelative) const {
    return NativePath(JoinPath(m_strDestFolder, strRelative));
}

void CUnZip::Extract() {
    m_setDirs.clear();
    m_vecFolderEntries.clear();
    m_dest.Close();
    m_nArchiveIdentity = 0;
    m_setInFlight.clear();
    m_dequeMadeLevels.clear();
    if (m_uThreads > 1) {
        uint64_t uStoppedAt = 0;
        try {
            // Cleared before the pipeline goes, whose destructor waits for the jobs running.
            struct CForget {
                CEntryPipeline*& pPipeline;
                ~CForget() { pPipeline = nullptr; }
            };
            // The calling thread is one of the threads: it commits and reports.
            CEntryPipeline pipeline(m_strZipFile, m_uThreads - 1, m_reporter);
            const CForget forget{m_pPipeline};
            m_pPipeline = &pipeline;
            try {
                pipeline.RunInOrder([&] { m_walk.Run(*this, true); });
            } catch (...) {
                uStoppedAt = pipeline.Finished();
                throw;
            }
        } catch (...) {
            RemoveLevelsMadePast(uStoppedAt);
            throw;
        }
    } else {
        m_walk.Run(*this, true);
    }
    ApplyFolderEntries();
    m_dest.Close();
}

void CUnZip::Begin(CUnzipFile& reader) {
    // Only now, so that an archive that cannot be read leaves no folder behind. A creation that
    // fails tells why in its own words.
    if (!IsExistingFile(m_strDestFolder) && !CreateDirectoryA(m_strDestFolder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        reader.ThrowFileError(m_strDestFolder);
    // Every name below is resolved through this handle, never through the destination's path again.
    if (!m_dest.Open(m_strDestFolder)) reader.ThrowFileError(m_strDestFolder);
}

void CUnZip::LeaveOutForLink(const WalkedEntry& entry, uint64_t uBytes) {
    ForgetLevels(entry);
    m_reporter.LeftOut(LeftOutReason::LinkLeadsOut, entry.strName, true, uBytes, 0);
}

void CUnZip::ForgetLevels(const WalkedEntry& entry) {
    // What is remembered saves calls only on levels that are folders, so that a later entry meets
    // the same refusal.
    std::string strLevels;
    for (size_t i = 0; i + 1 < entry.vecLevels.size() || (entry.bFolder && i < entry.vecLevels.size()); ++i) {
        if (i > 0) strLevels += '\\';
        strLevels += entry.vecLevels[i];
        m_setDirs.erase(strLevels);
    }
}

void CUnZip::TakeUnsafe(const WalkedEntry& entry) {
    if (m_pPipeline) {
        m_pPipeline->SubmitReady([this, strName = entry.strName, uSize = entry.info.uUncompressedSize] {
            m_reporter.LeftOut(LeftOutReason::UnsafeName, strName, true, uSize, 0);
        });
        return;
    }
    m_reporter.LeftOut(LeftOutReason::UnsafeName, entry.strName, true, entry.info.uUncompressedSize, 0);
}

bool CUnZip::MakeFolderEntry(const WalkedEntry& entry) {
    const EntryInfo& info = entry.info;
    const uint32_t uAttributes = info.uExternalAttr & RESTORED_ATTRIBUTES;
    std::string strRelative;
    if (!MakeFolderLevels(entry.strName, entry.vecLevels, entry.vecLevels.size(), true, strRelative)) {
        ForgetLevels(entry);
        return false;
    }
    // The destination itself ("./") is the host's folder, not the archive's.
    if (!strRelative.empty() && (info.tModified != 0 || uAttributes != 0))
        m_vecFolderEntries.push_back(FolderEntry{strRelative, info.tModified, uAttributes});
    return true;
}

void CUnZip::ReportFolderEntry(const WalkedEntry& entry, bool bMade) {
    if (!bMade) {
        m_reporter.LeftOut(LeftOutReason::LinkLeadsOut, entry.strName, true, 0, 0);
        return;
    }
    if (m_reporter.IsOn()) m_reporter.EntryDone(DescribeEntry(entry.info, entry.strName, true));
}

void CUnZip::TakeFolderInTurn(CUnzipFile& reader, const WalkedEntry& entry) {
    // A folder entry that claims more than one piece of data (no tool makes one) is read as one
    // thread reads it, its progress heard as it comes, once every entry ahead is finished.
    const EntryInfo& info = entry.info;
    constexpr uint64_t PIECE = WorkerReader::DATA_BUFFER_BYTES;
    if (info.uCompressedSize > PIECE || info.uUncompressedSize > PIECE) {
        m_pPipeline->FinishAll();
        m_walk.ReadToEnd(reader, [](const uint8_t*, uint32_t) {});
        ReportFolderEntry(entry, MakeFolderEntry(entry));
        return;
    }
    // A file in flight of a level's name is committed first, as one thread would have.
    FinishBeforeNewLevels(entry.vecLevels, entry.vecLevels.size());
    struct FolderCheck {
        uint64_t uBytesRead = 0;
        bool bDone = false;
        bool bMade = false;
    };
    const auto pCheck = std::make_shared<FolderCheck>();
    const auto pPlanned =
        std::make_shared<const PlannedEntry>(PlannedEntry{entry.info, entry.strName, entry.vecLevels, entry.bFolder});
    // Handed in before the check, so that what the check read is heard in the entry's turn also
    // when it or a level raises: the raise then finishes the entries ahead and this one first
    // (CEntryPipeline::RunInOrder). Nothing finishes it before this returns.
    CEntryPipeline* pPipeline = m_pPipeline;
    pPipeline->SubmitReady([this, pPipeline, pCheck, pPlanned] {
        pPipeline->ReportRead(pCheck->uBytesRead);
        if (pCheck->bDone) ReportFolderEntry(pPlanned->View(), pCheck->bMade);
    });
    m_walk.CheckToEnd(reader, pCheck->uBytesRead);
    pCheck->bMade = MakeFolderEntry(entry);
    pCheck->bDone = true;
}

void CUnZip::Take(CUnzipFile& reader, const WalkedEntry& entry) {
    if (m_pPipeline) {
        TakeOnWorker(reader, entry);
        return;
    }
    const EntryInfo& info = entry.info;
    const std::vector<std::string>& vecLevels = entry.vecLevels;
    if (entry.bFolder) {
        // Read as Test reads it, before anything on disk: a folder entry's data, which nothing
        // keeps, must still be what it claims.
        m_walk.ReadToEnd(reader, [](const uint8_t*, uint32_t) {});
        ReportFolderEntry(entry, MakeFolderEntry(entry));
        return;
    }
    std::string strRelative;
    if (!MakeFolderLevels(entry.strName, vecLevels, vecLevels.size() - 1, false, strRelative)) {
        LeaveOutForLink(entry, info.uUncompressedSize);
        return;
    }
    if (!strRelative.empty()) strRelative += '\\';
    strRelative += vecLevels.back();
    WriteFileEntry(reader, entry, strRelative);
}

void CUnZip::FinishBeforeNewLevels(const std::vector<std::string>& vecLevels, size_t uCount) {
    std::string strLevels;
    for (size_t i = 0; i < uCount; ++i) {
        if (i > 0) strLevels += '\\';
        strLevels += vecLevels[i];
        if (!m_setDirs.count(strLevels) && m_setInFlight.count(InFlightKey(strLevels))) {
            m_pPipeline->FinishAll();
            return;
        }
    }
}

void CUnZip::TakeOnWorker(CUnzipFile& reader, const WalkedEntry& entry) {
    m_uEntryPlace = m_pPipeline->HandedIn();
    if (entry.bFolder) {
        TakeFolderInTurn(reader, entry);
        return;
    }
    CEntryPipeline* pPipeline = m_pPipeline;
    const auto pPlanned =
        std::make_shared<const PlannedEntry>(PlannedEntry{entry.info, entry.strName, entry.vecLevels, entry.bFolder});
    // A file's folders are made now, on this thread, before its pending file is made in them.
    const std::vector<std::string>& vecLevels = entry.vecLevels;
    FinishBeforeNewLevels(vecLevels, vecLevels.size() - 1);
    std::string strRelative;
    if (!MakeFolderLevels(entry.strName, vecLevels, vecLevels.size() - 1, false, strRelative)) {
        pPipeline->SubmitReady(
            [this, pPlanned] { LeaveOutForLink(pPlanned->View(), pPlanned->info.uUncompressedSize); });
        return;
    }
    if (!strRelative.empty()) strRelative += '\\';
    strRelative += vecLevels.back();
    // The policy looks at the file there once the entries ahead that may make it are committed,
    // as one thread looks; a kept file's entry is not read.
    if (m_replacePolicy != ZipInterface::ReplacePolicy::Always) {
        if (m_setInFlight.count(InFlightKey(strRelative))) pPipeline->FinishAll();
        if (KeepsExisting(entry.info, strRelative)) {
            pPipeline->SubmitReady([this, pPlanned] {
                m_reporter.LeftOut(LeftOutReason::KeptExisting, pPlanned->strName, true,
                                   pPlanned->info.uUncompressedSize, 0);
            });
            return;
        }
    }
    m_setInFlight.insert(InFlightKey(strRelative));
    const EntryPlace place = reader.CurrentEntryPlace();
    pPipeline->Submit(place, entry.strName, entry.info.uCompressedSize,
                      [this, pPipeline, pPlanned, strRelative](WorkerReader& worker) {
                          return WriteOnWorker(*pPipeline, worker, pPlanned, strRelative);
                      });
}

EntryRead CUnZip::WriteOnWorker(CEntryPipeline& pipeline, WorkerReader& worker,
                                const std::shared_ptr<const PlannedEntry>& pPlanned, const std::string& strRelative) {
    auto pPending = std::make_shared<CPendingFile>();
    const Written written = WriteToPending(*pPending, pPlanned->View(), strRelative, [&](auto&& fnPiece) {
        return pipeline.ReadToEnd(worker, fnPiece);
    });
    EntryRead read;
    if (written == Written::Stopped) return read;
    // Made by the worker whose turn it is; a raise travels to the finish, which makes it again.
    const auto pCommitted = std::make_shared<WorkerCommit>();
    if (written == Written::Done)
        read.fnCommit = [this, pPending = std::move(pPending), pPlanned, strRelative, pCommitted] {
            try {
                pCommitted->committed = CommitPending(*pPending, pPlanned->View(), strRelative);
                return true;
            } catch (CZipException* pEx) {
                pCommitted->pError.reset(pEx);
                pCommitted->raised = LastRaisedFailure();
                return false;
            }
        };
    read.fnFinish = [this, pPlanned, strRelative, written, pCommitted] {
        m_setInFlight.erase(m_setInFlight.find(InFlightKey(strRelative)));
        if (written == Written::LinkOnTheWay) {
            LeaveOutForLink(pPlanned->View(), pPlanned->info.uUncompressedSize);
            return;
        }
        if (pCommitted->pError) {
            AdoptRaisedFailure(pCommitted->raised);
            throw pCommitted->pError.release();
        }
        ReportCommitted(pCommitted->committed, pPlanned->View());
    };
    return read;
}

std::string CUnZip::InFlightKey(const std::string& strRelative) {
#ifdef _WIN32
    // Windows names one file by any case of its name; folding ASCII letters catches the usual
    // clashes, and any other still commits in the archive's order.
    std::string strKey = strRelative;
    for (char& c : strKey)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return strKey;
#else
    return strRelative;
#endif
}

void CUnZip::RememberDir(const std::string& strRelative) {
    // Forgetting costs only a call again; an archive of many deep names must not make the
    // memory grow with it.
    if (m_setDirs.size() >= DIR_MEMORY_ENTRIES) m_setDirs.clear();
    m_setDirs.insert(strRelative);
}

void CUnZip::NoteMadeLevel(const std::string& strRelative) {
    // Only the entries in flight keep theirs, so the memory stays bounded as they are.
    const uint64_t uFinished = m_pPipeline->Finished();
    while (!m_dequeMadeLevels.empty() && m_dequeMadeLevels.front().uPlace < uFinished) m_dequeMadeLevels.pop_front();
    if (m_dequeMadeLevels.empty() || m_dequeMadeLevels.back().uPlace != m_uEntryPlace)
        m_dequeMadeLevels.push_back(MadeLevels{m_uEntryPlace, std::string(), {}});
    // An entry's levels are made shallowest first, each below the one before.
    MadeLevels& made = m_dequeMadeLevels.back();
    made.strDeepest = strRelative;
    made.vecLengths.push_back(strRelative.size());
}

void CUnZip::RemoveLevelsMadePast(uint64_t uPlace) noexcept {
    const DWORD dwError = GetLastError();
    try {
        for (auto it = m_dequeMadeLevels.rbegin(); it != m_dequeMadeLevels.rend() && it->uPlace > uPlace; ++it) {
            // Cut in place, so that nothing is allocated on the way out of a failure.
            for (auto itLength = it->vecLengths.rbegin(); itLength != it->vecLengths.rend(); ++itLength) {
                it->strDeepest.resize(*itLength);
                if (!RemoveDirectoryBeneathA(m_dest.Get(), it->strDeepest.c_str())) break;
            }
        }
    } catch (...) {
        // Out of memory in the layer: the folders stay, empty, and the failure is still the one.
    }
    SetLastError(dwError);
}

bool CUnZip::IsLinkFailure(DWORD dwError, const std::vector<std::string>& vecLevels, size_t uCount) const {
    // A link that leads out (or, where the levels are walked one by one, any link), and one
    // that loops.
    if (dwError == ERROR_STOPPED_ON_SYMLINK || dwError == ERROR_CANT_RESOLVE_FILENAME) return true;
    if (dwError != ERROR_PATH_NOT_FOUND) return false;
    // A level found or made before and missing now is a link that leads nowhere, or a folder
    // taken away meanwhile, which is a failure.
    bool bLink = false;
    std::string strLevels;
    for (size_t i = 0; i + 1 < uCount && !bLink; ++i) {
        if (i > 0) strLevels += '\\';
        strLevels += vecLevels[i];
        const DWORD dwAttributes = GetFileAttributesBeneathA(m_dest.Get(), strLevels.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD dwLevelError = GetLastError();
            bLink = dwLevelError == ERROR_STOPPED_ON_SYMLINK || dwLevelError == ERROR_CANT_RESOLVE_FILENAME;
            break;
        }
        bLink = (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    SetLastError(dwError);
    return bLink;
}

bool CUnZip::MakeFolderLevels(const std::string& strEntry, const std::vector<std::string>& vecLevels, size_t uCount,
                              bool bFolderEntry, std::string& strRelative) {
    strRelative.clear();
    for (size_t i = 0; i < uCount; ++i) {
        if (i > 0) strRelative += '\\';
        strRelative += vecLevels[i];
        if (m_setDirs.count(strRelative)) continue;
        if (!CreateDirectoryBeneathA(m_dest.Get(), strRelative.c_str())) {
            const DWORD dwError = GetLastError();
            if (IsLinkFailure(dwError, vecLevels, i + 1)) return false;
            if (dwError != ERROR_ALREADY_EXISTS) ThrowFileError(strEntry, strRelative);
            // Below a level, the next call fails when a file is in the way; a folder entry's own
            // last level has no next call, so it is looked at.
            if (bFolderEntry && i + 1 == uCount) {
                const DWORD dwAttributes = GetFileAttributesBeneathA(m_dest.Get(), strRelative.c_str());
                if (dwAttributes == INVALID_FILE_ATTRIBUTES && IsLinkFailure(GetLastError(), vecLevels, i + 1))
                    return false;
                // A link there that leads to no folder: dangling, looping or to a file.
                if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    return false;
                // A file in the folder's place keeps the creation's ERROR_ALREADY_EXISTS.
                if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    ThrowFileError(strEntry, strRelative);
            }
        } else if (m_pPipeline) {
            NoteMadeLevel(strRelative);
        }
        RememberDir(strRelative);
    }
    return true;
}

bool CUnZip::IsTheArchive(const std::string& strRelative) {
    // Workers commit too; the look-up is made once.
    std::lock_guard<std::mutex> lock(m_mutexArchiveIdentity);
    if (m_nArchiveIdentity == 0) {
        CBaseFile archive;
        m_nArchiveIdentity =
            archive.Open(m_strZipFile.c_str(), NO_DATA_ACCESS_FLAGS) && archive.GetIdentity(m_archiveIdentity) ? 1 : -1;
    }
    if (m_nArchiveIdentity < 0) return false;
    const HANDLE hTarget = CreateFileBeneathA(m_dest.Get(), strRelative.c_str(), 0, SHARE_ALL, OPEN_EXISTING, 0);
    if (hTarget == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION fileInfo = BY_HANDLE_FILE_INFORMATION();
    const bool bKnown = GetFileInformationByHandle(hTarget, &fileInfo) != FALSE;
    CloseHandle(hTarget);
    const FileIdentity target = {fileInfo.dwVolumeSerialNumber, fileInfo.nFileIndexHigh, fileInfo.nFileIndexLow};
    return bKnown && target == m_archiveIdentity;
}

bool CUnZip::KeepsExisting(const EntryInfo& info, const std::string& strRelative) const {
    if (m_replacePolicy == ZipInterface::ReplacePolicy::Always) return false;
    const DWORD dwAttributes = GetFileAttributesBeneathA(m_dest.Get(), strRelative.c_str());
    // Nothing there (or nothing to be reached, which the pending file's open tells in its own
    // words), or a folder, which no policy keeps: the commit refuses it as before.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (m_replacePolicy == ZipInterface::ReplacePolicy::Never) return true;
    CBaseFile existing;
    int64_t tExisting = 0;
    if (!existing.OpenBeneath(m_dest.Get(), strRelative.c_str(), NO_DATA_ACCESS_FLAGS) ||
        !existing.GetModifiedTime(tExisting))
        return false;
    const bool bDosTime = info.tModified == DosDateTimeToTime(static_cast<uint16_t>(info.uDosDateTime >> 16),
                                                              static_cast<uint16_t>(info.uDosDateTime));
    // A file packed at an odd second got the next even DOS time: it is not older than its entry.
    if (bDosTime && (tExisting & 1) != 0) ++tExisting;
    return info.tModified <= tExisting;
}

void CUnZip::WriteFileEntry(CUnzipFile& reader, const WalkedEntry& entry, const std::string& strRelative) {
    // Decided here, before the data is read, the way the read-only target is found: through the
    // destination's handle. A file that appears at the name after this look, while the entry is
    // being written, is replaced by the commit as under Always (as unzip -n and -u do); one
    // that is replaced meanwhile by a newer one is replaced all the same. Only the look and the
    // commit are ours; the system offers no rename that refuses a newer target.
    if (KeepsExisting(entry.info, strRelative)) {
        m_reporter.LeftOut(LeftOutReason::KeptExisting, entry.strName, true, entry.info.uUncompressedSize, 0);
        return;
    }
    // Removed by its destructor on every way out before the commit, the target untouched.
    CPendingFile pending;
    const Written written = WriteToPending(pending, entry, strRelative, [&](auto&& fnPiece) {
        m_walk.ReadToEnd(reader, fnPiece);
        return true;
    });
    if (written == Written::LinkOnTheWay) {
        LeaveOutForLink(entry, entry.info.uUncompressedSize);
        return;
    }
    CommitFile(pending, entry, strRelative);
}

template <class ReadFn>
CUnZip::Written CUnZip::WriteToPending(CPendingFile& pending, const WalkedEntry& entry, const std::string& strRelative,
                                       ReadFn&& fnRead) const {
    const EntryInfo& info = entry.info;
    const std::string& strName = entry.strName;
    if (!pending.Open(m_dest.Get(), strRelative, PENDING_FILE_FLAGS)) {
        if (IsLinkFailure(GetLastError(), entry.vecLevels, entry.vecLevels.size())) return Written::LinkOnTheWay;
        ThrowFileError(strName, strRelative);
    }
    CBaseFile& file = pending.File();
    if (!fnRead([&](const uint8_t* pData, uint32_t uBytes) {
            if (!file.Write(pData, uBytes)) ThrowFileError(strName, strRelative);
        }))
        return Written::Stopped;
    // A new file has no execute bits, so only an entry that brings some costs a call. A file
    // system that cannot hold them (FAT through FUSE) keeps the file without them, as it keeps
    // it without hidden and system attributes.
    const uint32_t uExecute = ExecuteBitsOf(info);
    if (uExecute != 0 && !file.SetExecutePermissions(uExecute) && !CannotHoldModes(GetLastError()))
        ThrowFileError(strName, strRelative);
    // Through the handle that wrote the data, which keeps its access when the file becomes
    // read-only. A new file is plain already: without any of those attributes, 0 leaves it so.
    const uint32_t uAttributes = info.uExternalAttr & RESTORED_ATTRIBUTES;
    if ((info.tModified != 0 || uAttributes != 0) && !file.SetTimeAndAttributes(info.tModified, uAttributes))
        ThrowFileError(strName, strRelative);
    return Written::Done;
}

void CUnZip::CommitFile(CPendingFile& pending, const WalkedEntry& entry, const std::string& strRelative) {
    ReportCommitted(CommitPending(pending, entry, strRelative), entry);
}

CUnZip::Committed CUnZip::CommitPending(CPendingFile& pending, const WalkedEntry& entry,
                                        const std::string& strRelative) {
    if (pending.Commit()) return Committed::Named;
    const DWORD dwError = GetLastError();
    const size_t uLevels = entry.vecLevels.size();
    if (IsLinkFailure(dwError, entry.vecLevels, uLevels)) return Committed::LinkOnTheWay;
    // A refused replace is looked into only here, so that the common case costs no call: a
    // read-only file of the target's name is kept, the archive being read is never replaced by
    // what it holds, anything else is a failure.
    if (dwError == ERROR_ACCESS_DENIED) {
        const DWORD dwAttributes = GetFileAttributesBeneathA(m_dest.Get(), strRelative.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES && IsLinkFailure(GetLastError(), entry.vecLevels, uLevels))
            return Committed::LinkOnTheWay;
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) &&
            !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return Committed::ReadOnlyTarget;
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            IsTheArchive(strRelative))
            return Committed::ArchiveItself;
        // The commit's own error, with its words, is the one to raise.
        if (GetLastError() != dwError) SetLastError(dwError);
    }
    ThrowFileError(entry.strName, strRelative);
}

void CUnZip::ReportCommitted(Committed committed, const WalkedEntry& entry) {
    const std::string& strName = entry.strName;
    switch (committed) {
    case Committed::Named:
        if (m_reporter.IsOn()) m_reporter.EntryDone(DescribeEntry(entry.info, strName, false));
        return;
    // The data is counted already; what is left out is the file.
    case Committed::LinkOnTheWay:
        LeaveOutForLink(entry, 0);
        return;
    case Committed::ReadOnlyTarget:
        m_reporter.LeftOut(LeftOutReason::ReadOnlyTarget, strName, true, 0, 0);
        return;
    case Committed::ArchiveItself:
        m_reporter.LeftOut(LeftOutReason::ArchiveItself, strName, true, 0, 0);
        return;
    }
}

void CUnZip::ApplyFolderEntries() const {
    const CFolderHandle& dest = m_dest;
    // Every time before any attribute, so that nothing here meets a folder this step has made
    // read-only.
    for (const FolderEntry& folder : m_vecFolderEntries) {
        FILETIME ftModified = FILETIME();
        if (folder.tModified != 0) TimeToFileTime(folder.tModified, &ftModified);
        if (ftModified.dwLowDateTime == 0 && ftModified.dwHighDateTime == 0) continue;
        // Windows opens a folder only with backup semantics; GENERIC_WRITE carries the right to
        // change its times.
        const HANDLE hFolder = CreateFileBeneathA(dest.Get(), folder.strRelative.c_str(), GENERIC_WRITE, SHARE_ALL,
                                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (hFolder == INVALID_HANDLE_VALUE) continue;
        SetFileTime(hFolder, nullptr, nullptr, &ftModified);
        CloseHandle(hFolder);
    }
    for (const FolderEntry& folder : m_vecFolderEntries) {
        if (folder.uAttributes == 0) continue;
        const DWORD dwCurrent = GetFileAttributesBeneathA(dest.Get(), folder.strRelative.c_str());
        // Gone, or no folder of its own any more (a file or a link put in its place).
        if (dwCurrent == INVALID_FILE_ATTRIBUTES || !(dwCurrent & FILE_ATTRIBUTE_DIRECTORY) ||
            (dwCurrent & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        // The attributes that are not the entry's to give stay as the system made them.
        const DWORD dwOwn = dwCurrent & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
        const DWORD dwWanted = (dwOwn & ~RESTORED_ATTRIBUTES) | folder.uAttributes;
        if (dwWanted != dwOwn) SetFileAttributesBeneathA(dest.Get(), folder.strRelative.c_str(), dwWanted);
    }
}
