// The rank by row echelon form: a copy of the matrix is reduced with the
// determinant's column steps, exchanges and zero test, a column with no
// pivot at or below the pivot row being passed over; the rank is the
// number of pivots.
//
// A matrix too wide for any working but its line breaks may skip its
// reduction: when the square block of its first rows and columns, as many
// as the smaller side, has a determinant that is not zero (as detTS finds
// it, by its fast reduction), every row or every column has its pivot, and
// the rank is the smaller side. A square one is reduced, as the system of
// its known terms all zero, by that fast reduction up to the first column
// the echelon form passes over, whose steps and exchanges are the same
// until then, and the echelon form's own steps go on from there
// (kernels/reduction/echelon.h). A matrix whose
// first step would leave nothing to pivot on below (a column times a row,
// say) goes the echelon way, which finishes it at once.
#include "ops/rank.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "dialogue/entry_display.h"
#include "kernels/kernels.h"
#include "kernels/reduction/echelon.h"
#include "kernels/reduction/exact_reduction.h"
#include "ops/working.h"

namespace trelvo {
namespace {

constexpr char kProgress[] = "Calcolo del rango";

// Puts the leading square block of the current matrix, its side k the
// smaller of rows and cols, into `block` (k * k floats), and takes the
// determinant's first sweep there.
std::function<void()> leadingBlockFiller(WorkingMatrix& m, float* block) {
  return [&m, block] {
    const int64_t k = std::min(m.rows, m.cols);
    const MatrixView current = m.current();
    for (int64_t r = 0; r < k; ++r) {
      kernels::gather(current.values() + r * m.cols * current.step(), current.step(), k,
                      block + r * k);
    }
    int sign = 1;
    kernels::pivotSweep(block, k, sign);
  };
}

// Whether the determinant of the leading square block is not zero.
bool leadingBlockInvertible(Dialogue& d, WorkingMatrix& m) {
  const int64_t k = std::min(m.rows, m.cols);
  Storage<float> block = d.allocate<float>(k * k);
  const std::function<void()> fillAndSweep = leadingBlockFiller(m, block.data());
  fillAndSweep();
  if (kernels::hasZeroRowOrColumn(block.data(), k)) return false;
  ReductionProgress progress(d, k, kProgress);
  kernels::Reduction reduction(block.data(), k);
  reduction.showProgress(progress.hook());
  reduction.stepsForDiagonal(fillAndSweep);
  return reduction.diagonalHasNoZero();
}

bool allZero(WorkingMatrix& m) {
  const MatrixView a = m.current();
  for (int64_t i = 0; i < m.count; ++i) {
    if (a[i] != 0.0f) return false;
  }
  return true;
}

// Beyond the print-out's columns the working is line breaks only, whichever
// way the rank is found; nothing when the echelon form must find it.
std::optional<int64_t> rankOfWide(Dialogue& d, WorkingMatrix& m) {
  if (m.rows == 1 || firstStepLeavesNothingBelow(m)) return std::nullopt;
  std::optional<int64_t> rank;
  if (m.rows == m.cols) {
    const MatrixView current = m.current();
    ReductionProgress progress(d, m.rows, kProgress);
    rank = kernels::rankByFastReduction(current.values(), current.step(), m.rows, progress.hook());
  } else if (leadingBlockInvertible(d, m)) {
    rank = std::min(m.rows, m.cols);
  }
  if (rank) d.io.print("\n\n" + std::string(static_cast<size_t>(m.cols), '\n'));
  return rank;
}

int64_t echelonRank(Dialogue& d, WorkingMatrix& m) {
  Storage<float> copy = d.allocate<float>(m.count);
  kernels::gather(m.current().values(), m.current().step(), m.count, copy.data());
  kernels::Echelon e(copy.data(), m.rows, m.cols, printsTableaux(m.rows, m.cols));
  reduceToEchelon(d, e, kProgress);
  return e.pivots();
}

int64_t rankOf(Dialogue& d, WorkingMatrix& m) {
  if (allZero(m)) return 0;
  if (!isPrintable(m.cols)) {
    if (const std::optional<int64_t> rank = rankOfWide(d, m)) return *rank;
  }
  return echelonRank(d, m);
}

}  // namespace

void matrixRank(Dialogue& d, WorkingMatrix& m) {
  const int64_t rank = rankOf(d, m);
  d.io.printf("\n\nRango= %lld\n\n", static_cast<long long>(rank));
}

}  // namespace trelvo
