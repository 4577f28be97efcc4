#include "kernels/kernels.h"

#include <algorithm>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"
#include "kernels/reference.h"
#include "kernels/zero_bits.h"

namespace trelvo::kernels {
namespace {

// Below these sizes the plain code is as fast. The determinant's reduction
// stays plain further up: the blocked one's room is fresh memory, whose
// first touch (a fifth of a millisecond on a virtual machine) costs more
// than the plain steps of a side below 128.
constexpr int64_t kBlockedReductionSide = 48;
constexpr int64_t kBlockedDiagonalSide = 128;
constexpr int64_t kBlockedProductWork = int64_t{1} << 15;
constexpr int64_t kBatchedMinorSide = 6;
// A value copied into fresh memory costs about as long as this many
// multiply-adds: the system clears every page it first writes.
constexpr int64_t kFreshCopyWork = 16;
// One step is too short to share by the measure of whole jobs: the second
// core's hand-over costs microseconds, a step over a few hundred thousand
// entries a fraction of a millisecond.
constexpr int64_t kStepWeight = 64;

// True when the n entries first[0], first[step], ... are all zero.
bool isZeroLine(const float* first, int64_t n, int64_t step) {
  for (int64_t k = 0; k < n; ++k) {
    if (!isZero(first[k * step])) return false;
  }
  return true;
}

// Column step j on the columns from `from` on.
void eliminateColumnFrom(float* a, int64_t n, int64_t j, int64_t from) {
  activeIsa().columnStep(a, n, j + 1, n, a + j * n, j, from, n);
}

}  // namespace

void gather(const float* from, int64_t step, int64_t count, float* to) {
  const int parts = parallel::partsFor(count * kFreshCopyWork);
  parallel::runParts(parts, [&](int part) {
    auto [begin, end] = parallel::shareOf(count, part, parts, 1024);
    // One member of a run of pairs, the working matrix's layout: with the
    // step known the loop goes a vector at a time.
    if (step == 2) {
      for (int64_t k = begin; k < end; ++k) to[k] = from[2 * k];
    } else {
      for (int64_t k = begin; k < end; ++k) to[k] = from[k * step];
    }
  });
}

float diagonalProduct(const float* a, int64_t n) {
  float product = 1.0f;
  for (int64_t d = 0; d < n; ++d) product = productInOrder(product, a[d * n + d]);
  return product;
}

bool hasZeroColumn(const float* a, int64_t n) {
  for (int64_t c = 0; c < n; ++c) {
    if (isZeroLine(a + c, n, n)) return true;
  }
  // With n == 0 there is no line at all, and the answer is still yes.
  return n == 0;
}

bool hasZeroRowOrColumn(const float* a, int64_t n) {
  for (int64_t r = 0; r < n; ++r) {
    if (isZeroLine(a + r * n, n, 1)) return true;
  }
  return hasZeroColumn(a, n);
}

void pivotSweep(float* a, int64_t n, int& sign) { reference::pivotSweep(a, n, sign); }

void eliminateColumn(float* a, int64_t n, int64_t j) { eliminateColumnFrom(a, n, j, 0); }

void eliminateRightOfPivot(float* a, int64_t n, int64_t j) { eliminateColumnFrom(a, n, j, j + 1); }

void eliminateRows(float* a, int64_t ld, int64_t firstRow, int64_t endRow, const float* pivot,
                   int64_t c, int64_t from, int64_t to) {
  eliminateRowsNotingZeros(a, ld, firstRow, endRow, pivot, c, from, to, nullptr, 0);
}

namespace {

// eliminateRowsNotingZeros with an order: the rows in the order they lie
// in, each noted at its position as soon as it is written, so that the
// next row's lines are on their way meanwhile (in the order's turn, each
// row would start a stream of its own).
void eliminateRowsWhereOrderHasThem(float* a, int64_t ld, int64_t firstRow, int64_t endRow,
                                    const float* pivot, int64_t c, int64_t from, int64_t to,
                                    uint64_t* zeros, int64_t words, const int64_t* rowAt) {
  thread_local std::vector<int64_t> positionOf;
  int64_t rows = 0;
  for (int64_t i = firstRow; i < endRow; ++i) rows = std::max(rows, rowAt[i] + 1);
  positionOf.assign(static_cast<size_t>(rows), -1);
  for (int64_t i = firstRow; i < endRow; ++i) positionOf[rowAt[i]] = i;
  const int64_t* position = positionOf.data();
  const isa::Isa& x = activeIsa();
  const int parts = parallel::partsFor((endRow - firstRow) * (to - from) * kStepWeight);
  parallel::runParts(parts, [&](int part) {
    const auto [begin, end] = parallel::shareOf(rows, part, parts, 16);
    for (int64_t s = begin; s < end; ++s) {
      if (position[s] < 0) continue;
      float* row = a + s * ld;
      x.columnStep(row, ld, 0, 1, pivot, c, from, to);
      if (zeros) x.noteZeros(row, from, to, zeros + position[s] * words);
    }
  });
}

}  // namespace

void eliminateRowsNotingZeros(float* a, int64_t ld, int64_t firstRow, int64_t endRow,
                              const float* pivot, int64_t c, int64_t from, int64_t to,
                              uint64_t* zeros, int64_t words, const int64_t* rowAt) {
  if (rowAt) {
    return eliminateRowsWhereOrderHasThem(a, ld, firstRow, endRow, pivot, c, from, to, zeros, words,
                                          rowAt);
  }
  // Noting, a few rows at a time: their entries are still in the nearest
  // caches when they are looked at again.
  constexpr int64_t kRowsAtOnce = 4;
  const isa::Isa& x = activeIsa();
  const int parts = parallel::partsFor((endRow - firstRow) * (to - from) * kStepWeight);
  parallel::runParts(parts, [&](int part) {
    const auto [begin, end] = parallel::shareOf(endRow - firstRow, part, parts, 16);
    const int64_t rowsAtOnce = zeros ? kRowsAtOnce : end - begin;
    for (int64_t i = firstRow + begin; i < firstRow + end; i += rowsAtOnce) {
      const int64_t stop = std::min(i + rowsAtOnce, firstRow + end);
      x.columnStep(a, ld, i, stop, pivot, c, from, to);
      for (int64_t r = i; r < stop && zeros; ++r) {
        x.noteZeros(a + r * ld, from, to, zeros + r * words);
      }
    }
  });
}

void reduceColumns(float* a, int64_t n, int& sign) {
  if (n >= kBlockedReductionSide) {
    blocked::reduceColumns(a, n, sign);
  } else {
    reference::reduceColumns(a, n, sign);
  }
}

void reduceDiagonal(float* a, int64_t n, int& sign, const std::function<void()>& restore) {
  if (n >= kBlockedDiagonalSide) {
    blocked::reduceDiagonal(a, n, sign, restore);
  } else {
    reference::reduceColumns(a, n, sign);
  }
}

void multiply(const float* f, const float* s, float* p, int64_t rows, int64_t inner, int64_t cols2,
              int64_t fStep) {
  if (rows * inner * cols2 >= kBlockedProductWork) {
    blocked::multiply(f, s, p, rows, inner, cols2, fStep);
  } else {
    reference::multiply(f, s, p, rows, inner, cols2, fStep);
  }
}

void minorDeterminants(const float* a, int64_t n, float* det, uint8_t* reduced,
                       const ProgressHook& progress) {
  if (n - 1 < kBatchedMinorSide) {
    reference::minorDeterminants(a, n, det, reduced);
  } else {
    blocked::minorDeterminants(a, n, det, reduced, progress);
  }
}

}  // namespace trelvo::kernels
