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
#include "kernels/zero_bits.h"

namespace trelvo::kernels {
namespace {

// Below this side the plain steps are as fast.
constexpr int64_t kBlockedSide = 48;

}  // namespace

Reduction::Reduction(float* a, int64_t n)
    : a_(a), n_(n), exactValues_(exactZerosInUse() && allFinite(a, n)) {}

Reduction::Reduction(float* a, int64_t n, ExactResidues residues)
    : a_(a), n_(n), exactValues_(true), exact_(std::move(residues)), residuesTaken_(true) {}

void Reduction::sweep() {
  // Bits noted by the step just taken serve its sweep alone.
  const bool fromNoted = notedBefore_ == nextStep_;
  notedBefore_ = -1;
  if (!fromNoted) placeFloatRows();
  sweepFrom(nextStep_, fromNoted);
}

// After column step j the sweep's positions up to j have nothing left to
// do: a pivot row is never written again, and below a zero pivot every
// float is zero and stays so, as long as every factor of the later steps is
// finite (0 times an infinite factor is a NaN, which the sweep would take
// for a pivot). So the sweep starts at `first`, unless a column below a
// zero pivot has lost a zero: then it goes over every position, as ever.
void Reduction::sweepFrom(int64_t first, bool fromNoted) {
  if (!zeroLostBelowZeroPivot()) {
    const exact::NotedZeros noted{notedFloatZeros_.data(), notedFirstPrimeZeros_.data(),
                                  zeroBitWords(n_)};
    if (exact::pivotSweep(a_, n_, sign_, exact_, first, stopAtColumnPassed_,
                          fromNoted ? &noted : nullptr, fromNoted ? &floatRows_ : nullptr)) {
      stoppedAfter_ = nextStep_;
    }
    return;
  }
  placeFloatRows();
  exact::pivotSweep(a_, n_, sign_, exact_);
  zeroPivots_.clear();
  for (int64_t d = 0; d < nextStep_; ++d) {
    if (pivotCountsAsZero(d)) zeroPivots_.push_back(d);
  }
}

bool Reduction::zeroLostBelowZeroPivot() const {
  for (int64_t k : zeroPivots_) {
    for (int64_t i = k; i < n_; ++i) {
      if (floatAt(i, k) != 0.0f) return true;
    }
  }
  return false;
}

bool Reduction::pivotCountsAsZero(int64_t j) const {
  return floatAt(j, j) == 0.0f || exact_.isExactZero(j, j);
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

// Step j, floats and residues, each row noting its zeros for the sweep
// after it: the step has the rows at hand, the sweep would read each of
// them again, a cache line for each column it tests (a sweep after one of
// the first steps of small numbers acts at hundreds of positions).
void Reduction::oneStepNotingZeros(int64_t j) {
  const int64_t words = zeroBitWords(n_);
  notedFloatZeros_.resize(static_cast<size_t>(n_ * words));
  notedFirstPrimeZeros_.resize(static_cast<size_t>(n_ * words));
  const std::vector<int64_t>* rowAt = floatRows_.current();
  eliminateRowsNotingZeros(a_, n_, j + 1, n_, floatRowAt(j), j, j + 1, n_, notedFloatZeros_.data(),
                           words, rowAt ? rowAt->data() : nullptr);
  exact_.eliminateColumnNotingZeros(j, notedFirstPrimeZeros_.data(), words);
  notedBefore_ = j + 1;
}

// Until the first column step each entry is its own exact value, zero
// exactly when its float is: the sweeps need no residues before then.
void Reduction::takeResiduesOfFloats() {
  if (!exactValues_ || residuesTaken_) return;
  exact_ = ExactResidues(a_, n_);
  residuesTaken_ = true;
}

void Reduction::columnStep(int64_t j) {
  placeFloatRows();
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
    if (!std::isfinite(floatAt(k, k))) return true;
  }
  return false;
}

void Reduction::plainStepsAgain(const std::function<void()>& restore, int signAtStart) {
  restore();
  // The entries are back at their own places.
  floatRows_.restart(n_);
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

// The stretch of steps from `done` on, up to `limit` at most: a panel at a
// time, the first prime's residues take its steps in place, then the
// floats take them up to the first value a sweep tests that is zero
// modulo the first prime, or up to a float zero on the diagonal, and the
// residues keep as many. That value is as a rule exactly zero; a multiple
// of the first prime by chance only ends the stretch where the sweep finds
// nothing to do. The last diagonal entry, which no sweep tests, does not
// end it. Returns the steps taken in all.
int64_t Reduction::stepsBesideFirstPrime(int64_t done, int64_t limit, int64_t swept,
                                         const FloatSteps& floatSteps) {
  placeFloatRows();
  const modular::TestedValue last = modular::lastDiagonalEntry(n_);
  return exact_.stepsInPanels(done, swept, [&](modular::PanelSteps& residues) {
    bool panelTaken = false;
    int64_t stop = limit;
    const StepsUntil until = [&](int64_t next) {
      if (panelTaken) residues.keepUpTo(next);
      panelTaken = false;
      tellProgress(next);
      if (next >= stop) return next;
      for (const modular::TestedValue& v : residues.takePanel()) {
        if (v != last) stop = std::min(stop, v.steps);
      }
      panelTaken = true;
      return std::min(residues.panelEnd(), stop);
    };
    const int64_t reached = floatSteps(a_, n_, done, until, swept);
    if (panelTaken) residues.keepUpTo(reached);
  });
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
  stepsForDiagonalInStretches(restore, floatSteps, signAtStart);
  // Whichever way the steps end, the diagonal is read in place then.
  placeFloatRows();
}

// The steps from the first on, in stretches between the sweeps that act:
// one step at a time where a zero is near, the sweep after it reading the
// zeros it noted, else blocked, a panel at a time.
void Reduction::stepsForDiagonalInStretches(const std::function<void()>& restore,
                                            const FloatSteps& floatSteps, int signAtStart) {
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
    // The first of them is a column passed over, where such steps stop.
    const int64_t limit = stopAtColumnPassed_ && swept < n_ - 1 ? std::max(swept, done + 1) : n_;
    // Small fills meet a zero after nearly every one of their first steps:
    // there the one step ahead is looked at alone. A multiple of the first
    // prime by chance only ends the stretch after that step, where the
    // sweep finds nothing to do.
    int64_t reached = done + 1;
    if (exact_.zeroModuloFirstPrimeAfterStep(done, swept) || limit == done + 1) {
      oneStepNotingZeros(done);
    } else {
      reached = stepsBesideFirstPrime(done, limit, swept, floatSteps);
    }
    if (stepsRightOfPivotMayDiffer(done)) return plainStepsAgain(restore, signAtStart);
    if (reached == n_) {
      // No sweep acts again; of the values they tested, none was zero. The
      // last entry, which only the product takes, is known after them.
      lastExactlyZero_ = exact_.isExactZero(n_ - 1, n_ - 1);
      exact_ = ExactResidues();
      return;
    }
    passStepsBefore(reached);
    done = reached;
    sweep();
    if (stopped()) return;
    tellProgress(done);
  }
}

int64_t blockedFloatSteps(float* a, int64_t n, int64_t first, const StepsUntil& until,
                          int64_t swept) {
  return reduction::rightOfPivotWithoutSweeps(activeIsa(), a, n, first, until, swept);
}

int64_t plainFloatSteps(float* a, int64_t n, int64_t first, const StepsUntil& until,
                        int64_t swept) {
  int64_t j = first;
  for (int64_t end = std::min(until(j), n); j < end; end = std::min(until(j), n)) {
    for (; j < end; ++j) {
      reference::eliminateColumn(a, n, j);
      for (int64_t k = 0; k < std::min(swept, n - 1); ++k) {
        if (a[k * n + k] == 0.0f) return j + 1;
      }
    }
  }
  return j;
}

// Never backwards: the slow way starts again where the fast one failed.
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
