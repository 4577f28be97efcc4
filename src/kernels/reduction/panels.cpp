/*
 * Takes a panel of column steps at a time on the row-major n x n matrix. stepsUntilSweep takes
 * each step in the panel's columns and keeps every row's factor and skip, while the other columns
 * wait. finishPanel then adds those waiting terms to the rows below as one block product and, when
 * a diagonal zero turned up, runs the plain exact sweep. A panel ends either at its last step or
 * right after such a sweep. diagonal_ keeps a[k][k] current for rows beyond the panel, so the zero
 * test needs no full row update.
 */
#include "kernels/reduction/panels.h"

#include <algorithm>

#include "kernels/exact/exact_zeros.h"
#include "kernels/parallel.h"
#include "kernels/product/gemm.h"
#include "kernels/strict_float.h"

namespace trelvo::kernels::reduction {

namespace {

int64_t packedColumnFloats(const isa::Isa& x, int64_t n) {
  return gemm::SharedColumns::roomFloats(x, Panels::kPanel, n, 2);
}

int64_t packingFloats(const isa::Isa& x, int64_t n) {
  return packedColumnFloats(x, n) + pack::RowBlocks::roomFloats(x, Panels::kPanel, n, 2);
}

}  // namespace

// room_ holds, in order, the packing floats (the shared columns, then the row blocks), n * kPanel
// factors, the mode's keptFloats, and finally the skip bytes.
Panels::Panels(const isa::Isa& x, float* a, int64_t n, int& sign, int64_t keptFloats)
    : x_(x),
      a_(a),
      n_(n),
      sign_(sign),
      room_(packingFloats(x, n) + n * kPanel + keptFloats + pack::floatsHolding(n * kPanel)),
      factors_(room_.data() + packingFloats(x, n)),
      kept_(factors_ + n * kPanel),
      skips_(reinterpret_cast<uint8_t*>(kept_ + keptFloats)),
      diagonal_(n),
      rowBlocks_(x, kPanel, n, 2, room_.data() + packedColumnFloats(x, n)),
      sharedColumns_{{x, kPanel, n, 1, room_.data()}, {x, kPanel, n, 2, room_.data()}} {
  // The packed blocks are written before they are read; the rows' factors
  // and skips and the mode's room start at zero.
  std::fill(factors_, reinterpret_cast<float*>(skips_) + pack::floatsHolding(n * kPanel), 0.0f);
}

// finishPanel returns either end_ or one past a sweep's step, so j grows on every pass and the
// loop ends at min(limit, n).
int64_t Panels::everyColumnUpTo(int64_t limit) {
  int64_t j = 0;
  while (j < std::min(limit, n_)) {
    j = finishPanel(Columns::kEvery, stepsUntilSweep(Columns::kEvery, j, limit));
  }
  return j;
}

void Panels::startPanel(int64_t first, int64_t limit) {
  first_ = first;
  end_ = std::min({first + kPanel, limit, n_});
}

// Rows beyond the panel are seeded here, before the steps begin; rows inside the panel are read in
// place instead.
int64_t Panels::stepsUntilSweep(Columns columns, int64_t first, int64_t limit) {
  startPanel(first, limit);
  for (int64_t k = end_; k < n_; ++k) diagonal_[k] = row(k)[k];
  for (int64_t j = first_; j < end_; ++j) {
    bringUpToDate(columns, j);
    eliminateInPanel(j);
    if (sweepMayAct()) return j;
  }
  return kNone;
}

// kNone means every step of the panel waits to be added. Otherwise only the steps up to sweepAfter
// are added, and the next panel starts after it.
int64_t Panels::finishPanel(Columns columns, int64_t sweepAfter) {
  if (sweepAfter == kNone) {
    addWaitingTerms(columns, end_ - 1);
    return end_;
  }
  addWaitingTerms(columns, sweepAfter);
  // The plain sweep, its exchanges made once: small numbers exchange a
  // zero's row with most rows below it, sweep after sweep.
  ExactResidues floatsAlone;
  exact::pivotSweep(a_, n_, sign_, floatsAlone);
  return sweepAfter + 1;
}

// The pivot row's own panel columns were already updated by eliminateInPanel. This adds only left
// of the panel (kEvery alone) and right of it.
void Panels::updateOutsidePanel(Columns columns, float* target, const float* pivot, float factor) {
  if (columns == Columns::kEvery) x_.rowUpdate(target, pivot, factor, first_);
  x_.rowUpdate(target + end_, pivot + end_, factor, n_ - end_);
}

void Panels::bringUpToDate(Columns columns, int64_t j) {
  for (int64_t s = first_; s < j; ++s) {
    if (!skips_[slot(j, s)]) updateOutsidePanel(columns, row(j), row(s), factors_[slot(j, s)]);
  }
}

// A skip is recorded even for zero entries, so bringUpToDate and the block product leave that term
// out. Diagonal column i of a row below the panel lies outside it, so diagonal_ is updated on its
// own.
void Panels::eliminateInPanel(int64_t j) {
  const float* pivot = row(j);
  for (int64_t i = j + 1; i < n_; ++i) {
    float* target = row(i);
    skips_[slot(i, j)] = isZero(target[j]);
    if (isZero(target[j])) continue;
    const float factor = quotientInOrder(-target[j], pivot[j]);
    factors_[slot(i, j)] = factor;
    x_.rowUpdate(target + first_, pivot + first_, factor, end_ - first_);
    if (i >= end_) diagonal_[i] = sumInOrder(productInOrder(pivot[i], factor), diagonal_[i]);
  }
}

bool Panels::sweepMayAct() {
  for (int64_t k = 0; k < swept_; ++k) {
    // Rows up to j are up to date, and so are the panel's columns.
    const float entry = k < end_ ? row(k)[k] : diagonal_[k];
    if (isZero(entry)) return true;
  }
  return false;
}

bool Panels::zeroOnDiagonalIn(int64_t begin, int64_t end) {
  for (int64_t k = begin; k < std::min(end, swept_); ++k) {
    if (isZero(row(k)[k])) return true;
  }
  return false;
}

// Only the columns outside the panel take these terms, since the panel's columns are already up to
// date. The product depth is the number of steps from first_ to last.
void Panels::addWaitingTerms(Columns columns, int64_t last) {
  const int64_t firstRow = last + 1;
  const int64_t rows = n_ - firstRow;
  if (rows <= 0) return;
  // Row i's factor of step first_ + l at factors_[i * kPanel + l], pivot
  // row first_ + l as row l of the terms' second operand.
  const gemm::Operands terms{factors_,          kPanel, skips_, row(first_), n_, a_, n_,
                             last - first_ + 1, true};
  const int parts = parallel::partsFor(rows * n_ * terms.depth);
  // The packing set is chosen to match the number of parts in use.
  gemm::SharedColumns* shared = &sharedColumns_[parts - 1];
  parallel::runParts(parts, [&](int part) {
    if (columns == Columns::kEvery) {
      gemm::blockLoops(x_, terms, firstRow, n_, 0, first_, part, *shared, rowBlocks_);
    }
    gemm::blockLoops(x_, terms, firstRow, n_, end_, n_, part, *shared, rowBlocks_);
  });
}

}  // namespace trelvo::kernels::reduction
