// FuzzSupport.h: the per-process scratch folder and file helpers shared by the fuzz harnesses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A fresh folder below $TMPDIR (or /tmp) for this process, removed at exit. Aborts when it
// cannot be made.
const std::string& FuzzWorkFolder();
// Replaces strPath's content with the bytes; aborts on failure.
void WriteWholeFile(const std::string& strPath, const uint8_t* pData, size_t uSize);
// Removes strPath with everything below it (links themselves, never their targets), making
// read-only folders writable first; aborts when something remains.
void RemoveTree(const std::string& strPath);
// Aborts with a message: the harness found a fault.
[[noreturn]] void FuzzFail(const std::string& strWhat);
