// Engines.h: the engines this test program holds, as types for GoogleTest's typed tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/Compression.h"

// zlib is in every build; FOLDERPACK_TEST_ISAL comes from the build: 1 where ISA-L is linked in too.
struct SZlibEngine {
    using CDeflater = EngineZlib::CDeflater;
    using CInflater = EngineZlib::CInflater;
    static uint32_t Crc32(uint32_t uCrc, const void* pData, size_t uSize) { return EngineZlib::Crc32(uCrc, pData, uSize); }
    static const char* Name() { return EngineZlib::EngineName(); }
};

struct SIsalEngine {
    using CDeflater = EngineIsal::CDeflater;
    using CInflater = EngineIsal::CInflater;
    static uint32_t Crc32(uint32_t uCrc, const void* pData, size_t uSize) { return EngineIsal::Crc32(uCrc, pData, uSize); }
    static const char* Name() { return EngineIsal::EngineName(); }
};

#if FOLDERPACK_TEST_ISAL
using AllEngines = ::testing::Types<SZlibEngine, SIsalEngine>;
#else
using AllEngines = ::testing::Types<SZlibEngine>;
#endif

// Typed-test names read "zlib" and "isal" instead of 0 and 1.
struct SEngineNames {
    template <class T>
    static std::string GetName(int) {
        return std::is_same<T, SIsalEngine>::value ? "isal" : "zlib";
    }
};
