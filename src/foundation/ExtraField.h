// ExtraField.h: the walk over the blocks of a ZIP header's extra field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first block of id uId in strExtra: a pointer into strExtra at the block's data (after its
// 16-bit id and 16-bit size) and that data's size. Blocks are walked in order, and a block that
// claims more than is left ends the walk: what follows it cannot be framed. False, the outputs
// untouched, when there is no such block before the field ends or stops being framed.
bool FindExtraBlock(const std::string& strExtra, uint32_t uId, const uint8_t*& pData, size_t& uSize);
