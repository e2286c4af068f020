// Messages.cpp: wording of figures, warnings and failures.
#include "Messages.h"

#include <cinttypes>
#include <cmath>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

using ZipInterface::Failure;
using ZipInterface::LeftOut;
using ZipInterface::LeftOutReason;

namespace {

// The library's codes for a full disk or a file grown past its limit (ERROR_HANDLE_DISK_FULL,
// ERROR_DISK_FULL): an archive that was made but could not be written to its end.
const uint32_t SYSTEM_HANDLE_DISK_FULL = 39;
const uint32_t SYSTEM_DISK_FULL = 112;
// The codes for a file that is missing, out of reach or not a folder's file: an archive that
// could not be opened at all.
const uint32_t SYSTEM_FILE_NOT_FOUND = 2;
const uint32_t SYSTEM_PATH_NOT_FOUND = 3;
const uint32_t SYSTEM_ACCESS_DENIED = 5;

// The most decimals a size is shown with: a ten-thousandth of the unit.
const int MOST_DECIMALS = 4;

std::string WithReason(const std::string& strText, const std::string& strReason) {
    return strReason.empty() ? strText : strText + ": " + strReason;
}

// Words for a cause the library gave no words of its own for; no cause is left a bare number.
const char* CauseText(int nCause) {
    switch (nCause) {
        case CZipException::CauseStreamError: return "the compressor refused its state";
        case CZipException::CauseVersionError: return "the compression library is of another version";
        case CZipException::CauseBadCall: return "the archive code refused the call";
        case CZipException::CauseUnsupported: return "not readable by this build";
        default: return "an unexpected failure";
    }
}

}  // namespace

SizeUnit UnitFor(uint64_t uBytes) {
    if (uBytes >= (uint64_t(1) << 30)) return {uint64_t(1) << 30, "GiB"};
    if (uBytes >= (uint64_t(1) << 20)) return {uint64_t(1) << 20, "MiB"};
    if (uBytes >= (uint64_t(1) << 10)) return {uint64_t(1) << 10, "KiB"};
    return {1, "B"};
}

std::string SizeText(uint64_t uBytes, const SizeUnit& unit) {
    char szText[48];
    if (unit.uBytes == 1)
        std::snprintf(szText, sizeof(szText), "%" PRIu64 " B", uBytes);
    else {
        // Two figures that mean something, also where a small figure shares a large one's unit
        // (the progress line's done beside its total): "0.012 GiB", not "0.0 GiB".
        const double dValue = static_cast<double>(uBytes) / static_cast<double>(unit.uBytes);
        int nDecimals = 1;
        for (double dBelow = 1.0; dValue > 0 && dValue < dBelow && nDecimals < MOST_DECIMALS; dBelow /= 10) ++nDecimals;
        std::snprintf(szText, sizeof(szText), "%.*f %s", nDecimals, dValue, unit.pszName);
    }
    return szText;
}

std::string SizeText(uint64_t uBytes) { return SizeText(uBytes, UnitFor(uBytes)); }

int CompressionRatio(uint64_t uSize, uint64_t uCompressed) {
    if (uSize == 0) return 0;
    const double dSaved = 100.0 - 100.0 * static_cast<double>(uCompressed) / static_cast<double>(uSize);
    return static_cast<int>(std::lround(dSaved));
}

std::string Count(uint64_t uCount, const char* pszOne, const char* pszMany) {
    return std::to_string(uCount) + " " + (uCount == 1 ? pszOne : pszMany);
}

std::string LeftOutText(const LeftOut& leftOut, const std::string& strDest) {
    // The library gives paths as this system writes them; a name it left out may hold a '\'.
    const std::string& strPath = leftOut.strPath;
    const std::string& strReason = leftOut.strSystemReason;
    switch (leftOut.reason) {
        case LeftOutReason::SourceUnopenable:
            return WithReason(strPath + " left out: cannot open", strReason);
        case LeftOutReason::FolderUnreadable:
            return WithReason(strPath + " left out: cannot read the folder", strReason);
        case LeftOutReason::FolderLink:
            return strPath + " left out: a link to a folder, not followed";
        case LeftOutReason::NameNotStorable:
            return strPath + " left out: its name holds a '\\', which no entry name can";
        case LeftOutReason::ArchiveItself:
            return strPath + " left out: it is the archive itself";
        case LeftOutReason::StagedFileMissing:
            return WithReason(strPath + " left out: the staged file is gone", strReason);
        case LeftOutReason::UnsafeName:
            return strPath + " left out: unsafe name";
        case LeftOutReason::LinkLeadsOut:
            return strPath + " left out: its path leads out of the destination through a link";
        case LeftOutReason::ReadOnlyTarget:
        case LeftOutReason::KeptExisting: {
#if defined(_WIN32)
            const char cSeparator = '\\';
#else
            const char cSeparator = '/';
#endif
            const bool bJoined = !strDest.empty() && strDest.back() != '/' && strDest.back() != '\\';
            return strDest + (bJoined ? std::string(1, cSeparator) : std::string()) + strPath +
                   (leftOut.reason == LeftOutReason::ReadOnlyTarget ? " kept: read-only file" : " kept: file exists");
        }
    }
    return WithReason(strPath + " left out", strReason);
}

const char* DamageText(int nCause) {
    switch (nCause) {
        case CZipException::CauseBadArchive: return "bad records";
        case CZipException::CauseBadCrc: return "CRC-32 mismatch";
        case CZipException::CauseDataError: return "bad compressed data";
        case CZipException::CauseStreamEnd:
        case CZipException::CauseBufferError: return "compressed data ends early";
        case CZipException::CauseNeedDictionary: return "compressed data needs a dictionary";
        default: return nullptr;
    }
}

std::string FailureText(Operation operation, const Failure& failure, const std::string& strArchive,
                        const std::string& strEntry) {
    const bool bOnArchive = failure.strPath.empty() || failure.strPath == failure.strArchivePath;
    const std::string strPath = bOnArchive ? strArchive : failure.strPath;
    const std::string& strReason = failure.strSystemReason;
    if (failure.nCause == CZipException::CauseNotArchive) return strArchive + " is not a ZIP archive";
    // Not damage: the library's words say what this build does not read ("uses PPMd (method 98),
    // which this build does not read"), of the entry where one is named, else of the archive.
    if (failure.nCause == CZipException::CauseUnsupported) {
        const std::string strWhat = strReason.empty() ? std::string("holds what FolderPack does not read") : strReason;
        return strEntry.empty() ? strArchive + " " + strWhat : strArchive + ": " + strEntry + " " + strWhat;
    }
    if (const char* pszDamage = DamageText(failure.nCause)) {
        // The reader's own words, where it gave them, say more than the cause ("sizes do not match").
        std::string strText = strArchive + " is damaged: " + (strReason.empty() ? std::string(pszDamage) : strReason);
        if (!strEntry.empty()) strText += " in " + strEntry;
        return strText;
    }
    switch (failure.nCause) {
        case CZipException::CauseErrno: {
            const uint32_t uError = failure.uSystemError;
            if (operation == Operation::Zip) {
                if (!bOnArchive) return WithReason("cannot read " + strPath, strReason);
                const bool bFull = uError == SYSTEM_HANDLE_DISK_FULL || uError == SYSTEM_DISK_FULL;
                return WithReason((bFull ? "cannot write " : "cannot create ") + strPath, strReason);
            }
            if (!bOnArchive) return WithReason("cannot write " + strPath, strReason);
            const bool bUnopened = uError == SYSTEM_FILE_NOT_FOUND || uError == SYSTEM_PATH_NOT_FOUND ||
                                   uError == SYSTEM_ACCESS_DENIED;
            return WithReason((bUnopened ? "cannot open " : "cannot read ") + strPath, strReason);
        }
        case CZipException::CauseMemoryError:
            return "out of memory while working on " + strPath;
        case CZipException::CauseCancelled:
            return "cancelled";
        case CZipException::CauseBadCall:
            // What the format cannot hold is refused entry by entry, in the writer's words.
            if (operation == Operation::Zip && !failure.strEntryName.empty())
                return "cannot pack " + failure.strEntryName + ": " +
                       (strReason.empty() ? std::string(CauseText(failure.nCause)) : strReason);
            break;
        default:
            break;
    }
    return "failed on " + strPath + ": " + (strReason.empty() ? std::string(CauseText(failure.nCause)) : strReason);
}

std::string MethodText(uint32_t uMethod) {
    switch (uMethod) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 2:
        case 3:
        case 4:
        case 5: return "Reduce";
        case 6: return "Implod";
        case 8: return "Defl";
        case 9: return "Def64";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 93: return "Zstd";
        case 94: return "MP3";
        case 95: return "XZ";
        case 96: return "JPEG";
        case 97: return "WavPak";
        case 98: return "PPMd";
        case 99: return "AES";
        default: return "Unk:" + std::to_string(uMethod);
    }
}

bool IsTerminal(std::FILE* pStream) {
#if defined(_WIN32)
    return _isatty(_fileno(pStream)) != 0;
#else
    return isatty(fileno(pStream)) != 0;
#endif
}

void PrintError(const std::string& strText) { std::fprintf(stderr, "folderpack: %s\n", strText.c_str()); }

void PrintWarning(const std::string& strText) { std::fprintf(stderr, "folderpack: warning: %s\n", strText.c_str()); }
