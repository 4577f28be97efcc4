#include "kernels/reduction/echelon.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "kernels/dispatch.h"
#include "kernels/exact/modular.h"
#include "kernels/kernels.h"
#include "kernels/reduction/exact_reduction.h"
#include "kernels/strict_float.h"
#include "kernels/sweep.h"

namespace trelvo::kernels {

Echelon::Echelon(float* a, int64_t rows, int64_t cols, bool everyColumn)
    : a_(a),
      rows_(rows),
      cols_(cols),
      everyColumn_(everyColumn),
      exact_(a, rows, cols),
      pivotRowOf_(static_cast<size_t>(cols), -1),
      zeroRow_(static_cast<size_t>(rows), 0),
      zeroFrom_(static_cast<size_t>(cols), 0),
      zeroFromAt_(static_cast<size_t>(cols), 0) {
  for (int64_t r = 0; r < rows; ++r) flushIfZeroRow(r, 0);
}

Echelon::Echelon(float* a, int64_t rows, int64_t cols, ExactResidues exact, int64_t steps)
    : a_(a),
      rows_(rows),
      cols_(cols),
      everyColumn_(false),
      exact_(std::move(exact)),
      pivotRowOf_(static_cast<size_t>(cols), -1),
      zeroRow_(static_cast<size_t>(rows), 0),
      settledCols_(steps),
      settledRows_(steps),
      zeroFrom_(static_cast<size_t>(cols), 0),
      zeroFromAt_(static_cast<size_t>(cols), 0) {
  exact_.keepRows(rows);
  std::iota(pivotRowOf_.begin(), pivotRowOf_.begin() + steps, int64_t{0});
  // The rows below the pivots count as zero left of column `steps`.
  for (int64_t r = steps; r < rows; ++r) flushIfZeroRow(r, steps);
}

void Echelon::exchange(int64_t r, int64_t s) {
  ++changes_;
  std::swap_ranges(a_ + r * cols_, a_ + (r + 1) * cols_, a_ + s * cols_);
  std::swap(zeroRow_[r], zeroRow_[s]);
  exact_.exchangeRows(r, s);
}

void Echelon::flushColumnFrom(int64_t r, int64_t c, int64_t end) {
  for (int64_t i = r; i < end; ++i) {
    float& x = a_[i * cols_ + c];
    if (x != 0.0f && exact_.isExactZero(i, c)) x = 0.0f;
  }
}

void Echelon::flushIfZeroRow(int64_t r, int64_t from) {
  const float* row = a_ + r * cols_;
  bool floatNotZero = false;
  for (int64_t c = from; c < cols_; ++c) {
    if (!countsAsZero(r, c)) return;
    floatNotZero = floatNotZero || row[c] != 0.0f;
  }
  if (floatNotZero && !exactlyZeroFrom(r, from)) return;
  zeroRow_[r] = 1;
  for (int64_t c = 0; c < cols_; ++c) {
    if (a_[r * cols_ + c] != 0.0f) a_[r * cols_ + c] = 0.0f;
  }
}

// Whether every entry of row r from column `from` on is exactly zero. A
// row that counts as zero everywhere but is not has a float that is not
// zero where its exact value is, and a float zero where its exact value is
// not: a step with its pivot in the first column takes the second to a
// float that is not zero, as the determinant's steps do. Such a row stays
// theirs, unmarked, and the reduction goes on exchange for exchange as the
// determinant's.
bool Echelon::exactlyZeroFrom(int64_t r, int64_t from) const {
  for (int64_t c = from; c < cols_; ++c) {
    if (!exact_.isExactZero(r, c)) return false;
  }
  return true;
}

int64_t Echelon::lastRowNotZero() const {
  int64_t last = rows_ - 1;
  while (last >= 0 && zeroRow_[last]) --last;
  return last;
}

// The echelon form's zero test and exchanges, for the sweep.
struct Echelon::Policy {
  Echelon& e;
  int64_t flushEnd;
  bool countsAsZero(int64_t r, int64_t c) const { return e.zeroRow_[r] || e.countsAsZero(r, c); }
  void exchange(int64_t r, int64_t p) { e.exchange(r, p); }
  void nothingBelow(int64_t r, int64_t c) { e.flushColumnFrom(r, c, flushEnd); }
};

void Echelon::sweep() {
  std::fill(pivotRowOf_.begin() + settledCols_, pivotRowOf_.end(), -1);
  const int64_t c = settledCols_;
  const int64_t end = lastRowNotZero() + 1;
  int64_t r = settledRows_;
  if (c >= cols_ || r >= end) return;
  // The next step's column has its pivot, or is passed over; the later
  // positions follow along the diagonal, as the determinant's sweep visits
  // them in the matrix bordered below by a row of zeros (so the last row's
  // position is visited too): a square system is reduced as the
  // determinant reduces it bordered, which its fast way does.
  if (sweepPositionOnce(r, c, end)) pivotRowOf_[c] = r++;
  for (int64_t k = c + 1; k < cols_ && r < rows_ && r < end; ++r, ++k) sweepPositionOnce(r, k, end);
}

// The sweep's visit of (r, c). Below the rows it knows to count as zero
// in column c, flushed, nothing having changed since, it looks no further:
// a column passed over shifts the later positions up by a row, and each
// visit then looks at one row more than the last.
bool Echelon::sweepPositionOnce(int64_t r, int64_t c, int64_t end) {
  const bool known = rememberZeroColumns_ && zeroFromAt_[c] == changes_;
  const int64_t zeroFrom = known ? std::min(zeroFrom_[c], rows_) : rows_;
  Policy policy{*this, zeroFrom};
  const bool pivot = sweepPosition(policy, r, c, std::min(end, zeroFrom));
  if (!pivot && (!known || r < zeroFrom_[c])) {
    zeroFrom_[c] = r;
    zeroFromAt_[c] = changes_;
  }
  return pivot;
}

void Echelon::columnStep(int64_t c) {
  settledCols_ = c + 1;
  const int64_t r = pivotRowOf_[c];
  if (r < 0) return;
  settledRows_ = r + 1;
  ++changes_;
  // Left of the pivot, rows below it are never read again unless printed,
  // nor, with exact values, tested.
  const int64_t from = everyColumn_ || !exact_.on() ? 0 : c;
  eliminateRows(a_, cols_, r + 1, rows_, a_ + r * cols_, c, from, cols_);
  exact_.eliminateBelow(r, c, from);
  // With exact values, the rows below count as zero up to column c: the
  // steps so far took those entries exactly to zero.
  const int64_t testedFrom = exact_.on() ? c + 1 : 0;
  for (int64_t i = r + 1; i < rows_; ++i) {
    if (!zeroRow_[i]) flushIfZeroRow(i, testedFrom);
  }
}

void Echelon::remainingSteps(const ProgressHook& progress) {
  sweep();
  for (int64_t c = settledCols_; c < cols_; ++c) {
    columnStep(c);
    sweep();
    if (progress) progress(c + 1, cols_);
  }
}

int64_t Echelon::pivots() const { return pivotsBefore(cols_); }

int64_t Echelon::pivotsBefore(int64_t cols) const {
  return std::count_if(pivotRowOf_.begin(), pivotRowOf_.begin() + cols,
                       [](int64_t r) { return r >= 0; });
}

namespace {

// The back substitution on the residues modulo one prime, over the same
// columns as the floats: row k of `out` for pivot k.
std::vector<int64_t> reduceModulo(const Echelon& e, int prime, const std::vector<int64_t>& pivots,
                                  const std::vector<int64_t>& columns) {
  const modular::Field& field = prime == 0 ? modular::firstField() : modular::secondField();
  const size_t width = columns.size();
  std::vector<int64_t> out(pivots.size() * width);
  for (size_t k = 0; k < pivots.size(); ++k) {
    for (size_t j = 0; j < width; ++j) {
      out[k * width + j] = e.exact().residue(prime, e.pivotRow(pivots[k]), columns[j]);
    }
  }
  for (size_t k = pivots.size(); k-- > 0;) {
    const int64_t row = e.pivotRow(pivots[k]);
    const int64_t inverse = field.inverse(e.exact().residue(prime, row, pivots[k]));
    int64_t* reduced = out.data() + k * width;
    for (size_t j = 0; j < width; ++j) reduced[j] = field.product(reduced[j], inverse);
    for (size_t h = 0; h < k; ++h) {
      const int64_t above = e.exact().residue(prime, e.pivotRow(pivots[h]), pivots[k]);
      if (above == 0) continue;
      int64_t* target = out.data() + h * width;
      for (size_t j = 0; j < width; ++j) {
        target[j] = field.difference(target[j], field.product(above, reduced[j]));
      }
    }
  }
  return out;
}

}  // namespace

namespace {

// Each pivot's row of the echelon form `a` (row-major, `cols` wide), over
// the given columns, reduced as reduceSystem says; row k of the result for
// pivot k.
std::vector<float> backSubstitution(const float* a, int64_t cols,
                                    const std::vector<int64_t>& pivotRows,
                                    const std::vector<int64_t>& pivotColumns,
                                    const std::vector<int64_t>& columns) {
  const size_t width = columns.size();
  std::vector<float> out(pivotRows.size() * width);
  for (size_t k = 0; k < pivotRows.size(); ++k) {
    for (size_t j = 0; j < width; ++j) out[k * width + j] = a[pivotRows[k] * cols + columns[j]];
  }
  for (size_t k = pivotRows.size(); k-- > 0;) {
    const float pivot = a[pivotRows[k] * cols + pivotColumns[k]];
    float* reduced = out.data() + k * width;
    for (size_t j = 0; j < width; ++j) reduced[j] = quotientInOrder(reduced[j], pivot);
    for (size_t h = 0; h < k; ++h) {
      const float above = a[pivotRows[h] * cols + pivotColumns[k]];
      if (above == 0.0f) continue;
      float* target = out.data() + h * width;
      for (size_t j = 0; j < width; ++j) {
        target[j] = sumInOrder(target[j], -productInOrder(above, reduced[j]));
      }
    }
  }
  return out;
}

}  // namespace

ReducedSystem reduceSystem(const Echelon& e, int64_t unknowns) {
  ReducedSystem s;
  for (int64_t c = 0; c < unknowns; ++c) {
    (e.pivotRow(c) >= 0 ? s.pivotColumns : s.freeColumns).push_back(c);
  }
  // The columns that matter: each free unknown's, then the known terms'.
  std::vector<int64_t> columns = s.freeColumns;
  columns.push_back(unknowns);
  const size_t width = columns.size();
  const std::vector<int64_t>& pivots = s.pivotColumns;
  std::vector<int64_t> pivotRows;
  for (int64_t c : pivots) pivotRows.push_back(e.pivotRow(c));
  const std::vector<float> out = backSubstitution(e.values(), e.cols(), pivotRows, pivots, columns);
  std::vector<char> exactlyZero(out.size(), 0);
  if (e.exactValues()) {
    const std::vector<int64_t> first = reduceModulo(e, 0, pivots, columns);
    const std::vector<int64_t> second = reduceModulo(e, 1, pivots, columns);
    for (size_t k = 0; k < out.size(); ++k) exactlyZero[k] = first[k] == 0 && second[k] == 0;
  }
  const size_t frees = s.freeColumns.size();
  for (size_t k = 0; k < pivots.size(); ++k) {
    s.values.push_back(out[k * width + frees]);
    for (size_t j = 0; j < frees; ++j) {
      const size_t at = k * width + j;
      s.coefficients.push_back(out[at]);
      s.coefficientIsZero.push_back(e.exactValues() ? exactlyZero[at] : out[at] == 0.0f);
    }
  }
  return s;
}

namespace {

// The determinant's reduction of the side x side `a`, stopped at the first
// column that the echelon form passes over: after how many column steps
// (`side` when it did not stop), and its exact values then. Nothing when
// the echelon form must do it all. Without exact values (an infinity, a
// NaN, or the float test alone), with `unlessNotZeroByFloats`, the
// reduction goes to its end: a determinant that is not zero tells that
// every column has its pivot.
struct Stopped {
  int64_t steps;
  ExactResidues exact;
};

std::optional<Stopped> reduceUntilColumnPassed(float* a, int64_t side,
                                               const std::function<void()>& fillAndSweep,
                                               const ProgressHook& progress,
                                               bool unlessNotZeroByFloats) {
  const bool exactValues = exactZerosInUse();
  if (!exactValues && !unlessNotZeroByFloats) return std::nullopt;
  // Without a zero column, the first sweep leaves a pivot for the first
  // step, as the echelon form's. A zero row, which no step changes and no
  // sweep takes a pivot from, counts as zero for both alike.
  fillAndSweep();
  if (hasZeroColumn(a, side)) return std::nullopt;
  Reduction reduction(a, side);
  const bool stops = exactValues && allFinite(a, side);
  if (stops) {
    reduction.stopAtColumnPassed();
  } else if (!unlessNotZeroByFloats) {
    return std::nullopt;
  }
  reduction.showProgress(progress);
  reduction.stepsForDiagonal(fillAndSweep);
  const int64_t steps = reduction.stepsBeforeStop();
  if (steps >= 0) return Stopped{steps, reduction.releaseExactValues()};
  // Stopping, the last diagonal entry alone may count as zero, and the
  // bordered matrix's is 1.
  if (!stops && !reduction.diagonalHasNoZero()) return std::nullopt;
  return Stopped{side, ExactResidues()};
}

// [A | b] bordered below by (0 ... 0 1), b zero when not given, A(i, j) at
// a[(i * n + j) * step], reduced by the determinant's steps until the
// first column that the echelon form passes over (see
// reduceUntilColumnPassed). The bordered matrix's sweeps visit every
// position of A, its last row's too, as the echelon form's do.
struct BorderedReduction {
  std::unique_ptr<float[]> values;
  Stopped stopped;
};

std::optional<BorderedReduction> reduceBordered(const float* a, int64_t step, const float* b,
                                                int64_t n, const ProgressHook& progress,
                                                bool unlessNotZeroByFloats) {
  const int64_t side = n + 1;
  // Left uninitialised: every element is written, and fresh pages cost
  // their first touch once so.
  std::unique_ptr<float[]> bordered(new float[static_cast<size_t>(side * side)]);
  // The exact values may fill the bordered matrix again once this returns,
  // for the second prime's residues: the filler keeps its own copies.
  auto fillAndSweep = [a, step, b, n, side, p = bordered.get()] {
    for (int64_t r = 0; r < n; ++r) {
      gather(a + r * n * step, step, n, p + r * side);
      p[r * side + n] = b ? b[r] : 0.0f;
    }
    std::fill(p + n * side, p + side * side - 1, 0.0f);
    p[side * side - 1] = 1.0f;
    int sign = 1;
    pivotSweep(p, side, sign);
  };
  std::optional<Stopped> stopped =
      reduceUntilColumnPassed(bordered.get(), side, fillAndSweep, progress, unlessNotZeroByFloats);
  if (!stopped) return std::nullopt;
  return BorderedReduction{std::move(bordered), std::move(*stopped)};
}

// The echelon form of [A | b], the bordered matrix's first n rows, going
// on from where its reduction stopped: its last row counts as zero in A's
// columns, and stays last.
Echelon echelonFrom(BorderedReduction& reduced, int64_t n, const ProgressHook& progress) {
  Echelon e(reduced.values.get(), n, n + 1, std::move(reduced.stopped.exact),
            reduced.stopped.steps);
  e.remainingSteps(progress);
  return e;
}

}  // namespace

std::optional<SolvedSystem> solveByFastReduction(const float* a, int64_t step, const float* b,
                                                 int64_t n, const ProgressHook& progress) {
  std::optional<BorderedReduction> reduced = reduceBordered(a, step, b, n, progress, false);
  if (!reduced) return std::nullopt;
  SolvedSystem s;
  if (reduced->stopped.steps == n + 1) {
    std::vector<int64_t> pivots(static_cast<size_t>(n));
    std::iota(pivots.begin(), pivots.end(), int64_t{0});
    s.coefficientRank = s.completeRank = n;
    s.reduced.values = backSubstitution(reduced->values.get(), n + 1, pivots, pivots, {n});
    s.reduced.pivotColumns = std::move(pivots);
    return s;
  }
  const Echelon e = echelonFrom(*reduced, n, progress);
  s.coefficientRank = e.pivotsBefore(n);
  s.completeRank = e.pivots();
  if (s.coefficientRank == s.completeRank) s.reduced = reduceSystem(e, n);
  return s;
}

std::optional<int64_t> rankByFastReduction(const float* a, int64_t step, int64_t n,
                                           const ProgressHook& progress) {
  std::optional<BorderedReduction> reduced = reduceBordered(a, step, nullptr, n, progress, true);
  if (!reduced) return std::nullopt;
  if (reduced->stopped.steps == n + 1) return n;
  return echelonFrom(*reduced, n, progress).pivotsBefore(n);
}

}  // namespace trelvo::kernels
