// Messages.h: the tool's wording: sizes, warnings for what was left out, and one-line errors.
#pragma once

#include <FolderPack.h>

#include <cstdint>
#include <cstdio>
#include <string>

enum class Operation { Zip, Unzip, List, Test };

// A unit sizes are shown in: the one that suits a figure, so that done and total share it.
struct SizeUnit {
    uint64_t uBytes;
    const char* pszName;
};
SizeUnit UnitFor(uint64_t uBytes);
// "123.4 MiB", "0.31 GiB" (two figures at least, to a ten-thousandth); whole bytes as "512 B".
std::string SizeText(uint64_t uBytes, const SizeUnit& unit);
std::string SizeText(uint64_t uBytes);

// The percent that compression saved, rounded; negative when the data grew, 0 for no data.
int CompressionRatio(uint64_t uSize, uint64_t uCompressed);

// "1 entry", "2 entries".
std::string Count(uint64_t uCount, const char* pszOne, const char* pszMany);

// "PATH left out: REASON"; an entry's name for UnZip and Test, the file's path for Zip.
// strDest, the destination folder, names the file a kept read-only target is.
std::string LeftOutText(const ZipInterface::LeftOut& leftOut, const std::string& strDest);

// The short reason for a damaged archive ("CRC-32 mismatch"), or null for a cause that is none.
const char* DamageText(int nCause);

// The line for a failure the observer was told of. strArchive is the archive as given on the
// command line; strEntry, when not empty, the entry the archive was found damaged in, or the
// entry it holds that is not read here.
std::string FailureText(Operation operation, const ZipInterface::Failure& failure, const std::string& strArchive,
                        const std::string& strEntry);

// The method's name in the listing's six columns ("Defl", "BZip2", "PPMd"), "Unk:N" for others.
std::string MethodText(uint32_t uMethod);

// Whether the stream is a terminal.
bool IsTerminal(std::FILE* pStream);

// "folderpack: TEXT" and "folderpack: warning: TEXT" on stderr.
void PrintError(const std::string& strText);
void PrintWarning(const std::string& strText);
