// Which entries of a row are zero, a bit each: what a step notes of the
// rows it has just written, while they are at hand, so that the sweep after
// it tests bits instead of reading every row again. Bit c % 64 of word
// c / 64 stands for column c; the vector code writes them (Isa::noteZeros).
#pragma once

#include <cstdint>

namespace trelvo::kernels {

/// The words of bits that cover n columns.
inline int64_t zeroBitWords(int64_t n) { return (n + 63) / 64; }

/// Whether the bit of column c is set in the words of one row.
inline bool zeroBitAt(const uint64_t* words, int64_t c) {
  return (words[c / 64] >> (c % 64) & 1) != 0;
}

}  // namespace trelvo::kernels
