// NameEncoding.h: the encodings an entry name can come in: UTF-8, the DOS code page 437 and, on
// Windows, the ANSI code page.
#pragma once

#include <cstdint>
#include <string>

// True when strName holds a byte of 0x80 or more: ASCII names need no encoding of their own.
bool HasNonAsciiBytes(const std::string& strName);
// True when strName is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(const std::string& strName);
// The UTF-8 form of a name in code page 437, the encoding of names from DOS and Windows hosts that
// set no UTF-8 flag. Bytes below 0x80 are ASCII in both.
std::string Cp437ToUtf8(const std::string& strName);
// The name an Info-ZIP Unicode Path block (id 0x7075: version 1, the CRC-32 of the header's own
// name bytes, then the name in UTF-8) in strExtra gives strRawName. Only the first such block
// counts, and only when its CRC-32 matches strRawName: a tool that renamed the entry without
// knowing the block left a stale name there. A name that is empty, not well-formed UTF-8 or holds
// a zero byte is no name. False, strName untouched, when there is none.
bool UnicodePathName(const std::string& strExtra, const std::string& strRawName, std::string& strName);
// The UTF-8 form of an entry's stored name, from its central header's version made by, flags and
// extra field: the stored bytes as they are when the UTF-8 flag (bit 11) is set, whatever the
// extra field holds; else the Unicode Path block's name when there is a valid one; else the
// stored bytes as they are when the host keeps no code page of DOS's (Unix, Macintosh, VMS, ...:
// their bytes are what those systems named the file); else, for a host of the DOS family (MS-DOS
// and OS/2 FAT 0, OS/2 HPFS 6, Windows NTFS 10 and 11, VFAT 14), the bytes as they are when they
// are well-formed UTF-8 (many tools write it without the flag) and decoded from code page 437
// when they are not.
std::string EntryNameAsUtf8(const std::string& strRawName, const std::string& strExtra, uint32_t uVersionMadeBy,
                            uint32_t uFlags);

// The names below the host's folders in the platform layer's spelling (UTF-8) from the ANSI code
// page the host's own paths are in, and back (AnsiToUtf8Name, Utf8ToAnsiName): on POSIX the bytes
// as they are. Utf8ToAnsi is false, strAnsi untouched, for bytes that are no UTF-8; a character
// the code page lacks becomes its best fit or '_'.
std::string AnsiToUtf8(const std::string& strAnsi);
bool Utf8ToAnsi(const std::string& strUtf8, std::string& strAnsi);
// EntryNameAsUtf8 where the platform's own names are in the ANSI code page (Windows): the stored
// bytes when the UTF-8 flag is set and they are well-formed UTF-8, else the Unicode Path block's
// name when there is a valid one, else the bytes as they are when a host that keeps no code page
// of DOS's wrote them in well-formed UTF-8; any other name is taken as the ANSI code page's bytes,
// as the Windows tools that wrote it meant them, and converted from it.
std::string EntryNameFromAnsiPlatform(const std::string& strRawName, const std::string& strExtra,
                                      uint32_t uVersionMadeBy, uint32_t uFlags);
