// MethodDecoderTest.cpp: the decoders of the methods beyond Deflate on streams made by their own tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Compression.h"
#include "foundation/ZipAlloc.h"

namespace {

// The plain text of every stream below: "FolderPack reads every method it was built with. " 20 times.
std::string Plain() {
    std::string str;
    for (int i = 0; i < 20; ++i) str += "FolderPack reads every method it was built with. ";
    return str;
}

// Python's bz2.compress.
const char kBzip2[] =
    "\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59\x3b\x68\xb5\x6b\x00\x00\x63\x97\x80\x40\x01\x01\x00\x40"
    "\x00\x3e\x6e\x9f\xa0\x30\x00\xb8\x0a\x34\x64\x0d\x1a\x64\x68\x51\xa3\x20\x68\xd3\x23\x40\xa5\x52"
    "\x34\x68\x1a\x68\xd3\x6a\x64\x4f\x82\x76\x26\x09\xa9\x37\x13\x52\x68\x4d\xc9\xe0\x9e\xc9\x82\x66"
    "\x4d\x49\xf8\x9b\x93\x91\x34\x27\xa2\x60\x9c\x13\x42\x7a\x13\x04\xe4\x4f\x04\xe0\x9e\x49\x82\x66"
    "\x4d\x89\xc1\x36\x27\x32\x64\x4f\x64\xd4\x9d\x49\xb1\x32\x26\x64\xc1\x32\x27\x51\x3e\x13\xf8\xbb"
    "\x92\x29\xc2\x84\x81\xdb\x45\xab\x58";

// Python's zipfile way: SDK version 9.20, properties size 5, the properties, then lzma's raw LZMA1 stream with its end marker.
const char kLzma[] =
    "\x09\x14\x05\x00\x5d\x00\x00\x80\x00\x00\x23\x1b\xc9\x86\x58\x47\x20\xc6\xd4\x38\x32\x7c\x94\x27"
    "\xcf\x59\x41\xf8\xcd\x0a\x86\x44\x3a\xd9\x59\x2c\x2c\x5d\x9f\x7c\xaf\xc5\x44\xe1\xcd\x3e\xca\x3c"
    "\xbc\x3c\x9f\x8b\x32\x7f\xa7\x99\x62\x55\xce\xf7\x26\x47\x64\x92\x10\x2e\xcf\x79\xe4\x7f\xff\xf0"
    "\x4c\x5c\x00";

// zstd -19.
const char kZstd[] =
    "\x28\xb5\x2f\xfd\x04\x68\xb5\x01\x00\x12\x03\x0b\x11\xb0\xeb\x20\xa1\xb0\x68\x43\x3f\xa2\x46\x2b"
    "\x04\x53\x70\x4a\x20\x02\x06\x65\xd5\x79\x8f\xb2\xe1\x85\xce\xab\xce\x54\xf6\xc8\x4f\xbd\xdd\x2b"
    "\xf1\xca\x86\xa0\x50\xcf\x93\x42\x01\x00\x01\x9a\x56\x0a\x0a\xe4\xa9\x10\x04";

// Python's lzma.compress(format=FORMAT_XZ).
const char kXz[] =
    "\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01\x16\x00\x00\x00\x74\x2f\xe5\xa3"
    "\xe0\x03\xd3\x00\x3c\x5d\x00\x23\x1b\xc9\x86\x58\x47\x20\xc6\xd4\x38\x32\x7c\x94\x27\xcf\x59\x41"
    "\xf8\xcd\x0a\x86\x44\x3a\xd9\x59\x2c\x2c\x5d\x9f\x7c\xaf\xc5\x44\xe1\xcd\x3e\xca\x3c\xbc\x3c\x9f"
    "\x8b\x32\x7f\xa7\x99\x62\x55\xce\xf7\x26\x47\x64\x92\x10\x2e\xb1\x8d\xb0\x00\x00\xa1\x41\xdc\x5b"
    "\x4a\x6d\x46\x30\x00\x01\x58\xd4\x07\x00\x00\x00\x67\xbf\x2a\xc2\xb1\xc4\x67\xfb\x02\x00\x00\x00"
    "\x00\x04\x59\x5a";

struct SStream {
    const char* pszWhat;
    uint32_t uMethod;
    uint32_t uFlags;
    std::string strData;
};

std::vector<SStream> Streams() {
    return {{"bzip2", ZIP_METHOD_BZIP2, 0, std::string(kBzip2, sizeof(kBzip2) - 1)},
            {"LZMA", ZIP_METHOD_LZMA, 2, std::string(kLzma, sizeof(kLzma) - 1)},
            {"zstd", ZIP_METHOD_ZSTD, 0, std::string(kZstd, sizeof(kZstd) - 1)},
            {"xz", ZIP_METHOD_XZ, 0, std::string(kXz, sizeof(kXz) - 1)}};
}

// Decodes the stream through pieces of at most uInStep input bytes and uOutStep bytes of room,
// until the stream ends or a call fails; the last status, the output in strOut.
int DecodeAll(CMethodDecoder& decoder, const SStream& stream, void* pOpaque, uint32_t uInStep, uint32_t uOutStep,
              std::string& strOut) {
    strOut.clear();
    int nStatus = decoder.Start(stream.uMethod, stream.uFlags, Plain().size(), pOpaque);
    if (nStatus != ZS_OK) return nStatus;
    const uint8_t* pIn = reinterpret_cast<const uint8_t*>(stream.strData.data());
    size_t uInLeft = stream.strData.size();
    std::vector<uint8_t> vecOut(uOutStep);
    decoder.m_uAvailIn = 0;
    for (int nCalls = 0; nCalls < 1000000; ++nCalls) {
        if (decoder.m_uAvailIn == 0 && uInLeft > 0) {
            decoder.m_pNextIn = pIn;
            decoder.m_uAvailIn = static_cast<uint32_t>(std::min<size_t>(uInStep, uInLeft));
            pIn += decoder.m_uAvailIn;
            uInLeft -= decoder.m_uAvailIn;
        }
        decoder.m_pNextOut = vecOut.data();
        decoder.m_uAvailOut = uOutStep;
        nStatus = decoder.Decode();
        strOut.append(reinterpret_cast<const char*>(vecOut.data()), uOutStep - decoder.m_uAvailOut);
        if (nStatus != ZS_OK) return nStatus;
    }
    return ZS_STREAM_ERROR;
}

bool HaveEveryMethod() {
    for (const SStream& stream : Streams())
        if (!MethodReadable(stream.uMethod)) return false;
    return true;
}

class MethodDecoderTest : public ::testing::Test {
protected:
    void TearDown() override { ZipAllocReset(); }
};

}  // namespace

// Whole pieces and single bytes (the LZMA properties and every library's cursor in pieces) give
// the same text, and one decoder serves each method's next stream after a Start.
TEST_F(MethodDecoderTest, EveryPieceSizeGivesThePlainText) {
    if (!HaveEveryMethod()) GTEST_SKIP() << "this build does not read every method";
    std::vector<void*> vecBlocks;
    {
        CMethodDecoder decoder;
        const struct { const char* pszWhat; uint32_t uInStep; uint32_t uOutStep; } kPieces[] = {
            {"whole", 65536, 65536}, {"one byte in", 1, 65536}, {"one byte out", 65536, 1}, {"one byte each", 1, 1}};
        for (const SStream& stream : Streams()) {
            for (const auto& c : kPieces) {
                SCOPED_TRACE(std::string(stream.pszWhat) + ", " + c.pszWhat);
                std::string strOut;
                EXPECT_EQ(ZS_STREAM_END, DecodeAll(decoder, stream, &vecBlocks, c.uInStep, c.uOutStep, strOut));
                EXPECT_EQ(Plain(), strOut);
                // The end stays, with nothing more given.
                EXPECT_EQ(ZS_STREAM_END, decoder.Decode());
            }
        }
    }
    EXPECT_TRUE(vecBlocks.empty());
}

// The libraries take their memory through ZipAlloc into the owner's list; when it runs out at any
// call the decoder says ZS_MEM_ERROR (or a damage the library reports for it), and whatever it
// took goes back with it.
TEST_F(MethodDecoderTest, MemoryComesFromTheOwnersListAndRunningOutLeavesNothing) {
    if (!HaveEveryMethod()) GTEST_SKIP() << "this build does not read every method";
    for (const SStream& stream : Streams()) {
        SCOPED_TRACE(stream.pszWhat);
        std::vector<void*> vecBlocks;
        ZipAllocReset();
        unsigned uCalls = 0;
        {
            CMethodDecoder decoder;
            std::string strOut;
            ASSERT_EQ(ZS_STREAM_END, DecodeAll(decoder, stream, &vecBlocks, 65536, 65536, strOut));
            uCalls = ZipAllocCallCount();
            EXPECT_GT(uCalls, 0u);
            EXPECT_FALSE(vecBlocks.empty());
        }
        EXPECT_TRUE(vecBlocks.empty());
        for (unsigned uAllowed = 0; uAllowed < uCalls; ++uAllowed) {
            SCOPED_TRACE(uAllowed);
            ZipAllocReset();
            ZipAllocFailAfter(uAllowed);
            {
                CMethodDecoder decoder;
                std::string strOut;
                const int nStatus = DecodeAll(decoder, stream, &vecBlocks, 65536, 65536, strOut);
                EXPECT_TRUE(nStatus == ZS_MEM_ERROR || nStatus == ZS_DATA_ERROR) << nStatus;
            }
            EXPECT_TRUE(vecBlocks.empty());
        }
    }
}
