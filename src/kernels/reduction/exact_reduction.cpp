#include "kernels/reduction/exact_reduction.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/exact/modular.h"
#include "kernels/exact/modular_lu.h"
#include "kernels/kernels.h"
#include "kernels/reduction/reduction.h"
#include "kernels/reference.h"
#include "kernels/strict_float.h"

namespace trelvo::kernels {
namespace {

// Below this side the plain steps are as fast.
constexpr int64_t kBlockedSide = 48;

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
  const modular::TestedValue last = modular::lastDiagonalEntry(n_);
  // A look to the end takes most of the time that the steps after it leave:
  // it counts as half of the steps it looks at.
  const std::vector<modular::TestedValue> firstZeros =
      zeros(0, modular::kFirstZero, [&](int64_t steps) { tellProgress((first + steps) / 2); });
  if (firstZeros.empty()) return {n_, false};
  const modular::TestedValue earliest = firstZeros.front();
  if (earliest == last) return {n_, modular::contains(zeros(1, n_), last)};
  if (modular::contains(zeros(1, earliest.steps), earliest)) return {earliest.steps, false};
  // A multiple of the first prime by chance: every zero of both.
  const std::vector<modular::TestedValue> all = zeros(0, n_);
  const std::vector<modular::TestedValue> second = zeros(1, n_);
  for (const modular::TestedValue& v : all) {
    if (modular::contains(second, v)) return {v == last ? n_ : v.steps, v == last};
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
    // there the one step ahead is looked at alone. A multiple of the first
    // prime by chance only ends the stretch after that step, where the
    // sweep finds nothing to do.
    ZeroAhead ahead = exact_.zeroModuloFirstPrimeAfterStep(done, swept) ? ZeroAhead{done + 1, false}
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
