#include "kernels/reduction/exact_reduction.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/exact/modular.h"
#include "kernels/exact/modular_lu.h"
#include "kernels/kernels.h"
#include "kernels/parallel.h"
#include "kernels/reduction/first_step.h"
#include "kernels/reduction/reduction.h"
#include "kernels/reference.h"
#include "kernels/strict_float.h"

namespace trelvo::kernels {
namespace {

// Below this side the plain steps are as fast.
constexpr int64_t kBlockedSide = 48;

bool contains(const std::vector<modular::TestedValue>& values, const modular::TestedValue& v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// The last diagonal entry, which only the product takes.
modular::TestedValue lastEntry(int64_t n) { return {n - 1, n - 1}; }

// The second last pivot, as its own step finds it.
modular::TestedValue secondLastPivot(int64_t n) { return {n - 2, n - 2}; }

}  // namespace

Reduction::Reduction(float* a, int64_t n)
    : a_(a), n_(n), exactValues_(exactZerosInUse() && allFinite(a, n)) {}

Reduction::Reduction(float* a, int64_t n, ExactResidues residues)
    : a_(a), n_(n), exactValues_(true), exact_(std::move(residues)), residuesTaken_(true) {}

void Reduction::sweep() { sweepFrom(nextStep_); }

// After column step j the sweep's positions up to j have nothing left to
// do: a pivot row is never written again, and below a zero pivot every
// float is zero and stays so, as long as every factor of the later steps is
// finite (0 times an infinite factor is a NaN, which the sweep would take
// for a pivot). So the sweep starts at `first`, unless a column below a
// zero pivot has lost a zero: then it goes over every position, as ever.
void Reduction::sweepFrom(int64_t first) {
  if (!zeroLostBelowZeroPivot()) {
    if (exact::pivotSweep(a_, n_, sign_, exact_, first, stopAtColumnPassed_))
      stoppedAfter_ = nextStep_;
    return;
  }
  exact::pivotSweep(a_, n_, sign_, exact_);
  zeroPivots_.clear();
  for (int64_t d = 0; d < nextStep_; ++d) {
    if (pivotCountsAsZero(d)) zeroPivots_.push_back(d);
  }
}

bool Reduction::zeroLostBelowZeroPivot() const {
  for (int64_t k : zeroPivots_) {
    for (int64_t i = k; i < n_; ++i) {
      if (a_[i * n_ + k] != 0.0f) return true;
    }
  }
  return false;
}

bool Reduction::pivotCountsAsZero(int64_t j) const {
  return exact::countsAsZero(a_, n_, exact_, j, j);
}

// The steps before `next` are taken: their zero pivots are kept in mind.
void Reduction::passStepsBefore(int64_t next) {
  for (int64_t j = nextStep_; j < next; ++j) {
    if (pivotCountsAsZero(j)) zeroPivots_.push_back(j);
  }
  nextStep_ = next;
}

// Step j whose pivot counts as zero, every entry below it too (their floats
// are zero: the sweep's flush saw to it). It changes nothing, as a rule,
// and then neither does the sweep after it.
void Reduction::zeroPivotStep(int64_t j) {
  if (exact_.stepChangesNothing(j, j)) return passStepsBefore(j + 1);
  columnStep(j);
  sweep();
}

int64_t Reduction::oneFloatStep(int64_t j) {
  eliminateRows(a_, n_, j + 1, n_, a_ + j * n_, j, j + 1, n_);
  return j + 1;
}

// Until the first column step each entry is its own exact value, zero
// exactly when its float is: the sweeps need no residues before then.
void Reduction::takeResiduesOfFloats() {
  if (!exactValues_ || residuesTaken_) return;
  exact_ = ExactResidues(a_, n_);
  residuesTaken_ = true;
}

void Reduction::columnStep(int64_t j) {
  takeResiduesOfFloats();
  kernels::eliminateColumn(a_, n_, j);
  exact_.eliminateColumn(j);
  passStepsBefore(j + 1);
}

// The common case of a large matrix: after the first step and its sweep,
// no value that the later steps test is zero modulo the first prime, so
// none is exactly zero. The floats then go in stretches between float
// zeros on the diagonal, the residues modulo the first prime alone, on one
// scratch copy, beside them; the sweep after a stretch is the float one.
// False, with `a` and the sign as they were, when the first prime's
// residues cannot tell (a zero residue where the float is not zero) or a
// zero stays on the diagonal.
bool Reduction::stepsWithNoZeroAhead(const std::function<void()>& restore,
                                     const FloatSteps& floatSteps) {
  if (isZero(a_[0])) return false;
  // Small numbers meet exact zeros step after step, first of all on the
  // diagonal after the first step: there this way would fail at its first
  // look, after a costly sweep on row numbers.
  if (zerosOnDiagonalAfterFirstStep() > n_ / 64) return false;
  const FirstStep first(a_, n_);
  // Stopping at the first column passed over, a zero at the second last
  // position where no sweep acts only ends the steps there.
  if (stopAtColumnPassed_) swept_ = first.sweptPositions();
  // Then this way would most likely fail at its first look.
  if (first.zeroModuloFirstPrimeAfterSecondStep(swept_)) return false;
  // Left uninitialised: every element is written once, and a fresh large
  // block costs its page faults only once so.
  const std::unique_ptr<double[]> residues(new double[static_cast<size_t>(n_ * n_)]);
  first.writeFirstResidues(residues.get());
  first.apply(a_);
  std::vector<int64_t> rowAt = first.rowOrder();
  const int signBefore = sign_;
  sign_ = first.signAfter(sign_);
  switch (stepsBesideFirstResidues(restore, residues.get(), rowAt, floatSteps)) {
    case FastWay::kDone:
      return true;
    case FastWay::kLastEntryToSettle:
      settleLastEntry(restore, rowAt, residues.get());
      return true;
    case FastWay::kPivotToSettle:
      if (stopAtPivot(std::min(swept_, n_ - 2), restore, rowAt, residues.get())) return true;
      break;
    case FastWay::kFailed:
      break;
  }
  restore();
  sign_ = signBefore;
  return false;
}

Reduction::FastWay Reduction::stepsBesideFirstResidues(const std::function<void()>& restore,
                                                       double* residues,
                                                       std::vector<int64_t>& rowAt,
                                                       const FloatSteps& floatSteps) {
  const modular::ModularCode& code = modular::activeModularCode();
  bool secondPrimeAsked = false;
  for (int64_t done = 1; done < n_;) {
    const int64_t reached = floatSteps(a_, n_, done, n_, swept_);
    std::vector<modular::TestedValue> zeros = modular::testedStepsWithoutExchanges(
        residues, n_, done, reached, modular::kFirstPrime, code);
    if (reached < n_) passZeroRowsBelow(reached, residues);
    // A float zero on the diagonal where the steps stopped counts as zero
    // whatever its exact value: the float sweep takes it on.
    std::erase_if(zeros, [&](const modular::TestedValue& v) {
      return v.steps == reached && v.k < swept_ && isZero(a_[v.k * n_ + v.k]);
    });
    // Fewer positions swept, the values tested there make no sweep act once
    // their rows are zero. When the steps stop there, neither does the last
    // entry matter; the determinant's product takes it.
    if (swept_ < n_ - 1) {
      std::erase_if(zeros, [&](const modular::TestedValue& v) {
        return v.k >= swept_ && v.steps >= sweptSince_ &&
               (stopAtColumnPassed_ || v != lastEntry(n_));
      });
    }
    // Values that a sweep tests, zero modulo the first prime: as a rule
    // multiples of it by chance (about one matrix of side 2000 in fifteen
    // has one), which the second prime tells, once.
    std::vector<modular::TestedValue> toTell;
    std::copy_if(zeros.begin(), zeros.end(), std::back_inserter(toTell),
                 [&](const modular::TestedValue& v) { return !settledOnItsOwn(v); });
    if (!toTell.empty() && !secondPrimeAsked) {
      secondPrimeAsked = true;
      if (!multiplesOfFirstPrimeAlone(restore, rowAt, toTell)) return FastWay::kFailed;
      std::erase_if(zeros, [&](const modular::TestedValue& v) { return contains(toTell, v); });
    }
    if (zeros.size() == 1 && zeros.front() == lastEntry(n_)) {
      // A float zero counts as zero whatever its exact value (a row that
      // repeats another, as a rule).
      return isZero(a_[n_ * n_ - 1]) ? FastWay::kDone : FastWay::kLastEntryToSettle;
    }
    if (zeros.size() == 1 && zeros.front() == secondLastPivot(n_) && secondLastPivotAloneLeft()) {
      return FastWay::kPivotToSettle;
    }
    if (!zeros.empty()) return FastWay::kFailed;
    if (reached == n_) break;
    if (reached == n_ - 2 && isZero(a_[(n_ - 2) * n_ + n_ - 2]) && secondLastPivotAloneLeft()) {
      return FastWay::kPivotToSettle;
    }
    if (!floatSweepBesideResidues(reached, residues, rowAt)) return FastWay::kFailed;
    done = reached;
    tellProgress(done);
  }
  // Fewer positions swept: the pivot at the first of the others is zero,
  // with nothing below, and the steps stop there when they stop so.
  return swept_ < n_ - 1 && stopAtColumnPassed_ ? FastWay::kPivotToSettle : FastWay::kDone;
}

// The last diagonal entry is zero modulo the first prime, and no value a
// sweep tested was: no sweep tests that entry, so every exchange was the
// plain steps' own, and the second prime alone tells whether it is exactly
// zero. Its residue comes from the entries, their rows in the order the
// exchanges left them, by the steps without exchanges (an exchange of rows
// below the pivot goes with the steps before it). `residues` is the room.
void Reduction::settleLastEntry(const std::function<void()>& restore,
                                const std::vector<int64_t>& rowAt, double* residues) {
  std::vector<float> diagonal(static_cast<size_t>(n_));
  for (int64_t d = 0; d < n_; ++d) diagonal[d] = a_[d * n_ + d];
  restore();
  residuesInRowOrder(modular::secondField(), a_, n_, rowAt, residues);
  lastExactlyZero_ =
      contains(modular::zerosWithoutExchanges(residues, n_, 0, n_, modular::kSecondPrime,
                                              modular::activeModularCode()),
               lastEntry(n_));
  for (int64_t d = 0; d < n_; ++d) a_[d * n_ + d] = diagonal[d];
}

// The last entry, and the second last pivot when the steps stop there, have
// their own ways to the second prime.
bool Reduction::settledOnItsOwn(const modular::TestedValue& v) const {
  return v == lastEntry(n_) || (v == secondLastPivot(n_) && secondLastPivotAloneLeft());
}

// Whether none of `values`, zero modulo the first prime, is zero modulo the
// second: its residues from the entries, their rows in the order the
// exchanges left them, by the steps without exchanges up to the last of
// those values.
bool Reduction::multiplesOfFirstPrimeAlone(const std::function<void()>& restore,
                                           const std::vector<int64_t>& rowAt,
                                           const std::vector<modular::TestedValue>& values) {
  const std::vector<float> floats(a_, a_ + n_ * n_);
  restore();
  // Left uninitialised: every element is written once.
  const std::unique_ptr<double[]> second(new double[static_cast<size_t>(n_ * n_)]);
  residuesInRowOrder(modular::secondField(), a_, n_, rowAt, second.get());
  std::copy(floats.begin(), floats.end(), a_);
  int64_t until = 0;
  for (const modular::TestedValue& v : values) until = std::max(until, v.steps);
  const std::vector<modular::TestedValue> zeros = modular::zerosWithoutExchanges(
      second.get(), n_, 0, until, modular::kSecondPrime, modular::activeModularCode());
  return std::none_of(values.begin(), values.end(),
                      [&](const modular::TestedValue& v) { return contains(zeros, v); });
}

// Into `into`, the centred residues of the n x n `a`, their rows in the
// order `rowAt` gives, on both cores.
void Reduction::residuesInRowOrder(const modular::Field& field, const float* a, int64_t n,
                                   const std::vector<int64_t>& rowAt, double* into) {
  const int parts = parallel::partsFor(n * n * 8);
  parallel::runParts(parts, [&](int part) {
    const auto [begin, end] = parallel::shareOf(n, part, parts, 1);
    for (int64_t k = begin; k < end; ++k) {
      const float* row = a + rowAt[k] * n;
      for (int64_t c = 0; c < n; ++c) into[k * n + c] = field.centredResidueOf(row[c]);
    }
  });
}

// When the steps stop at the first column passed over: whether the last
// row's entry under the second last pivot is a float zero, which counts as
// zero and which a step with that pivot leaves as it is. (A system
// bordered below by a row (0 ... 0 1), its matrix singular, stops there.)
bool Reduction::secondLastPivotAloneLeft() const {
  return stopAtColumnPassed_ && n_ >= 3 && isZero(a_[(n_ - 1) * n_ + n_ - 2]);
}

// The pivot at position q counts as zero, nothing below it does: a float
// zero, or zero modulo the first prime with the second prime telling it is
// exactly zero (q being the second last position, then). The steps stop
// there, its flush done, with the residues of both primes after the steps
// before it, which the echelon form goes on from: the second prime's are
// taken only if they are read (a float zero needs none to count as zero,
// and the echelon form reads them only where the first prime's are zero),
// from the entries as `restore` puts them back, the floats as they stand
// then kept. False, with `a` as the fast way left it, when the pivot is
// not exactly zero after all. `residues` holds the first prime's after
// those steps (the later steps leave them alone: their pivots are zero
// modulo the first prime, or the last).
bool Reduction::stopAtPivot(int64_t q, const std::function<void()>& restore,
                            const std::vector<int64_t>& rowAt, const double* residues) {
  float& pivot = a_[q * n_ + q];
  auto secondOfEntries = [a = a_, n = n_, restore, rowAt](double* second) {
    const std::vector<float> floats(a, a + n * n);
    restore();
    residuesInRowOrder(modular::secondField(), a, n, rowAt, second);
    std::copy(floats.begin(), floats.end(), a);
  };
  ExactResidues exact(std::vector<double>(residues, residues + n_ * n_), secondOfEntries, n_, q);
  if (!isZero(pivot) && !exact.isExactZero(q, q)) return false;
  // The flush of the stop's sweep: below the pivot every float is zero.
  if (!isZero(pivot)) pivot = 0.0f;
  exact_ = std::move(exact);
  residuesTaken_ = true;
  stoppedAfter_ = q;
  return true;
}

// Where the rows at the last positions are zero from column `reached` to
// n - 2, in floats and modulo the first prime, after `reached` steps: no
// later step changes those rows (each of their entries in a pivot's
// column is zero), no sweep moves them (it exchanges in only rows whose
// entry counts as non-zero), and a sweep at their positions finds nothing
// below to exchange in, nor to flush. From the first of them (a second
// last one at least) no position makes a sweep act again. (Rows that
// repeat others, as a rule.)
void Reduction::passZeroRowsBelow(int64_t reached, const double* residues) {
  const int64_t first = firstOfZeroRows(reached, residues);
  if (first >= std::min(swept_, n_ - 1)) return;
  swept_ = first;
  sweptSince_ = reached;
}

// The first of the rows at the last positions, down to position `from`,
// that are zero from column `from` to n - 2 in floats, and in `residues`
// when given; n when the last row is not. With the float test alone, such
// rows make no sweep act again (see passZeroRowsBelow).
int64_t Reduction::firstOfZeroRows(int64_t from, const double* residues) const {
  auto zeroRow = [&](int64_t position) {
    const float* row = a_ + position * n_;
    for (int64_t c = from; c + 1 < n_; ++c) {
      if (!isZero(row[c]) || (residues && residues[position * n_ + c] != 0.0)) return false;
    }
    return true;
  };
  int64_t first = n_;
  while (first > from && zeroRow(first - 1)) --first;
  return first;
}

// Modulo the first prime, for each k.
int64_t Reduction::zerosOnDiagonalAfterFirstStep() const {
  const modular::Field& field = modular::firstField();
  auto residue = [&](int64_t r, int64_t c) { return field.centredResidueOf(a_[r * n_ + c]); };
  int64_t zeros = 0;
  for (int64_t k = 1; k + 1 < n_; ++k) {
    zeros +=
        field.centredAfterStep(residue(k, k), residue(k, 0), residue(0, k), residue(0, 0)) == 0.0;
  }
  return zeros;
}

// The sweep after `reached` steps where the only zeros are the floats': a
// value with a non-zero residue is not exactly zero. False when a value it
// tests has a zero residue but not a zero float, or when a zero on the
// diagonal finds no row to take its place, unless that row and those below
// are zero rows (see passZeroRowsBelow). Its exchanges go into `rowAt` too.
bool Reduction::floatSweepBesideResidues(int64_t reached, double* residues,
                                         std::vector<int64_t>& rowAt) {
  auto residueIsZero = [&](int64_t r, int64_t c) { return residues[r * n_ + c] == 0.0; };
  for (int64_t k = 0; k < swept_; ++k) {
    const bool floatZero = isZero(a_[k * n_ + k]);
    if (!floatZero && residueIsZero(k, k)) return false;
    if (!floatZero) continue;
    bool exchanged = false;
    for (int64_t p = k + 1; p < n_; ++p) {
      if (isZero(a_[p * n_ + k])) continue;
      if (residueIsZero(p, k)) return false;
      sign_ = -sign_;
      std::swap_ranges(a_ + k * n_, a_ + k * n_ + n_, a_ + p * n_);
      std::swap_ranges(residues + k * n_, residues + k * n_ + n_, residues + p * n_);
      std::swap(rowAt[k], rowAt[p]);
      exchanged = true;
    }
    if (exchanged) continue;
    passZeroRowsBelow(reached, residues);
    if (k < swept_) return false;
  }
  return true;
}

void Reduction::plainStepsFrom(int64_t first) {
  for (int64_t j = first; j < n_; ++j) {
    if (pivotCountsAsZero(j)) {
      zeroPivotStep(j);
    } else {
      columnStep(j);
      sweep();
    }
    if (stopped()) return;
    tellProgress(j + 1);
  }
}

// The steps right of the pivot leave the columns below the zero pivots as
// they were, zero: the plain steps keep them so as long as every factor is
// finite. A factor that is not makes its row's diagonal entry infinite or
// NaN, for good: then the plain steps take the reduction again.
bool Reduction::stepsRightOfPivotMayDiffer(int64_t done) const {
  if (zeroPivots_.empty()) return false;
  for (int64_t k = done; k < n_; ++k) {
    if (!std::isfinite(a_[k * n_ + k])) return true;
  }
  return false;
}

void Reduction::plainStepsAgain(const std::function<void()>& restore, int signAtStart) {
  restore();
  sign_ = signAtStart;
  exact_ = ExactResidues(a_, n_);
  nextStep_ = 0;
  zeroPivots_.clear();
  plainStepsFrom(0);
}

// Until a pivot counts as zero, nothing left of the next step's column is
// read again: each step changes the columns right of its pivot only, and
// each sweep starts at the next step's position. From a zero pivot on, the
// steps take every column: the column below it must stay as the plain
// steps leave it, for the sweeps to check.
void Reduction::stepsOneByOne() {
  takeResiduesOfFloats();
  int64_t j = 0;
  for (; j < n_ && !pivotCountsAsZero(j); ++j) {
    kernels::eliminateRightOfPivot(a_, n_, j);
    exact_.eliminateColumn(j, j + 1);
    passStepsBefore(j + 1);
    sweep();
    if (stopped()) return;
  }
  plainStepsFrom(j);
}

// The residues of the steps from `first` on without exchanges, on copies:
// the steps after which a sweep first tests a value that is zero modulo
// both primes (n when none does), and, when none does, whether the last
// diagonal entry, which only the product takes, is such a zero. The values
// at positions from `swept` on (n - 1 as a rule) make no sweep act.
Reduction::ZeroAhead Reduction::zeroAhead(int64_t first, int64_t swept) const {
  const modular::ModularCode& code = modular::activeModularCode();
  auto zeros = [&](int prime, int64_t until,
                   const std::function<void(int64_t)>& panelDone = nullptr) {
    exact_.copyInOrder(prime, first, scratch_);
    const int64_t p = prime == 0 ? modular::kFirstPrime : modular::kSecondPrime;
    return modular::zerosWithoutExchanges(scratch_.values.get(), n_, first, until, p, code,
                                          panelDone, swept);
  };
  const modular::TestedValue last = lastEntry(n_);
  // A look to the end takes most of the time that the steps after it leave:
  // it counts as half of the steps it looks at.
  const std::vector<modular::TestedValue> firstZeros =
      zeros(0, modular::kFirstZero, [&](int64_t steps) { tellProgress((first + steps) / 2); });
  if (firstZeros.empty()) return {n_, false};
  const modular::TestedValue earliest = firstZeros.front();
  if (earliest == last) return {n_, contains(zeros(1, n_), last)};
  if (contains(zeros(1, earliest.steps), earliest)) return {earliest.steps, false};
  // A multiple of the first prime by chance: every zero of both.
  const std::vector<modular::TestedValue> all = zeros(0, n_);
  const std::vector<modular::TestedValue> second = zeros(1, n_);
  for (const modular::TestedValue& v : all) {
    if (contains(second, v)) return {v == last ? n_ : v.steps, v == last};
  }
  return {n_, false};
}

void Reduction::stepsForDiagonal(const std::function<void()>& restore,
                                 const FloatSteps& floatSteps) {
  if (!exactValues_) return kernels::reduceDiagonal(a_, n_, sign_, restore);
  if (n_ < kBlockedSide) return stepsOneByOne();
  const int signAtStart = sign_;
  if (!residuesTaken_ && stepsWithNoZeroAhead(restore, floatSteps)) {
    exactValues_ = false;
    return;
  }
  takeResiduesOfFloats();
  int64_t done = 0;
  while (done < n_) {
    if (pivotCountsAsZero(done)) {
      zeroPivotStep(done);
      if (stopped()) return;
      tellProgress(++done);
      continue;
    }
    // Zero rows at the last positions make no sweep act: their zeros are
    // no reason to stop.
    const int64_t swept = std::min(firstOfZeroRows(done), n_ - 1);
    // Small fills meet a zero after nearly every one of their first steps:
    // there the one step ahead is looked at alone.
    ZeroAhead ahead = exact_.zeroOnDiagonalAfterStep(done, swept) ? ZeroAhead{done + 1, false}
                                                                  : zeroAhead(done, swept);
    // The first of them is a column passed over, where such steps stop.
    if (stopAtColumnPassed_ && swept < n_ - 1) {
      ahead.steps = std::min(ahead.steps, std::max(swept, done + 1));
    }
    const int64_t reached =
        ahead.steps == done + 1 ? oneFloatStep(done) : floatSteps(a_, n_, done, ahead.steps, swept);
    if (stepsRightOfPivotMayDiffer(done)) return plainStepsAgain(restore, signAtStart);
    if (reached == n_ && ahead.steps == n_) {
      // No sweep acts again; of the values they tested, none was zero.
      exact_ = ExactResidues();
      lastExactlyZero_ = ahead.lastExactlyZero;
      return;
    }
    exact_.stepsWithoutExchanges(done, reached);
    passStepsBefore(reached);
    done = reached;
    sweep();
    if (stopped()) return;
    tellProgress(done);
  }
}

int64_t blockedFloatSteps(float* a, int64_t n, int64_t first, int64_t limit, int64_t swept) {
  return reduction::rightOfPivotWithoutSweeps(activeIsa(), a, n, first, limit, swept);
}

int64_t plainFloatSteps(float* a, int64_t n, int64_t first, int64_t limit, int64_t swept) {
  const int64_t end = std::min(limit, n);
  for (int64_t j = first; j < end; ++j) {
    reference::eliminateColumn(a, n, j);
    for (int64_t k = 0; k < std::min(swept, n - 1); ++k) {
      if (a[k * n + k] == 0.0f) return j + 1;
    }
  }
  return std::max(first, end);
}

// Never backwards: a look ahead tells more than the steps it looked at have
// been taken, and the slow way starts again where the fast one failed.
void Reduction::tellProgress(int64_t steps) const {
  if (!progress_ || steps <= progressTold_) return;
  progressTold_ = steps;
  progress_(steps, n_);
}

bool Reduction::diagonalHasNoZero() const {
  for (int64_t d = 0; d < n_; ++d) {
    if (exact::countsAsZero(a_, n_, exact_, d, d)) return false;
  }
  return !lastExactlyZero_;
}

float Reduction::determinant(float productBefore, int signBefore) const {
  return productInOrder(static_cast<float>(signBefore * sign_),
                        exact::diagonalProduct(a_, n_, exact_, lastExactlyZero_, productBefore));
}

}  // namespace trelvo::kernels
