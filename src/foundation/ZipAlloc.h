// ZipAlloc.h: zlib's allocation hooks, recording each block in the owning archive object.
#pragma once

// opaque is null or a std::vector<void*>* of tracked blocks, used by one thread at a time (the
// calls themselves may come from any thread). Returns null when memory runs out,
// so that zlib reports Z_MEM_ERROR; nothing is ever thrown through zlib.
void* ZipAlloc(void* pOpaque, unsigned int uItems, unsigned int uSize);
// Forgets the block (the first equal entry, order kept) and releases it in every case.
void ZipFree(void* pOpaque, void* pAddress);

// For tests, idle unless armed: from the (uAllowed + 1)-th ZipAlloc call on, ZipAlloc returns
// null as when the heap is exhausted, until ZipAllocReset.
void ZipAllocFailAfter(unsigned uAllowed);
// Number of ZipAlloc calls since the last ZipAllocReset.
unsigned ZipAllocCallCount();
// Clears the count and disarms the failure.
void ZipAllocReset();
