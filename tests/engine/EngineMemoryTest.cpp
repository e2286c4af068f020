// EngineMemoryTest.cpp: every engine block goes through ZipAlloc into the owner's list and back out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/EngineDrive.h"
#include "engine/Engines.h"
#include "foundation/ZipAlloc.h"

namespace {

constexpr size_t WRITER_OUT_BYTES = 16384;

// An archive object reduced to its tracked list: what its streams leave in it is released with
// it, as the archive base releases it. The streams are members after the list, so they end first.
template <class TEngine>
struct STrackedOwner {
    ~STrackedOwner() {
        deflater.End();
        inflater.End();
        for (void* pBlock : vecBlocks) std::free(pBlock);
    }
    std::vector<void*> vecBlocks;
    typename TEngine::CDeflater deflater;
    typename TEngine::CInflater inflater;
};

std::string Sample() {
    std::string str;
    for (int i = 0; str.size() < 100000; ++i) str += "sample line " + std::to_string(i % 333) + "\n";
    return str;
}

template <class T>
class EngineMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { ZipAllocReset(); }
};
TYPED_TEST_SUITE(EngineMemoryTest, AllEngines, SEngineNames);

TYPED_TEST(EngineMemoryTest, EveryBlockIsTrackedAndEndGivesItBack) {
    STrackedOwner<TypeParam> owner;
    ASSERT_EQ(ZS_OK, owner.deflater.Init(1, &owner.vecBlocks));
    EXPECT_FALSE(owner.vecBlocks.empty());
    const size_t uDeflateBlocks = owner.vecBlocks.size();
    ASSERT_EQ(ZS_OK, owner.inflater.Init(&owner.vecBlocks));
    EXPECT_GT(owner.vecBlocks.size(), uDeflateBlocks);
    const SStreamResult packed = DeflateWith(owner.deflater, Sample(), 0, WRITER_OUT_BYTES);
    ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
    EXPECT_EQ(ZS_STREAM_END, InflateWith(owner.inflater, packed.strOut, 65536, WRITER_OUT_BYTES).nStatus);
    owner.deflater.End();
    owner.inflater.End();
    EXPECT_TRUE(owner.vecBlocks.empty()) << owner.vecBlocks.size() << " blocks left";
}

// Init takes the memory once; later streams, each after a Reset, take nothing (zlib's Inflate
// takes its window in the first stream that gives output, and keeps it across resets).
TYPED_TEST(EngineMemoryTest, ResetStreamsAllocateNothing) {
    STrackedOwner<TypeParam> owner;
    ASSERT_EQ(ZS_OK, owner.deflater.Init(1, &owner.vecBlocks));
    ASSERT_EQ(ZS_OK, owner.inflater.Init(&owner.vecBlocks));
    const std::string strData = Sample();
    SStreamResult packed = DeflateWith(owner.deflater, strData, 4096, WRITER_OUT_BYTES);
    ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
    ASSERT_EQ(ZS_STREAM_END, InflateWith(owner.inflater, packed.strOut, 65536, WRITER_OUT_BYTES).nStatus);
    const std::vector<void*> vecAfterFirst = owner.vecBlocks;
    ZipAllocReset();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ZS_OK, owner.deflater.Reset());
        packed = DeflateWith(owner.deflater, strData.substr(static_cast<size_t>(i) * 1000), 4096, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
        ASSERT_EQ(ZS_OK, owner.inflater.Reset());
        ASSERT_EQ(ZS_STREAM_END, InflateWith(owner.inflater, packed.strOut, 65536, WRITER_OUT_BYTES).nStatus);
    }
    EXPECT_EQ(0u, ZipAllocCallCount());
    EXPECT_EQ(vecAfterFirst, owner.vecBlocks);
}

TYPED_TEST(EngineMemoryTest, EveryAllocationFailingInTurnGivesMemErrorAndLeavesNothing) {
    const std::string strData = Sample();
    // Counted first: the calls one archive's worth of streams makes.
    unsigned uCalls = 0;
    {
        STrackedOwner<TypeParam> owner;
        ZipAllocReset();
        ASSERT_EQ(ZS_OK, owner.deflater.Init(1, &owner.vecBlocks));
        ASSERT_EQ(ZS_OK, owner.inflater.Init(&owner.vecBlocks));
        const SStreamResult packed = DeflateWith(owner.deflater, strData, 0, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
        ASSERT_EQ(ZS_STREAM_END, InflateWith(owner.inflater, packed.strOut, 65536, WRITER_OUT_BYTES).nStatus);
        uCalls = ZipAllocCallCount();
    }
    ASSERT_GT(uCalls, 0u);
    for (unsigned uAllowed = 0; uAllowed <= uCalls; ++uAllowed) {
        SCOPED_TRACE("allocation " + std::to_string(uAllowed) + " of " + std::to_string(uCalls) + " fails");
        STrackedOwner<TypeParam> owner;
        ZipAllocReset();
        ZipAllocFailAfter(uAllowed);
        int nStatus = owner.deflater.Init(1, &owner.vecBlocks);
        if (nStatus != ZS_OK) {
            EXPECT_EQ(ZS_MEM_ERROR, nStatus);
            EXPECT_FALSE(owner.deflater.IsReady());
            EXPECT_TRUE(owner.vecBlocks.empty()) << "a failed Init kept " << owner.vecBlocks.size() << " blocks";
            continue;
        }
        const size_t uDeflateBlocks = owner.vecBlocks.size();
        nStatus = owner.inflater.Init(&owner.vecBlocks);
        if (nStatus != ZS_OK) {
            EXPECT_EQ(ZS_MEM_ERROR, nStatus);
            EXPECT_FALSE(owner.inflater.IsReady());
            EXPECT_EQ(uDeflateBlocks, owner.vecBlocks.size()) << "a failed Init kept blocks";
            continue;
        }
        const SStreamResult packed = DeflateWith(owner.deflater, strData, 0, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
        const SStreamResult unpacked = InflateWith(owner.inflater, packed.strOut, 65536, WRITER_OUT_BYTES);
        if (uAllowed < uCalls) {
            EXPECT_EQ(ZS_MEM_ERROR, unpacked.nStatus);
        } else {
            EXPECT_EQ(ZS_STREAM_END, unpacked.nStatus);
            EXPECT_TRUE(unpacked.strOut == strData);
        }
        // What is still tracked, the owner releases: nothing is lost either way.
        ZipAllocReset();
    }
}

// The destructor ends a stream never ended, through ZipFree, before the owner's list goes.
TYPED_TEST(EngineMemoryTest, AbandonedStreamsAreGivenBackByTheirDestructors) {
    std::vector<void*> vecBlocks;
    {
        typename TypeParam::CDeflater deflater;
        typename TypeParam::CInflater inflater;
        ASSERT_EQ(ZS_OK, deflater.Init(1, &vecBlocks));
        ASSERT_EQ(ZS_OK, inflater.Init(&vecBlocks));
        const std::string strData = Sample();
        std::string strOut(WRITER_OUT_BYTES, '\0');
        deflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strData.data());
        deflater.m_uAvailIn = static_cast<uint32_t>(strData.size());
        deflater.m_pNextOut = reinterpret_cast<uint8_t*>(&strOut[0]);
        deflater.m_uAvailOut = static_cast<uint32_t>(strOut.size());
        ASSERT_EQ(ZS_OK, deflater.Deflate(false));
        EXPECT_FALSE(vecBlocks.empty());
    }
    EXPECT_TRUE(vecBlocks.empty()) << vecBlocks.size() << " blocks left";
}

// A second Init ends the first state: its blocks go before the new ones come.
TYPED_TEST(EngineMemoryTest, InitAgainReplacesTheState) {
    std::vector<void*> vecBlocks;
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, &vecBlocks));
    const size_t uBlocks = vecBlocks.size();
    ASSERT_EQ(ZS_OK, deflater.Init(9, &vecBlocks));
    EXPECT_EQ(9, deflater.Level());
    EXPECT_GE(vecBlocks.size(), uBlocks);
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(&vecBlocks));
    const size_t uWithInflater = vecBlocks.size();
    ASSERT_EQ(ZS_OK, inflater.Init(&vecBlocks));
    EXPECT_EQ(uWithInflater, vecBlocks.size());
    deflater.End();
    inflater.End();
    EXPECT_TRUE(vecBlocks.empty());
}

}  // namespace
