// The reduction's steps with the exact zero test: the pivot sweep, whose
// tests read the residues beside the floats (or the zeros the step before
// it noted), the column steps of both, and the diagonal product.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/exact/exact_zeros.h"
#include "kernels/kernels.h"
#include "kernels/reference.h"
#include "kernels/row_order.h"
#include "kernels/strict_float.h"
#include "kernels/sweep.h"
#include "kernels/zero_bits.h"

namespace trelvo::kernels {
namespace exact {

bool pivotSweep(float* a, int64_t n, int& sign, ExactResidues& exact, int64_t first,
                bool stopAtFirst, const NotedZeros* noted, RowOrder* floatRows) {
  // The floats' rows move once, after the sweep, or when the caller says;
  // the residues' when next read in place. The sweep's own order has each
  // row at its position before the sweep, where the noted bits have it.
  struct ExactZeros {
    float* a;
    int64_t n;
    int& sign;
    ExactResidues& residues;
    RowOrder& rows;
    const NotedZeros* noted;
    const RowOrder* floatRows;
    float& entry(int64_t r, int64_t c) {
      const int64_t before = rows.at(r);
      return a[(floatRows ? floatRows->at(before) : before) * n + c];
    }
    bool countsAsZero(int64_t r, int64_t c) {
      if (noted) {
        const int64_t row = rows.at(r);
        const bool floatZero = zeroBitAt(noted->floats + row * noted->words, c);
        if (floatZero || !zeroBitAt(noted->firstPrime + row * noted->words, c)) return floatZero;
      } else if (entry(r, c) == 0.0f) {
        return true;
      }
      return residues.isExactZero(r, c);
    }
    // Down a column each entry has a cache line of its own: the floats'
    // loads go side by side, without a branch between them, then those of
    // the residues. Bits that the step noted take the place of both: a
    // sweep after a step then reads no row again.
    void testRows(int64_t from, int64_t to, int64_t c, bool* zero) {
      if (noted) return testNotedRows(from, to, c, zero);
      // The next batch's entries are on their way while this one's wait.
      for (int64_t p = to; p < std::min(n, to + kSweepBatch); ++p) prefetch(p, c);
      for (int64_t p = from; p < to; ++p) {
        zero[p - from] = entry(p, c) == 0.0f;
        residues.prefetch(p, c);
      }
      residues.countZeros(from, to, c, zero);
    }
    // Where the first prime's residue is zero under a float that is not
    // (rare), the second prime tells.
    void testNotedRows(int64_t from, int64_t to, int64_t c, bool* zero) {
      const int64_t word = c / 64;
      const int bit = static_cast<int>(c % 64);
      uint64_t hidden = 0;
      for (int64_t p = from; p < to; ++p) {
        const int64_t at = rows.at(p) * noted->words + word;
        const uint64_t floatZero = noted->floats[at] >> bit & 1;
        zero[p - from] = floatZero != 0;
        hidden |= (noted->firstPrime[at] >> bit) & ~floatZero & 1;
      }
      if (hidden == 0) return;
      for (int64_t p = from; p < to; ++p) {
        if (!zero[p - from]) zero[p - from] = countsAsZero(p, c);
      }
    }
    void prefetch(int64_t r, int64_t c) {
      if (noted) return;
      __builtin_prefetch(&entry(r, c));
      residues.prefetch(r, c);
    }
    void exchangeInTurn(int64_t r, const int64_t* others, int64_t count) {
      if (count % 2 != 0) sign = -sign;
      rows.exchangeInTurn(r, others, count);
      residues.exchangeRowsInTurn(r, others, count);
    }
    // Column k from the diagonal down: a residue where the exact value is
    // zero becomes the zero it stands for.
    void nothingBelow(int64_t k, int64_t) {
      for (int64_t r = k; r < n; ++r) {
        if (entry(r, k) != 0.0f && residues.isExactZero(r, k)) entry(r, k) = 0.0f;
      }
    }
  };
  // One order's room for every sweep of the thread: small reductions sweep
  // by the thousand.
  thread_local RowOrder rows;
  rows.restart(n);
  ExactZeros policy{a, n, sign, exact, rows, noted, floatRows};
  bool stopped = false;
  int64_t from = first;
  if (stopAtFirst && first + 1 < n) {
    stopped = !sweepPosition(policy, first, first, n);
    from = first + 1;
  }
  if (!stopped) sweepAlongDiagonal(policy, from, from, n, n, n);
  if (floatRows) {
    floatRows->follow(rows);
  } else {
    rows.applyTo(n, a);
  }
  return stopped;
}

void eliminateColumn(float* a, int64_t n, int64_t j, ExactResidues& exact) {
  reference::eliminateColumn(a, n, j);
  exact.eliminateColumn(j);
}

void reduceColumns(float* a, int64_t n, int& sign, ExactResidues& exact) {
  for (int64_t j = 0; j < n; ++j) {
    eliminateColumn(a, n, j, exact);
    pivotSweep(a, n, sign, exact);
  }
}

float diagonalProduct(const float* a, int64_t n, const ExactResidues& exact, bool lastExactlyZero,
                      float from) {
  float product = from;
  for (int64_t d = 0; d < n; ++d) {
    const float entry = a[d * n + d];
    const bool exactlyZero = exact.isExactZero(d, d) || (d == n - 1 && lastExactlyZero);
    product = productInOrder(product, entry != 0.0f && exactlyZero ? 0.0f : entry);
  }
  return product;
}

float reducedDeterminant(float* minor, int64_t m) {
  ExactResidues exact(minor, m);
  int sign = 1;
  pivotSweep(minor, m, sign, exact);
  reduceColumns(minor, m, sign, exact);
  return productInOrder(static_cast<float>(sign), diagonalProduct(minor, m, exact));
}

}  // namespace exact
}  // namespace trelvo::kernels
